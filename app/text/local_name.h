// The local file name that a remote item gets when the program, not the
// user, picks the local path: the last component of the remote name.
#pragma once

#include <map>
#include <string>

namespace qd {

// Text after the last backslash, slash or colon (the whole name when it
// holds none of them).
std::string LocalNameOf(const std::string& remoteName);

// Local names are text in this code page; 0 is the system's ANSI code page.
// Outside Windows (the tests' native build) every code page reads as Latin-1.
constexpr unsigned kAnsiCodePage = 0;

// LocalNameOf, refused with EConvertError naming the remote item when the
// result would not address a file of its own in the destination folder:
// empty, "." or "..", or a Windows device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, COM and LPT with a superscript 1, 2 or 3, with or
// without an extension, any case, trailing blanks and full stops ignored as
// Windows ignores them).
std::string CheckedLocalName(const std::string& remoteName, unsigned codePage = kAnsiCodePage);

// The local names that one download loop writes into one folder. Windows
// keeps names that differ only in case or in trailing blanks and full stops
// ("trail." and "TRAIL") in one file, so the later of two such items would
// silently replace the file fetched for the earlier one.
class TLocalNames {
public:
    explicit TLocalNames(unsigned codePage = kAnsiCodePage) : codePage_(codePage) {}
    // CheckedLocalName of the item, refused with EConvertError naming both
    // items when an earlier item of the loop has the same local file.
    std::string Claim(const std::string& remoteName);

private:
    unsigned codePage_;
    std::map<std::wstring, std::string> claimed_;  // local file -> remote name
};

}  // namespace qd

// The local file name that a remote item gets when the program, not the
// user, picks the local path: the last component of the remote name.
#pragma once

#include <string>

namespace qd {

// Text after the last backslash, slash or colon (the whole name when it
// holds none of them).
std::string LocalNameOf(const std::string& remoteName);

// LocalNameOf, refused with EConvertError naming the remote item when the
// result would not address a file of its own in the destination folder:
// empty, "." or "..", or a Windows device name (CON, PRN, AUX, NUL,
// COM1-COM9, LPT1-LPT9, with or without an extension, any case, trailing
// blanks and full stops ignored as Windows ignores them).
std::string CheckedLocalName(const std::string& remoteName);

}  // namespace qd

// Runtime basics shared by every layer: exceptions, conversions, text helpers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qd {

// Root of every exception the program raises on purpose; Message is the text
// the application's error box shows.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    const char* what() const noexcept override { return message_.c_str(); }
    // Silent exceptions are dropped by the application's error box.
    virtual bool Silent() const noexcept { return false; }

private:
    std::string message_;
};

// Dropped by the application's error handling instead of being shown.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
    bool Silent() const noexcept override { return true; }
};

class EConvertError : public Exception {
    using Exception::Exception;
};
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};
class EStreamError : public Exception {
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class EStringListError : public Exception {
    using Exception::Exception;
};

#ifdef _WIN32
// A UTF-16 text in the Windows ANSI code page; "" for none. With exact, a
// character the code page lacks becomes "?" instead of its nearest fit
// (U+0151 would be "o"), so that a path never names another file.
std::string WideToAnsi(const wchar_t* text, bool exact = false);
// The text of the Windows ANSI code page in UTF-16; NULs are kept.
std::wstring AnsiToWide(const std::string& text);
#endif

// True for exceptions the error box must not show (EAbort and its kin).
bool IsSilentException(const std::exception& e);

// "'%s' is not a valid integer value" on failure. Leading blanks are skipped,
// nothing may follow the number; "$" and "0x" prefixes read hexadecimal.
int StrToInt(const std::string& s);
int64_t StrToInt64(const std::string& s);
bool TryStrToInt(const std::string& s, int& value);
bool TryStrToInt64(const std::string& s, int64_t& value);
int StrToIntDef(const std::string& s, int def);
std::string IntToStr(int64_t value);

// Trims blanks and control characters (every byte <= ' ').
std::string Trim(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string TrimRight(const std::string& s);
std::string UpperCase(const std::string& s);  // ASCII only
std::string LowerCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);  // ASCII case-insensitive
int CompareText(const std::string& a, const std::string& b);

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Refuses text that would break out of one protocol line.
bool HasLineBreakOrNul(const std::string& s);

// The calling thread's last system error (GetLastError on Windows, errno
// elsewhere), and the system's text for such a number without its line end
// ("" for 0).
int LastOSError();
std::string SysErrorMessage(int errorCode);

}  // namespace qd

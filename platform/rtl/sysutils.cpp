/*
 * Converts between text and numbers, trims and compares text, formats messages and words system
 * errors. All integer parsing runs through one 64-bit parser that reports failure by its result;
 * the callers above it add the 32-bit range check, the exception or the default value. Case
 * conversion touches ASCII letters only, so other bytes pass through unchanged.
 */
#include "platform/rtl/sysutils.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qd {

bool IsSilentException(const std::exception& e) {
    // An exception from outside the Exception hierarchy, such as std::bad_alloc, casts to null and
    // counts as not silent.
    const auto* ex = dynamic_cast<const Exception*>(&e);
    return ex != nullptr && ex->Silent();
}

// Writes value only on success, so a caller's variable keeps its content when the text is refused.
bool TryStrToInt64(const std::string& s, int64_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Refuses empty text and a sign or prefix without digits, such as "-" or "$".
    if (i >= s.size()) return false;
    uint64_t acc = 0;
    // The negative range reaches one further, to 2^63. Hexadecimal obeys the same limit, so
    // "$FFFFFFFFFFFFFFFF" is refused and not read as -1.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < s.size(); ++i) {
        int d;
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c))
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        // Tested before multiplying, so acc cannot wrap. With acc 922337203685477580 and a
        // positive decimal number, a final 7 still fits, but 8 lowers the quotient to
        // 922337203685477579 and is refused.
        if (acc > (limit - d) / base) return false;
        acc = acc * base + d;
    }
    // Negating in unsigned arithmetic covers 2^63, which has no positive int64_t.
    value = negative ? int64_t(0 - acc) : int64_t(acc);
    return true;
}

bool TryStrToInt(const std::string& s, int& value) {
    int64_t v;
    if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(const std::string& s) {
    int v;
    if (!TryStrToInt(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(const std::string& s) {
    int64_t v;
    if (!TryStrToInt64(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
    return v;
}

int StrToIntDef(const std::string& s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string TrimLeft(const std::string& s) {
    // The loop compares as unsigned char; where char is signed, bytes from 0x80 up would otherwise
    // be negative and get trimmed as blanks.
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    return s.substr(b);
}

std::string TrimRight(const std::string& s) {
    size_t e = s.size();
    while (e > 0 && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(0, e);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string UpperCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return r;
}

std::string LowerCase(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return r;
}

int CompareText(const std::string& a, const std::string& b) {
    // Folding to upper case also settles the order: "_" sorts after the letters, where lower case
    // would put it before them.
    std::string ua = UpperCase(a), ub = UpperCase(b);
    return ua < ub ? -1 : (ua == ub ? 0 : 1);
}

bool SameText(const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }

std::string Format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The measuring pass uses up ap, so the writing pass needs a copy taken beforehand.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        std::vector<char> buf(size_t(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        out.assign(buf.data(), size_t(n));
    }
    va_end(ap2);
    return out;
}

// The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
bool HasLineBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

#ifdef _WIN32
std::string WideToAnsi(const wchar_t* text, bool exact) {
    if (!text) return std::string();
    const DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    // Length -1 counts the closing NUL too, so 1 means empty text and 0 a failure; the NUL is cut
    // off again below.
    const int n = WideCharToMultiByte(CP_ACP, flags, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, flags, text, -1, s.data(), n, nullptr, nullptr);
    s.resize(size_t(n - 1));
    return s;
}

std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    if (n) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), w.data(), n);
    return w;
}
#endif

// Call it straight after the failing call, since a later system call may overwrite the number.
int LastOSError() {
#ifdef _WIN32
    return int(GetLastError());
#else
    return errno;
#endif
}

std::string SysErrorMessage(int errorCode) {
    if (errorCode == 0) return "";
    std::string text;
#ifdef _WIN32
    char buf[512];
    // Messages may contain inserts such as %1; no arguments are passed for them, so they must stay
    // as they are.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(errorCode), 0,
                             buf, sizeof buf, nullptr);
    text.assign(buf, n);
#else
    text = std::strerror(errorCode);
#endif
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace qd

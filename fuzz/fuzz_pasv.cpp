// The PASV reply and PORT command parsing: what ParsePassiveReply makes of any
// line must be what the rules give (an independent reading here), a port it
// returns must be a real one, and every address and port announced with
// FormatPortCommand must come back unchanged.
#include <cstdint>
#include <optional>
#include <string>

#include "ftp/NetFTP.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace qd;

// The class library's text-to-integer rules: leading blanks, a sign, decimal
// or hex ("$", "0x"), nothing after, 32 bits.
std::optional<int64_t> ModelStrToInt(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == s.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        int d;
        const char c = s[i];
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return std::nullopt;
        v = v * base + d;
        if (v > (int64_t(1) << 33)) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
    return v;
}

struct Parsed {
    std::string host;
    std::optional<int> port;
};

Parsed Model(const std::string& line) {
    std::string text = Trim(line);
    const size_t open = text.find('('), close = text.find(')');
    if (open != std::string::npos && close != std::string::npos)
        text = close > open ? text.substr(open + 1, close - open - 1) : "";
    else if (const size_t blank = text.rfind(' '); blank != std::string::npos)
        text = text.substr(blank + 1);
    std::string f[6];
    size_t at = 0;
    bool more = true;
    for (std::string& field : f) {
        if (!more) break;
        const size_t comma = text.find(',', at);
        field = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (comma == std::string::npos)
            more = false;
        else
            at = comma + 1;
    }
    Parsed p;
    p.host = f[0] + "." + f[1] + "." + f[2] + "." + f[3];
    const auto hi = ModelStrToInt(f[4]), lo = ModelStrToInt(f[5]);
    if (hi && lo) {
        const int64_t v = *hi * 256 + *lo;
        if (v >= 1 && v <= 65535) p.port = int(v);
    }
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    const Parsed expected = Model(line);
    std::string host;
    int port = 0;
    try {
        ParsePassiveReply(line, host, port);
        FUZZ_CHECK(expected.port.has_value());
        FUZZ_CHECK(port == *expected.port);
        FUZZ_CHECK(host == expected.host);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!expected.port.has_value());
    }

    // Round trip of an address and a port taken from the input.
    if (size >= 6) {
        const std::string address = std::to_string(data[0]) + "." + std::to_string(data[1]) + "." +
                                    std::to_string(data[2]) + "." + std::to_string(data[3]);
        const int p = (data[4] << 8 | data[5]) ? (data[4] << 8 | data[5]) : 1;
        const std::string command = FormatPortCommand(address, p);
        FUZZ_CHECK(command.compare(0, 5, "PORT ") == 0);
        for (const std::string& reply : {command, "227 Entering Passive Mode (" + command.substr(5) + ")."}) {
            ParsePassiveReply(reply, host, port);
            FUZZ_CHECK(host == address);
            FUZZ_CHECK(port == p);
        }
    }
    return 0;
}

// The reply reader fed in random read sizes: the replies it returns must be
// exactly those an independent reading of the whole input gives, whatever the
// sizes, and every stored line must keep the rules (non-empty, trimmed).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"

namespace {

using namespace qd;
using namespace qdfuzz;

struct Reply {
    int code;
    std::vector<std::string> lines;
    bool operator==(const Reply& o) const { return code == o.code && lines == o.lines; }
};

std::string TrimCtl(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

bool SameTextPrefix(const std::string& a, const std::string& b, size_t n) {
    if (a.size() < n || b.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

// The rules, applied to the whole wire text at once.
std::vector<Reply> Model(const std::string& wire) {
    std::vector<Reply> replies;
    size_t pos = 0;
    std::string raw;
    auto nextLine = [&](std::string& line) {
        for (;;) {
            size_t lf = wire.find('\n', pos);
            if (lf == std::string::npos) return false;
            raw = wire.substr(pos, lf - pos);
            pos = lf + 1;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            line = TrimCtl(raw);
            if (!line.empty()) return true;
        }
    };
    for (;;) {
        Reply r;
        std::string line;
        if (!nextLine(line)) return replies;
        r.lines.push_back(line);
        if (line.size() > 3 && line[3] == '-') {
            // Ended by the code at the very start of a line, then a blank,
            // a control character or nothing.
            const std::string code = line.substr(0, 3);
            for (;;) {
                if (!nextLine(line)) return replies;
                r.lines.push_back(line);
                if (SameTextPrefix(raw, code, 3) && (raw.size() == 3 || static_cast<unsigned char>(raw[3]) <= ' '))
                    break;
            }
        }
        const std::string& last = r.lines.back();
        r.code = 0;
        if (SameTextPrefix(last, "+OK", 3)) {
            r.code = 1;
        } else if (!SameTextPrefix(last, "-ERR", 4)) {
            // Up to three leading characters, all digits ("1" alone is 1).
            const size_t n = std::min<size_t>(3, last.size());
            int v = 0;
            for (size_t i = 0; i < n && v >= 0; ++i)
                v = last[i] >= '0' && last[i] <= '9' ? v * 10 + (last[i] - '0') : -1;
            r.code = v < 0 ? 0 : v;
        }
        replies.push_back(r);
    }
}

// Sets the size of every next read from the script and keeps what was read.
class ReadSizes : public TNetConnectionIntercept {
public:
    ReadSizes(TNetTCPConnection& c, std::vector<int> sizes) : c_(c), sizes_(std::move(sizes)) { Next(); }
    void Receive(const std::string& bytes) override {
        FUZZ_CHECK(!bytes.empty() && bytes.size() <= size_t(last_));
        received += bytes;
        Next();
    }
    std::string received;

private:
    void Next() {
        last_ = sizes_.empty() ? 4096 : sizes_[next_++ % sizes_.size()];
        c_.SetRecvBufferSize(last_);
    }
    TNetTCPConnection& c_;
    std::vector<int> sizes_;
    size_t next_ = 0;
    int last_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // First byte: how many read sizes follow (up to 15), each 1..256 bytes.
    const size_t count = std::min<size_t>(data[0] & 15, size - 1);
    std::vector<int> sizes;
    for (size_t i = 0; i < count; ++i) sizes.push_back(int(data[1 + i]) + 1);
    const std::string wire(reinterpret_cast<const char*>(data) + 1 + count, size - 1 - count);

    Pair pair;
    Open<TNetTCPConnection> c;
    c.AttachSocket(pair.TakeOurs());
    c.SetTimeout(5000);
    ReadSizes reads(c, sizes);
    c.SetIntercept(&reads);
    c.SetInterceptEnabled(true);
    pair.PeerSendsAndEnds(wire);

    std::vector<Reply> got;
    for (;;) {
        try {
            int code = c.ReadReply();
            Reply r{code, c.ReplyLines().Items()};
            FUZZ_CHECK(!r.lines.empty());
            FUZZ_CHECK(c.LastReplyLine() == r.lines.back());
            FUZZ_CHECK(c.LastReplyCode() == code);
            FUZZ_CHECK(code >= 0 && code <= 999);
            for (const std::string& line : r.lines) {
                FUZZ_CHECK(!line.empty());
                FUZZ_CHECK(static_cast<unsigned char>(line.front()) > ' ');
                FUZZ_CHECK(static_cast<unsigned char>(line.back()) > ' ');
                FUZZ_CHECK(line.find('\n') == std::string::npos);
            }
            got.push_back(r);
            FUZZ_CHECK(got.size() <= wire.size());
        } catch (const ENetConnClosedGracefully&) {
            break;
        }
    }
    FUZZ_CHECK(!c.HandleAllocated());
    FUZZ_CHECK(reads.received == wire);
    FUZZ_CHECK(got == Model(wire));
    c.SetIntercept(nullptr);
    return 0;
}

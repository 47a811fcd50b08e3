// SOCKS 4, 4A and 5 replies: against any proxy answer the negotiation either
// succeeds and leaves exactly the bytes behind the reply to be read, or fails
// with the SOCKS error the answer calls for, never with another exception;
// and it sends exactly the requests the protocol asks for up to that point.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"

namespace {

using namespace qd;
using namespace qdfuzz;

// Makes the attach and negotiation steps callable from the target, which can then run a
// negotiation on a ready socket with no proxy connection.
class Client : public TNetTCPClient {
public:
    using TNetTCPClient::AttachSocket;
    using TNetTCPClient::NegotiateSocks4;
    using TNetTCPClient::NegotiateSocks5;
};

// Each value becomes one byte. Zeros are kept, since they are appended as characters and the
// string carries its own length.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s;
}

// Indexed by reply code minus one, so code 1 gives the first text and code 8 the last; the order
// matters.
const char* const kServerErrors[] = {"General SOCKS server failure.", "Connection not allowed by ruleset.",
                                     "Network unreachable.",          "Host unreachable.",
                                     "Connection refused.",           "TTL expired.",
                                     "Command not supported.",        "Address type not supported."};

// The target looks at used only when error is empty, but compares sent in both cases.
struct Outcome {
    std::string error;  // empty: success
    std::string sent;   // what the client must have sent
    size_t used = 0;    // bytes of the answer the negotiation consumed
};

const std::string kHost = "ftp.example.com";

// Works out the outcome from the complete answer. Requests are added to sent just before the reply
// they wait for is checked, so an early return leaves exactly those due up to the failure.
Outcome Model(int version, bool password, const std::string& in) {
    Outcome o;
    const char* noResponse = "Socks server did not respond.";
    if (version != 5) {
        o.sent = B({4, 1, 0, 21}) + (version == 4 ? B({127, 0, 0, 5}) : B({0, 0, 0, 1})) + "joe" + B({0});
        if (version == 41) o.sent += kHost + B({0});
        if (in.size() < 8) return o.error = noResponse, o;
        o.used = 8;
        switch (static_cast<unsigned char>(in[1])) {
        case 90: break;
        case 91: o.error = "Request rejected or failed."; break;
        case 92: o.error = "Request rejected because SOCKS server cannot connect."; break;
        case 93: o.error = "Request rejected because the client program and identd report different user-ids."; break;
        default: o.error = "Unknown socks error.";
        }
        return o;
    }
    // Both helpers count from o.used, so advancing it moves them on to the next reply. Call at
    // only after need has covered its index.
    auto need = [&](size_t n) { return in.size() >= o.used + n; };
    auto at = [&](size_t i) { return static_cast<unsigned char>(in[o.used + i]); };
    o.sent = B({5, 1, password ? 2 : 0});
    if (!need(2)) return o.error = noResponse, o;
    if (at(1) != (password ? 2 : 0)) return o.error = "Invalid socks authentication method.", o;
    o.used += 2;
    if (password) {
        // The 3 and 6 are the lengths of "joe" and "s3cret", and must change with them.
        o.sent += B({1, 3}) + "joe" + B({6}) + "s3cret";
        if (!need(2)) return o.error = noResponse, o;
        if (at(1) != 0) return o.error = "Authentication error to socks server.", o;
        o.used += 2;
    }
    o.sent += B({5, 1, 0, 3, int(kHost.size())}) + kHost + B({0, 21});
    if (!need(4)) return o.error = noResponse, o;
    // Checked once four bytes are there, so a refusal cut off before its address still gives its
    // own error, not the missing response.
    if (at(1) != 0) return o.error = at(1) <= 8 ? kServerErrors[at(1) - 1] : "Unknown socks error.", o;
    size_t rest;
    switch (at(3)) {
    case 1: rest = 6; break;
    case 4: rest = 18; break;
    case 3:
        if (!need(5)) return o.error = noResponse, o;
        // Length byte, name and two port bytes: a length of 9 gives 12, so the whole reply takes
        // 16 bytes.
        rest = 1 + size_t(at(4)) + 2;
        break;
    default: return o.error = "Unknown socks error.", o;
    }
    if (!need(4 + rest)) return o.error = noResponse, o;
    o.used += 4 + rest;
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // One byte picks the whole set-up: 0x85 is 133, which leaves 1 modulo 3, so it means 4A with
    // the password flag set and a 6-byte receive buffer.
    const int version = data[0] % 3 == 0 ? 4 : data[0] % 3 == 1 ? 41 : 5;
    const bool password = (data[0] & 0x80) != 0;
    const std::string answer(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Outcome expected = Model(version, password, answer);

    Pair pair;
    Client c;
    c.AttachSocket(pair.TakeOurs());
    c.SetTimeout(5000);
    c.SetRecvBufferSize(1 + (data[0] & 0x3F));
    c.SetHost(version == 4 ? "127.0.0.5" : kHost);
    c.SetPort(21);
    c.SocksInfo().Version = version == 4 ? svSocks4 : version == 41 ? svSocks4A : svSocks5;
    c.SocksInfo().Authentication = password ? saUsernamePassword : saNoAuthentication;
    c.SocksInfo().UserID = "joe";
    c.SocksInfo().Password = "s3cret";
    // The answer and its end are queued before the negotiation starts, so a short answer meets the
    // end of data instead of waiting for the timeout.
    pair.PeerSendsAndEnds(answer);

    std::string error;
    try {
        if (version == 5)
            c.NegotiateSocks5();
        else
            c.NegotiateSocks4(version == 41);
    } catch (const ENetSocksError& e) {
        error = e.Message();
    }
    FUZZ_CHECK(error == expected.error);
    FUZZ_CHECK(pair.PeerReceived() == expected.sent);
    FUZZ_CHECK(c.HandleAllocated());
    if (error.empty()) {
        // The server's first byte is the next one to read.
        TMemoryStream rest;
        c.ReceiveToEnd(rest);
        // Bytes that arrived together with the reply must not be lost: a 10-byte SOCKS 4 answer
        // with status 90 leaves its last two here.
        FUZZ_CHECK(rest.DataString() == answer.substr(expected.used));
        FUZZ_CHECK(c.ServerAddress() == (version == 4 ? "127.0.0.5" : ""));
    }
    return 0;
}

// SOCKS 4, 4A and 5 negotiation against a scripted proxy: the exact bytes the
// client sends, the replies it accepts and the message of each refusal.
#include <gtest/gtest.h>

#include "tests/net/net_test_util.h"

using namespace qd;
using namespace qdtest;

namespace {

// Plays the far side of SOCKS handshakes from a script and checks both ends of the exchange: the
// bytes the client put on the wire and the events, exceptions or left-over input it shows its
// caller. The proxy reads as many bytes as a step's request is long, records them, sends the reply
// and goes on, or hangs up if the reply is empty. The table test runs one client per entry, while
// the later tests cover log masking, read-ahead data, refused fields and silent proxies. The
// client has to be closed before the recorded bytes are fetched, because fetching them waits for
// the proxy to finish.
struct Step {
    std::string request;  // what the client must send
    std::string reply;    // what the proxy answers; empty: it hangs up
};

// Builds the string from numbers because a NUL inside a string literal would end it when converted
// to std::string, and nearly all messages here contain zero bytes. Values above 127, such as 0xFF,
// are narrowed to the same bit pattern.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += char(b);
    return s;
}

const std::string kGreeting = "220 via proxy\r\n";
// Version 4, command 1 (connect), then the port high byte first, 0 * 256 + 21 = 21, and the
// address 127.0.0.5. The user id has no length field, so a zero byte ends it.
const std::string kSocks4Joe = B({4, 1, 0, 21, 127, 0, 0, 5}) + "joe" + B({0});
// Address type 3 announces a name, and 15 is the length of "ftp.example.com". It must change with
// the name, since no terminator follows and the next two bytes are read as the port.
const std::string kSocks5Connect = B({5, 1, 0, 3, 15}) + "ftp.example.com" + B({0, 21});
// A success reply with an IPv4 bound address: 4 header bytes, 4 address bytes and the port 0x3039
// = 12345, 10 bytes in total.
const std::string kSocks5Ok = B({5, 0, 0, 1, 127, 0, 0, 1, 0x30, 0x39});

// Runs the steps on a proxy; returns what it received. The last reply may
// carry the server's first bytes right behind the proxy's.
class ScriptedProxy {
public:
    explicit ScriptedProxy(std::vector<Step> steps)
        : steps_(std::move(steps)), peer_([this](PeerConn& conn) { Run(conn); }) {}
    int Port() const { return peer_.Port(); }
    // Joining first makes the record complete before it is read. It returns only once Run has
    // ended, so a client that is still connected after the last step would keep this waiting.
    std::string Received() {
        peer_.Join();
        return peer_.Received();
    }

private:
    void Run(PeerConn& conn) {
        for (const Step& s : steps_) {
            // The length comes from the expected request, so a client that sends different bytes
            // of the same length still gets its reply, and the difference shows up when the record
            // is compared.
            peer_.Record(conn.RecvExact(s.request.size()));
            if (s.reply.empty()) return;  // hang up
            conn.Send(s.reply);
        }
        // Keeps the connection open after the last reply until the client closes, so that success
        // does not depend on a hang-up. What arrives here is read but not recorded.
        conn.RecvAll();
    }
    // Must stay declared before peer_: members are initialised in this order, and the callback
    // given to peer_ walks through these steps.
    std::vector<Step> steps_;
    LoopbackPeer peer_;
};

struct SocksCase {
    const char* name;
    TSocksVersion version;
    TSocksAuthentication auth;
    std::vector<Step> steps;
    const char* error;  // nullptr: the negotiation succeeds
};

std::vector<SocksCase> Cases() {
    // A closing {"", ""} step expects no bytes and hangs up. It turns a cut reply such as 0, 90, 0
    // into an end of stream after 3 of 8 bytes; without it the proxy would hold the connection
    // open and the client would have to run into its time limit.
    std::vector<SocksCase> cases = {
        {"socks4", svSocks4, saNoAuthentication, {{kSocks4Joe, B({0, 90, 0, 0, 0, 0, 0, 0}) + kGreeting}}, nullptr},
        {"socks4a",
         svSocks4A,
         saNoAuthentication,
         {{B({4, 1, 0, 21, 0, 0, 0, 1}) + "joe" + B({0}) + "127.0.0.5" + B({0}),
           B({0, 90, 0, 0, 0, 0, 0, 0}) + kGreeting}},
         nullptr},
        {"socks4 91",
         svSocks4,
         saNoAuthentication,
         {{kSocks4Joe, B({0, 91, 0, 0, 0, 0, 0, 0})}},
         "Request rejected or failed."},
        {"socks4 92",
         svSocks4,
         saNoAuthentication,
         {{kSocks4Joe, B({0, 92, 0, 0, 0, 0, 0, 0})}},
         "Request rejected because SOCKS server cannot connect."},
        {"socks4a 93",
         svSocks4A,
         saNoAuthentication,
         {{B({4, 1, 0, 21, 0, 0, 0, 1}) + "joe" + B({0}) + "127.0.0.5" + B({0}), B({0, 93, 0, 0, 0, 0, 0, 0})}},
         "Request rejected because the client program and identd report different user-ids."},
        // A SOCKS 4 proxy that hangs up must not fail silently.
        {"socks4 hangs up", svSocks4, saNoAuthentication, {{kSocks4Joe, ""}}, "Socks server did not respond."},
        {"socks4a short reply",
         svSocks4A,
         saNoAuthentication,
         {{B({4, 1, 0, 21, 0, 0, 0, 1}) + "joe" + B({0}) + "127.0.0.5" + B({0}), B({0, 90, 0})}, {"", ""}},
         "Socks server did not respond."},
        {"socks4 other",
         svSocks4,
         saNoAuthentication,
         {{kSocks4Joe, B({0, 17, 0, 0, 0, 0, 0, 0})}},
         "Unknown socks error."},
        {"socks5",
         svSocks5,
         saNoAuthentication,
         {{B({5, 1, 0}), B({5, 0})}, {kSocks5Connect, kSocks5Ok + kGreeting}},
         nullptr},
        {"socks5 password, domain bound, proxy hangs up after",
         svSocks5,
         saUsernamePassword,
         {{B({5, 1, 2}), B({5, 2})},
          {B({1, 3}) + "joe" + B({6}) + "s3cret", B({1, 0})},
          {kSocks5Connect, B({5, 0, 0, 3, 4}) + "host" + B({0, 21})},
          {"", ""}},
         nullptr},
        {"socks5 method refused",
         svSocks5,
         saNoAuthentication,
         {{B({5, 1, 0}), B({5, 0xFF})}},
         "Invalid socks authentication method."},
        {"socks5 other method",
         svSocks5,
         saUsernamePassword,
         {{B({5, 1, 2}), B({5, 0})}},
         "Invalid socks authentication method."},
        {"socks5 password refused",
         svSocks5,
         saUsernamePassword,
         {{B({5, 1, 2}), B({5, 2})}, {B({1, 3}) + "joe" + B({6}) + "s3cret", B({1, 1})}},
         "Authentication error to socks server."},
        {"socks5 silent proxy", svSocks5, saNoAuthentication, {{B({5, 1, 0}), ""}}, "Socks server did not respond."},
        {"socks5 short connect reply",
         svSocks5,
         saNoAuthentication,
         {{B({5, 1, 0}), B({5, 0})}, {kSocks5Connect, B({5, 0, 0, 1, 127})}, {"", ""}},
         "Socks server did not respond."},
        {"socks5 code 9",
         svSocks5,
         saNoAuthentication,
         {{B({5, 1, 0}), B({5, 0})}, {kSocks5Connect, B({5, 9, 0, 1, 0, 0, 0, 0, 0, 0})}},
         "Unknown socks error."},
    };
    // Address type 4 brings 16 address bytes, so the reply is 4 + 16 + 2 = 22 bytes long. A client
    // that assumed the 10 bytes of an IPv4 reply would leave 12 bytes in front of the greeting and
    // fail the buffer check.
    cases.push_back({"socks5 IPv6 bound",
                     svSocks5,
                     saNoAuthentication,
                     {{B({5, 1, 0}), B({5, 0})},
                      {kSocks5Connect, B({5, 0, 0, 4}) + std::string(16, '\1') + B({0, 21}) + kGreeting}},
                     nullptr});
    // Ordered by reply code, starting at code 1: code 5 takes texts[4], "Connection refused.".
    // Code 0 is success and has no entry.
    const char* const texts[] = {"General SOCKS server failure.", "Connection not allowed by ruleset.",
                                 "Network unreachable.",          "Host unreachable.",
                                 "Connection refused.",           "TTL expired.",
                                 "Command not supported.",        "Address type not supported."};
    for (int code = 1; code <= 8; ++code)
        cases.push_back({"socks5 reply code",
                         svSocks5,
                         saNoAuthentication,
                         {{B({5, 1, 0}), B({5, 0})}, {kSocks5Connect, B({5, code, 0, 1, 0, 0, 0, 0, 0, 0})}},
                         texts[code - 1]});
    return cases;
}

TEST(Socks, NegotiationBytesRepliesAndErrors) {
    for (const SocksCase& c : Cases()) {
        // The error text is part of the trace because the eight reply code cases share one name.
        SCOPED_TRACE(c.name + std::string(" ") + (c.error ? c.error : ""));
        const std::vector<Step>& steps = c.steps;
        ScriptedProxy proxy(steps);
        TNetTCPClient client;
        EventRecorder rec;
        rec.Attach(client);
        client.SetHost(c.version == svSocks4 ? "127.0.0.5"
                                             : (c.version == svSocks4A ? "127.0.0.5" : "ftp.example.com"));
        client.SetPort(21);
        client.SocksInfo().Version = c.version;
        client.SocksInfo().Authentication = c.auth;
        client.SocksInfo().Host = "127.0.0.1";
        client.SocksInfo().Port = proxy.Port();
        // Set in every case, even where no authentication is asked for. Those SOCKS 5 cases
        // therefore also show that the credentials stay out of the recorded bytes.
        client.SocksInfo().UserID = "joe";
        client.SocksInfo().Password = "s3cret";
        if (c.error) {
            try {
                client.OpenConnection();
                ADD_FAILURE() << "negotiation succeeded";
            } catch (const ENetSocksError& e) {
                EXPECT_EQ(e.Message(), c.error);
            }
            EXPECT_TRUE(client.HandleAllocated()) << "a SOCKS failure leaves the socket to the caller";
            // The status names the proxy, not the target, and "Connected." is missing because it
            // is reported only after a successful negotiation.
            EXPECT_EQ(rec.events, std::vector<std::string>{"Connecting to 127.0.0.1."});
        } else {
            client.OpenConnection();
            EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Connected.", "<connected>"}));
            // Picks out the cases whose last reply has the 15-byte greeting attached, for example
            // 8 + 15 = 23 bytes for SOCKS 4. The password case ends with an empty reply and is
            // skipped. The greeting must be left whole in the input buffer, neither eaten by the
            // negotiation nor preceded by reply bytes.
            if (steps.back().reply.size() > kGreeting.size()) {
                EXPECT_EQ(client.InputBufferSize(), kGreeting.size());
                EXPECT_EQ(client.ReadReply({220}), 220);
            }
        }
        // Ends the proxy's final read, without which Received() below would wait.
        client.CloseConnection();
        std::string expected;
        for (const Step& s : steps) expected += s.request;
        EXPECT_EQ(proxy.Received(), expected);
    }
}

TEST(Socks, PasswordBlockIsMaskedInTheLogAndNamesAreCut) {
    // The user name's length travels in one byte, so 300 characters are cut to 255 rather than
    // sent with a wrapped length of 300 - 256 = 44.
    const std::string longUser(300, 'u');
    const std::string user255(255, 'u');
    ScriptedProxy proxy({{B({5, 1, 2}), B({5, 2})},
                         {B({1, 255}) + user255 + B({6}) + "s3cret", B({1, 0})},
                         {kSocks5Connect, kSocks5Ok}});
    TNetTCPClient client;
    TNetLogDebug log;
    EventRecorder rec;
    rec.Attach(log);
    client.SetIntercept(&log);
    client.SetInterceptEnabled(true);
    client.SetHost("ftp.example.com");
    client.SetPort(21);
    client.SocksInfo() = TSocksInfo{svSocks5, saUsernamePassword, "localhost", proxy.Port(), longUser, "s3cret"};
    client.OpenConnection();
    client.CloseConnection();
    // Skips the 3-byte method offer. The block is 2 bytes of version and length, 255 of user name
    // and 7 for the password's length byte plus its 6 characters.
    EXPECT_EQ(proxy.Received().substr(3, 2 + 255 + 7), B({1, 255}) + user255 + B({6}) + "s3cret");
    // The mask follows the user name directly, where the wire carries the password's length and
    // text. The intercept logs "Connected." before the handshake, unlike the client's own status
    // event, which comes after it.
    std::vector<std::string> expected = {
        "log Connected.",         "log Sent: " + B({5, 1, 2}),
        "log Recv: " + B({5, 2}), "log Sent: " + B({1, 255}) + user255 + kLogPasswordMask,
        "log Recv: " + B({1, 0}), "log Sent: " + kSocks5Connect,
        "log Recv: " + kSocks5Ok, "log Disconnected.",
    };
    EXPECT_EQ(rec.events, expected);
    for (const auto& e : rec.events) EXPECT_EQ(e.find("s3cret"), std::string::npos);
}

TEST(Socks, ReadAheadBytesGoFirstIntoReceiveToEndWithoutWorkEvent) {
    // "early" is sent together with the connect reply, so it can be read ahead during the
    // negotiation and has to be handed over later.
    ScriptedProxy proxy({{B({5, 1, 0}), B({5, 0})}, {kSocks5Connect, kSocks5Ok + "early"}});
    TNetTCPClient client;
    client.SetHost("ftp.example.com");
    client.SetPort(21);
    client.SocksInfo().Version = svSocks5;
    client.SocksInfo().Host = "127.0.0.1";
    client.SocksInfo().Port = proxy.Port();
    client.OpenConnection();
    std::vector<int64_t> work;
    // Has to stay uncalled: the read-ahead bytes go into the stream before the work begins and are
    // not reported as progress.
    client.OnWork = [&](TComponent*, TWorkMode, int64_t n) { work.push_back(n); };
    TMemoryStream data;
    // The proxy keeps the connection open until we close it; an abort from
    // the first work event would also end the read, so close from the begin
    // event instead, after the read-ahead bytes were moved.
    client.OnWorkBegin = [&](TComponent*, TWorkMode, int64_t) {
        EXPECT_EQ(data.DataString(), "early");
        client.CloseConnection();
    };
    client.ReceiveToEnd(data);
    EXPECT_EQ(data.DataString(), "early");
    EXPECT_TRUE(work.empty());
}

TEST(Socks, RefusesNulInFieldsAndOverlongSocks5Host) {
    TNetTCPClient client;
    ScriptedProxy proxy({});
    client.SocksInfo().Host = "127.0.0.1";
    client.SocksInfo().Port = proxy.Port();
    client.SetPort(21);

    client.SocksInfo().Version = svSocks4A;
    // The explicit length keeps the NUL and the x. In a 4A request that NUL would end the user id
    // after "joe", and the proxy would take "x" for the start of the host name.
    client.SocksInfo().UserID = std::string("joe\0x", 5);
    client.SetHost("ftp.example.com");
    EXPECT_THROW(client.OpenConnection(), ENetArgumentError);
    client.CloseConnection();

    // Restores a valid user id so that the host is the one bad field in the next attempt.
    client.SocksInfo().UserID = "joe";
    client.SetHost(std::string("a\0b", 3));
    EXPECT_THROW(client.OpenConnection(), ENetArgumentError);
    client.CloseConnection();

    client.SocksInfo().Version = svSocks5;
    // One more than a length byte can express. Unlike the user name, which is cut to 255, an
    // overlong host is refused, since a shortened name would be a different destination.
    client.SetHost(std::string(256, 'h'));
    EXPECT_THROW(client.OpenConnection(), ENetArgumentError);
    client.CloseConnection();
    EXPECT_EQ(proxy.Received(), "");
}

// A proxy that takes the request and keeps silent: the time limit names the
// proxy, and a close by the user (from the pump of the wait) ends the wait
// with nothing to report.
TEST(Socks, SilentProxyTimesOutAsNoResponseAndAClosedWaitIsSilent) {
    for (TSocksVersion version : {svSocks4, svSocks5}) {
        for (bool userCloses : {false, true}) {
            SCOPED_TRACE(std::string(version == svSocks4 ? "SOCKS 4" : "SOCKS 5") +
                         (userCloses ? ", closed by the user" : ", time limit"));
            ScriptedProxy proxy({});
            TNetTCPClient client;
            client.SetHost("127.0.0.5");
            client.SetPort(21);
            client.SocksInfo().Version = version;
            client.SocksInfo().Host = "127.0.0.1";
            client.SocksInfo().Port = proxy.Port();
            // The long limit makes sure that the close from the pump comes first. In the other
            // runs 300 ms pass without a close, and the limit itself ends the wait.
            client.SetTimeout(userCloses ? 20000 : 300);
            TNetAntiFreeze freeze;
            // The pump is shared by the whole class and this one refers to the local client, so it
            // has to be removed below before the client goes out of scope.
            TNetAntiFreeze::SetMessagePump([&] {
                if (userCloses) client.CloseConnection();
            });
            freeze.SetActive(true);
            std::string caught;
            try {
                client.OpenConnection();
            } catch (const ENetException& e) {
                // The prefix lets one comparison check both the message and whether the exception
                // counts as silent.
                caught = std::string(e.Silent() ? "silent: " : "") + e.Message();
            }
            freeze.SetActive(false);
            TNetAntiFreeze::SetMessagePump(nullptr);
            EXPECT_EQ(caught, userCloses ? "silent: Connection Closed Gracefully." : "Socks server did not respond.");
            client.CloseConnection();
        }
    }
}

}  // namespace

// The control connection: reply reading, line writing, closing, events and
// the protocol log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/net/socket_api.h"
#include "tests/net/net_test_util.h"

using namespace qd;
using namespace qdtest;

namespace {

// A reply as sent, the code ReadReply must return and the lines it must keep. Kept lines are
// trimmed and empty ones dropped, so "  220-second  " is expected as "220-second". A code of 0
// stands for replies without a numeric one.
struct ReplyCase {
    const char* wire;
    int code;
    std::vector<std::string> lines;
};

// Every reply of this table goes over one connection, each sent in pieces of
// a few bytes, so lines are split across reads.
const ReplyCase kReplies[] = {
    {"220 Service ready\r\n", 220, {"220 Service ready"}},
    {"200 LF only\n", 200, {"200 LF only"}},
    {"\r\n\n  \r\n331 after empty lines \r\n", 331, {"331 after empty lines"}},
    {"220-first\r\n  220-second  \r\n\r\n220 last\r\n", 220, {"220-first", "220-second", "220 last"}},
    {"230-Welcome\r\n230 \r\n", 230, {"230-Welcome", "230"}},
    {"211-abc\r\n211x no\r\n211 end\r\n", 211, {"211-abc", "211x no", "211 end"}},
    // Between the first line and the last, any text: short lines, and a code
    // that does not start the line as sent (padded, as RFC 959 asks of it).
    {"214-help\r\nok\r\n  214 padded, not the end\r\n*\r\n214\r\n",
     214,
     {"214-help", "ok", "214 padded, not the end", "*", "214"}},
    {"aBc-mixed\r\nAbC done\r\n", 0, {"aBc-mixed", "AbC done"}},
    {"250-x\n250- still\n250 end\n", 250, {"250-x", "250- still", "250 end"}},
    {"+ok pop3\r\n", 1, {"+ok pop3"}},
    {"-ERR pop3\r\n", 0, {"-ERR pop3"}},
    {"hello\r\n", 0, {"hello"}},
    {"2a5 bad digits\r\n", 0, {"2a5 bad digits"}},
    {"550\r\n", 550, {"550"}},
};

// All replies are joined and sent in pieces of 3 bytes, with a pause after every tenth piece, so
// line ends and codes are cut at changing places. Reading them back in table order also shows that
// no reply takes bytes from the one after it.
TEST(ReadReply, FollowsLineAndMultiLineRulesAcrossSplitReads) {
    std::string wire;
    for (const auto& c : kReplies) wire += c.wire;
    LoopbackPeer peer([&](PeerConn& conn) {
        for (size_t i = 0; i < wire.size(); i += 3) {
            conn.Send(wire.substr(i, 3));
            if (i % 30 == 0) SleepMs(1);
        }
        // Keeps the connection open until the client is done. The client is declared after the
        // peer and so is destroyed first, which has to happen before the peer's destructor waits
        // for this thread.
        conn.RecvAll();
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    for (const auto& c : kReplies) {
        SCOPED_TRACE(c.wire);
        EXPECT_EQ(client.ReadReply(), c.code);
        EXPECT_EQ(client.ReplyLines().Items(), c.lines);
        EXPECT_EQ(client.LastReplyLine(), c.lines.back());
    }
}

// A 1xx reply to a command that expects none says that its reply is still to
// come: it is read past, and the conversation stays in step.
TEST(ReadReply, PreliminaryReplyIsReadPastUnlessExpected) {
    // The script queues several replies without waiting for commands; only the part after RecvLine
    // answers one. Each preliminary reply stands directly before the final one that the client's
    // next call must return.
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("120 wait\r\n220 ready\r\n");
        conn.Send("100 thinking\r\n110-still\r\n110 thinking\r\n230 in\r\n");
        conn.Send("150 go\r\n");
        conn.Send("125 any\r\n");
        conn.RecvLine();
        conn.Send("100 wait\r\n200 chmod done\r\n");
        conn.Send("200 next\r\n");
        conn.RecvAll();
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    EXPECT_EQ(client.ReadReply({220}), 220);
    // Two preliminary replies are skipped here, the second of them with two lines, so skipping
    // works on whole replies and not on lines.
    EXPECT_EQ(client.ReadReply({230, 331}), 230);
    EXPECT_EQ(client.LastReplyLine(), "230 in");
    // 150 is in the list, so this time the preliminary reply is itself the result.
    EXPECT_EQ(client.ReadReply({125, 150}), 150);
    EXPECT_EQ(client.ReadReply(), 125) << "with every code accepted, a reply is a reply";
    // Here -1 accepts any final code, yet "100 wait" is still skipped, unlike in the bare
    // ReadReply above, which returned 125. Were the 100 returned, "200 chmod done" would be left
    // over for the next read.
    EXPECT_EQ(client.SendCommand("SITE chmod 644 f", -1), 200);
    EXPECT_EQ(client.LastReplyLine(), "200 chmod done");
    EXPECT_EQ(client.ReadReply({200}), 200);
    EXPECT_EQ(client.LastReplyLine(), "200 next");
}

// The refused reply is consumed whole before the exception is raised: both 530 lines are kept, the
// message is the last one without its trailing blank, and the next read gets 220 rather than a
// leftover line.
TEST(ReadReply, RefusedCodeRaisesWithLastLineAndKeepsConversationInStep) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("530-Not\r\n530 Login incorrect. \r\n220 next\r\n");
        conn.RecvAll();
    });
    TNetTCPClient client;
    EXPECT_EQ(client.LastReplyLine(), "");
    ConnectTo(client, peer);
    try {
        client.ReadReply({230, 331});
        FAIL() << "no exception";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 530);
        EXPECT_EQ(e.Message(), "530 Login incorrect.");
        EXPECT_FALSE(IsSilentException(e));
    }
    EXPECT_EQ(client.ReplyLines().Count(), 2);
    EXPECT_EQ(client.ReadReply({220}), 220);
    EXPECT_TRUE(client.IsConnected());
}

// 421 announces that the server closes the connection: the client closes it
// at once instead of finding it gone at the next command.
TEST(ReadReply, ServiceClosingReplyClosesTheConnection) {
    // The script stays in RecvAll and does not close, so the closed state checked at the end can
    // only come from the client's side.
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("421 Timeout.\r\n");
        conn.RecvAll();
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    try {
        client.ReadReply({200});
        FAIL() << "no exception";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 421);
        EXPECT_EQ(e.Message(), "421 Timeout.");
    }
    EXPECT_FALSE(client.IsConnected());
}

TEST(ReadReply, PeerClosingMidReplyClosesConnectionOnce) {
    // The script returns right after sending, which closes the socket with the last line
    // unfinished and no closing "220 " line.
    LoopbackPeer peer([](PeerConn& conn) { conn.Send("220-one\r\n220-two"); });
    TNetTCPClient client;
    EventRecorder rec;
    ConnectTo(client, peer);
    // Attached only after connecting, so the list starts empty and holds just what the close
    // raises.
    rec.Attach(client);
    EXPECT_THROW(client.ReadReply(), ENetConnClosedGracefully);
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Disconnecting from 127.0.0.1.", "Not connected.", "<disconnected>"}));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_THROW(client.ReadReply(), ENetConnClosedGracefully);
    EXPECT_THROW(client.WriteLine("NOOP"), ENetConnClosedGracefully);
    // The calls on the closed connection throw again but add no events; the count stays at the
    // three from the first close.
    EXPECT_EQ(rec.events.size(), 3u);
}

TEST(ReadReply, LastReplyBeforePeerCloseIsReadWhole) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.RecvLine();
        conn.Send("221 Goodbye.\r\n");
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    EXPECT_EQ(client.SendCommand("QUIT", 221), 221);
    // The 221 reply was complete, so SendCommand had no reason to read on to the end of the
    // stream. The close comes to light only at the next read, which throws and closes this side
    // too.
    EXPECT_TRUE(client.IsConnected());  // nothing has seen the close yet
    EXPECT_THROW(client.ReadReply(), ENetConnClosedGracefully);
    EXPECT_FALSE(client.IsConnected());
}

TEST(ReadReply, EndlessReplyIsRefusedInsteadOfFillingMemory) {
    // Two ways never to finish: 1 MiB blocks without a line end, and lines of 1006 bytes that all
    // begin with "220-" and so never end the reply. The first tests the bound on a single line,
    // the second the bound on the sum of many.
    for (const std::string& unit : {std::string(1 << 20, 'x'), "220-" + std::string(1000, 'x') + "\r\n"}) {
        LoopbackPeer peer([&](PeerConn& conn) {
            // Sends up to about 17 MiB, 17 blocks of the first kind. Open stays true when the
            // client leaves, as only Close changes it; the remaining Send calls then fail and
            // return at once, and the loop runs out.
            for (size_t sent = 0; sent < (size_t(17) << 20) && conn.Open(); sent += unit.size()) conn.Send(unit);
            conn.Close();
        });
        TNetTCPClient client;
        ConnectTo(client, peer);
        try {
            client.ReadReply();
            FAIL() << "read a reply";
        } catch (const ENetException& e) {
            EXPECT_EQ(e.Message(), "Reply too long.");
        }
        // The client has stopped reading, so the peer may be stuck in send with full buffers.
        // Closing makes that send fail and lets the thread end before the peer is destroyed.
        client.CloseConnection();
    }
}

// Many tiny lines cost far more to keep than their bytes: the reply is cut
// off by what it would cost, its lines dropped and the connection closed,
// since its rest cannot be told from the next reply.
TEST(ReadReply, ManyTinyLinesAreBoundedByTheirCostAndCloseTheConnection) {
    // 400000 lines of 5 bytes are 2,000,000 bytes, far less than the 17 MiB of the test above, so
    // the number of lines has to trip the limit. "abcd" does not start with "200 ", so none of
    // them ends the reply.
    LoopbackPeer peer([&](PeerConn& conn) {
        std::string lines = "200-start\r\n";
        for (int i = 0; i < 400000; ++i) lines += "abcd\n";
        conn.Send(lines + "200 end\r\n");
        conn.RecvAll();
    });
    TNetTCPClient client;
    EventRecorder rec;
    rec.Attach(client);
    ConnectTo(client, peer);
    try {
        client.ReadReply();
        FAIL() << "read a reply of " << client.ReplyLines().Count() << " lines";
    } catch (const ENetException& e) {
        EXPECT_EQ(e.Message(), "Reply too long.");
    }
    // The partial reply must not stay behind as if it were an answer, and the socket must be gone
    // without a CloseConnection from the caller.
    EXPECT_EQ(client.ReplyLines().Count(), 0);
    EXPECT_FALSE(client.HandleAllocated());
    EXPECT_EQ(rec.events.back(), "<disconnected>");
}

// A handler run from the pump may read on the connection that waits (the
// nested read below); the outer read must then see what it left, neither
// overwrite it nor lose it.
TEST(ReadLn, ReadNestedInTheWaitLeavesTheBufferWhole) {
    // The using declaration makes ReadLn public in this struct, so the test can read single lines
    // without the rules for replies.
    struct Reader : TNetTCPClient {
        using TNetTCPClient::ReadLn;
    };
    // Set by the pump, so the peer sends nothing until the outer ReadLn is already waiting. The
    // further 20 ms give the nested read time to start its own wait.
    std::atomic<bool> go{false};
    LoopbackPeer peer([&](PeerConn& conn) {
        while (!go) SleepMs(1);
        SleepMs(20);
        // Both lines go out in one send, so the nested read may receive both, take "one" and leave
        // "two" in the buffer. The outer read must then take it from there, since nothing more
        // arrives on the socket.
        conn.Send("one\r\ntwo\r\n");
        conn.RecvAll();
    });
    Reader client;
    client.SetTimeout(3000);
    ConnectTo(client, peer);
    TNetAntiFreeze freeze;
    std::string nested;
    bool nestedDone = false;
    TNetAntiFreeze::SetMessagePump([&] {
        if (nestedDone) return;
        // Set before the nested read, because that read waits too and may run the pump again;
        // without it the pump would nest ever deeper.
        nestedDone = true;
        go = true;
        EXPECT_TRUE(client.ReadLn(nested));
    });
    freeze.SetActive(true);
    std::string outer;
    try {
        EXPECT_TRUE(client.ReadLn(outer));
    } catch (const ENetException& e) {
        // Records the failure without leaving the test, so the pump is still removed below. FAIL
        // would return and leave it set with references to dead locals.
        ADD_FAILURE() << e.Message();
    }
    freeze.SetActive(false);
    TNetAntiFreeze::SetMessagePump(nullptr);
    EXPECT_EQ(nested, "one");
    EXPECT_EQ(outer, "two");
    // Both lines are consumed and no byte is kept twice.
    EXPECT_EQ(client.InputBufferSize(), 0u);
    client.CloseConnection();
}

// Calls of the conversation from a handler that runs inside a reply wait are
// refused before anything is sent or read; the waiting call gets its reply.
TEST(ReadReply, CallsNestedInTheWaitAreRefused) {
    std::atomic<bool> go{false};
    LoopbackPeer peer([&](PeerConn& conn) {
        // Records the command first and holds the reply back until go is set, so SendCommand is
        // sure to be waiting when the pump tries its calls. The script may use the peer it belongs
        // to, since the thread is started only once the members exist.
        peer.Record(conn.RecvLine());
        while (!go) SleepMs(1);
        conn.Send("200 the reply\r\n");
        peer.Record(conn.RecvAll());
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    TNetAntiFreeze freeze;
    int refused = 0;
    bool tried = false;
    TNetAntiFreeze::SetMessagePump([&] {
        if (tried) return;
        tried = true;
        // Sending, reading and opening are each tried while STAT waits for its reply. All five
        // must raise the same exception, which is why refused has to end at 5.
        const std::function<void()> attempts[] = {
            [&] { client.SendCommand("SITE chmod 644 a", -1); },
            [&] { client.WriteLine("NOOP"); },
            [&] { client.Write("x"); },
            [&] { client.ReadReply(); },
            [&] { client.OpenConnection(); },
        };
        for (const auto& attempt : attempts) {
            try {
                attempt();
                // Does not return, unlike FAIL, so the loop reaches go = true. Otherwise the
                // script would never send the reply STAT waits for.
                ADD_FAILURE() << "a nested call ran";
            } catch (const ENetOperationRunning& e) {
                EXPECT_EQ(e.Message(), "Another command is still running on this connection.");
                ++refused;
            }
        }
        go = true;
    });
    freeze.SetActive(true);
    EXPECT_EQ(client.SendCommand("STAT", 200), 200);
    freeze.SetActive(false);
    TNetAntiFreeze::SetMessagePump(nullptr);
    EXPECT_EQ(refused, 5);
    EXPECT_EQ(client.LastReplyLine(), "200 the reply");
    // Outside a wait every call goes through again.
    client.WriteLine("QUIT");
    client.CloseConnection();
    // The script records its second part only after the client has closed, so the text is complete
    // only after the join. Neither NOOP nor "x" may appear in it, which shows the refused calls
    // sent nothing.
    peer.Join();
    EXPECT_EQ(peer.Received(), "STAT\r\nQUIT\r\n");
}

TEST(IsConnected, ClosesWhenADataReadFoundThePeerGone) {
    LoopbackPeer peer([](PeerConn& conn) { conn.Send("data"); });
    TNetTCPClient client;
    EventRecorder rec;
    ConnectTo(client, peer);
    rec.Attach(client);
    TMemoryStream data;
    // Reads up to the peer's close but leaves the handle open and raises no event. It is the
    // IsConnected call below that acts on the close; it raises the three closing events, and
    // asking again adds none.
    client.ReceiveToEnd(data);
    EXPECT_EQ(data.DataString(), "data");
    EXPECT_TRUE(client.HandleAllocated());
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.HandleAllocated());
    EXPECT_EQ(rec.events.back(), "<disconnected>");
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(rec.events.size(), 3u);
}

TEST(WriteLine, SendsCrLfAndRefusesLineBreaksBeforeSendingAnything) {
    LoopbackPeer peer([&](PeerConn& conn) { peer.Record(conn.RecvAll()); });
    TNetTCPClient client;
    ConnectTo(client, peer);
    // CR, LF and NUL are each refused, at the end or in the middle. The length 6 is needed to keep
    // the NUL and the x after it; built from the bare literal, the string would stop at "name".
    const std::string bads[] = {"user a\r\nDELE x", "pass \n", std::string("name\0x", 6), "\r"};
    for (const std::string& bad : bads) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(client.WriteLine(bad), ENetArgumentError);
    }
    client.WriteLine("user anonymous");
    client.WriteLine("pass ");
    client.WriteLine("");
    client.CloseConnection();
    peer.Join();
    // The refused lines left no bytes behind, not even the harmless part before the break. The
    // blank after "pass" is kept, and an empty line is sent as a bare CR LF.
    EXPECT_EQ(peer.Received(), "user anonymous\r\npass \r\n\r\n");
}

TEST(SendCommand, AcceptsByListSingleCodeOrAny) {
    LoopbackPeer peer([](PeerConn& conn) {
        while (conn.Open()) {
            std::string line = conn.RecvLine();
            // Open stays true after the client has closed, so the empty line is what ends this
            // loop.
            if (line.empty()) break;
            // The line still carries its own CR LF, which ends the reply as well: "CWD d" is
            // answered with "250 ok CWD d" and a line end.
            conn.Send("250 ok " + line);
        }
    });
    TNetTCPClient client;
    ConnectTo(client, peer);
    EXPECT_EQ(client.SendCommand("CWD a", {200, 250}), 250);
    EXPECT_EQ(client.SendCommand("CWD b", 250), 250);
    EXPECT_EQ(client.SendCommand("CWD c"), 250);
    // An empty list accepts any code, just as leaving the argument out does. CDUP below also gets
    // 250 but asks for 200, so it must throw.
    EXPECT_EQ(client.SendCommand("CWD d", {}), 250);
    EXPECT_EQ(client.LastReplyLine(), "250 ok CWD d");
    EXPECT_THROW(client.SendCommand("CDUP", 200), ENetProtocolReplyError);
}

TEST(OpenConnection, StatusEventsInterceptOrderAndAlreadyConnected) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("220 hi\r\n");
        conn.RecvLine();
    });
    TNetTCPClient client;
    TNetLogDebug log;
    EventRecorder rec;
    // Both Attach calls write into the same list, so the test fixes the order of log items
    // relative to status texts and events, not only the order within each kind.
    rec.Attach(client);
    rec.Attach(log);
    client.SetIntercept(&log);
    client.SetInterceptEnabled(true);
    ConnectTo(client, peer);
    EXPECT_EQ(client.ReadReply({220}), 220);
    // A refused second open leaves the connection in use and adds nothing to the list compared
    // below.
    EXPECT_THROW(client.OpenConnection(), ENetAlreadyConnected);
    EXPECT_TRUE(client.IsConnected());
    client.WriteLine("QUIT");
    client.CloseConnection();
    client.CloseConnection();  // closed already: only the log's notice
    const std::string port = std::to_string(peer.Port());
    EXPECT_EQ(rec.events, (std::vector<std::string>{
                              "Connecting to 127.0.0.1.",
                              "log Connected.",
                              "Connected.",
                              "<connected>",
                              "log Recv: 220 hi<EOL>",
                              "log Sent: QUIT<EOL>",
                              "Disconnecting from 127.0.0.1.",
                              "Not connected.",
                              "<disconnected>",
                              "log Disconnected.",
                              "log Disconnected.",
                          }));
}

TEST(CloseConnection, ReenteredFromAStatusHandlerRaisesEventsOnce) {
    LoopbackPeer peer([](PeerConn& conn) { conn.RecvAll(); });
    TNetTCPClient client;
    ConnectTo(client, peer);
    EventRecorder rec;
    rec.Attach(client);
    // Every call, the nested ones included, gives the log's notice.
    TNetLogDebug log;
    EventRecorder logRec;
    logRec.Attach(log);
    client.SetIntercept(&log);
    client.SetInterceptEnabled(true);
    // A copy of the recorder's handler, taken before it is replaced, so the new handler can still
    // record each text before it closes again.
    auto record = client.OnStatus;
    // The main window pumps messages in its status handler; a disconnect
    // click handled there closes the same connection again.
    client.OnStatus = [&](TComponent* s, TNetStatus st, const std::string& text) {
        record(s, st, text);
        client.CloseConnection();
    };
    client.CloseConnection();
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"Disconnecting from 127.0.0.1.", "Not connected.", "<disconnected>"}));
    // One notice from the outer call and one from each nested call, made at "Disconnecting" and at
    // "Not connected.": three in all, while the events above come only once.
    EXPECT_EQ(logRec.events, std::vector<std::string>(3, "log Disconnected."));
    EXPECT_FALSE(client.IsConnected());
}

TEST(OpenConnection, RefusedConnectClosesAndRaisesSocketError) {
    int port;
    {
        // With 0 connections the thread ends at once and the destructor closes the listener. That
        // leaves a port number on which nothing listens any more, so the connect is refused.
        LoopbackPeer gone([](PeerConn&) {}, 0);
        port = gone.Port();
    }
    TNetTCPClient client;
    EventRecorder rec;
    rec.Attach(client);
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    try {
        client.OpenConnection();
        FAIL() << "connected";
    } catch (const ENetSocketError& e) {
        // 10061 is the Winsock code for a refused connection. The size check below asks for some
        // description after the line break, without fixing its words.
        EXPECT_EQ(e.ErrorCode(), 10061);
        EXPECT_EQ(e.Message().rfind("Socket Error # 10061\r\n", 0), 0u) << e.Message();
        EXPECT_GT(e.Message().size(), std::string("Socket Error # 10061\r\n").size());
    }
    EXPECT_FALSE(client.HandleAllocated());
    // A failed open goes through the same closing events as a real connection, but "Connected."
    // and "<connected>" must not appear.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"Connecting to 127.0.0.1.", "Disconnecting from 127.0.0.1.",
                                                    "Not connected.", "<disconnected>"}));
    // The object can connect again afterwards.
    LoopbackPeer peer([](PeerConn& conn) { conn.Send("220 again\r\n"); });
    ConnectTo(client, peer);
    EXPECT_EQ(client.ReadReply(), 220);
}

TEST(OpenConnection, ResolvesNamesWithStatusAndReportsUnknownHosts) {
    LoopbackPeer peer([](PeerConn& conn) { conn.Send("220 hi\r\n"); });
    TNetTCPClient client;
    EventRecorder rec;
    rec.Attach(client);
    client.SetHost("localhost");
    client.SetPort(peer.Port());
    client.OpenConnection();
    // The look-up is announced by name before the connect is announced by address.
    EXPECT_EQ(rec.events.front(), "Resolving hostname localhost.");
    EXPECT_EQ(rec.events[1], "Connecting to 127.0.0.1.");
    client.CloseConnection();

    // Also what a user may type where a name belongs: an IPv6 address (which
    // Wine's resolver refused with a code of its own, shown as "Socket Error
    // # -9" and no words), blanks.
    for (const char* host : {"no-such-host.invalid", "::1", "local host"}) {
        SCOPED_TRACE(host);
        client.SetHost(host);
        try {
            client.OpenConnection();
            ADD_FAILURE() << "resolved";
        } catch (const ENetSocketError& e) {
            // 11001 is the Winsock code for an unknown host. All three inputs must give it, and no
            // handle may be left from the failed attempt.
            EXPECT_EQ(e.ErrorCode(), 11001) << e.Message();
        }
        EXPECT_FALSE(client.HandleAllocated());
    }
}

// A name server that answers late: the pump runs while the name is looked
// up, and a close from it (the user's Disconnect) ends the wait at once.
TEST(OpenConnection, ASlowLookUpLetsThePumpRunAndEndsWhenClosed) {
    // Static, so the resolver can use them without captures and they outlive the test: a look-up
    // that was given up may still be sleeping when the test returns.
    static std::atomic<int> lookupMs{0};
    static std::atomic<bool> lookingUp{false};
    sock::SetResolver([](const std::string&) -> uint32_t {
        lookingUp = true;
        SleepMs(lookupMs);
        lookingUp = false;
        return 0x7F000001;
    });
    struct Restore {
        ~Restore() { sock::SetResolver(nullptr); }
    } restore;
    // The round that closes comes last. Its abandoned look-up may still hold lookingUp true, which
    // would mislead the pump of a round after it.
    for (bool userCloses : {false, true}) {
        SCOPED_TRACE(userCloses ? "closed while looking up" : "looked up");
        lookupMs = userCloses ? 20000 : 600;
        LoopbackPeer peer([](PeerConn& conn) { conn.RecvAll(); });
        TNetTCPClient client;
        client.SetHost("slow.example");
        client.SetPort(peer.Port());
        TNetAntiFreeze freeze;
        int pumped = 0;
        TNetAntiFreeze::SetMessagePump([&] {
            // Pump calls outside the look-up are not counted, so pumped > 0 proves that the pump
            // ran during the look-up itself and not merely while connecting.
            if (!lookingUp) return;
            ++pumped;
            if (userCloses) client.CloseConnection();
        });
        freeze.SetActive(true);
        const auto start = std::chrono::steady_clock::now();
        std::string caught;
        try {
            client.OpenConnection();
        } catch (const ENetException& e) {
            caught = e.Message();
        }
        const auto took = std::chrono::steady_clock::now() - start;
        freeze.SetActive(false);
        TNetAntiFreeze::SetMessagePump(nullptr);
        EXPECT_GT(pumped, 0);
        if (userCloses) {
            EXPECT_EQ(caught, "Connection Closed Gracefully.");
            // The look-up sleeps 20 s in this round. Waiting for it would break the 10 s bound, so
            // passing means that the close ended the wait.
            EXPECT_LT(took, std::chrono::seconds(10));
        } else {
            EXPECT_EQ(caught, "");
            EXPECT_TRUE(client.IsConnected());
        }
        client.CloseConnection();
    }
}

TEST(LogDebug, ItemsOnlyWhileActiveWithTimePrefixAndEolMarks) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("220-a\r\n220 b\r\n");
        conn.RecvAll();
    });
    TNetTCPClient client;
    TNetLogDebug log;
    EXPECT_FALSE(log.Active());
    EXPECT_TRUE(log.LogTime());
    EXPECT_EQ(log.Target(), ltEvent);
    std::vector<std::string> items;
    log.OnLogItem = [&](TComponent* sender, std::string& text) {
        EXPECT_EQ(sender, &log);
        items.push_back(text);
    };
    client.SetIntercept(&log);
    client.SetInterceptEnabled(true);
    ConnectTo(client, peer);
    // The connection was made while the log was inactive, so its "Connected." item was not passed
    // on.
    EXPECT_TRUE(items.empty());
    log.SetActive(true);
    // The clock may move on while the reply is read, so the text is taken before and after, and
    // the stamp may equal either.
    const std::string before = DateTimeToLogText(std::time(nullptr));
    client.ReadReply();
    const std::string after = DateTimeToLogText(std::time(nullptr));
    ASSERT_EQ(items.size(), 1u);
    const std::string& item = items[0];
    const std::string body = ": Recv: 220-a<EOL>220 b<EOL>";
    ASSERT_GT(item.size(), body.size());
    EXPECT_EQ(item.substr(item.size() - body.size()), body);
    const std::string stamp = item.substr(0, item.size() - body.size());
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
}

TEST(LogDebug, EolReplacement) {
    // Only the pair CR LF is replaced; a lone CR or LF stays. In "\r\r\n\n" the middle two form a
    // pair, which gives "\r<EOL>\n".
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\r\n", "a<EOL>b<EOL>"}, {"a\nb\r", "a\nb\r"}, {"\r\r\n\n", "\r<EOL>\n"}, {"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ReplaceCrLfWithEol(in), out) << in;
}

TEST(LogDebug, InterceptFreedBeforeConnectionIsDetached) {
    LoopbackPeer peer([](PeerConn& conn) { conn.Send("220 hi\r\n"); });
    TNetTCPClient client;
    auto* log = new TNetLogDebug;
    log->SetActive(true);
    client.SetIntercept(log);
    client.SetInterceptEnabled(true);
    // Deleted while still set and enabled on the client. The client must drop its pointer, or the
    // connect and read below would call into freed memory.
    delete log;
    EXPECT_EQ(client.Intercept(), nullptr);
    ConnectTo(client, peer);
    EXPECT_EQ(client.ReadReply(), 220);
}

TEST(Exceptions, TextsAndSilence) {
    EXPECT_EQ(ENetConnClosedGracefully().Message(), "Connection Closed Gracefully.");
    // Only a graceful close and EAbort count as silent here; a timeout and a socket error such as
    // 10054 do not.
    EXPECT_TRUE(IsSilentException(ENetConnClosedGracefully()));
    EXPECT_FALSE(IsSilentException(ENetTimeout()));
    EXPECT_FALSE(IsSilentException(ENetSocketError(10054)));
    EXPECT_TRUE(IsSilentException(EAbort()));
    // 22 is the length of the expected start: 20 characters up to the last digit, then CR and LF.
    // The description after it is not compared.
    EXPECT_EQ(ENetSocketError(10038).Message().substr(0, 22), "Socket Error # 10038\r\n");
    EXPECT_EQ(ENetAlreadyConnected().Message(), "Already connected.");
    EXPECT_EQ(ENetNoDataToRead().Message(), "No data to read.");
    EXPECT_EQ(ENetCouldNotBindSocket().Message(), "Could not bind socket. Address and port are already in use.");
}

}  // namespace

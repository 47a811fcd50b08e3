// Data connections: the one-connection listener, stream receiving and sending
// with their work events, time limits and the anti-freeze message pump.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "tests/net/net_test_util.h"

using namespace qd;
using namespace qdtest;

namespace {

// Runs real loopback transfers between the client or listener under test and small peers on other
// threads, then compares the bytes that arrived with the work events and exceptions seen on the
// way. One helper records progress and another installs the message pump, and several tests close
// the connection from inside these callbacks to see how the running operation ends. Where a test
// inspects what the peer received, it closes the client, joins the peer and reads the record, in
// that order, because the peer reads until the connection ends.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // The i / 251 term breaks the 256-byte period of i * 7. At i = 256 the product is 1792, which
    // is 0 modulo 256 just as at i = 0, but 256 / 251 adds 1. Without it, swapped or repeated
    // blocks of 8192 bytes would compare equal.
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 255);
    return s;
}

// A stream of zeros of any size that holds no memory; Read can be told to
// give nothing, as a file that shrank under the upload would.
class ZeroStream : public TStream {
public:
    ZeroStream(int64_t size, bool yieldsData) : size_(size), yields_(yieldsData) {}
    int64_t Read(void* buffer, int64_t count) override {
        // The size is still reported in full, so the sender meets a read of 0 bytes while it
        // expects more.
        if (!yields_) return 0;
        // At the end size_ - pos_ is 0, so the read returns 0 like a stream that has run out.
        int64_t n = std::min(count, size_ - pos_);
        std::memset(buffer, 0, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // No range check is made. Seeking by 0 from the end yields size_, even for sizes no real
    // buffer could have.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        pos_ = origin == TSeekOrigin::soBeginning ? offset
               : origin == TSeekOrigin::soCurrent ? pos_ + offset
                                                  : size_ + offset;
        return pos_;
    }
    void SetSize(int64_t size) override { size_ = size; }

private:
    int64_t size_, pos_ = 0;
    bool yields_;
};

struct WorkRecorder {
    // Begin and end are kept as text, for example "begin 1 9" for mode 1 with a maximum of 9, and
    // can be compared exactly. The running totals go into a separate list because their number
    // depends on how the socket splits the data.
    std::vector<std::string> events;
    std::vector<int64_t> counts;
    void Attach(TNetTCPConnection& c) {
        // Attaching replaces the handlers set before. The sender must be the connection itself,
        // which is why it is captured too.
        c.OnWorkBegin = [this, &c](TComponent* s, TWorkMode m, int64_t max) {
            EXPECT_EQ(s, &c);
            events.push_back("begin " + std::to_string(m) + " " + std::to_string(max));
        };
        c.OnWork = [this](TComponent*, TWorkMode, int64_t n) { counts.push_back(n); };
        c.OnWorkEnd = [this](TComponent*, TWorkMode m) { events.push_back("end " + std::to_string(m)); };
    }
    // Totals grow by at most one block at a time and end at total.
    void ExpectBlocks(int64_t total) const {
        // Stops here on an empty list, since back() below needs an element.
        ASSERT_FALSE(counts.empty());
        int64_t prev = 0;
        for (int64_t n : counts) {
            // Starting from 0, this also rules out a first report of 0 and any total reported
            // twice.
            EXPECT_GT(n, prev);
            EXPECT_LE(n - prev, 32768);
            prev = n;
        }
        EXPECT_EQ(counts.back(), total);
    }
};

// A pump hook for one test, removed again at its end.
struct PumpHook {
    TNetAntiFreeze freeze;
    int calls = 0;
    std::function<void()> onPump;
    // With active false the hook is installed but the freeze object stays off, so a test can show
    // that no pump call is made.
    explicit PumpHook(bool active = true) {
        TNetAntiFreeze::SetMessagePump([this] {
            // Counted before the handler runs, so onPump sees the number of its own call: 1 during
            // the first.
            ++calls;
            if (onPump) onPump();
        });
        freeze.SetActive(active);
    }
    // The pump is shared by the whole class and its lambda holds this object. Left installed, it
    // would be called on a destroyed hook by a later test.
    ~PumpHook() {
        freeze.SetActive(false);
        TNetAntiFreeze::SetMessagePump(nullptr);
    }
};

// No port is set, so tests read the one actually bound from LocalPort().
void Listen(TNetSimpleServer& server) {
    server.SetBoundIP("127.0.0.1");
    server.BeginListening();
}

TEST(SimpleServer, ListensOnASystemPortAcceptsOnceAndStopsListening) {
    TNetSimpleServer server;
    Listen(server);
    EXPECT_EQ(server.LocalAddress(), "127.0.0.1");
    const int port = server.LocalPort();
    ASSERT_GT(port, 0);
    // Runs on its own thread because AcceptConnection blocks this one. The peer goes out of scope
    // right after sending, which gives ReceiveToEnd its end of data.
    std::thread client([port] {
        PeerConn c(ConnectTo(port));
        c.Send("hello");
    });
    server.AcceptConnection();
    client.join();
    EXPECT_EQ(server.PeerAddress(), "127.0.0.1");
    EXPECT_FALSE(server.Listening());
    // A socket still listening would take this connection without another accept, as the kernel
    // completes it from the queue.
    EXPECT_EQ(ConnectTo(port), -1) << "the listening socket stays open";
    TMemoryStream data;
    server.ReceiveToEnd(data);
    EXPECT_EQ(data.DataString(), "hello");
}

TEST(SimpleServer, AllowedPeerClosesOtherCallersAndWaitsOn) {
    TNetSimpleServer server;
    server.SetAllowedPeer("127.0.0.1");
    Listen(server);
    const int port = server.LocalPort();
    // A start value other than "" lets the final check tell a dropped caller from one that did not
    // get as far as reading.
    std::string strangerGot = "unset";
    std::thread callers([&] {
        intptr_t s = ConnectTo(port, "127.0.0.2");
        if (s == -1) {
            strangerGot = "could not connect from 127.0.0.2";
        } else {
            PeerConn stranger(s);
            stranger.Send("evil");
            // The second caller connects only after this returns, so the stranger is first in line
            // and a single AcceptConnection call has to turn it away and keep waiting.
            strangerGot = stranger.RecvAll();  // ends when the server drops it
        }
        PeerConn c(ConnectTo(port));
        c.Send("good");
    });
    server.AcceptConnection();
    TMemoryStream data;
    server.ReceiveToEnd(data);
    callers.join();
    EXPECT_EQ(strangerGot, "");
    EXPECT_EQ(data.DataString(), "good");
}

TEST(SimpleServer, PortInUseRaisesCouldNotBind) {
    TNetSimpleServer first, second;
    Listen(first);
    second.SetBoundIP("127.0.0.1");
    second.SetBoundPort(first.LocalPort());
    EXPECT_THROW(second.BeginListening(), ENetCouldNotBindSocket);
    EXPECT_FALSE(second.HandleAllocated());
}

TEST(SimpleServer, CloseFromPumpedMessageEndsTheAccept) {
    TNetSimpleServer server;
    Listen(server);
    PumpHook pump;
    EventRecorder rec;
    rec.Attach(server);
    // Closes on the second call, inside the wait. The count must still be 2 afterwards, which
    // shows that the accept did not go round again after the close.
    pump.onPump = [&] {
        if (pump.calls == 2) server.CloseConnection();
    };
    EXPECT_THROW(server.AcceptConnection(), ENetConnClosedGracefully);
    EXPECT_EQ(pump.calls, 2);
    EXPECT_FALSE(server.HandleAllocated());
    EXPECT_EQ(rec.events.back(), "<disconnected>");
}

TEST(SimpleServer, AcceptTimesOut) {
    TNetSimpleServer server;
    server.SetTimeout(150);
    Listen(server);
    try {
        server.AcceptConnection();
        FAIL() << "accepted";
    } catch (const ENetTimeout& e) {
        // Running out of time is an error to be shown, in contrast to a close by the user, which
        // ends the wait as a graceful one.
        EXPECT_FALSE(IsSilentException(e));
        EXPECT_FALSE(e.Message().empty());
    }
}

TEST(ReceiveToEnd, BlocksWorkEventsAndStreamCut) {
    const std::string payload = Pattern(300000);
    LoopbackPeer peer([&](PeerConn& conn) {
        // Sends four pieces of 70000 bytes and a last one of 20000, sizes that do not match the
        // receiver's 32768-byte blocks. Returning then ends the connection, and with it the read.
        for (size_t i = 0; i < payload.size(); i += 70000) conn.Send(payload.substr(i, 70000));
    });
    TNetTCPClient client;
    WorkRecorder work;
    work.Attach(client);
    ConnectTo(client, peer);
    TMemoryStream data;
    // Unless the receiver cuts the stream, its size would remain 500000 with 200000 old bytes
    // behind the new ones. The position is set back to 0 so that writing starts over the old
    // content.
    data.WriteBuffer(Pattern(500000).data(), 500000);  // an older, longer file
    data.SetPosition(0);
    client.ReceiveToEnd(data);
    EXPECT_EQ(data.Size(), int64_t(payload.size()));
    EXPECT_TRUE(data.DataString() == payload);
    // The maximum is 0 because a transfer that ends with the connection has no length known in
    // advance.
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 0 0", "end 0"}));
    work.ExpectBlocks(int64_t(payload.size()));
}

// The socket is read in chunks far larger than a block; the stream, the work
// events and the intercept still get blocks of at most the buffer size, cut
// from the chunk in order, and a close from a work event ends it between two
// blocks of the same chunk.
TEST(ReceiveToEnd, ChunkIsHandedOnInBlocks) {
    const std::string payload = Pattern(200000);
    for (bool abortEarly : {false, true}) {
        SCOPED_TRACE(abortEarly ? "closed from the first work event" : "to the end");
        LoopbackPeer peer([&](PeerConn& conn) {
            conn.Send(payload);
            conn.RecvAll();
        });
        struct Blocks : TNetConnectionIntercept {
            std::vector<std::string> seen;
            void Receive(const std::string& b) override { seen.push_back(b); }
        } blocks;
        TNetTCPClient client;
        client.SetRecvBufferSize(8192);
        client.SetIntercept(&blocks);
        client.SetInterceptEnabled(true);
        ConnectTo(client, peer);
        std::vector<int64_t> totals;
        client.OnWork = [&](TComponent*, TWorkMode, int64_t n) {
            totals.push_back(n);
            // The peer waits for the client to close, so the full run has to end itself at the
            // last total. With 8192-byte blocks, 200000 bytes take at least 25 events: 24 * 8192 =
            // 196608, leaving 3392.
            if (abortEarly || n == int64_t(payload.size())) client.CloseConnection();
        };
        SleepMs(50);  // let the whole payload wait in the socket: one read takes it
        TMemoryStream data;
        client.ReceiveToEnd(data);
        // One intercept call belongs to one work event. A mismatch stops the test because the loop
        // indexes both lists together.
        ASSERT_EQ(totals.size(), blocks.seen.size());
        std::string joined;
        for (size_t i = 0; i < blocks.seen.size(); ++i) {
            EXPECT_LE(blocks.seen[i].size(), 8192u);
            joined += blocks.seen[i];
            EXPECT_EQ(totals[i], int64_t(joined.size()));
        }
        EXPECT_TRUE(joined == data.DataString());
        if (abortEarly) {
            // The block whose event closed the connection is already in the stream; the rest of
            // the chunk is dropped.
            EXPECT_EQ(data.DataString(), payload.substr(0, 8192));
        } else {
            EXPECT_TRUE(data.DataString() == payload);
        }
    }
}

TEST(ReceiveToEnd, NestedWorkAndLocalCloseFromAWorkEvent) {
    LoopbackPeer peer([&](PeerConn& conn) {
        conn.Send(Pattern(1000));
        conn.RecvAll();  // stays open until the client closes
    });
    TNetTCPClient client;
    WorkRecorder work;
    work.Attach(client);
    ConnectTo(client, peer);
    // Opens an outer level first, so the begin and end made by ReceiveToEnd itself are nested and
    // raise no events of their own.
    client.BeginWork(WorkRead, 7);
    client.BeginWork(WorkWrite, 9);
    // Copies the recorder's handler, which the next assignment would otherwise discard along with
    // its counts.
    auto onWork = client.OnWork;
    client.OnWork = [&](TComponent* s, TWorkMode m, int64_t n) {
        onWork(s, m, n);
        if (n >= 1000) client.CloseConnection();  // an abort
    };
    TMemoryStream data;
    client.ReceiveToEnd(data);
    EXPECT_EQ(data.Size(), 1000);
    // The level opened by ReceiveToEnd was closed again in spite of the abort, leaving just the
    // outer one.
    EXPECT_EQ(client.WorkNesting(WorkRead), 1);
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 0 7", "begin 1 9"}));
    client.EndWork(WorkWrite);
    client.EndWork(WorkRead);
    client.EndWork(WorkRead);  // unmatched: ignored
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 0 7", "begin 1 9", "end 1", "end 0"}));
}

TEST(Work, CountsAre64Bit) {
    TNetTCPClient c;
    WorkRecorder work;
    work.Attach(c);
    c.DoWork(WorkRead, 5);  // outside a begin/end pair: nothing
    // 6 << 30 is 6442450944, beyond 32 bits. DoWork adds to a running total, so two steps of 3 <<
    // 30 are reported as 3221225472 and 6442450944.
    c.BeginWork(WorkRead, int64_t(6) << 30);
    c.DoWork(WorkRead, int64_t(3) << 30);
    c.DoWork(WorkRead, int64_t(3) << 30);
    c.EndWork(WorkRead);
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 0 6442450944", "end 0"}));
    EXPECT_EQ(work.counts, (std::vector<int64_t>{int64_t(3) << 30, int64_t(6) << 30}));
}

TEST(SendStream, FromStartOrCurrentPositionInBlocks) {
    const std::string payload = Pattern(100000);
    for (bool fromCurrent : {false, true}) {
        SCOPED_TRACE(fromCurrent);
        LoopbackPeer peer([&](PeerConn& conn) { peer.Record(conn.RecvAll()); });
        TNetTCPClient client;
        WorkRecorder work;
        work.Attach(client);
        ConnectTo(client, peer);
        TMemoryStream source;
        source.WriteBuffer(payload.data(), int64_t(payload.size()));
        // Leaves the position in the middle, so the two modes differ: from the start all 100000
        // bytes must go out, from the current position 60000.
        source.SetPosition(40000);
        client.SendStream(source, fromCurrent);
        client.CloseConnection();
        peer.Join();
        const std::string expected = fromCurrent ? payload.substr(40000) : payload;
        EXPECT_TRUE(peer.Received() == expected) << peer.Received().size();
        // When sending, the maximum is the number of bytes still to go, so it is 60000 and not the
        // stream's size in the second run.
        EXPECT_EQ(work.events, (std::vector<std::string>{"begin 1 " + std::to_string(expected.size()), "end 1"}));
        work.ExpectBlocks(int64_t(expected.size()));
    }
}

TEST(SendStream, EmptyStreamSendsNothingAndUnreadableStreamRaises) {
    LoopbackPeer peer([&](PeerConn& conn) { peer.Record(conn.RecvAll()); });
    TNetTCPClient client;
    WorkRecorder work;
    work.Attach(client);
    ConnectTo(client, peer);
    TMemoryStream empty;
    client.SendStream(empty);
    ZeroStream vanished(int64_t(5) << 30, false);
    // The stream announces 5 << 30 = 5368709120 bytes and yields none. Raising tells the caller
    // that the upload is incomplete, and the end event must still follow the begin.
    EXPECT_THROW(client.SendStream(vanished), ENetNoDataToRead);
    EXPECT_EQ(work.events, (std::vector<std::string>{"begin 1 0", "end 1", "begin 1 5368709120", "end 1"}));
    client.CloseConnection();
    peer.Join();
    EXPECT_EQ(peer.Received(), "");
}

TEST(SendStream, LocalCloseFromAWorkEventStopsBeforeTheNextBlock) {
    LoopbackPeer peer([&](PeerConn& conn) { peer.Record(conn.RecvAll()); });
    TNetTCPClient client;
    ConnectTo(client, peer);
    int64_t closedAt = 0;
    int ends = 0;
    client.OnWork = [&](TComponent*, TWorkMode, int64_t n) {
        // Remembers only the first total, the one at which the connection was closed.
        if (!closedAt) {
            closedAt = n;
            client.CloseConnection();
        }
    };
    client.OnWorkEnd = [&](TComponent*, TWorkMode) { ++ends; };
    // 1 << 20 bytes are 32 blocks of 32768, enough for plenty to be left unsent after a close at
    // the first event.
    ZeroStream source(1 << 20, true);
    try {
        client.SendStream(source);
        FAIL() << "sent everything";
    } catch (const ENetConnClosedGracefully&) {
        // closed between two blocks
        EXPECT_EQ(closedAt % 32768, 0);
    } catch (const ENetSocketError& e) {
        // closed in the middle of a block that one send did not take whole
        EXPECT_EQ(e.ErrorCode(), 10038);
        EXPECT_NE(closedAt % 32768, 0);
    }
    EXPECT_EQ(ends, 1);
    peer.Join();
    // One send of a chunk may have taken more than the block reported.
    EXPECT_GE(int64_t(peer.Received().size()), closedAt);
    EXPECT_LE(int64_t(peer.Received().size()), int64_t(1) << 20);
}

TEST(TimeLimit, ReplyWaitEndsWithClearExceptionAndConnectionStaysOpen) {
    LoopbackPeer peer([](PeerConn& conn) {
        // The line has no end, so the reply cannot be completed and the client keeps waiting for
        // more.
        conn.Send("220-part");
        conn.RecvAll();
    });
    TNetTCPClient client;
    client.SetTimeout(150);
    EXPECT_EQ(client.Timeout() > 0, true);
    ConnectTo(client, peer);
    try {
        client.ReadReply();
        FAIL() << "no time limit";
    } catch (const ENetTimeout& e) {
        EXPECT_EQ(e.Message(), "Read timed out.");
        EXPECT_FALSE(IsSilentException(e));
    }
    // A read time limit leaves the connection to the caller, while a connect that times out closes
    // its socket.
    EXPECT_TRUE(client.IsConnected());
}

TEST(TimeLimit, ConnectToAFullListenerClosesAndRaises) {
    // A listener that never accepts: once its queue is full the kernel drops
    // further connection requests, so the connect neither succeeds nor fails.
    TNetSimpleServer full;
    Listen(full);
    std::vector<std::unique_ptr<TNetTCPClient>> queued;
    EventRecorder rec;
    // The queue length is up to the system, so clients are added until one is stuck. Returning
    // from the catch block is the passing outcome.
    for (int i = 0; i < 16; ++i) {
        auto c = std::make_unique<TNetTCPClient>();
        c->SetTimeout(300);
        c->SetHost("127.0.0.1");
        c->SetPort(full.LocalPort());
        // The recorder is shared by the attempts. Clearing it makes the last event belong to the
        // current client.
        rec.events.clear();
        rec.Attach(*c);
        try {
            c->OpenConnection();
        } catch (const ENetTimeout& e) {
            EXPECT_EQ(e.Message(), "Connect timed out.");
            EXPECT_FALSE(c->HandleAllocated());
            EXPECT_EQ(rec.events.back(), "<disconnected>");
            return;
        }
        // Keeps the connected clients alive, and with them their places in the listener's queue.
        queued.push_back(std::move(c));
    }
    FAIL() << "every connect went through";
}

TEST(TimeLimit, WriteToAPeerThatNeverReads) {
    // Holds the peer's thread, and so the connection, open without reading. It is set only after
    // the send has failed, and the peer cannot finish before that.
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](PeerConn&) {
        while (!done) SleepMs(10);
    });
    TNetTCPClient client;
    client.SetTimeout(200);
    ConnectTo(client, peer);
    // One gigabyte is far more than the socket buffers on both sides take in, so the send has to
    // stall. The stream makes this possible without allocating the data.
    ZeroStream source(int64_t(1) << 30, true);
    EXPECT_THROW(client.SendStream(source), ENetTimeout);
    done = true;
}

TEST(TimeLimit, DefaultIsSixtySeconds) {
    TNetTCPClient client;
    TNetSimpleServer server;
    EXPECT_EQ(client.Timeout(), 60000);
    EXPECT_EQ(server.Timeout(), 60000);
    // The same 32768 that ExpectBlocks uses as its upper limit, so a changed default has to be
    // carried over there.
    EXPECT_EQ(client.RecvBufferSize(), 32768);
    EXPECT_TRUE(client.UseNagle());
}

TEST(AntiFreeze, PumpRunsDuringWaitsOnlyWhileActive) {
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        LoopbackPeer peer([](PeerConn& conn) {
            // Makes the reply late enough for the client to be waiting, which gives an active pump
            // time to run.
            SleepMs(300);
            conn.Send("220 late\r\n");
            conn.RecvAll();
        });
        PumpHook pump(active);
        TNetTCPClient client;
        ConnectTo(client, peer);
        EXPECT_EQ(client.ReadReply({220}), 220);
        if (active)
            EXPECT_GT(pump.calls, 0);
        else
            EXPECT_EQ(pump.calls, 0);
    }
}

// A peer that sends a little at a time never lets a wait run out its step;
// the pump must run all the same.
TEST(AntiFreeze, PumpRunsWhileBytesKeepComing) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("220-start\r\n");
        // 150 lines with 5 ms between them keep the reply going for at least 750 ms. Lines marked
        // with a hyphen continue the reply, so ReadReply stays in one call until "220 end".
        for (int i = 0; i < 150; ++i) {
            conn.Send("220-more\r\n");
            SleepMs(5);
        }
        conn.Send("220 end\r\n");
        conn.RecvAll();
    });
    auto now = [] { return std::chrono::steady_clock::now(); };
    std::vector<std::chrono::steady_clock::time_point> at;
    PumpHook pump;
    pump.onPump = [&] { at.push_back(now()); };
    TNetTCPClient client;
    ConnectTo(client, peer);
    // Marks the start of the read, and the entry after it marks the end, so the stretches before
    // the first and after the last pump call are measured too. With no pumping at all the gap
    // would be about 750 ms and exceed the limit of 500.
    at.push_back(now());
    EXPECT_EQ(client.ReadReply({220}), 220);
    at.push_back(now());
    std::chrono::milliseconds longest{0};
    for (size_t i = 1; i < at.size(); ++i)
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(at[i] - at[i - 1]));
    EXPECT_LT(longest.count(), 500) << "pumped " << pump.calls << " times";
}

TEST(AntiFreeze, AbortFromPumpEndsADownloadQuietly) {
    LoopbackPeer peer([](PeerConn& conn) {
        conn.Send("some data");
        conn.RecvAll();
    });
    TNetTCPClient client;
    WorkRecorder work;
    work.Attach(client);
    ConnectTo(client, peer);
    PumpHook pump;
    TMemoryStream data;
    pump.onPump = [&] {
        // The pump may run before anything has arrived. Waiting for stored data makes sure the
        // abort hits a download in progress.
        if (data.Size() > 0) client.CloseConnection();
    };
    // Returns normally after the abort, keeping what was received and still raising the end event.
    client.ReceiveToEnd(data);
    EXPECT_EQ(data.DataString(), "some data");
    EXPECT_EQ(work.events.back(), "end 0");
}

TEST(AntiFreeze, TimeLimitStillCountsWhilePumping) {
    LoopbackPeer peer([](PeerConn& conn) { conn.RecvAll(); });
    TNetTCPClient client;
    client.SetTimeout(200);
    ConnectTo(client, peer);
    PumpHook pump;
    // The wait is interrupted by pump calls, and these must not restart the 200 ms, or a silent
    // peer would hold the client for good.
    EXPECT_THROW(client.ReadReply(), ENetTimeout);
    EXPECT_GT(pump.calls, 0);
    client.CloseConnection();
}

}  // namespace

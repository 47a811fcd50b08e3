// Tiny blocking-socket peers on 127.0.0.1 for the network layer's tests: a
// thread accepts connections and runs a script against each one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qdtest {

// One accepted (or connected) socket, blocking.
class PeerConn {
public:
    explicit PeerConn(intptr_t socket) : s_(socket) {}
    ~PeerConn() { Close(); }
    PeerConn(const PeerConn&) = delete;
    PeerConn& operator=(const PeerConn&) = delete;

    void Send(const std::string& bytes);
    // Empty when the other side closed first.
    std::string RecvExact(size_t n);
    // Up to and including the next LF (or what came before a close).
    std::string RecvLine();
    // Everything until the other side closes.
    std::string RecvAll();
    void ShutdownSend();
    void Close();
    bool Open() const { return s_ != -1; }
    intptr_t Handle() const { return s_; }

private:
    intptr_t s_;
};

// Connects to 127.0.0.1:port from sourceIP (empty: any); -1 on failure.
intptr_t ConnectTo(int port, const std::string& sourceIP = "");

class LoopbackPeer {
public:
    // script runs once per accepted connection, for up to `connections`
    // connections, on the peer's thread.
    explicit LoopbackPeer(std::function<void(PeerConn&)> script, int connections = 1);
    ~LoopbackPeer();
    int Port() const { return port_; }
    // Waits for the scripts to end.
    void Join();
    // Bytes the scripts received, recorded by Record.
    std::string Received();
    void Record(const std::string& bytes);

private:
    intptr_t listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string received_;
};

void SleepMs(int ms);

}  // namespace qdtest

/*
 * Gives the network tests a server side that runs in the test process. The LoopbackPeer
 * constructor listens on a port the system picks and starts a thread that hands accepted sockets,
 * one after another, to the script as a PeerConn. The script talks through blocking calls that end
 * early when the other side closes or an error occurs, and the socket is closed when the script
 * returns. Join has to come before a test relies on everything the script recorded.
 */
#include "tests/net/loopback_peer.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qdtest {

namespace {

#ifdef _WIN32
using Raw = SOCKET;
void CloseRaw(intptr_t s) { closesocket(Raw(s)); }
void StartupOnce() {
    // The initialiser of a function-local static runs once even with several threads, so later
    // calls cost nothing.
    static bool done = [] {
        WSADATA d;
        WSAStartup(MAKEWORD(2, 2), &d);
        return true;
    }();
    (void)done;
}
#else
using Raw = int;
void CloseRaw(intptr_t s) { ::close(int(s)); }
void StartupOnce() {}
#endif

sockaddr_in Loopback(int port, const char* ip = "127.0.0.1") {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip, &sa.sin_addr);
    return sa;
}

bool WaitReadable(intptr_t s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(Raw(s), &set);
    // The wait is split into seconds and microseconds: 1500 ms gives 1 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    return ::select(int(s) + 1, &set, nullptr, nullptr, &tv) > 0;
}

}  // namespace

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void PeerConn::Send(const std::string& bytes) {
    size_t off = 0;
    // send may take only part of the bytes, so the loop goes on from off until all are handed over
    // or a call fails.
    while (s_ != -1 && off < bytes.size()) {
        int n = ::send(Raw(s_), bytes.data() + off, int(bytes.size() - off), 0);
        if (n <= 0) return;
        off += size_t(n);
    }
}

std::string PeerConn::RecvExact(size_t n) {
    std::string out;
    char buf[4096];
    while (s_ != -1 && out.size() < n) {
        size_t want = std::min(sizeof buf, n - out.size());
        int got = ::recv(Raw(s_), buf, int(want), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

std::string PeerConn::RecvLine() {
    std::string out;
    char c;
    // Reads one byte at a time so that nothing after the LF is taken from the socket; the next
    // Recv call finds it there.
    while (s_ != -1 && ::recv(Raw(s_), &c, 1, 0) == 1) {
        out += c;
        if (c == '\n') break;
    }
    return out;
}

std::string PeerConn::RecvAll() {
    std::string out;
    char buf[65536];
    for (;;) {
        if (s_ == -1) break;
        int got = ::recv(Raw(s_), buf, int(sizeof buf), 0);
        if (got <= 0) break;
        out.append(buf, size_t(got));
    }
    return out;
}

void PeerConn::ShutdownSend() {
#ifdef _WIN32
    if (s_ != -1) ::shutdown(Raw(s_), SD_SEND);
#else
    if (s_ != -1) ::shutdown(Raw(s_), SHUT_WR);
#endif
}

void PeerConn::Close() {
    if (s_ != -1) CloseRaw(s_);
    s_ = -1;
}

intptr_t ConnectTo(int port, const std::string& sourceIP) {
    StartupOnce();
    Raw s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Port 0 leaves the local port to the system; only the source address is fixed.
    if (!sourceIP.empty()) {
        sockaddr_in local = Loopback(0, sourceIP.c_str());
        if (::bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            CloseRaw(intptr_t(s));
            return -1;
        }
    }
    sockaddr_in sa = Loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        CloseRaw(intptr_t(s));
        return -1;
    }
    return intptr_t(s);
}

LoopbackPeer::LoopbackPeer(std::function<void(PeerConn&)> script, int connections) {
    StartupOnce();
    Raw l = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa = Loopback(0);
    ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(l, 4);
    // Port 0 was bound, so the real port is known only by asking the socket for its address.
    socklen_t len = sizeof sa;
    getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listener_ = intptr_t(l);
    // Started last, since the thread uses listener_ and a script may call Record on this object.
    // The socket listens already, so a client may connect before the thread reaches accept.
    thread_ = std::thread([this, script, connections] {
        for (int i = 0; i < connections; ++i) {
            // A client that never comes (a failed test) must not hang the run.
            if (!WaitReadable(listener_, 10000)) break;
            Raw c = ::accept(Raw(listener_), nullptr, nullptr);
#ifdef _WIN32
            if (c == INVALID_SOCKET) break;
#else
            if (c < 0) break;
#endif
            PeerConn conn{intptr_t(c)};
            script(conn);
        }
    });
}

LoopbackPeer::~LoopbackPeer() { Join(); }

void LoopbackPeer::Join() {
    // The thread still uses the listener, so it must end before the socket is closed. A second
    // call finds nothing left to do.
    if (thread_.joinable()) thread_.join();
    if (listener_ != -1) CloseRaw(listener_);
    listener_ = -1;
}

std::string LoopbackPeer::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void LoopbackPeer::Record(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_ += bytes;
}

}  // namespace qdtest

/*
 * Plays the server side of an FTP session from a script, for tests of a client. The chained
 * methods queue closures in steps_; Start launches a thread in which Run accepts the client and
 * carries out the closures in order until one fails. Add the steps before Start, since Run walks
 * steps_ without a lock, and put ExpectPort before DataConnect and ExpectPasv before DataAccept.
 * Received bytes, the PORT address and the first error are shared with the test thread under
 * mutex_. Waits go in short slices, so stop_ can end the thread.
 */
#include "tests/support/scripted_ftp_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qd::test {

namespace {

#ifdef _WIN32
using RawSocket = SOCKET;
const RawSocket kNoSocket = INVALID_SOCKET;
bool WouldBlock() {
    int e = WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINPROGRESS;
}
const int kSendFlags = 0;
#else
using RawSocket = int;
const RawSocket kNoSocket = -1;
bool WouldBlock() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINPROGRESS || errno == EINTR; }
// Without MSG_NOSIGNAL a send to a client that has closed would raise SIGPIPE and end the whole
// test process.
const int kSendFlags = MSG_NOSIGNAL;
#endif

// Sockets are kept as intptr_t with a negative value for none, because the SOCKET type of Windows
// is unsigned and cannot be tested with s < 0.
RawSocket Raw(intptr_t s) { return s < 0 ? kNoSocket : RawSocket(s); }

void SetNonBlocking(RawSocket s) {
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
#else
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
}

sockaddr_in Address(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// Port 0 lets the system choose a free port, and getsockname reads the choice back. On failure the
// result is -1 and port is left unchanged.
intptr_t ListenLoopback(int& port) {
    RawSocket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNoSocket) return -1;
    sockaddr_in a = Address("127.0.0.1", 0);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
#ifdef _WIN32
        closesocket(s);
#else
        close(s);
#endif
        return -1;
    }
    SetNonBlocking(s);
    port = ntohs(a.sin_port);
    return intptr_t(s);
}

// Fills the placeholders of a PASV reply.
std::string PasvText(std::string reply, int port) {
    // A PASV reply carries the port as high and low byte: 50000 becomes "195,80", as 195 * 256 +
    // 80 = 50000.
    const std::string fields = std::to_string(port / 256) + "," + std::to_string(port % 256);
    for (size_t p; (p = reply.find("%a")) != std::string::npos;) reply.replace(p, 2, "127,0,0,1");
    for (size_t p; (p = reply.find("%p")) != std::string::npos;) reply.replace(p, 2, fields);
    return reply + "\r\n";
}

bool ParsePort(const std::string& line, std::string& host, int& port) {
    unsigned f[6];
    char tail[4] = {};
    if (std::sscanf(line.c_str(), "PORT %u,%u,%u,%u,%u,%u%3c", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], tail) != 7 ||
        std::strcmp(tail, "\r\n") != 0)
        return false;
    // Keeps the port in range too, at most 255 * 256 + 255 = 65535. "PORT 127,0,0,1,4,1" gives 4 *
    // 256 + 1 = 1025.
    for (unsigned v : f)
        if (v > 255) return false;
    host = std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." + std::to_string(f[3]);
    port = int(f[4] * 256 + f[5]);
    return true;
}

std::string Printable(const std::string& s) {
    std::string out;
    // Unsigned, so that byte 0xE9 prints as \xe9 and not as a sign-extended value.
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 32 || c > 126) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += char(c);
    }
    return out;
}

}  // namespace

// Listening begins here, so a client may connect before Start and waits in the backlog until Run
// accepts it. A listener that failed to open is reported by Run as step 0.
ScriptedFtpServer::ScriptedFtpServer() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    listener_ = ListenLoopback(port_);
}

// The thread has to end before the sockets close, because its steps use them without a lock.
ScriptedFtpServer::~ScriptedFtpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    CloseSocket(data_);
    CloseSocket(pasvListener_);
    CloseSocket(control_);
    CloseSocket(listener_);
#ifdef _WIN32
    WSACleanup();
#endif
}

void ScriptedFtpServer::CloseSocket(Socket& s) {
    if (s < 0) return;
#ifdef _WIN32
    closesocket(Raw(s));
#else
    close(Raw(s));
#endif
    s = -1;
}

ScriptedFtpServer& ScriptedFtpServer::Add(std::function<bool()> run) {
    steps_.push_back({std::move(run)});
    return *this;
}

// Keeps the first error, so a caller may add its own after a helper has already failed. It returns
// false to let a step end in "|| Fail(...)". The caller must not hold mutex_, which one thread
// cannot lock twice.
bool ScriptedFtpServer::Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = "step " + why;
    return false;
}

// True also when the peer has closed; the recv that follows tells the two apart. False means
// timeout or stop_. select overwrites its set and may change the timeout, so both are rebuilt for
// each 20 ms slice.
bool ScriptedFtpServer::WaitReadable(Socket s, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop_) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(Raw(s), &set);
        timeval tv{0, 20000};
        if (select(int(Raw(s)) + 1, &set, nullptr, nullptr, &tv) > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
}

// True means the socket has settled, not that it works: Windows reports a failed connect in the
// error set, so ConnectTo still reads SO_ERROR.
bool ScriptedFtpServer::WaitWritable(Socket s, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!stop_) {
        fd_set set, errors;
        FD_ZERO(&set);
        FD_SET(Raw(s), &set);
        FD_ZERO(&errors);
        FD_SET(Raw(s), &errors);
        timeval tv{0, 20000};
        if (select(int(Raw(s)) + 1, nullptr, &set, &errors, &tv) > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    return false;
}

// send may take just part of the bytes, so done moves on by what was taken. The timeout starts
// afresh at each wait, so a slow client passes while it keeps reading.
bool ScriptedFtpServer::SendAll(Socket s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        int chunk = int(std::min<size_t>(bytes.size() - done, 65536));
        int n = int(send(Raw(s), bytes.data() + done, chunk, kSendFlags));
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && WouldBlock() && WaitWritable(s, stepTimeoutMs_)) continue;
        return false;
    }
    return true;
}

// Takes one line with its newline and leaves the rest in lineBuf_. If "USER a\r\nPASS b\r\n"
// arrives at once, the next call returns the second line without touching the socket.
bool ScriptedFtpServer::ReadLine(std::string& line) {
    for (;;) {
        size_t lf = lineBuf_.find('\n');
        if (lf != std::string::npos) {
            line = lineBuf_.substr(0, lf + 1);
            lineBuf_.erase(0, lf + 1);
            return true;
        }
        if (!WaitReadable(control_, stepTimeoutMs_))
            return Fail("timed out waiting for a line; have '" + Printable(lineBuf_) + "'");
        char buf[4096];
        int n = int(recv(Raw(control_), buf, sizeof buf, 0));
        if (n < 0 && WouldBlock()) continue;
        if (n <= 0)
            return Fail("control connection closed while a line was awaited; have '" + Printable(lineBuf_) + "'");
        // The lock is for received_, which the test thread may read; lineBuf_ is used by the
        // server thread alone.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, size_t(n));
        lineBuf_.append(buf, size_t(n));
    }
}

bool ScriptedFtpServer::ReceiveToEnd(Socket s, std::string& into, const std::string& whenSilent) {
    for (;;) {
        if (!WaitReadable(s, stepTimeoutMs_)) return Fail(whenSilent);
        char buf[32768];
        int n = int(recv(Raw(s), buf, sizeof buf, 0));
        if (n < 0 && WouldBlock()) continue;
        // An orderly close (0) and a reset (negative) both count as the end.
        if (n <= 0) return true;
        std::lock_guard<std::mutex> lock(mutex_);
        into.append(buf, size_t(n));
    }
}

bool ScriptedFtpServer::AcceptOne(Socket listener, Socket& out) {
    while (WaitReadable(listener, stepTimeoutMs_)) {
        RawSocket s = accept(Raw(listener), nullptr, nullptr);
        if (s != kNoSocket) {
            SetNonBlocking(s);
            out = intptr_t(s);
            return true;
        }
        if (!WouldBlock()) break;
    }
    return false;
}

// Binding to fromIp picks the address the client sees as the sender, so a test can connect from an
// unexpected one. out is set before the bind, so the caller's CloseSocket also covers the later
// failures.
bool ScriptedFtpServer::ConnectTo(const std::string& host, int port, const std::string& fromIp, Socket& out) {
    RawSocket s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == kNoSocket) return false;
    out = intptr_t(s);
    sockaddr_in from = Address(fromIp, 0);
    if (bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return false;
    SetNonBlocking(s);
    sockaddr_in to = Address(host, port);
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (!WouldBlock() || !WaitWritable(out, stepTimeoutMs_)) return false;
        // A non-blocking connect reports its result through SO_ERROR once the socket has settled;
        // 0 is success.
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len);
        if (err != 0) return false;
    }
    return true;
}

ScriptedFtpServer& ScriptedFtpServer::Send(const std::string& bytes) {
    return Add([this, bytes] { return SendAll(control_, bytes) || Fail("send '" + Printable(bytes) + "' failed"); });
}

ScriptedFtpServer& ScriptedFtpServer::Reply(const std::string& line) { return Send(line + "\r\n"); }

// Each part and each pause is a step of its own: three parts make five steps, which shifts the
// numbers in later error messages.
ScriptedFtpServer& ScriptedFtpServer::SendSplit(const std::vector<std::string>& parts, int pauseMs) {
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) Pause(pauseMs);
        Send(parts[i]);
    }
    return *this;
}

ScriptedFtpServer& ScriptedFtpServer::Pause(int ms) {
    return Add([this, ms] {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    });
}

// Pass the text without its line end. A line closed by a bare newline fails, because CRLF is part
// of the comparison.
ScriptedFtpServer& ScriptedFtpServer::Expect(const std::string& expected) {
    return Add([this, expected] {
        std::string line;
        if (!ReadLine(line)) return Fail("expecting '" + Printable(expected) + "': nothing came");
        if (line != expected + "\r\n")
            return Fail("expected '" + Printable(expected + "\r\n") + "', got '" + Printable(line) + "'");
        return true;
    });
}

// For bytes that need not end in a newline. Leftovers in lineBuf_ count first, and recv asks for
// just the missing bytes: with 2 of 5 at hand it reads at most 3.
ScriptedFtpServer& ScriptedFtpServer::ExpectRaw(const std::string& expected) {
    return Add([this, expected] {
        while (lineBuf_.size() < expected.size()) {
            if (!WaitReadable(control_, stepTimeoutMs_))
                return Fail("timed out waiting for '" + Printable(expected) + "'; have '" + Printable(lineBuf_) + "'");
            char buf[4096];
            int n = int(recv(Raw(control_), buf, int(std::min(sizeof buf, expected.size() - lineBuf_.size())), 0));
            if (n < 0 && WouldBlock()) continue;
            if (n <= 0) return Fail("control connection closed; have '" + Printable(lineBuf_) + "'");
            std::lock_guard<std::mutex> lock(mutex_);
            received_.append(buf, size_t(n));
            lineBuf_.append(buf, size_t(n));
        }
        std::string got = lineBuf_.substr(0, expected.size());
        lineBuf_.erase(0, expected.size());
        return got == expected || Fail("expected '" + Printable(expected) + "', got '" + Printable(got) + "'");
    });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectClosed() {
    return Add([this] { return ReceiveToEnd(control_, received_, "the client did not close the control connection"); });
}

ScriptedFtpServer& ScriptedFtpServer::Close() {
    return Add([this] {
        CloseSocket(control_);
        return true;
    });
}

// Sends head, then unit over and over until the client closes, stops reading for a step timeout,
// or stop_ is set; these all end the step as passed. unit must not be empty, or the block would
// never fill.
ScriptedFtpServer& ScriptedFtpServer::Flood(const std::string& head, const std::string& unit,
                                            std::function<void()> midway) {
    return Add([this, head, unit, midway] {
        if (!SendAll(control_, head)) return Fail("send '" + Printable(head.substr(0, 40)) + "' failed");
        std::string block;
        while (block.size() < 65536) block += unit;
        for (size_t sent = 0; !stop_ && SendAll(control_, block); sent += block.size()) {
            // True for the one block that reaches 1 MiB: with 65536-byte blocks that is the
            // sixteenth, as 15 * 65536 + 65536 = 1048576. midway runs on the server thread.
            if (midway && sent < (size_t(1) << 20) && sent + block.size() >= (size_t(1) << 20)) midway();
        }
        CloseSocket(control_);
        return true;
    });
}

ScriptedFtpServer& ScriptedFtpServer::AcceptNext() {
    return Add([this] {
        if (control_ >= 0 && !ReceiveToEnd(control_, received_, "the client did not close the control connection"))
            return false;
        CloseSocket(control_);
        // Otherwise an unfinished line from the old connection would join the first command of the
        // new one.
        lineBuf_.clear();
        return AcceptOne(listener_, control_) || Fail("the client did not connect again");
    });
}

// fn runs on the server thread between two steps, so data it shares with the test needs its own
// protection.
ScriptedFtpServer& ScriptedFtpServer::Call(std::function<void()> fn) {
    return Add([fn] {
        fn();
        return true;
    });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectPort(const std::string& reply) {
    return Add([this, reply] {
        std::string line, host;
        int port = 0;
        if (!ReadLine(line)) return Fail("expecting PORT: nothing came");
        if (!ParsePort(line, host, port)) return Fail("expected a PORT command, got '" + Printable(line) + "'");
        {
            // Stored before the reply goes out, so the address is set by the time the client goes
            // on. The block ends the lock before Fail could take it again.
            std::lock_guard<std::mutex> lock(mutex_);
            portHost_ = host;
            portPort_ = port;
        }
        return SendAll(control_, reply + "\r\n") || Fail("sending the PORT reply failed");
    });
}

ScriptedFtpServer& ScriptedFtpServer::ExpectPasv(const std::string& reply) {
    return Add([this, reply] {
        std::string line;
        if (!ReadLine(line)) return Fail("expecting PASV: nothing came");
        if (line != "PASV\r\n") return Fail("expected 'PASV\\r\\n', got '" + Printable(line) + "'");
        CloseSocket(pasvListener_);
        int port = 0;
        // The listener is open before the reply is sent, so the client can connect the moment it
        // reads the port.
        pasvListener_ = ListenLoopback(port);
        if (pasvListener_ < 0) return Fail("could not open the passive listener");
        return SendAll(control_, PasvText(reply, port)) || Fail("sending the PASV reply failed");
    });
}

ScriptedFtpServer& ScriptedFtpServer::DataConnect(const std::string& fromIp) {
    return Add([this, fromIp] {
        CloseSocket(data_);
        std::string host;
        int port;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            host = portHost_;
            port = portPort_;
        }
        if (!ConnectTo(host, port, fromIp, data_))
            return Fail("could not connect to the PORT address " + host + ":" + std::to_string(port));
        return true;
    });
}

// The connect itself must succeed, since the system completes it while the client listens; the
// client then has to close without sending a byte. A separate socket leaves data_ free for the
// real connection.
ScriptedFtpServer& ScriptedFtpServer::DataConnectExpectRejected(const std::string& fromIp) {
    return Add([this, fromIp] {
        std::string host;
        int port;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            host = portHost_;
            port = portPort_;
        }
        Socket s = -1;
        bool ok = ConnectTo(host, port, fromIp, s);
        if (ok) {
            // Accepted and dropped: the read sees the end (or a reset) at once.
            ok = WaitReadable(s, stepTimeoutMs_);
            char c;
            if (ok)
                ok = recv(Raw(s), &c, 1, 0) <= 0;
            else
                Fail("a connection from " + fromIp + " was not closed by the client");
        }
        CloseSocket(s);
        return ok || Fail("a connection from " + fromIp + " was not rejected cleanly");
    });
}

ScriptedFtpServer& ScriptedFtpServer::DataAccept() {
    return Add([this] {
        CloseSocket(data_);
        if (pasvListener_ < 0) return Fail("DataAccept without a PASV listener");
        bool ok = AcceptOne(pasvListener_, data_);
        // One PASV serves one data connection, so the listener goes away whether or not the client
        // came.
        CloseSocket(pasvListener_);
        return ok || Fail("the client did not connect to the passive port");
    });
}

ScriptedFtpServer& ScriptedFtpServer::DataSend(const std::string& bytes) {
    return Add([this, bytes] { return SendAll(data_, bytes) || Fail("sending data failed"); });
}

ScriptedFtpServer& ScriptedFtpServer::DataReceiveToEnd() {
    return Add([this] { return ReceiveToEnd(data_, dataReceived_, "the client did not close the data connection"); });
}

// Counts the bytes without storing them, which keeps memory flat for large transfers.
ScriptedFtpServer& ScriptedFtpServer::DataCountToEnd() {
    return Add([this] {
        std::vector<char> buf(1 << 20);
        for (;;) {
            if (!WaitReadable(data_, stepTimeoutMs_)) return Fail("the client did not close the data connection");
            int n = int(recv(Raw(data_), buf.data(), int(buf.size()), 0));
            if (n < 0 && WouldBlock()) continue;
            if (n <= 0) return true;
            dataCounted_ += n;
        }
    });
}

ScriptedFtpServer& ScriptedFtpServer::DataSendZeros(int64_t size) {
    return Add([this, size] {
        const std::string block(1 << 20, '\0');
        // The last round sends just the rest: 2500000 bytes go as two blocks of 1048576 and one of
        // 402848.
        for (int64_t left = size; left > 0; left -= int64_t(block.size()))
            if (!SendAll(data_, left >= int64_t(block.size()) ? block : block.substr(0, size_t(left))))
                return Fail("sending data failed");
        return true;
    });
}

// Calls send directly because SendAll returns the same false for a close and for a stall. Here a
// close passes the step and a stall fails it.
ScriptedFtpServer& ScriptedFtpServer::DataSendZerosUntilClosed(int64_t size) {
    return Add([this, size] {
        const std::string block(1 << 16, '\0');
        for (int64_t left = size; left > 0 && !stop_;) {
            const int n =
                int(send(Raw(data_), block.data(), int(std::min<int64_t>(left, int64_t(block.size()))), kSendFlags));
            if (n > 0) {
                left -= n;
            } else if (!(n < 0 && WouldBlock())) {
                return true;  // the client closed
            } else if (!WaitWritable(data_, stepTimeoutMs_)) {
                return Fail("the client neither read nor closed the data connection");
            }
        }
        return true;
    });
}

ScriptedFtpServer& ScriptedFtpServer::DataClose() {
    return Add([this] {
        CloseSocket(data_);
        return true;
    });
}

void ScriptedFtpServer::Start() {
    thread_ = std::thread([this] { Run(); });
}

void ScriptedFtpServer::Run() {
    if (listener_ < 0) {
        Fail("0: no listener");
    } else if (!AcceptOne(listener_, control_)) {
        Fail("0: the client never connected");
    } else {
        for (size_t i = 0; i < steps_.size() && !stop_; ++i) {
            if (!steps_[i].run()) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Puts the number after "step ", which is 5 characters: in the third step, "step
                // sending data failed" becomes "step 3: sending data failed".
                if (error_.rfind("step ", 0) == 0) error_.insert(5, std::to_string(i + 1) + ": ");
                break;
            }
        }
    }
    // Set on failure too, and after the script's error is recorded, so Finish need not wait out
    // its timeout.
    done_ = true;
    // Record what the client still sends until it closes or the test ends.
    while (control_ >= 0 && !stop_) {
        if (!WaitReadable(control_, 50)) continue;
        char buf[4096];
        int n = int(recv(Raw(control_), buf, sizeof buf, 0));
        if (n < 0 && WouldBlock()) continue;
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, size_t(n));
    }
}

// An empty result means the script ran through. After waiting up to one step timeout for done_, it
// sets stop_ to end the recording loop and the waits, so that the join returns. A second call just
// returns the error.
std::string ScriptedFtpServer::Finish() {
    if (thread_.joinable()) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stepTimeoutMs_);
        while (!done_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!done_) Fail("script did not finish");
        // Give bytes already on their way a moment to be recorded.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop_ = true;
        thread_.join();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string ScriptedFtpServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

std::string ScriptedFtpServer::DataReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dataReceived_;
}

// Line ends are removed and a last line without one is kept: "USER a\r\nQUIT" gives "USER a" and
// "QUIT". Received takes the lock itself, so none is held here.
std::vector<std::string> ScriptedFtpServer::Commands() const {
    std::vector<std::string> lines;
    std::string all = Received();
    size_t start = 0;
    for (size_t lf; (lf = all.find('\n', start)) != std::string::npos; start = lf + 1) {
        size_t end = lf > start && all[lf - 1] == '\r' ? lf - 1 : lf;
        lines.push_back(all.substr(start, end - start));
    }
    if (start < all.size()) lines.push_back(all.substr(start));
    return lines;
}

std::string ScriptedFtpServer::PortHost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return portHost_;
}

int ScriptedFtpServer::PortPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return portPort_;
}

}  // namespace qd::test

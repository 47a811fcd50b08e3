// A scripted FTP server for the tests: it accepts one control connection on
// 127.0.0.1 and plays a fixed script of steps in its own thread, recording
// every byte the client sends on the control and the data connection.
//
//   ScriptedFtpServer srv;
//   srv.Reply("220 hello").Expect("user u").Reply("230 ok");
//   srv.Start();
//   ... drive the client against 127.0.0.1:srv.Port() ...
//   EXPECT_EQ(srv.Finish(), "");          // script ran to its end
//   EXPECT_EQ(srv.Received(), "user u\r\n");
//
// A step that fails (a different command, a step timeout, a closed peer)
// stops the script; Finish() returns what went wrong. A server that never
// connects back or never closes the data connection is a script that simply
// lacks DataConnect or DataClose: the sockets stay open until Finish().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qd::test {

class ScriptedFtpServer {
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    int Port() const { return port_; }
    // How long one step waits for the client (default 10 s).
    void SetStepTimeout(int ms) { stepTimeoutMs_ = ms; }

    // Control connection.
    ScriptedFtpServer& Send(const std::string& bytes);  // raw bytes, one write
    ScriptedFtpServer& Reply(const std::string& line);  // line + CR LF
    // One write per part with a pause between them, so the client's reads
    // see the reply in pieces.
    ScriptedFtpServer& SendSplit(const std::vector<std::string>& parts, int pauseMs = 30);
    ScriptedFtpServer& Pause(int ms);
    // Reads one line up to LF; it must equal line + CR LF.
    ScriptedFtpServer& Expect(const std::string& line);
    // Reads exactly bytes.size() bytes; they must equal bytes (a SOCKS
    // request, which has no line end).
    ScriptedFtpServer& ExpectRaw(const std::string& bytes);
    // Waits until the client closes the control connection.
    ScriptedFtpServer& ExpectClosed();
    ScriptedFtpServer& Close();
    // Sends head, then unit again and again until the client closes the
    // control connection (a reply too long to be one); midway runs once,
    // when a MiB has gone out.
    ScriptedFtpServer& Flood(const std::string& head, const std::string& unit, std::function<void()> midway = nullptr);
    // Waits until the client closes the control connection, then takes its
    // next one: the script goes on with a new session.
    ScriptedFtpServer& AcceptNext();
    // Runs fn on the server's thread at this point of the script (to post
    // the window a message while the client waits, say).
    ScriptedFtpServer& Call(std::function<void()> fn);

    // Data connections. ExpectPort reads "PORT h1,...,p2" and remembers the
    // address; ExpectPasv reads "PASV", opens a listener and answers with
    // reply, in which "%a" becomes "127,0,0,1" and "%p" the port as "p1,p2".
    ScriptedFtpServer& ExpectPort(const std::string& reply = "200 PORT command successful.");
    ScriptedFtpServer& ExpectPasv(const std::string& reply = "227 Entering Passive Mode (%a,%p).");
    // To the PORT address, from 127.0.0.1 unless told otherwise.
    ScriptedFtpServer& DataConnect(const std::string& fromIp = "127.0.0.1");
    // Connects to the PORT address from another local address and expects
    // the client to close that connection without a byte.
    ScriptedFtpServer& DataConnectExpectRejected(const std::string& fromIp = "127.0.0.2");
    ScriptedFtpServer& DataAccept();  // on the PASV listener
    ScriptedFtpServer& DataSend(const std::string& bytes);
    ScriptedFtpServer& DataReceiveToEnd();  // until the client closes
    // For transfers too big to keep: count the bytes only, or send size
    // zero bytes.
    ScriptedFtpServer& DataCountToEnd();
    ScriptedFtpServer& DataSendZeros(int64_t size);
    // Up to size zero bytes, stopping quietly where the client closes the
    // data connection (a client that gave up on the transfer).
    ScriptedFtpServer& DataSendZerosUntilClosed(int64_t size);
    ScriptedFtpServer& DataClose();

    void Start();
    // Waits for the script's end, then for the client to close the control
    // connection (briefly), and stops. Empty when every step succeeded.
    std::string Finish();

    std::string Received() const;      // every control byte from the client
    std::string DataReceived() const;  // every data byte from the client
    int64_t DataCounted() const { return dataCounted_; }
    std::vector<std::string> Commands() const;  // control lines, CR LF removed
    std::string PortHost() const;               // address announced by the last PORT
    int PortPort() const;

private:
    using Socket = intptr_t;
    struct Step {
        std::function<bool()> run;  // false: failed, error_ says why
    };

    ScriptedFtpServer& Add(std::function<bool()> run);
    void Run();
    bool Fail(const std::string& why);
    bool WaitReadable(Socket s, int timeoutMs);
    bool WaitWritable(Socket s, int timeoutMs);
    bool SendAll(Socket s, const std::string& bytes);
    bool ReadLine(std::string& line);
    bool AcceptOne(Socket listener, Socket& out);
    bool ConnectTo(const std::string& host, int port, const std::string& fromIp, Socket& out);
    // Appends what the client sends on s to `into` until it closes s.
    bool ReceiveToEnd(Socket s, std::string& into, const std::string& whenSilent);
    static void CloseSocket(Socket& s);

    std::vector<Step> steps_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int64_t> dataCounted_{0};
    int stepTimeoutMs_ = 10000;

    Socket listener_ = -1;
    Socket control_ = -1;
    Socket pasvListener_ = -1;
    Socket data_ = -1;
    int port_ = 0;
    std::string portHost_;
    int portPort_ = 0;
    std::string lineBuf_;

    mutable std::mutex mutex_;
    std::string received_;
    std::string dataReceived_;
    std::string error_;
};

}  // namespace qd::test

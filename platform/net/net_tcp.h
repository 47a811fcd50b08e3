// TCP connections of the network layer: the line-and-reply connection that the
// FTP client talks over, the client that opens it (directly or through a SOCKS
// proxy) and the one-connection listener of active-mode data transfers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/net/net_exceptions.h"
#include "platform/rtl/classes.h"

namespace qd {

// SOCKET on Windows, a file descriptor elsewhere.
using TNetSocketHandle = intptr_t;
constexpr TNetSocketHandle kInvalidSocket = -1;

enum TSocksVersion { svNoSocks, svSocks4, svSocks4A, svSocks5 };
enum TSocksAuthentication { saNoAuthentication, saUsernamePassword };

struct TSocksInfo {
    TSocksVersion Version = svNoSocks;
    TSocksAuthentication Authentication = saNoAuthentication;
    std::string Host;
    int Port = 0;
    std::string UserID;
    std::string Password;
};

enum TNetStatus { StatusResolving, StatusConnecting, StatusConnected, StatusDisconnecting, StatusDisconnected };
using TNetStatusEvent = std::function<void(TComponent* sender, TNetStatus status, const std::string& text)>;

enum TWorkMode { WorkRead = 0, WorkWrite = 1 };
using TWorkBeginEvent = std::function<void(TComponent* sender, TWorkMode mode, int64_t workCountMax)>;
using TWorkEvent = std::function<void(TComponent* sender, TWorkMode mode, int64_t workCount)>;
using TWorkEndEvent = std::function<void(TComponent* sender, TWorkMode mode)>;

class TNetConnectionIntercept;

class TNetBaseComponent : public TComponent {
public:
    explicit TNetBaseComponent(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TNetBaseComponent"; }
};

class TNetComponent : public TNetBaseComponent {
public:
    explicit TNetComponent(TComponent* owner = nullptr) : TNetBaseComponent(owner) {}
    std::string ClassName() const override { return "TNetComponent"; }
};

// Events are plain public members; properties are accessor pairs.
class TNetTCPConnection : public TNetComponent {
public:
    explicit TNetTCPConnection(TComponent* owner = nullptr);
    // Closes the socket without sending anything and without events.
    ~TNetTCPConnection() override;
    std::string ClassName() const override { return "TNetTCPConnection"; }

    // Sends text + CR LF completely. Text holding CR, LF or NUL is refused with
    // ENetArgumentError before any byte goes out. No socket:
    // ENetConnClosedGracefully.
    //
    // WriteLine, Write, ReadReply, SendCommand and OpenConnection belong to
    // one conversation at a time: called from a handler that runs inside a
    // wait of another such call (a pumped message, a status event), they raise
    // ENetOperationRunning (RefuseNestedCall) before anything is sent or read,
    // and the running call goes on untouched.
    void WriteLine(const std::string& text);
    // Sends the bytes completely; the intercept sees them as one block.
    void Write(const std::string& bytes);

    // Reads one whole reply and returns its code. A non-empty accepted list
    // that lacks the code raises ENetProtocolReplyError; when it holds no 1xx
    // code, a 1xx reply is read past as preliminary (so is one to a
    // SendCommand that accepts any code). A reply whose lines
    // would cost more than kMaxReplyCost to keep raises "Reply too long." and
    // closes the connection: the rest of it cannot be told from the next one.
    int ReadReply(const std::vector<int>& accepted = {});
    int ReadReply(std::initializer_list<int> accepted) { return ReadReply(std::vector<int>(accepted)); }
    int SendCommand(const std::string& text, const std::vector<int>& accepted);
    // {} accepts any code, like an empty vector.
    int SendCommand(const std::string& text, std::initializer_list<int> accepted) {
        return SendCommand(text, std::vector<int>(accepted));
    }
    // One accepted code; -1 accepts any.
    int SendCommand(const std::string& text, int code = -1);
    std::string LastReplyLine() const;
    const TStringList& ReplyLines() const { return replyLines_; }
    int LastReplyCode() const { return lastReplyCode_; }

    // False without a socket. When a read or write has found the peer gone,
    // the socket is closed first (CloseConnection, with its events).
    bool IsConnected();
    // Never raises because the connection is closed already.
    void CloseConnection();

    // Moves bytes read ahead first (no work event), then reads blocks until the
    // peer closes or the socket is closed locally; cuts the stream at its end.
    void ReceiveToEnd(TStream& destination);
    // Sends from the start of the stream, or from its position.
    void SendStream(TStream& source, bool fromCurrentPosition = false);

    // Work bookkeeping with a nesting count per mode: the outermost BeginWork
    // raises OnWorkBegin and restarts the running total, the matching last
    // EndWork raises OnWorkEnd, DoWork adds to the total and raises OnWork.
    void BeginWork(TWorkMode mode, int64_t workCountMax = 0);
    void DoWork(TWorkMode mode, int64_t count);
    void EndWork(TWorkMode mode);
    int WorkNesting(TWorkMode mode) const { return workNesting_[mode]; }

    bool HandleAllocated() const { return socket_ != kInvalidSocket; }
    TNetSocketHandle SocketHandle() const { return socket_; }
    // Dotted IPv4 text and port of the socket's two ends ("" and 0 when unknown).
    std::string LocalAddress() const;
    int LocalPort() const;
    std::string PeerAddress() const;
    int PeerPort() const;

    // Bytes received but not consumed yet.
    size_t InputBufferSize() const { return inputBuffer_.size() - inputStart_; }

    int RecvBufferSize() const { return recvBufferSize_; }
    void SetRecvBufferSize(int size);
    int SendBufferSize() const { return sendBufferSize_; }
    void SetSendBufferSize(int size);
    // Milliseconds without progress after which a wait fails with ENetTimeout;
    // 0 or less waits for ever.
    int Timeout() const { return timeout_; }
    void SetTimeout(int ms) { timeout_ = ms; }

    TNetConnectionIntercept* Intercept() const { return intercept_; }
    void SetIntercept(TNetConnectionIntercept* intercept);
    bool InterceptEnabled() const { return interceptEnabled_; }
    void SetInterceptEnabled(bool enabled) { interceptEnabled_ = enabled; }

    TNetStatusEvent OnStatus;
    TNotifyEvent OnConnected;
    TNotifyEvent OnDisconnected;
    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

    static constexpr int kDefaultBufferSize = 32768;
    static constexpr int kDefaultTimeout = 60000;
    // Wire bytes plus kReplyLineCost for every stored line.
    static constexpr size_t kMaxReplyCost = size_t(16) << 20;
    static constexpr size_t kReplyLineCost = 64;

protected:
    friend class TNetConnectionIntercept;

    // Marks a call of the conversation for its length. Entered while another
    // one waits in a handler's way (Yield), it calls RefuseNestedCall instead.
    class TCallGuard {
    public:
        explicit TCallGuard(TNetTCPConnection& c);
        ~TCallGuard() {
            --c_.callDepth_;
            c_.callYieldDepth_ = savedYieldDepth_;
        }
        TCallGuard(const TCallGuard&) = delete;
        TCallGuard& operator=(const TCallGuard&) = delete;

    private:
        TNetTCPConnection& c_;
        int savedYieldDepth_;
    };
    // Held while outside code may run inside a call: the message pump, the
    // status and connect events; a subclass adds its own (a data phase).
    class TYield {
    public:
        explicit TYield(TNetTCPConnection& c) : c_(c) { ++c_.yieldDepth_; }
        ~TYield() { --c_.yieldDepth_; }
        TYield(const TYield&) = delete;
        TYield& operator=(const TYield&) = delete;

    private:
        TNetTCPConnection& c_;
    };
    // True while a call of the conversation is running and has handed control
    // to outside code.
    bool NestedCall() const { return callDepth_ > 0 && yieldDepth_ > callYieldDepth_; }
    [[noreturn]] virtual void RefuseNestedCall();
    // A reply did not come within Timeout; the exception goes on after this.
    // A protocol whose late reply would be taken for the next one's closes
    // the connection here.
    virtual void ReplyTimedOut(ENetTimeout& e);

    // The same as the public calls, without the guard: for a subclass's own
    // steps inside one of its guarded operations, and for the few lines
    // (an abort, a quit) that must go out whatever runs.
    void WriteLineNow(const std::string& text);
    // The intercept is told logText + CR LF in place of the line: a secret
    // is masked where it is sent, so that no log target ever sees it.
    void WriteLineNow(const std::string& text, const std::string& logText);
    int ReadReplyNow(const std::vector<int>& accepted);
    // The next read tries the socket before it waits: the answer to the line
    // sent last may have come while the caller waited on something else.
    void AnswerMayBeThere() { replyDue_ = false; }
    int SendCommandNow(const std::string& text, const std::vector<int>& accepted);

    void DoStatus(TNetStatus status, const std::string& text);
    bool InterceptActive() const { return intercept_ != nullptr && interceptEnabled_; }
    // Sends bytes completely; the intercept is told logText instead of the
    // bytes when given (secrets masked where the block is made).
    void SendBytes(const char* data, size_t size, const std::string* logText = nullptr);
    // Exactly size bytes, from the input buffer first. Peer closed:
    // ENetConnClosedGracefully (the socket stays open).
    void ReadExact(void* data, size_t size);
    // One line up to LF without its line end; false when the peer closed (or
    // the socket was closed) before a whole line arrived.
    bool ReadLn(std::string& line);
    // One recv into the input buffer; false when the peer closed or the socket
    // was closed locally.
    bool FillInputBuffer();
    // Waits until the socket is readable (or writable); false when the socket
    // was closed meanwhile (from a pumped message). Pumps messages while an
    // anti-freeze is active, at least every step, also when the socket keeps
    // being ready at once; ENetTimeout after Timeout ms.
    bool WaitForSocket(bool forWrite, const char* timeoutMessage);
    // The same, with the time limit counted from startMs (a steady clock in
    // ms, see NowMs) rather than from the call.
    bool WaitForSocket(bool forWrite, const char* timeoutMessage, int64_t startMs);
    // Runs the pump between two reads or writes that found the socket ready
    // when an anti-freeze is active and the last pump is a step ago: a peer
    // that keeps the socket busy must not keep the window from working.
    void PumpIfDue();
    static int64_t NowMs();
    // Takes over a socket (connected or listening); makes it non-blocking.
    void AttachSocket(TNetSocketHandle socket);
    // Takes over a socket that is non-blocking already (an accepted one).
    void AdoptSocket(TNetSocketHandle socket);
    void ResetConnectionState();
    // Closes the socket without events; nothing is sent.
    void DropSocket();

    TNetSocketHandle socket_ = kInvalidSocket;
    bool peerClosed_ = false;
    // Peer text remembered for "Disconnecting from %s." when getpeername
    // cannot tell (a connect that failed).
    std::string peerText_;

private:
    void InterceptGone() { intercept_ = nullptr; }
    int ReadReplyLines(const std::vector<int>& accepted);
    bool LocalName(uint32_t& address, int& port) const;

    std::string inputBuffer_;
    size_t inputStart_ = 0;
    size_t lineScan_ = 0;  // input already searched for LF
    TStringList replyLines_;
    int lastReplyCode_ = 0;
    int recvBufferSize_ = kDefaultBufferSize;
    int sendBufferSize_ = kDefaultBufferSize;
    int timeout_ = kDefaultTimeout;
    TNetConnectionIntercept* intercept_ = nullptr;
    bool interceptEnabled_ = false;
    bool closing_ = false;
    int callDepth_ = 0;
    int yieldDepth_ = 0;
    int callYieldDepth_ = 0;  // yieldDepth_ when the innermost call began
    // Counts the fills of the input buffer; a wait that returns to a changed
    // count knows a nested read has been at the buffer meanwhile.
    uint64_t fills_ = 0;
    // A line went out and nothing was received since: its answer is due.
    bool replyDue_ = false;
    // The socket's own address once the system has fixed it.
    mutable bool localKnown_ = false;
    mutable uint32_t localAddress_ = 0;
    mutable int localPort_ = 0;
    int workNesting_[2] = {0, 0};
    int64_t workCount_[2] = {0, 0};
};

class TNetTCPClient : public TNetTCPConnection {
public:
    explicit TNetTCPClient(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TNetTCPClient"; }

    // Connects to Host:Port, directly or through the SOCKS proxy of SocksInfo.
    // A socket already open: ENetAlreadyConnected, nothing changes.
    virtual void OpenConnection();

    const std::string& Host() const { return host_; }
    void SetHost(const std::string& host) { host_ = host; }
    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }
    const std::string& BoundIP() const { return boundIP_; }
    void SetBoundIP(const std::string& ip) { boundIP_ = ip; }
    bool UseNagle() const { return useNagle_; }
    void SetUseNagle(bool use) { useNagle_ = use; }
    TSocksInfo& SocksInfo() { return socksInfo_; }
    const TSocksInfo& SocksInfo() const { return socksInfo_; }
    void SetSocksInfo(const TSocksInfo& info) { socksInfo_ = info; }
    // The server's IPv4 address as the connection reached it: the address
    // connected to, or the one a SOCKS 4 request named; "" when a proxy looked
    // the name up itself (SOCKS 4A and 5) or before a connection.
    const std::string& ServerAddress() const { return serverAddress_; }
    // The connection stands: the TCP connect and the proxy's negotiation of
    // the last OpenConnection are done, and the socket is open.
    bool Established() const { return established_ && HandleAllocated(); }

protected:
    // The proxy's part of OpenConnection, on the connected socket.
    void NegotiateSocks4(bool socks4A);
    void NegotiateSocks5();
    // Exactly size bytes of the proxy's reply. A proxy that hangs up, fails
    // or keeps silent past the time limit: ENetSocksNoResponse.
    void ReadSocksReply(void* data, size_t size);
    // The address of a name; while a message pump is active the window works
    // meanwhile, and a close of the socket from it ends the wait with
    // ENetConnClosedGracefully.
    uint32_t ResolveWhileWaiting(const std::string& name);

private:
    std::string serverAddress_;
    bool established_ = false;

    std::string host_;
    int port_ = 0;
    std::string boundIP_;
    bool useNagle_ = true;
    TSocksInfo socksInfo_;
};

// Listens for exactly one connection, then carries it.
class TNetSimpleServer : public TNetTCPConnection {
public:
    explicit TNetSimpleServer(TComponent* owner = nullptr);
    std::string ClassName() const override { return "TNetSimpleServer"; }

    // Binds BoundIP:BoundPort (any address / a port the system picks when
    // empty / 0) and listens with a backlog of 1. LocalAddress and LocalPort
    // then report what was bound.
    void BeginListening();
    // Waits for one connection, keeps it as this object's socket and closes the
    // listening socket. A CloseConnection meanwhile ends the wait with
    // ENetConnClosedGracefully.
    void AcceptConnection();

    const std::string& BoundIP() const { return boundIP_; }
    void SetBoundIP(const std::string& ip) { boundIP_ = ip; }
    int BoundPort() const { return boundPort_; }
    void SetBoundPort(int port) { boundPort_ = port; }
    // Dotted IPv4 address; when set, a connection from any other address is
    // closed and the wait goes on.
    const std::string& AllowedPeer() const { return allowedPeer_; }
    void SetAllowedPeer(const std::string& ip) { allowedPeer_ = ip; }
    bool Listening() const { return listening_; }

private:
    std::string boundIP_;
    int boundPort_ = 0;
    std::string allowedPeer_;
    bool listening_ = false;
};

}  // namespace qd

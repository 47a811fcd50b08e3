#include "platform/net/net_tcp.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/net/net_antifreeze.h"
#include "platform/net/net_buffer.h"
#include "platform/net/net_intercept.h"
#include "platform/net/socket_api.h"

namespace qd {

namespace {

constexpr size_t kMaxBlock = 32768;
// The socket is read and written in chunks of this size, and the blocks are
// handed on from them: a socket call costs far more than a copy (most of all
// under Wine, some 57 us a call), so fewer, larger calls carry a transfer
// faster.
constexpr size_t kReceiveChunk = size_t(1) << 20;
// A receive starts with a smaller chunk and takes the full one once a read
// fills it: a buffer of 1 MiB is mapped and unmapped afresh for every small
// file, which under Wine costs more than the file's own receive.
constexpr size_t kFirstReceiveChunk = size_t(64) << 10;
// The same for sends. An abort from a work event stops an upload only after
// the chunk that the socket took, so where chunks are large a transfer's
// start, and a small file, go in smaller ones, doubling from a quarter. A
// native socket call costs little: there a chunk that stays in the
// processor's cache is worth more than fewer calls, to us and to a server on
// the same machine (64 KiB carry an upload on loopback a tenth faster than
// 1 MiB).
#ifdef _WIN32
constexpr size_t kSendChunk = size_t(1) << 20;
constexpr size_t kFirstSendChunk = kSendChunk / 4;
#else
constexpr size_t kSendChunk = size_t(64) << 10;
constexpr size_t kFirstSendChunk = kSendChunk;
#endif
// No FTP reply line comes near this; a peer that sends more is not one.
constexpr size_t kMaxLineSize = TNetTCPConnection::kMaxReplyCost;

bool IsResetError(int e) { return e == 10053 || e == 10054; }

}  // namespace

TNetBaseComponent::TNetBaseComponent(TComponent* owner) : TComponent(owner) { sock::Startup(); }

TNetTCPConnection::TNetTCPConnection(TComponent* owner) : TNetComponent(owner) {}

TNetTCPConnection::~TNetTCPConnection() {
    DropSocket();
    SetIntercept(nullptr);
}

void TNetTCPConnection::SetIntercept(TNetConnectionIntercept* intercept) {
    if (intercept_ == intercept) return;
    if (intercept_) {
        auto& users = intercept_->users_;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    intercept_ = intercept;
    if (intercept_) intercept_->users_.push_back(this);
}

void TNetTCPConnection::SetRecvBufferSize(int size) { recvBufferSize_ = std::max(size, 1); }
void TNetTCPConnection::SetSendBufferSize(int size) { sendBufferSize_ = std::max(size, 1); }

TNetTCPConnection::TCallGuard::TCallGuard(TNetTCPConnection& c) : c_(c), savedYieldDepth_(c.callYieldDepth_) {
    if (c_.NestedCall()) c_.RefuseNestedCall();
    ++c_.callDepth_;
    c_.callYieldDepth_ = c_.yieldDepth_;
}

void TNetTCPConnection::RefuseNestedCall() { throw ENetOperationRunning(); }

void TNetTCPConnection::DoStatus(TNetStatus status, const std::string& text) {
    TYield yield(*this);
    if (OnStatus) OnStatus(this, status, text);
}

void TNetTCPConnection::AttachSocket(TNetSocketHandle socket) {
    try {
        sock::SetNonBlocking(socket);
    } catch (...) {
        sock::Close(socket);
        throw;
    }
    AdoptSocket(socket);
}

void TNetTCPConnection::AdoptSocket(TNetSocketHandle socket) {
    socket_ = socket;
    localKnown_ = false;
}

void TNetTCPConnection::ResetConnectionState() {
    inputBuffer_.clear();
    inputStart_ = 0;
    lineScan_ = 0;
    peerClosed_ = false;
    replyDue_ = false;
}

void TNetTCPConnection::DropSocket() {
    TNetSocketHandle s = socket_;
    socket_ = kInvalidSocket;
    localKnown_ = false;
    sock::Close(s);
}

int64_t TNetTCPConnection::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool TNetTCPConnection::WaitForSocket(bool forWrite, const char* timeoutMessage) {
    return WaitForSocket(forWrite, timeoutMessage, NowMs());
}

bool TNetTCPConnection::WaitForSocket(bool forWrite, const char* timeoutMessage, int64_t startMs) {
    const uint64_t fills = fills_;
    for (;;) {
        // Re-read every round: a pumped message may have closed the socket,
        // and its number may already belong to another one.
        if (socket_ == kInvalidSocket) return false;
        const bool pump = TNetAntiFreeze::ShouldPump();
        int ms = -1;
        if (timeout_ > 0) {
            int64_t remaining = timeout_ - (NowMs() - startMs);
            if (remaining <= 0) {
                // A pumped message may have held the wait past its limit (a
                // modal dialog) while the peer was not idle.
                if (sock::Wait(socket_, forWrite, 0) > 0) return true;
                throw ENetTimeout(timeoutMessage);
            }
            ms = int(remaining);
        }
        if (pump && (ms < 0 || ms > TNetAntiFreeze::kStepMs)) ms = TNetAntiFreeze::kStepMs;
        int r = sock::Wait(socket_, forWrite, ms);
        if (r < 0) sock::ThrowLastError();
        // Also when the socket is ready: a peer that sends a little at a time
        // would otherwise keep every wait short of its step and the window
        // from working.
        if (pump && (r == 0 || TNetAntiFreeze::PumpDue())) {
            TYield yield(*this);
            TNetAntiFreeze::Pump();
        }
        // A read nested in the pump took what the socket had: the caller
        // must look at the buffer before it waits on.
        if (fills_ != fills) return true;
        if (r > 0) return socket_ != kInvalidSocket;
    }
}

void TNetTCPConnection::PumpIfDue() {
    if (!TNetAntiFreeze::ShouldPump() || !TNetAntiFreeze::PumpDue()) return;
    TYield yield(*this);
    TNetAntiFreeze::Pump();
}

void TNetTCPConnection::SendBytes(const char* data, size_t size, const std::string* logText) {
    if (socket_ == kInvalidSocket) throw ENetConnClosedGracefully();
    size_t sent = 0;
    while (sent < size) {
        if (socket_ == kInvalidSocket) throw ENetSocketError(kNotASocket);
        int64_t n = sock::Send(socket_, data + sent, size - sent);
        if (n >= 0) {
            sent += size_t(n);
        } else if (n == sock::kWouldBlock) {
            if (!WaitForSocket(true, "Write timed out.")) throw ENetSocketError(kNotASocket);
        } else {
            int e = sock::LastError();
            if (IsResetError(e)) peerClosed_ = true;
            throw ENetSocketError(e);
        }
    }
    replyDue_ = true;
    if (InterceptActive()) intercept_->Send(logText ? *logText : std::string(data, size));
}

void TNetTCPConnection::WriteLine(const std::string& text) {
    TCallGuard guard(*this);
    WriteLineNow(text);
}

void TNetTCPConnection::WriteLineNow(const std::string& text) {
    if (HasLineBreakOrNul(text))
        throw ENetArgumentError("The text to send holds a line break or NUL character; nothing was sent.");
    std::string line = text + "\r\n";
    SendBytes(line.data(), line.size());
}

void TNetTCPConnection::WriteLineNow(const std::string& text, const std::string& logText) {
    if (HasLineBreakOrNul(text))
        throw ENetArgumentError("The text to send holds a line break or NUL character; nothing was sent.");
    const std::string line = text + "\r\n";
    const std::string logLine = logText + "\r\n";
    SendBytes(line.data(), line.size(), &logLine);
}

void TNetTCPConnection::Write(const std::string& bytes) {
    TCallGuard guard(*this);
    SendBytes(bytes.data(), bytes.size());
}

bool TNetTCPConnection::FillInputBuffer() {
    if (socket_ == kInvalidSocket || peerClosed_) return false;
    if (inputStart_ == inputBuffer_.size()) {
        inputBuffer_.clear();
        inputStart_ = lineScan_ = 0;
    } else if (inputStart_ >= 65536) {
        inputBuffer_.erase(0, inputStart_);
        lineScan_ -= std::min(lineScan_, inputStart_);
        inputStart_ = 0;
    }
    // Right after a line went out its answer is hardly ever there yet, and a
    // receive that finds nothing costs a call (under Wine two requests to
    // its server): then the wait comes first.
    bool wait = replyDue_;
    for (;;) {
        if (wait) {
            const uint64_t fills = fills_;
            if (!WaitForSocket(false, "Read timed out.")) return false;
            // What a nested read brought may already hold what the caller
            // waits for: let it look before reading on.
            if (fills_ != fills) return true;
            if (socket_ == kInvalidSocket || peerClosed_) return false;
        }
        wait = true;
        // Taken afresh each round: a read nested in the wait above may have
        // appended to the buffer, consumed from it or compacted it.
        const size_t old = inputBuffer_.size();
        const size_t want = size_t(recvBufferSize_);
        inputBuffer_.resize(old + want);
        int64_t n = sock::Recv(socket_, &inputBuffer_[old], want);
        if (n > 0) {
            inputBuffer_.resize(old + size_t(n));
            ++fills_;
            replyDue_ = false;
            if (InterceptActive()) intercept_->Receive(inputBuffer_.substr(old));
            PumpIfDue();
            return true;
        }
        inputBuffer_.resize(old);
        if (n == 0) {
            peerClosed_ = true;
            return false;
        }
        if (n == sock::kWouldBlock) continue;
        int e = sock::LastError();
        if (IsResetError(e)) peerClosed_ = true;
        throw ENetSocketError(e);
    }
}

void TNetTCPConnection::ReadExact(void* data, size_t size) {
    while (InputBufferSize() < size)
        if (!FillInputBuffer()) throw ENetConnClosedGracefully();
    std::memcpy(data, inputBuffer_.data() + inputStart_, size);
    inputStart_ += size;
    lineScan_ = std::max(lineScan_, inputStart_);
}

bool TNetTCPConnection::ReadLn(std::string& line) {
    for (;;) {
        size_t lf = inputBuffer_.find('\n', std::max(lineScan_, inputStart_));
        if (lf != std::string::npos) {
            line.assign(inputBuffer_, inputStart_, lf - inputStart_);
            inputStart_ = lineScan_ = lf + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        lineScan_ = inputBuffer_.size();
        if (InputBufferSize() > kMaxLineSize) throw ENetReplyTooLong();
        if (!FillInputBuffer()) return false;
    }
}

int TNetTCPConnection::ReadReply(const std::vector<int>& accepted) {
    TCallGuard guard(*this);
    return ReadReplyNow(accepted);
}

int TNetTCPConnection::ReadReplyNow(const std::vector<int>& accepted) {
    try {
        return ReadReplyLines(accepted);
    } catch (ENetTimeout& e) {
        ReplyTimedOut(e);
        throw;
    }
}

void TNetTCPConnection::ReplyTimedOut(ENetTimeout&) {}

int TNetTCPConnection::ReadReplyLines(const std::vector<int>& accepted) {
    std::string raw;
    // What the reply costs to keep: its bytes on the wire, and for each stored
    // line the overhead of a list item, so that many tiny lines are bounded
    // as well as a few long ones.
    size_t replyCost = 0;
    auto tooLong = [&]() {
        replyLines_.Clear();
        CloseConnection();
        throw ENetReplyTooLong();
    };
    auto nextLine = [&]() -> const std::string& {
        for (;;) {
            bool got;
            try {
                got = ReadLn(raw);
            } catch (const ENetReplyTooLong&) {
                tooLong();
            }
            if (!got) {
                CloseConnection();
                throw ENetConnClosedGracefully();
            }
            replyCost += raw.size() + 1;
            std::string line = Trim(raw);
            if (!line.empty()) replyCost += kReplyLineCost;
            if (replyCost > kMaxReplyCost) tooLong();
            if (!line.empty()) {
                replyLines_.Add(line);
                return replyLines_[replyLines_.Count() - 1];
            }
        }
    };

    // A command that expects no preliminary reply reads on past one: the
    // server says with it that the command's own reply is still to come.
    const bool skipPreliminary =
        !accepted.empty() && std::none_of(accepted.begin(), accepted.end(), [](int c) { return c >= 100 && c < 200; });
    for (;;) {
        replyLines_.Clear();
        const std::string first = nextLine();
        if (first.size() > 3 && first[3] == '-') {
            const std::string code3 = first.substr(0, 3);
            // Only a line that starts with the code and a blank ends the reply,
            // as it came: the text between may be anything, short lines and
            // lines that begin with a number (indented, as servers pad them) too.
            for (;;) {
                nextLine();
                if (raw.size() >= 3 && SameText(raw.substr(0, 3), code3) &&
                    (raw.size() == 3 || raw[3] == ' ' || static_cast<unsigned char>(raw[3]) < ' '))
                    break;
            }
        }

        const std::string& last = replyLines_[replyLines_.Count() - 1];
        int code = 0;
        if (SameText(last.substr(0, 3), "+OK")) {
            code = 1;
        } else if (SameText(last.substr(0, 4), "-ERR")) {
            code = 0;
        } else {
            const std::string digits = last.substr(0, 3);
            if (!digits.empty() &&
                std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                code = std::stoi(digits);
        }
        lastReplyCode_ = code;
        if (skipPreliminary && code >= 100 && code < 200) continue;
        if (!accepted.empty() && std::find(accepted.begin(), accepted.end(), code) == accepted.end()) {
            // 421: the server is closing the connection; it is closed here at
            // once, not found closed by whatever the user does next.
            if (code == 421) {
                ENetProtocolReplyError refused(code, last);
                CloseConnection();
                throw refused;
            }
            throw ENetProtocolReplyError(code, last);
        }
        return code;
    }
}

int TNetTCPConnection::SendCommand(const std::string& text, const std::vector<int>& accepted) {
    TCallGuard guard(*this);
    return SendCommandNow(text, accepted);
}

int TNetTCPConnection::SendCommandNow(const std::string& text, const std::vector<int>& accepted) {
    WriteLineNow(text);
    int code = ReadReplyNow(accepted);
    // Any reply is welcome, but a preliminary one is not the command's last.
    if (accepted.empty())
        while (code >= 100 && code < 200) code = ReadReplyNow(accepted);
    return code;
}

int TNetTCPConnection::SendCommand(const std::string& text, int code) {
    return code == -1 ? SendCommand(text, std::vector<int>{}) : SendCommand(text, std::vector<int>{code});
}

std::string TNetTCPConnection::LastReplyLine() const {
    return replyLines_.Count() > 0 ? replyLines_[replyLines_.Count() - 1] : std::string();
}

bool TNetTCPConnection::IsConnected() {
    if (socket_ == kInvalidSocket) return false;
    if (peerClosed_) {
        CloseConnection();
        return false;
    }
    return true;
}

void TNetTCPConnection::CloseConnection() {
    // A status handler may pump messages and so re-enter here; the inner call
    // must not raise the events a second time, but the intercept hears of the
    // disconnect from every call.
    if (closing_) {
        if (InterceptActive()) intercept_->Disconnect();
        return;
    }
    if (socket_ != kInvalidSocket) {
        closing_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{closing_};
        std::string peer = PeerAddress();
        if (peer.empty()) peer = peerText_;
        DoStatus(StatusDisconnecting, "Disconnecting from " + peer + ".");
        // After the peer's end, closing alone says the same.
        if (socket_ != kInvalidSocket && !peerClosed_) sock::ShutdownSend(socket_);
        DropSocket();
        DoStatus(StatusDisconnected, "Not connected.");
        TYield yield(*this);
        if (OnDisconnected) OnDisconnected(this);
    }
    if (InterceptActive()) intercept_->Disconnect();
}

void TNetTCPConnection::BeginWork(TWorkMode mode, int64_t workCountMax) {
    if (workNesting_[mode]++ > 0) return;
    workCount_[mode] = 0;
    try {
        if (OnWorkBegin) OnWorkBegin(this, mode, workCountMax);
    } catch (...) {
        --workNesting_[mode];
        throw;
    }
}

void TNetTCPConnection::DoWork(TWorkMode mode, int64_t count) {
    if (workNesting_[mode] == 0) return;
    workCount_[mode] += count;
    if (OnWork) OnWork(this, mode, workCount_[mode]);
}

void TNetTCPConnection::EndWork(TWorkMode mode) {
    if (workNesting_[mode] == 0) return;
    if (--workNesting_[mode] == 0 && OnWorkEnd) OnWorkEnd(this, mode);
}

void TNetTCPConnection::ReceiveToEnd(TStream& destination) {
    if (InputBufferSize() > 0) {
        destination.WriteBuffer(inputBuffer_.data() + inputStart_, int64_t(InputBufferSize()));
        inputBuffer_.clear();
        inputStart_ = lineScan_ = 0;
    }
    BeginWork(WorkRead, 0);
    try {
        const size_t blockSize = std::min(size_t(recvBufferSize_), kMaxBlock);
        size_t chunkSize = std::max(kFirstReceiveChunk, blockSize);
        TPageBuffer chunk(chunkSize);
        while (socket_ != kInvalidSocket && !peerClosed_) {
            int64_t n = sock::Recv(socket_, chunk.get(), chunkSize);
            if (n > 0) {
                // Handed on block by block, as if each had been one receive;
                // an abort from a work event ends it between two blocks.
                for (size_t at = 0; at < size_t(n) && socket_ != kInvalidSocket;) {
                    const size_t size = std::min(blockSize, size_t(n) - at);
                    const char* block = chunk.get() + at;
                    at += size;
                    if (InterceptActive()) intercept_->Receive(std::string(block, size));
                    destination.WriteBuffer(block, int64_t(size));
                    DoWork(WorkRead, int64_t(size));
                }
                if (size_t(n) == chunkSize && chunkSize < kReceiveChunk) {
                    chunkSize = kReceiveChunk;
                    chunk = TPageBuffer(chunkSize);
                }
                PumpIfDue();
            } else if (n == 0) {
                peerClosed_ = true;
            } else if (n == sock::kWouldBlock) {
                if (!WaitForSocket(false, "Read timed out.")) break;
            } else {
                int e = sock::LastError();
                if (IsResetError(e)) peerClosed_ = true;
                throw ENetSocketError(e);
            }
        }
    } catch (...) {
        EndWork(WorkRead);
        throw;
    }
    EndWork(WorkRead);
    int64_t pos = destination.Position();
    if (destination.Size() > pos) destination.SetSize(pos);
}

void TNetTCPConnection::SendStream(TStream& source, bool fromCurrentPosition) {
    if (!fromCurrentPosition) source.SetPosition(0);
    const int64_t total = std::max<int64_t>(source.Size() - source.Position(), 0);
    BeginWork(WorkWrite, total);
    try {
        const size_t blockSize = std::min(size_t(sendBufferSize_), kMaxBlock);
        // No larger than the stream needs, in whole blocks: a small file
        // must not pay for a buffer of 1 MiB.
        const int64_t wholeBlocks = std::max<int64_t>((total + int64_t(blockSize) - 1) / int64_t(blockSize), 1);
        const size_t chunkSize =
            size_t(std::min<int64_t>(int64_t(std::max(kSendChunk, blockSize)), wholeBlocks * int64_t(blockSize)));
        size_t chunkLimit = std::min(std::max(kFirstSendChunk, blockSize), chunkSize);
        TPageBuffer chunk(chunkSize);
        std::vector<size_t> blockEnds;  // within the chunk, one per block read
        int64_t remaining = total;
        bool exhausted = false;
        while (remaining > 0 && !exhausted) {
            if (socket_ == kInvalidSocket) throw ENetConnClosedGracefully();
            // Blocks from the stream, as many as fill one chunk.
            size_t filled = 0;
            blockEnds.clear();
            // Read in one call where the stream gives that much (a buffered
            // file then reads straight into the chunk), and cut into the
            // blocks that reads of a block each would have given.
            while (remaining > 0 && filled + blockSize <= chunkLimit) {
                const int64_t room = int64_t((chunkLimit - filled) / blockSize * blockSize);
                int64_t got = source.Read(chunk.get() + filled, std::min(remaining, room));
                if (got <= 0) {
                    // The blocks read so far go out first, as they would have
                    // one by one.
                    exhausted = true;
                    break;
                }
                remaining -= got;
                for (const size_t end = filled + size_t(got); filled < end;) {
                    filled += std::min(blockSize, end - filled);
                    blockEnds.push_back(filled);
                }
            }
            chunkLimit = std::min(chunkLimit * 2, chunkSize);
            // Sends the chunk; work events and the intercept still see the
            // blocks, each work event within one block.
            size_t sent = 0, reported = 0, block = 0;
            while (sent < filled) {
                if (socket_ == kInvalidSocket) {
                    // A work event closed the socket: between two blocks that
                    // is the closed socket of the next block, within one the
                    // failed send of that block.
                    if (block > 0 && reported == blockEnds[block - 1]) throw ENetConnClosedGracefully();
                    throw ENetSocketError(kNotASocket);
                }
                int64_t n = sock::Send(socket_, chunk.get() + sent, filled - sent);
                if (n >= 0) {
                    sent += size_t(n);
                    while (reported < sent) {
                        const size_t end = std::min(sent, blockEnds[block]);
                        const size_t begin = reported;
                        reported = end;
                        DoWork(WorkWrite, int64_t(end - begin));
                        if (end == blockEnds[block]) {
                            const size_t start = block > 0 ? blockEnds[block - 1] : 0;
                            ++block;
                            if (InterceptActive()) intercept_->Send(std::string(chunk.get() + start, end - start));
                        }
                        if (socket_ == kInvalidSocket) {
                            // A work event closed the socket (an abort). The
                            // bytes of this send beyond the block are out,
                            // but the stream ends as it did block by block.
                            if (reported == filled && remaining == 0) break;
                            if (block > 0 && reported == blockEnds[block - 1]) throw ENetConnClosedGracefully();
                            throw ENetSocketError(kNotASocket);
                        }
                    }
                } else if (n == sock::kWouldBlock) {
                    if (!WaitForSocket(true, "Write timed out.")) throw ENetSocketError(kNotASocket);
                } else {
                    int e = sock::LastError();
                    if (IsResetError(e)) peerClosed_ = true;
                    throw ENetSocketError(e);
                }
            }
            PumpIfDue();
        }
        if (exhausted) throw ENetNoDataToRead();
    } catch (...) {
        EndWork(WorkWrite);
        throw;
    }
    EndWork(WorkWrite);
}

bool TNetTCPConnection::LocalName(uint32_t& address, int& port) const {
    if (!localKnown_) {
        if (!sock::LocalName(socket_, localAddress_, localPort_)) return false;
        // Once the system has given the socket both an address and a port
        // they stay: every transfer asks for them, and under Wine each
        // getsockname is a call to its server.
        localKnown_ = localAddress_ != 0 && localPort_ != 0;
    }
    address = localAddress_;
    port = localPort_;
    return true;
}

std::string TNetTCPConnection::LocalAddress() const {
    uint32_t a;
    int p;
    return LocalName(a, p) ? sock::FormatIPv4(a) : std::string();
}

int TNetTCPConnection::LocalPort() const {
    uint32_t a;
    int p;
    return LocalName(a, p) ? p : 0;
}

std::string TNetTCPConnection::PeerAddress() const {
    uint32_t a;
    int p;
    return sock::PeerName(socket_, a, p) ? sock::FormatIPv4(a) : std::string();
}

int TNetTCPConnection::PeerPort() const {
    uint32_t a;
    int p;
    return sock::PeerName(socket_, a, p) ? p : 0;
}

TNetTCPClient::TNetTCPClient(TComponent* owner) : TNetTCPConnection(owner) {}

void TNetTCPClient::OpenConnection() {
    TCallGuard guard(*this);
    if (HandleAllocated()) throw ENetAlreadyConnected();
    ResetConnectionState();
    peerText_.clear();
    serverAddress_.clear();
    established_ = false;
    AdoptSocket(sock::CreateTcp());

    const bool viaSocks = socksInfo_.Version != svNoSocks;
    const std::string& target = viaSocks ? socksInfo_.Host : host_;
    const int targetPort = viaSocks ? socksInfo_.Port : port_;
    try {
        if (!boundIP_.empty()) sock::Bind(socket_, boundIP_, 0);
        if (!useNagle_) sock::SetNoDelay(socket_, true);
        uint32_t address;
        if (!sock::ParseIPv4(target, address)) {
            peerText_ = target;
            DoStatus(StatusResolving, "Resolving hostname " + target + ".");
            address = ResolveWhileWaiting(target);
        }
        peerText_ = sock::FormatIPv4(address);
        if (!viaSocks) serverAddress_ = peerText_;
        DoStatus(StatusConnecting, "Connecting to " + peerText_ + ".");
        // htons would silently wrap a port out of range onto another one.
        if (targetPort < 1 || targetPort > 65535) throw ENetSocketError(10049);
        if (!sock::StartConnect(socket_, address, targetPort)) {
            if (!WaitForSocket(true, "Connect timed out.")) throw ENetConnClosedGracefully();
            if (int e = sock::ConnectResult(socket_)) throw ENetSocketError(e);
        }
    } catch (...) {
        try {
            CloseConnection();
        } catch (...) {
            // the connect failure is the one to report
        }
        throw;
    }

    if (InterceptActive()) Intercept()->Connect(this);
    switch (socksInfo_.Version) {
    case svSocks4: NegotiateSocks4(false); break;
    case svSocks4A: NegotiateSocks4(true); break;
    case svSocks5: NegotiateSocks5(); break;
    case svNoSocks: break;
    }
    established_ = true;
    DoStatus(StatusConnected, "Connected.");
    TYield yield(*this);
    if (OnConnected) OnConnected(this);
}

uint32_t TNetTCPClient::ResolveWhileWaiting(const std::string& name) {
    if (!TNetAntiFreeze::ShouldPump()) return sock::Resolve(name);
    // The system's look-up cannot be interrupted and waits on a slow name
    // server for many seconds: it runs on a thread of its own while this one
    // pumps, so that the window answers and a Disconnect (which closes the
    // socket) ends the wait at once; the thread then finishes unheard.
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        uint32_t address = 0;
        std::exception_ptr error;
    };
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name] {
        uint32_t address = 0;
        std::exception_ptr error;
        try {
            address = sock::Resolve(name);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->address = address;
        lookup->error = error;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(lookup->mutex);
            if (lookup->done.wait_for(lock, std::chrono::milliseconds(TNetAntiFreeze::kStepMs),
                                      [&] { return lookup->finished; })) {
                if (lookup->error) std::rethrow_exception(lookup->error);
                return lookup->address;
            }
        }
        {
            TYield yield(*this);
            TNetAntiFreeze::Pump();
        }
        if (socket_ == kInvalidSocket) throw ENetConnClosedGracefully();
    }
}

void TNetTCPClient::ReadSocksReply(void* data, size_t size) {
    try {
        ReadExact(data, size);
    } catch (const ENetConnClosedGracefully&) {
        // Closed on our side while the proxy kept silent (the user's
        // Disconnect): the user knows, there is nothing to report.
        if (socket_ == kInvalidSocket) throw;
        throw ENetSocksNoResponse();
    } catch (const ENetSocketError&) {
        throw ENetSocksNoResponse();
    } catch (const ENetTimeout&) {
        throw ENetSocksNoResponse();
    }
}

void TNetTCPClient::NegotiateSocks4(bool socks4A) {
    const std::string user = socksInfo_.UserID.substr(0, 255);
    // A NUL would end the field early and let the rest pass as another one.
    if (user.find('\0') != std::string::npos || (socks4A && host_.find('\0') != std::string::npos))
        throw ENetArgumentError("The SOCKS request cannot carry a NUL character.");
    if (port_ < 1 || port_ > 65535) throw ENetSocketError(10049);
    uint32_t address = 1;
    if (!socks4A && !sock::ParseIPv4(host_, address)) address = ResolveWhileWaiting(host_);

    std::string request;
    request += char(4);
    request += char(1);
    request += char((port_ >> 8) & 255);
    request += char(port_ & 255);
    for (int shift = 24; shift >= 0; shift -= 8) request += char((address >> shift) & 255);
    request += user;
    request += '\0';
    if (socks4A) {
        request += host_;
        request += '\0';
    }
    SendBytes(request.data(), request.size());

    unsigned char reply[8];
    ReadSocksReply(reply, sizeof reply);
    switch (reply[1]) {
    case 90:
        if (!socks4A) serverAddress_ = sock::FormatIPv4(address);
        return;
    case 91: throw ENetSocksRequestRejected();
    case 92: throw ENetSocksCannotConnect();
    case 93: throw ENetSocksIdentMismatch();
    default: throw ENetSocksUnknownError();
    }
}

void TNetTCPClient::NegotiateSocks5() {
    if (host_.size() > 255) throw ENetArgumentError("The host name is too long for a SOCKS 5 request.");
    if (port_ < 1 || port_ > 65535) throw ENetSocketError(10049);

    const bool withPassword = socksInfo_.Authentication == saUsernamePassword;
    const char method = withPassword ? 2 : 0;
    const char greeting[3] = {5, 1, method};
    SendBytes(greeting, sizeof greeting);
    unsigned char reply[4];
    ReadSocksReply(reply, 2);
    if (reply[1] != static_cast<unsigned char>(method)) throw ENetSocksInvalidMethod();

    if (withPassword) {
        const std::string user = socksInfo_.UserID.substr(0, 255);
        const std::string password = socksInfo_.Password.substr(0, 255);
        std::string block;
        block += char(1);
        block += char(user.size());
        block += user;
        const std::string logText = block + kLogPasswordMask;
        block += char(password.size());
        block += password;
        SendBytes(block.data(), block.size(), &logText);
        ReadSocksReply(reply, 2);
        if (reply[1] != 0) throw ENetSocksAuthFailed();
    }

    std::string request;
    request += char(5);
    request += char(1);  // CONNECT
    request += char(0);
    request += char(3);  // domain name
    request += char(host_.size());
    request += host_;
    request += char((port_ >> 8) & 255);
    request += char(port_ & 255);
    SendBytes(request.data(), request.size());

    ReadSocksReply(reply, 4);
    if (reply[1] != 0) {
        if (reply[1] <= 8) throw ENetSocksServerError(reply[1]);
        throw ENetSocksUnknownError();
    }
    size_t rest;
    switch (reply[3]) {
    case 1: rest = 4 + 2; break;
    case 4: rest = 16 + 2; break;
    case 3: {
        unsigned char length;
        ReadSocksReply(&length, 1);
        rest = size_t(length) + 2;
        break;
    }
    default: throw ENetSocksUnknownError();
    }
    unsigned char bound[257 + 2];
    ReadSocksReply(bound, rest);
}

TNetSimpleServer::TNetSimpleServer(TComponent* owner) : TNetTCPConnection(owner) {}

void TNetSimpleServer::BeginListening() {
    if (HandleAllocated()) throw ENetAlreadyConnected();
    ResetConnectionState();
    peerText_.clear();
    AdoptSocket(sock::CreateTcp());
    try {
        sock::ExclusiveAddressUse(socket_);
        sock::Bind(socket_, boundIP_, boundPort_);
        sock::Listen(socket_, 1);
    } catch (...) {
        DropSocket();
        throw;
    }
    listening_ = true;
}

void TNetSimpleServer::AcceptConnection() {
    if (!listening_ || socket_ == kInvalidSocket) throw ENetConnClosedGracefully();
    uint32_t allowed = 0;
    const bool filter = !allowedPeer_.empty();
    if (filter && !sock::ParseIPv4(allowedPeer_, allowed)) allowed = sock::Resolve(allowedPeer_);

    // Rejected callers do not count as progress: the limit runs from here.
    const int64_t start = NowMs();
    // The server has mostly connected by the time its reply is read: the
    // first accept is tried before any wait (a wait costs two to five
    // requests to Wine's server).
    bool wait = false;
    for (;;) {
        if (wait && !WaitForSocket(false, "Timed out waiting for an incoming connection.", start)) {
            listening_ = false;
            throw ENetConnClosedGracefully();
        }
        wait = true;
        uint32_t peer = 0;
        int peerPort = 0;
        TNetSocketHandle accepted = sock::Accept(socket_, peer, peerPort);
        if (accepted == kInvalidSocket) continue;
        if (filter && peer != allowed) {
            sock::Close(accepted);
            continue;
        }
        DropSocket();
        listening_ = false;
        AdoptSocket(accepted);
        peerText_ = sock::FormatIPv4(peer);
        return;
    }
}

}  // namespace qd

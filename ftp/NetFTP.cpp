#include "ftp/NetFTP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/net/net_buffer.h"
#include "platform/net/socket_api.h"
#include "platform/rtl/paths.h"

namespace qd {

namespace {

// Outside input (names typed by the user, listing entries, site settings)
// must not smuggle further commands onto the control connection.
void CheckArgument(const std::string& value, const char* what) {
    if (HasLineBreakOrNul(value))
        throw ENetArgumentError(Format("The %s must not contain line breaks or NUL characters.", what));
}

bool IsDottedIPv4(const std::string& text) {
    uint32_t address;
    return sock::ParseIPv4(text, address);
}

// A local file read and written in large pieces behind the blocks of a
// transfer: every file call costs (under Wine a great deal), while the
// transfer hands on at most 32 KiB at a time. Flush before the file closes.
// The buffer starts small and grows to its full size only for a file that
// fills it: a small file must not pay for mapping 1 MiB.
class TBufferedFile : public TStream {
public:
    explicit TBufferedFile(TFileStream& file) : file_(file) {}

    // The file is emptied just before the first byte goes to it.
    void EmptyBeforeFirstWrite() { emptyFirst_ = true; }

    int64_t Read(void* buffer, int64_t count) override {
        Flush();
        auto* p = static_cast<char*>(buffer);
        int64_t total = 0;
        while (total < count) {
            if (readPos_ == readLen_ && count - total >= kFirstSize) {
                // Nothing read ahead and a large request: straight into the
                // caller's memory, a copy fewer.
                const int64_t n = file_.Read(p + total, count - total);
                if (n <= 0) break;
                total += n;
                continue;
            }
            if (readPos_ == readLen_) {
                // The last read filled the buffer: the file is a large one.
                if (readLen_ == capacity_ && capacity_ < kSize) Grow(capacity_ == 0 ? kFirstSize : kSize);
                readPos_ = 0;
                readLen_ = std::max<int64_t>(file_.Read(buffer_.get(), capacity_), 0);
                if (readLen_ == 0) break;
            }
            const int64_t n = std::min(count - total, readLen_ - readPos_);
            std::memcpy(p + total, buffer_.get() + readPos_, size_t(n));
            readPos_ += n;
            total += n;
        }
        return total;
    }

    int64_t Write(const void* buffer, int64_t count) override {
        DropReadAhead();
        if (count <= 0) return 0;
        written_ += count;
        if (writeLen_ + count > capacity_ && capacity_ < kSize && count < kSize)
            Grow(std::min(kSize, std::max({kFirstSize, capacity_ * 2, writeLen_ + count})));
        if (writeLen_ + count > capacity_) Flush();
        if (count >= kSize) {
            WriteThrough(buffer, count);
            return count;
        }
        std::memcpy(buffer_.get() + writeLen_, buffer, size_t(count));
        writeLen_ += count;
        return count;
    }

    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int64_t logical = file_.Seek(0, TSeekOrigin::soCurrent) + writeLen_ - (readLen_ - readPos_);
        if (origin == TSeekOrigin::soCurrent && offset == 0) return logical;
        Flush();
        readPos_ = readLen_ = 0;
        if (origin == TSeekOrigin::soCurrent) return file_.Seek(logical + offset, TSeekOrigin::soBeginning);
        return file_.Seek(offset, origin);
    }

    void SetSize(int64_t size) override {
        // Cut at its end before any byte came: emptied, if at all, only once
        // the download is complete.
        if (emptyFirst_ && size == 0) return;
        Flush();
        DropReadAhead();
        file_.SetSize(size);
    }

    // What Write was given, whatever the file made of it (the null device
    // keeps nothing).
    int64_t BytesWritten() const { return written_; }

    void Flush() {
        if (writeLen_ == 0) return;
        const int64_t n = writeLen_;
        writeLen_ = 0;
        WriteThrough(buffer_.get(), n);
    }

private:
    static constexpr int64_t kSize = int64_t(1) << 20;
    static constexpr int64_t kFirstSize = int64_t(64) << 10;

    // Only while the buffer holds nothing of the file's that is read ahead;
    // what is written ahead moves along.
    void Grow(int64_t size) {
        TPageBuffer bigger{size_t(size)};
        if (writeLen_ > 0) std::memcpy(bigger.get(), buffer_.get(), size_t(writeLen_));
        buffer_ = std::move(bigger);
        capacity_ = size;
    }

    // A failed write names the file and the system's reason (a full disk):
    // the stream's own "Stream write error" tells the user neither.
    void WriteThrough(const void* data, int64_t count) {
        if (emptyFirst_) {
            emptyFirst_ = false;
            file_.SetSize(0);
        }
        if (file_.Write(data, count) == count) return;
        const std::string reason = SysErrorMessage(LastOSError());
        std::string message = "Cannot write to file " + file_.FileName();
        if (!reason.empty()) message += ": " + reason;
        throw EWriteError(message);
    }

    void DropReadAhead() {
        if (readPos_ < readLen_) file_.Seek(readPos_ - readLen_, TSeekOrigin::soCurrent);
        readPos_ = readLen_ = 0;
    }

    TFileStream& file_;
    TPageBuffer buffer_;
    int64_t capacity_ = 0;
    int64_t writeLen_ = 0;
    int64_t readPos_ = 0, readLen_ = 0;
    int64_t written_ = 0;
    bool emptyFirst_ = false;
};

// Collects a listing's lines as the bytes arrive, so that neither the whole
// text nor a copy of it is ever held, and refuses one too large to keep. A
// line ends at CR LF, LF or CR; the text ends at its first NUL.
class TListingSink : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Seek(int64_t, TSeekOrigin) override { return received_; }
    void SetSize(int64_t) override {}

    int64_t Write(const void* buffer, int64_t count) override {
        received_ += count;
        cost_ += count;
        if (cost_ > TNetFTP::kMaxListingCost) throw ENetFTPListingTooLarge();
        const char* p = static_cast<const char*>(buffer);
        for (int64_t i = 0; i < count && !ended_; ++i) {
            const char c = p[i];
            if (c == '\0') {
                ended_ = true;
            } else if (c == '\n' && afterCR_) {
                afterCR_ = false;  // the LF of a CR LF
            } else if (c == '\r' || c == '\n') {
                EndLine();
                afterCR_ = c == '\r';
            } else {
                afterCR_ = false;
                line_ += c;
                open_ = true;
            }
        }
        return count;
    }

    // The lines, the last one also without its line break.
    std::vector<std::string> TakeLines() {
        if (open_) EndLine();
        return std::move(lines_);
    }

private:
    void EndLine() {
        cost_ += TNetFTP::kListingLineCost;
        if (cost_ > TNetFTP::kMaxListingCost) throw ENetFTPListingTooLarge();
        lines_.push_back(std::move(line_));
        line_.clear();
        open_ = false;
    }

    std::vector<std::string> lines_;
    std::string line_;
    int64_t received_ = 0;
    int64_t cost_ = 0;
    bool open_ = false;  // a line has begun since the last line end
    bool afterCR_ = false;
    bool ended_ = false;
};

// Tells the user that a failure also ended the connection.
void AddClosedNote(Exception& e) {
    const std::string& m = e.Message();
    if (e.Silent() || m.find(TNetFTP::kConnectionClosedNote) != std::string::npos) return;
    e.SetMessage(m + (m.empty() || m.back() == '.' ? " " : ". ") + TNetFTP::kConnectionClosedNote);
}

}  // namespace

std::string ExtractQuotedPath(const std::string& line) {
    size_t open = line.find('"');
    if (open == std::string::npos) return "";
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos) return "";
    return line.substr(open + 1, close - open - 1);
}

std::string FormatPortCommand(const std::string& address, int port) {
    std::string fields = address;
    for (char& c : fields)
        if (c == '.') c = ',';
    return "PORT " + fields + "," + IntToStr(port / 256) + "," + IntToStr(port % 256);
}

void ParsePassiveReply(const std::string& line, std::string& host, int& port) {
    std::string text = Trim(line);
    size_t open = text.find('(');
    size_t close = text.find(')');
    if (open != std::string::npos && close != std::string::npos)
        text = close > open ? text.substr(open + 1, close - open - 1) : "";
    else if (size_t blank = text.rfind(' '); blank != std::string::npos)
        text = text.substr(blank + 1);

    std::string fields[6];
    for (std::string& field : fields) {
        size_t comma = text.find(',');
        field = text.substr(0, comma);
        text = comma == std::string::npos ? "" : text.substr(comma + 1);
    }
    host = fields[0] + "." + fields[1] + "." + fields[2] + "." + fields[3];
    // In 64 bits: a hostile reply must not overflow into a plausible port.
    int64_t value = int64_t(StrToInt(fields[4])) * 256 + StrToInt(fields[5]);
    if (value < 1 || value > 65535)
        throw EConvertError(Format("'%s,%s' is not a valid port", fields[4].c_str(), fields[5].c_str()));
    port = int(value);
}

TNetFTP::TNetFTP(TComponent* owner) : TNetTCPClient(owner) {
    SetPort(21);
    passive_ = false;
    transferType_ = ftBinary;
}

TNetFTP::~TNetFTP() = default;

void TNetFTP::RefuseNestedCall() {
    if (transferRunning_) throw ENetFTPTransferRunning();
    throw ENetFTPTransferRunning("Another FTP command is still running.");
}

void TNetFTP::ReplyTimedOut(ENetTimeout& e) {
    try {
        CloseConnection();
    } catch (...) {
        // the time-out is the failure to report
    }
    AddClosedNote(e);
}

void TNetFTP::OpenSession(bool withLogin) {
    // Outside the clean-up below: a refused nested call must not close the
    // connection of the running one.
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    if (withLogin) {
        CheckArgument(user_, "user name");
        CheckArgument(password_, "password");
    }
    try {
        OpenConnection();
        ReadReply({220});
        if (withLogin) {
            if (SendCommand("user " + user_, {230, 331}) == 331) {
                WriteLineNow("pass " + password_, std::string("pass ") + kLogPasswordMask);
                ReadReplyNow({230});
            }
            SendTypeCommand();
            if (SendCommand("syst", {200, 215, 500}) == 500)
                systemType_ = "Unknown";
            else
                systemType_ = LastReplyLine().substr(std::min<size_t>(3, LastReplyLine().size()));
        }
    } catch (...) {
        CloseConnection();
        throw;
    }
}

void TNetFTP::SendTypeCommand() {
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand(transferType_ == ftBinary ? "type I" : "type A", {200});
}

void TNetFTP::SetTransferType(TNetFTPTransferType type) {
    if (type == transferType_) return;
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    transferType_ = type;
    if (IsConnected()) SendTypeCommand();
}

std::string TNetFTP::QueryCurrentDirectory() {
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("PWD", {257});
    return ExtractQuotedPath(LastReplyLine());
}

void TNetFTP::ChangeRemoteDirectory(const std::string& name) {
    CheckArgument(name, "directory name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("CWD " + name, {250});
}

void TNetFTP::ChangeToParentDirectory() {
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("CDUP", {250});
}

void TNetFTP::MakeRemoteDirectory(const std::string& name) {
    CheckArgument(name, "directory name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("MKD " + name, {257});
}

void TNetFTP::RemoveRemoteDirectory(const std::string& name) {
    CheckArgument(name, "directory name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("RMD " + name, {250});
}

void TNetFTP::DeleteRemoteFile(const std::string& name) {
    CheckArgument(name, "file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("DELE " + name, {250});
}

void TNetFTP::RenameRemoteFile(const std::string& oldName, const std::string& newName) {
    CheckArgument(oldName, "file name");
    CheckArgument(newName, "new file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("RNFR " + oldName, {350});
    SendCommand("RNTO " + newName, {250});
}

void TNetFTP::ChangeRemoteMode(const std::string& mode, const std::string& name) {
    CheckArgument(mode, "mode");
    CheckArgument(name, "file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    SendCommand("SITE chmod " + mode + " " + name, -1);
}

void TNetFTP::CloseSession() {
    if (!IsConnected()) return;
    // Before the connection stands (a connect or a proxy that keeps silent)
    // no server would hear it, and the write would wait on the connect.
    if (!Established()) {
        CloseConnection();
        return;
    }
    // Unguarded: quitting ends whatever else runs.
    try {
        WriteLineNow("Quit");
    } catch (...) {
        CloseConnection();
        throw;
    }
    CloseConnection();
}

void TNetFTP::AbortTransfer() {
    try {
        if (IsConnected() && Established()) {
            // Unguarded: it is meant for the running transfer.
            WriteLineNow("ABOR");
            if (transferRunning_) abortSent_ = true;
        }
    } catch (...) {
        DropDataConnection();
        throw;
    }
    DropDataConnection();
}

void TNetFTP::DropDataConnection() {
    if (dataConnection_) dataConnection_->CloseConnection();
}

void TNetFTP::ListDirectory(TStringList& dest, const std::string& specifier, bool details) {
    CheckArgument(specifier, "listing specifier");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    TListingSink lines;
    ReceiveData(Trim((details ? "list " : "nlst ") + specifier), lines);
    dest.AssignLines(lines.TakeLines());
}

void TNetFTP::DownloadToStream(const std::string& remoteName, TStream& dest, int64_t listedSize) {
    CheckArgument(remoteName, "file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    ReceiveData("retr " + remoteName, dest, listedSize);
}

int64_t TNetFTP::DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite,
                                int64_t listedSize) {
    CheckArgument(remoteName, "file name");
    // Before the file is created: truncating it would cut the file that a
    // running download may be writing.
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    if (!overwrite && FileExists(localName)) throw ENetFTPFileAlreadyExists();
    // A file that is there already is emptied only when the file's data comes
    // (or an empty file is complete): a refused download (a file gone since
    // the listing, one the server may not read) or one cut before its first
    // byte leaves it as it was. A file made here that got nothing goes again.
    // An empty one has nothing to keep (nor has a device such as NUL, which
    // cannot be cut).
    std::unique_ptr<TFileStream> file;
    if (FileExists(localName)) {
        try {
            file = std::make_unique<TFileStream>(localName, fmOpenWrite);
        } catch (const EFOpenError&) {
            // the create below says why it cannot be written
        }
    }
    const bool made = file == nullptr;
    if (made) file = std::make_unique<TFileStream>(localName, fmCreate);
    const bool existed = !made && file->Size() > 0;
    TBufferedFile buffered(*file);
    if (existed) buffered.EmptyBeforeFirstWrite();
    try {
        DownloadToStream(remoteName, buffered, listedSize);
    } catch (...) {
        // A failed download leaves the file as far as it was received.
        try {
            buffered.Flush();
        } catch (...) {
            // the transfer's failure is the one to report
        }
        if (made && buffered.BytesWritten() == 0) {
            file.reset();
            std::remove(localName.c_str());
        }
        throw;
    }
    buffered.Flush();
    if (existed && buffered.BytesWritten() == 0) file->SetSize(0);
    return buffered.BytesWritten();
}

void TNetFTP::UploadFromStream(TStream& source, const std::string& remoteName, bool append) {
    CheckArgument(remoteName, "file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    std::string command = remoteName.empty() ? "STOU " : (append ? "APPE " : "STOR ") + remoteName;
    SendData(command, source);
}

void TNetFTP::UploadFromFile(const std::string& localName, const std::string& remoteName, bool append) {
    CheckArgument(remoteName, "file name");
    TCallGuard guard(*this);
    CheckNoTransferRunning();
    TFileStream file(localName, fmOpenRead | fmShareDenyNone);
    TBufferedFile buffered(file);
    UploadFromStream(buffered, remoteName, append);
}

void TNetFTP::ReceiveData(const std::string& command, TStream& dest, int64_t listedSize) {
    TCallGuard guard(*this);
    Transfer(command, dest, Direction::Receive, listedSize);
}

void TNetFTP::SendData(const std::string& command, TStream& source) {
    TCallGuard guard(*this);
    Transfer(command, source, Direction::Send, 0);
}

void TNetFTP::CheckNoTransferRunning() const {
    if (transferRunning_) throw ENetFTPTransferRunning();
}

void TNetFTP::Transfer(const std::string& command, TStream& stream, Direction direction, int64_t listedSize) {
    // A second transfer would replace, and so free, the data connection that
    // the running one is still using.
    CheckNoTransferRunning();
    struct Running {
        TNetFTP& ftp;
        explicit Running(TNetFTP& f) : ftp(f) {
            ftp.transferRunning_ = true;
            ftp.abortSent_ = false;
            ftp.finalReplyDue_ = false;
        }
        ~Running() {
            ftp.transferRunning_ = false;
            ftp.dataConnection_.reset();
        }
    } running(*this);

    try {
        if (passive_)
            TransferPassive(command, stream, direction, listedSize);
        else
            TransferActive(command, stream, direction, listedSize);
    } catch (Exception& e) {
        if (!SettleAfterFailure()) AddClosedNote(e);
        throw;
    } catch (...) {
        SettleAfterFailure();
        throw;
    }
    ReadFinalReply();
}

void TNetFTP::ReadTransferReply(const std::vector<int>& accepted) {
    finalReplyDue_ = true;
    try {
        ReadReplyNow(accepted);
    } catch (const ENetProtocolReplyError& e) {
        // A refusal is the command's last reply; only a preliminary one
        // that was not expected leaves more to come.
        if (e.ReplyCode() >= 200) finalReplyDue_ = false;
        throw;
    }
}

void TNetFTP::BeginDataWork(TNetTCPConnection& data, Direction direction, TStream& stream, int64_t listedSize) {
    if (direction == Direction::Receive)
        data.BeginWork(WorkRead, listedSize);
    else
        data.BeginWork(WorkWrite, std::max<int64_t>(stream.Size() - stream.Position(), 0));
}

void TNetFTP::TransferActive(const std::string& command, TStream& stream, Direction direction, int64_t listedSize) {
    dataConnection_ = std::make_unique<TNetSimpleServer>();
    auto& listener = static_cast<TNetSimpleServer&>(*dataConnection_);
    CopyWorkHandlers(listener);
    listener.SetBoundIP(LocalAddress());
    listener.SetAllowedPeer(ExpectedDataPeer());
    listener.BeginListening();
    SendPortCommand(listener);
    WriteLineNow(command);
    ReadTransferReply({125, 150});
    // The data phase hands control to the work events and the pump.
    TYield yield(*this);
    if (direction == Direction::Send) stream.SetPosition(0);
    // The work begins before the wait for the server's connection: the
    // server has accepted the transfer, and an abort must be able to end a
    // wait for a connection that never comes.
    const TWorkMode mode = direction == Direction::Receive ? WorkRead : WorkWrite;
    BeginDataWork(listener, direction, stream, listedSize);
    try {
        listener.AcceptConnection();
        if (direction == Direction::Receive)
            listener.ReceiveToEnd(stream);
        else
            listener.SendStream(stream, false);
    } catch (...) {
        listener.EndWork(mode);
        throw;
    }
    listener.EndWork(mode);
    // Freeing the listener closes the data socket; for an upload that is the
    // server's end-of-data, so it must happen before the final reply.
    dataConnection_.reset();
}

void TNetFTP::TransferPassive(const std::string& command, TStream& stream, Direction direction, int64_t listedSize) {
    std::string pasvHost;
    int pasvPort = 0;
    RequestPassiveAddress(pasvHost, pasvPort);
    WriteLineNow(command);
    finalReplyDue_ = true;
    dataConnection_ = std::make_unique<TNetTCPClient>();
    auto& data = static_cast<TNetTCPClient&>(*dataConnection_);
    data.SetSocksInfo(SocksInfo());
    CopyWorkHandlers(data);
    // The address in the reply is the server's word only; connecting to it
    // would let a server point the client at any host (and breaks behind
    // NAT). The port goes to the server the control connection reached.
    data.SetHost(DataHost());
    data.SetPort(pasvPort);
    {
        TYield yield(*this);
        data.OpenConnection();
    }
    // The server answers the command once the data connection is up.
    AnswerMayBeThere();
    try {
        ReadTransferReply(direction == Direction::Receive ? std::vector<int>{125, 150}
                                                          : std::vector<int>{110, 125, 150});
        TYield yield(*this);
        const TWorkMode mode = direction == Direction::Receive ? WorkRead : WorkWrite;
        BeginDataWork(data, direction, stream, listedSize);
        try {
            if (direction == Direction::Receive) {
                data.ReceiveToEnd(stream);
            } else {
                try {
                    data.SendStream(stream, true);
                } catch (const ENetSocketError& e) {
                    // The data socket was closed under the send by AbortTransfer.
                    if (e.ErrorCode() != kNotASocket) throw;
                } catch (const ENetConnClosedGracefully&) {
                    // The same, between two blocks (the pump runs there too).
                    if (data.HandleAllocated()) throw;
                }
            }
        } catch (...) {
            data.EndWork(mode);
            throw;
        }
        data.EndWork(mode);
    } catch (...) {
        data.CloseConnection();
        throw;
    }
    data.CloseConnection();
    dataConnection_.reset();
}

void TNetFTP::ReadFinalReply() {
    int code = ReadReply({225, 226, 250, 426});
    if (code == 426) {
        // 426 is the aborted transfer; the reply to our "ABOR" follows.
        // Without an abort of ours the server broke the transfer off:
        // waiting for a second reply would hang and then report a cut file
        // as complete.
        if (!abortSent_) throw ENetProtocolReplyError(code, LastReplyLine());
        ReadReply({226});
        return;
    }
    // Our "ABOR" came after the server had finished: the reply to it is
    // still due, and would otherwise answer the next command.
    if (abortSent_) ReadRepliesWithin(kPendingReplyTimeout, 1);
}

// The server still owes replies to a transfer command that failed on our
// side (a read that timed out, a local write error, a listing too large to
// keep): the final one, after any preliminary ones, and the reply to our
// "ABOR". Left unread, each later command would read the reply meant for the
// one before, so they are read now, within a short limit, or the connection
// is closed. False when the connection was open and is closed now.
bool TNetFTP::SettleAfterFailure() {
    if (!finalReplyDue_) return true;
    finalReplyDue_ = false;
    try {
        // The server answers once it sees the data connection end.
        DropDataConnection();
        if (!IsConnected()) return true;
    } catch (...) {
        return true;
    }
    return ReadRepliesWithin(kPendingReplyTimeout, abortSent_ ? 2 : 1);
}

bool TNetFTP::ReadRepliesWithin(int limitMs, int finalReplies) {
    const int saved = Timeout();
    SetTimeout(saved > 0 ? std::min(saved, limitMs) : limitMs);
    try {
        while (finalReplies > 0) {
            const int code = ReadReplyNow({});
            if (code < 100 || code >= 200) --finalReplies;
        }
    } catch (...) {
        SetTimeout(saved);
        try {
            if (HandleAllocated()) CloseConnection();
        } catch (...) {
            // the failure of the transfer is the one to report
        }
        return false;
    }
    SetTimeout(saved);
    return true;
}

void TNetFTP::SendPortCommand(TNetTCPConnection& listener) {
    SendCommand(FormatPortCommand(listener.LocalAddress(), listener.LocalPort()), {200});
}

void TNetFTP::RequestPassiveAddress(std::string& host, int& port) {
    SendCommand("PASV", {227});
    ParsePassiveReply(LastReplyLine(), host, port);
}

void TNetFTP::CopyWorkHandlers(TNetTCPConnection& data) {
    data.OnWork = OnWork;
    data.OnWorkBegin = OnWorkBegin;
    data.OnWorkEnd = OnWorkEnd;
    // The time limit of the conversation also bounds its data waits.
    data.SetTimeout(Timeout());
}

// The address the server's data connection must come from, where the client
// knows it: the one the control connection reached (a direct connection's
// peer, the address a SOCKS 4 request named), or Host in dotted form. Never a
// fresh look-up: a name with several addresses may give another one. A proxy
// that resolves the name itself leaves it unknown: any peer is then accepted.
std::string TNetFTP::ExpectedDataPeer() {
    if (IsDottedIPv4(Host())) return Host();
    return ServerAddress();
}

// Where a passive data connection goes: the server the control connection
// reached; by name only when a proxy resolved it (the proxy then does again).
std::string TNetFTP::DataHost() const { return ServerAddress().empty() ? Host() : ServerAddress(); }

}  // namespace qd

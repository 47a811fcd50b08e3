#include "ftp/NetFTP.h"

#include <algorithm>

#include "platform/net/socket_api.h"

namespace qd {

namespace {

// Outside input (names typed by the user, listing entries, site settings)
// must not smuggle further commands onto the control connection.
void CheckArgument(const std::string& value, const char* what)
{
    if (HasLineBreakOrNul(value))
        throw ENetArgumentError(Format("The %s must not contain line breaks or NUL characters.", what));
}

bool IsDottedIPv4(const std::string& text)
{
    uint32_t address;
    return sock::ParseIPv4(text, address);
}

}  // namespace

std::string ExtractQuotedPath(const std::string& line)
{
    size_t open = line.find('"');
    if (open == std::string::npos)
        return "";
    size_t close = line.find('"', open + 1);
    if (close == std::string::npos)
        return "";
    return line.substr(open + 1, close - open - 1);
}

std::string FormatPortCommand(const std::string& address, int port)
{
    std::string fields = address;
    for (char& c : fields)
        if (c == '.')
            c = ',';
    return "PORT " + fields + "," + IntToStr(port / 256) + "," + IntToStr(port % 256);
}

void ParsePassiveReply(const std::string& line, std::string& host, int& port)
{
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

TNetFTP::TNetFTP(TComponent* owner) : TNetTCPClient(owner)
{
    SetPort(21);
    passive_ = false;
    transferType_ = ftBinary;
}

TNetFTP::~TNetFTP() = default;

void TNetFTP::OpenSession(bool withLogin)
{
    if (withLogin) {
        CheckArgument(user_, "user name");
        CheckArgument(password_, "password");
    }
    try {
        OpenConnection();
        ReadReply({220});
        if (withLogin) {
            if (SendCommand("user " + user_, {230, 331}) == 331)
                SendCommand("pass " + password_, {230});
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

void TNetFTP::SendTypeCommand()
{
    SendCommand(transferType_ == ftBinary ? "type I" : "type A", {200});
}

void TNetFTP::SetTransferType(TNetFTPTransferType type)
{
    if (type == transferType_ || dataConnection_)
        return;
    transferType_ = type;
    if (IsConnected())
        SendTypeCommand();
}

std::string TNetFTP::QueryCurrentDirectory()
{
    CheckNoTransferRunning();
    SendCommand("PWD", {257});
    return ExtractQuotedPath(LastReplyLine());
}

void TNetFTP::ChangeRemoteDirectory(const std::string& name)
{
    CheckArgument(name, "directory name");
    CheckNoTransferRunning();
    SendCommand("CWD " + name, {250});
}

void TNetFTP::ChangeToParentDirectory()
{
    CheckNoTransferRunning();
    SendCommand("CDUP", {250});
}

void TNetFTP::MakeRemoteDirectory(const std::string& name)
{
    CheckArgument(name, "directory name");
    CheckNoTransferRunning();
    SendCommand("MKD " + name, {257});
}

void TNetFTP::RemoveRemoteDirectory(const std::string& name)
{
    CheckArgument(name, "directory name");
    CheckNoTransferRunning();
    SendCommand("RMD " + name, {250});
}

void TNetFTP::DeleteRemoteFile(const std::string& name)
{
    CheckArgument(name, "file name");
    CheckNoTransferRunning();
    SendCommand("DELE " + name, {250});
}

void TNetFTP::RenameRemoteFile(const std::string& oldName, const std::string& newName)
{
    CheckArgument(oldName, "file name");
    CheckArgument(newName, "new file name");
    CheckNoTransferRunning();
    SendCommand("RNFR " + oldName, {350});
    SendCommand("RNTO " + newName, {250});
}

void TNetFTP::CloseSession()
{
    if (!IsConnected())
        return;
    try {
        WriteLine("Quit");
    } catch (...) {
        CloseConnection();
        throw;
    }
    CloseConnection();
}

void TNetFTP::AbortTransfer()
{
    try {
        if (IsConnected()) {
            WriteLine("ABOR");
            if (transferRunning_)
                abortSent_ = true;
        }
    } catch (...) {
        DropDataConnection();
        throw;
    }
    DropDataConnection();
}

void TNetFTP::DropDataConnection()
{
    if (dataConnection_)
        dataConnection_->CloseConnection();
}

void TNetFTP::ListDirectory(TStringList& dest, const std::string& specifier, bool details)
{
    CheckArgument(specifier, "listing specifier");
    TStringStream text;
    ReceiveData(Trim((details ? "list " : "nlst ") + specifier), text);
    std::string data = text.DataString();
    data = data.substr(0, data.find('\0'));
    dest.SetText(data);
}

void TNetFTP::DownloadToStream(const std::string& remoteName, TStream& dest)
{
    CheckArgument(remoteName, "file name");
    ReceiveData("retr " + remoteName, dest);
}

void TNetFTP::DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite)
{
    CheckArgument(remoteName, "file name");
    // Before the file is created: truncating it would cut the file that a
    // running download may be writing.
    CheckNoTransferRunning();
    if (!overwrite && FileExists(localName))
        throw ENetFTPFileAlreadyExists();
    TFileStream file(localName, fmCreate);
    DownloadToStream(remoteName, file);
}

void TNetFTP::UploadFromStream(TStream& source, const std::string& remoteName, bool append)
{
    CheckArgument(remoteName, "file name");
    std::string command = remoteName.empty() ? "STOU " : (append ? "APPE " : "STOR ") + remoteName;
    SendData(command, source);
}

void TNetFTP::UploadFromFile(const std::string& localName, const std::string& remoteName, bool append)
{
    CheckArgument(remoteName, "file name");
    TFileStream file(localName, fmOpenRead | fmShareDenyNone);
    UploadFromStream(file, remoteName, append);
}

void TNetFTP::ReceiveData(const std::string& command, TStream& dest)
{
    Transfer(command, dest, Direction::Receive);
}

void TNetFTP::SendData(const std::string& command, TStream& source)
{
    Transfer(command, source, Direction::Send);
}

void TNetFTP::CheckNoTransferRunning() const
{
    if (transferRunning_)
        throw ENetFTPTransferRunning();
}

void TNetFTP::Transfer(const std::string& command, TStream& stream, Direction direction)
{
    // A second transfer would replace, and so free, the data connection that
    // the running one is still using.
    CheckNoTransferRunning();
    struct Running {
        TNetFTP& ftp;
        explicit Running(TNetFTP& f) : ftp(f) { ftp.transferRunning_ = true; ftp.abortSent_ = false; }
        ~Running() { ftp.transferRunning_ = false; ftp.dataConnection_.reset(); }
    } running(*this);

    if (passive_)
        TransferPassive(command, stream, direction);
    else
        TransferActive(command, stream, direction);
    ReadFinalReply();
}

void TNetFTP::TransferActive(const std::string& command, TStream& stream, Direction direction)
{
    dataConnection_ = std::make_unique<TNetSimpleServer>();
    auto& listener = static_cast<TNetSimpleServer&>(*dataConnection_);
    CopyWorkHandlers(listener);
    listener.SetBoundIP(LocalAddress());
    listener.SetAllowedPeer(ExpectedDataPeer());
    listener.BeginListening();
    SendPortCommand(listener);
    SendCommand(command, {125, 150});
    listener.AcceptConnection();
    if (direction == Direction::Receive) {
        listener.ReceiveToEnd(stream);
    } else {
        stream.SetPosition(0);
        listener.SendStream(stream, false);
    }
    // Freeing the listener closes the data socket; for an upload that is the
    // server's end-of-data, so it must happen before the final reply.
    dataConnection_.reset();
}

void TNetFTP::TransferPassive(const std::string& command, TStream& stream, Direction direction)
{
    std::string pasvHost;
    int pasvPort = 0;
    RequestPassiveAddress(pasvHost, pasvPort);
    WriteLine(command);
    dataConnection_ = std::make_unique<TNetTCPClient>();
    auto& data = static_cast<TNetTCPClient&>(*dataConnection_);
    data.SetSocksInfo(SocksInfo());
    CopyWorkHandlers(data);
    // The address in the reply is the server's word only; connecting to it
    // would let a server point the client at any host (and breaks behind
    // NAT). The port goes to the host the control connection was opened to.
    data.SetHost(Host());
    data.SetPort(pasvPort);
    data.OpenConnection();
    try {
        ReadReply(direction == Direction::Receive ? std::vector<int>{125, 150} : std::vector<int>{110, 125, 150});
        if (direction == Direction::Receive) {
            data.ReceiveToEnd(stream);
        } else {
            try {
                data.SendStream(stream, true);
            } catch (const ENetSocketError& e) {
                // The data socket was closed under the send by AbortTransfer.
                if (e.ErrorCode() != 10038)
                    throw;
            }
        }
    } catch (...) {
        data.CloseConnection();
        throw;
    }
    data.CloseConnection();
    dataConnection_.reset();
}

void TNetFTP::ReadFinalReply()
{
    int code = ReadReply({225, 226, 250, 426});
    if (code != 426)
        return;
    // 426 is the aborted transfer; the reply to our "ABOR" follows. Without
    // an abort of ours the server broke the transfer off: waiting for a
    // second reply would hang and then report a cut file as complete.
    if (!abortSent_)
        throw ENetProtocolReplyError(code, LastReplyLine());
    ReadReply({226});
}

void TNetFTP::SendPortCommand(TNetTCPConnection& listener)
{
    SendCommand(FormatPortCommand(listener.LocalAddress(), listener.LocalPort()), {200});
}

void TNetFTP::RequestPassiveAddress(std::string& host, int& port)
{
    SendCommand("PASV", {227});
    ParsePassiveReply(LastReplyLine(), host, port);
}

void TNetFTP::CopyWorkHandlers(TNetTCPConnection& data)
{
    data.OnWork = OnWork;
    data.OnWorkBegin = OnWorkBegin;
    data.OnWorkEnd = OnWorkEnd;
    // The time limit of the conversation also bounds its data waits.
    data.SetTimeout(Timeout());
}

// The address the server's data connection must come from, where the client
// knows it: a direct connection's peer, or the server's own address when it
// is given in dotted form or resolved locally (SOCKS 4). A proxy that
// resolves the name itself leaves it unknown: any peer is then accepted.
std::string TNetFTP::ExpectedDataPeer()
{
    if (IsDottedIPv4(Host()))
        return Host();
    switch (SocksInfo().Version) {
    case svNoSocks:
        return PeerAddress();
    case svSocks4:
        try {
            return sock::FormatIPv4(sock::Resolve(Host()));
        } catch (const Exception&) {
            return "";
        }
    default:
        return "";
    }
}

}  // namespace qd

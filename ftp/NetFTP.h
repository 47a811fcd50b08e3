// The FTP protocol client: one conversation with one server over the control
// connection it inherits, and one data connection per transfer (active mode
// by default, passive on request).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "platform/rtl/classes.h"

namespace qd {

enum TNetFTPTransferType { ftBinary = 0, ftASCII = 1 };

class ENetFTPFileAlreadyExists : public ENetException {
public:
    ENetFTPFileAlreadyExists() : ENetException("Destination file already exists.") {}
};

// A transfer or a command of the conversation asked for while a transfer or
// another command runs (from a handler that runs nested inside it): the data
// connection and the replies still due belong to the running one. Nothing
// has been sent for the refused call.
class ENetFTPTransferRunning : public ENetOperationRunning {
public:
    ENetFTPTransferRunning() : ENetOperationRunning("A transfer is already running.") {}
    explicit ENetFTPTransferRunning(const std::string& message) : ENetOperationRunning(message) {}
};

// A listing that would cost more than TNetFTP::kMaxListingCost to keep.
class ENetFTPListingTooLarge : public ENetException {
public:
    ENetFTPListingTooLarge() : ENetException("The directory listing is too large (more than 256 MiB).") {}
};

// The path between the first two double quotes of a reply line ("" when the
// line holds fewer than two).
std::string ExtractQuotedPath(const std::string& line);

// "PORT h1,h2,h3,h4,p1,p2" for a dotted IPv4 address and a port.
std::string FormatPortCommand(const std::string& address, int port);

// Host text and port of a "PASV" reply line. Malformed port fields raise
// EConvertError.
void ParsePassiveReply(const std::string& line, std::string& host, int& port);

class TNetFTP : public TNetTCPClient {
public:
    explicit TNetFTP(TComponent* owner = nullptr);
    ~TNetFTP() override;
    std::string ClassName() const override { return "TNetFTP"; }

    // Connects, reads the greeting and, with login, sends user, password,
    // the type command and "syst". Any failure closes the connection and
    // passes the exception on.
    void OpenSession(bool withLogin = true);
    void SendTypeCommand();
    std::string QueryCurrentDirectory();
    void ChangeRemoteDirectory(const std::string& name);
    void ChangeToParentDirectory();
    void MakeRemoteDirectory(const std::string& name);
    void RemoveRemoteDirectory(const std::string& name);
    void DeleteRemoteFile(const std::string& name);
    void RenameRemoteFile(const std::string& oldName, const std::string& newName);
    // "SITE chmod <mode> <name>"; any reply is accepted, since servers that
    // refuse the change or lack the command say so in many ways.
    void ChangeRemoteMode(const std::string& mode, const std::string& name);
    // "Quit" when connected (its reply is not read), then disconnects.
    void CloseSession();
    // "ABOR" when connected, then DropDataConnection. Meant to be called from
    // a work event: the running transfer reads the replies and cleans up.
    virtual void AbortTransfer();
    // Closes the data socket of the running transfer; the object stays.
    virtual void DropDataConnection();

    // Replaces dest's lines with the listing ("list" with details, else
    // "nlst"); on failure dest keeps its lines. The lines are split as they
    // arrive; a listing whose bytes and lines would cost more than
    // kMaxListingCost raises ENetFTPListingTooLarge.
    void ListDirectory(TStringList& dest, const std::string& specifier = "", bool details = true);
    // A download's work begin event announces listedSize (the size the
    // listing gives, when known) as the count to expect; received data
    // otherwise announces 0.
    void DownloadToStream(const std::string& remoteName, TStream& dest, int64_t listedSize = 0);
    // Returns the bytes received into the file.
    int64_t DownloadToFile(const std::string& remoteName, const std::string& localName, bool overwrite,
                           int64_t listedSize = 0);
    // "STOU " for an empty remote name, "APPE " with append, else "STOR ".
    void UploadFromStream(TStream& source, const std::string& remoteName, bool append = false);
    void UploadFromFile(const std::string& localName, const std::string& remoteName, bool append = false);

    const std::string& User() const { return user_; }
    void SetUser(const std::string& user) { user_ = user; }
    const std::string& Password() const { return password_; }
    void SetPassword(const std::string& password) { password_ = password; }
    bool Passive() const { return passive_; }
    void SetPassive(bool passive) { passive_ = passive; }
    TNetFTPTransferType TransferType() const { return transferType_; }
    // Nothing when unchanged; refused (ENetFTPTransferRunning, nothing
    // stored) while a transfer or another command runs; sends the type
    // command only while connected.
    void SetTransferType(TNetFTPTransferType type);
    const std::string& SystemType() const { return systemType_; }
    // The running transfer's connection: a TNetSimpleServer in active mode,
    // a TNetTCPClient in passive mode; null between transfers.
    TNetTCPConnection* DataConnection() const { return dataConnection_.get(); }

    // Bytes plus kListingLineCost per line.
    static constexpr int64_t kMaxListingCost = int64_t(256) << 20;
    static constexpr int64_t kListingLineCost = 48;
    // How long a transfer that failed on our side waits for each reply the
    // server still owes it before it closes the connection (at most Timeout).
    static constexpr int kPendingReplyTimeout = 3000;
    // Added to the message of a failure after which the connection was closed.
    static constexpr const char* kConnectionClosedNote = "The connection to the server was closed.";

protected:
    [[noreturn]] void RefuseNestedCall() override;
    // A reply that comes after the time limit would answer the next command:
    // the connection is closed, and the message says so.
    void ReplyTimedOut(ENetTimeout& e) override;
    void ReceiveData(const std::string& command, TStream& dest, int64_t listedSize = 0);
    void SendData(const std::string& command, TStream& source);
    void SendPortCommand(TNetTCPConnection& listener);
    void RequestPassiveAddress(std::string& host, int& port);
    void CopyWorkHandlers(TNetTCPConnection& data);

private:
    enum class Direction { Receive, Send };
    // listedSize: what a download's work begin announces.
    void Transfer(const std::string& command, TStream& stream, Direction direction, int64_t listedSize);
    void TransferActive(const std::string& command, TStream& stream, Direction direction, int64_t listedSize);
    void TransferPassive(const std::string& command, TStream& stream, Direction direction, int64_t listedSize);
    // The transfer command's first reply (the command is sent): from here on
    // the server owes the transfer a final reply, unless it refused it.
    void ReadTransferReply(const std::vector<int>& accepted);
    void BeginDataWork(TNetTCPConnection& data, Direction direction, TStream& stream, int64_t listedSize);
    void ReadFinalReply();
    bool SettleAfterFailure();
    // Reads replies until finalReplies of them were not preliminary (1xx),
    // each within limitMs; on any failure closes the connection: false.
    bool ReadRepliesWithin(int limitMs, int finalReplies);
    void CheckNoTransferRunning() const;
    std::string ExpectedDataPeer();
    std::string DataHost() const;

    std::string user_;
    bool passive_ = false;
    std::string password_;
    std::string systemType_;
    TNetFTPTransferType transferType_ = ftBinary;
    std::unique_ptr<TNetTCPConnection> dataConnection_;
    bool transferRunning_ = false;
    bool abortSent_ = false;
    // The server accepted (passive: was sent) the running transfer's
    // command and has not given its final reply yet.
    bool finalReplyDue_ = false;
};

}  // namespace qd

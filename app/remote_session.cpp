#include "app/remote_session.h"

#include <algorithm>

#include <windows.h>

#include "platform/net/net_antifreeze.h"
#include "platform/rtl/paths.h"
#include "platform/ui/Forms.h"

namespace qd {

TRemoteSession::TRemoteSession(TComponent* owner, TFTPFactory factory) : ftp_(factory(owner)) {}

TRemoteSession::~TRemoteSession() = default;

TNetFTP& TRemoteSession::Ftp() {
    if (!ftp_) throw EAbort();
    return *ftp_;
}

bool TRemoteSession::Connected() { return ftp_ && ftp_->IsConnected(); }

void TRemoteSession::Run(const std::function<void()>& operation) {
    if (transferRunning_) throw ENetFTPTransferRunning();
    if (operationRunning_) throw EAbort();
    operationRunning_ = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{operationRunning_};
    // Every wait of the operation on the server lets the window work, not
    // only the data phase of a transfer: the connect, the greeting, each
    // reply, the data connection and the final reply. Disconnect, Abort and
    // closing the window must take effect while a server keeps silent.
    TNetAntiFreeze waitsPump;
    waitsPump.SetActive(true);
    try {
        operation();
    } catch (const ENetConnClosedGracefully& e) {
        // The network layer calls a closed connection silent; a server that
        // hung up on a command (on the log-in, a folder change) must not
        // leave the user with an empty list and no word why.
        if (Application->Terminated() || !ftp_ || endedByUser_) throw;
        throw ENetException(e.Message());
    }
}

void TRemoteSession::Connect(const TSiteSettings& site) {
    // Unticked, or ticked with no type chosen, connects directly whatever an
    // earlier connect used.
    static const TSocksVersion versions[] = {svNoSocks, svSocks4, svSocks4A, svSocks5};
    const TSocksVersion proxy =
        site.UseProxy && site.SocksType >= 0 && site.SocksType <= 3 ? versions[site.SocksType] : svNoSocks;
    // Blanks round a name, as a pasted one brings them, are no part of it.
    const std::string proxyHost = Trim(site.ProxyHost);
    // The network layer refuses these with a socket error that does not say
    // which setting is wrong (a port field left empty or holding letters
    // reads as 0; an empty proxy host is "Host not found").
    if (site.Port < 1 || site.Port > 65535) throw Exception("The port must be a number from 1 to 65535.");
    if (proxy != svNoSocks) {
        if (proxyHost.empty()) throw Exception("The proxy host is empty.");
        if (site.ProxyPort < 1 || site.ProxyPort > 65535)
            throw Exception("The proxy port must be a number from 1 to 65535.");
    }
    endedByUser_ = false;
    settings_ = site;
    TNetFTP& ftp = Ftp();
    ftp.SetUser(site.User);
    ftp.SetPassword(site.Password);
    ftp.SetHost(Trim(site.Host));
    ftp.SetPort(site.Port);
    if (!site.Binary) ftp.SetTransferType(ftASCII);
    TSocksInfo& socks = ftp.SocksInfo();
    socks.Version = proxy;
    if (site.UseProxy) {
        socks.Authentication = site.ProxyLogin ? saUsernamePassword : saNoAuthentication;
        socks.Host = proxyHost;
        socks.Password = site.ProxyPassword;
        socks.UserID = site.ProxyUser;
        socks.Port = site.ProxyPort;
    }
    ftp.OpenSession(true);
    ftp.QueryCurrentDirectory();
    if (!site.Directory.empty()) ftp.ChangeRemoteDirectory(site.Directory);
}

void TRemoteSession::Disconnect() {
    endedByUser_ = true;
    try {
        Ftp().AbortTransfer();
        Ftp().CloseSession();
    } catch (...) {
        try {
            Ftp().CloseConnection();
        } catch (...) {}
    }
    currentDir_.clear();
}

bool TRemoteSession::Shutdown() {
    endedByUser_ = true;
    try {
        Ftp().AbortTransfer();
        Application->ProcessMessages();
        Ftp().CloseSession();
        Application->ProcessMessages();
    } catch (const Exception&) {
        return false;
    }
    return true;
}

void TRemoteSession::DiscardClient() {
    if (!ftp_) return;
    TNetFTP* ftp = ftp_;
    ftp_ = nullptr;
    if (ftp->Owner()) ftp->Owner()->RemoveComponent(ftp);
    discarded_.reset(ftp);
}

TListingRead TRemoteSession::ReadListing() {
    transferAborted_ = false;
    TStringList lines;
    Ftp().ListDirectory(lines, "", true);
    return TakeListing(lines.Items());
}

TListingRead TRemoteSession::TakeListing(const std::vector<std::string>& lines) {
    // The old entries go first, so that a big folder is never held twice;
    // nothing is shown before the new ones are in.
    std::vector<TRemoteEntry>().swap(entries_);
    size_t notUnderstood = 0;
    entries_ = ParseListing(lines, TListingClock::Now(), notUnderstood);
    // Some servers list the folder itself and its parent (pure-ftpd): they
    // are no items to fetch, delete or rename, and "RMD ." stopped a delete
    // of everything selected at its first row; Up directory goes up.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const TRemoteEntry& e) { return e.Name == "." || e.Name == ".."; }),
                   entries_.end());
    TListingRead read;
    // An empty list from a listing that was not empty would pass for an empty
    // folder (a server with another format than UNIX's).
    if (entries_.empty() && notUnderstood > 0) read.NotUnderstoodLog = ListingNotUnderstoodLog(lines);
    if (OnListingChanged) OnListingChanged();
    return read;
}

void TRemoteSession::ReadCurrentDirectory() { currentDir_ = Ftp().QueryCurrentDirectory(); }

void TRemoteSession::ChangeDirectory(const std::string& name) { Ftp().ChangeRemoteDirectory(name); }

void TRemoteSession::ChangeToParent() { Ftp().ChangeToParentDirectory(); }

void TRemoteSession::ReplaceListing(std::vector<TRemoteEntry> entries) {
    entries_ = std::move(entries);
    if (OnListingChanged) OnListingChanged();
}

void TRemoteSession::Download(const TRemoteEntry& file, const std::string& localPath) {
    const std::string& remoteName = file.Name;
    const int64_t listedSize = file.Size() > 0 ? file.Size() : 0;
    transferAborted_ = false;
    int64_t received = 0;
    try {
        received = Ftp().DownloadToFile(remoteName, localPath, true, listedSize);
    } catch (const ENetConnClosedGracefully& e) {
        // The network layer calls a closed connection silent; for a download
        // it means a cut file, which the user must learn of, unless the
        // program itself is ending or the user ended the session.
        if (Application->Terminated() || !ftp_ || endedByUser_) throw;
        throw ENetException(e.Message());
    }
    // A server may close the data connection early and still report success.
    // In ASCII mode the sizes differ by the line ends, so only binary
    // downloads are compared; the partial file stays.
    if (listedSize > 0 && received < listedSize && ftp_ && ftp_->TransferType() == ftBinary)
        throw ENetException("The download of \"" + remoteName + "\" stopped short: " + IntToStr(received) +
                            " bytes arrived, the listing shows " + IntToStr(listedSize) + ".");
}

bool TRemoteSession::CanUpload(const std::string& path) {
    return Connected() && !IsExistingFolder(path) && FileExtension(path) != ".lnk" && FileExists(path);
}

void TRemoteSession::SetTypeForUpload(const std::string& path) {
    const std::string ext = LowerCase(FileExtension(path));
    TNetFTP& ftp = Ftp();
    if (ext == ".pl" || ext == ".cgi") {
        if (ftp.TransferType() == ftBinary) ftp.SetTransferType(ftASCII);
    } else if (ftp.TransferType() == ftASCII) {
        ftp.SetTransferType(ftBinary);
    }
}

bool TRemoteSession::Upload(const std::string& path) {
    transferAborted_ = false;
    try {
        Ftp().UploadFromFile(path, FileNamePart(path), false);
    } catch (const Exception& e) {
        // The user who aborted or disconnected knows; a program that is
        // ending says nothing.
        if (transferAborted_ || endedByUser_ || Application->Terminated() || !ftp_) return false;
        if (dynamic_cast<const ENetConnClosedGracefully*>(&e)) throw ENetException(e.Message());
        throw;
    }
    return true;
}

bool TRemoteSession::BeginAbort() {
    if (aborting_) return false;
    aborting_ = true;
    transferAborted_ = true;
    return true;
}

void TRemoteSession::SendAbort() { Ftp().AbortTransfer(); }

void TRemoteSession::EndAbort() {
    aborting_ = false;
    if (ftp_) ftp_->CloseConnection();
}

void TRemoteSession::Delete(const TRemoteEntry& entry) {
    // RMD fails on a link ("Not a directory"); DELE removes the link and
    // leaves its target.
    if (entry.Kind == rkFolder)
        Ftp().RemoveRemoteDirectory(entry.Name);
    else
        Ftp().DeleteRemoteFile(entry.Name);
}

void TRemoteSession::Rename(size_t index, const std::string& newName) {
    if (index >= entries_.size()) return;
    const std::string oldName = entries_[index].Name;
    if (Ftp().IsConnected()) {
        // Most servers replace what the new name names, without a word.
        if (newName != oldName &&
            std::any_of(entries_.begin(), entries_.end(), [&](const TRemoteEntry& e) { return e.Name == newName; }))
            throw Exception("\"" + newName + "\" is in this folder already: renaming \"" + oldName +
                            "\" to it would replace it.");
        Ftp().RenameRemoteFile(oldName, newName);
    }
    // The server's answer pumps messages: a column click may have moved the
    // entry meanwhile, a dropped connection emptied the listing.
    if (index >= entries_.size() || entries_[index].Name != oldName) {
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const TRemoteEntry& e) { return e.Name == oldName; });
        if (it == entries_.end()) return;
        index = size_t(it - entries_.begin());
    }
    entries_[index].Name = newName;
}

void TRemoteSession::MakeDirectory(const std::string& name) { Ftp().MakeRemoteDirectory(name); }

void TRemoteSession::ChangeMode(const std::string& mode, const std::string& name) {
    Ftp().ChangeRemoteMode(mode, name);
}

}  // namespace qd

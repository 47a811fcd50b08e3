// The main window's conversation with one FTP server: the client, the site
// settings it was opened with, the one operation that runs at a time, the
// current directory and its listing as typed entries. The window's handlers
// turn a click into a call here and show what comes back; nothing here draws.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/site_settings.h"
#include "ftp/NetFTP.h"
#include "ftp/listing.h"

namespace qd {

// How the session makes its client; tests stand in one that fails on purpose.
using TFTPFactory = TNetFTP* (*)(TComponent* owner);

// What a refresh read besides the entries: the log's account of a listing of
// which no line was understood (empty when a line was, or when the listing
// holds nothing but summaries).
struct TListingRead {
    std::vector<std::string> NotUnderstoodLog;
};

class TRemoteSession {
public:
    // The client is made with owner as its component owner, so that it is a
    // component of the window's description; the session is its only user.
    TRemoteSession(TComponent* owner, TFTPFactory factory);
    ~TRemoteSession();
    TRemoteSession(const TRemoteSession&) = delete;
    TRemoteSession& operator=(const TRemoteSession&) = delete;

    // Null once a failed shut-down has discarded it.
    TNetFTP* Client() const { return ftp_; }
    // May find the connection gone, and close it (with its events).
    bool Connected();

    // FTP operations run one at a time: the window pumps messages while one
    // waits on the server. Runs operation unless one runs already; then it is
    // refused, with "A transfer is already running." during a transfer and
    // silently otherwise (most often a double click), and the running one
    // goes on untouched. Every wait inside it lets the window work.
    void Run(const std::function<void()>& operation);
    // Between the work begin and end events of a transfer.
    void TransferBegan() { transferRunning_ = true; }
    void TransferEnded() { transferRunning_ = false; }
    bool TransferRunning() const { return transferRunning_; }

    // Connects with the settings (the host is not empty), logs in, reads the
    // current directory and enters the start directory. The transfer type
    // becomes ASCII when binary mode is off (and stays as it was when on);
    // the proxy is the settings' as they stand.
    void Connect(const TSiteSettings& site);
    const TSiteSettings& Settings() const { return settings_; }
    // Aborts and quits, or drops the connection when that fails; never raises.
    void Disconnect();
    // Aborts and quits as the window closes, letting the window work between
    // the two; false when that failed.
    bool Shutdown();
    // After a failed shut-down: the client leaves the window at once, but is
    // freed only with the session, since one of its calls may still be
    // running below the caller.
    void DiscardClient();
    // The user ended the session (Disconnect, closing the window) since the
    // last connect: an operation that this cut short has nothing to report.
    bool EndedByUser() const { return endedByUser_; }

    const std::string& CurrentDir() const { return currentDir_; }
    // Lists the current directory into the listing; on failure the listing
    // stays as it was.
    TListingRead ReadListing();
    // The listing's lines, as they came, become the listing.
    TListingRead TakeListing(const std::vector<std::string>& lines);
    // "PWD" into CurrentDir; a failure leaves CurrentDir as it was.
    void ReadCurrentDirectory();
    void ChangeDirectory(const std::string& name);
    void ChangeToParent();

    // The current directory's entries in the order the list shows them.
    const std::vector<TRemoteEntry>& Entries() const { return entries_; }
    void ReplaceListing(std::vector<TRemoteEntry> entries);
    void ClearListing() { ReplaceListing({}); }
    // Told whenever the listing is replaced.
    std::function<void()> OnListingChanged;
    // Reorders the listing by less, keeping equal entries in their order.
    // Returns the old index of each entry in its new place.
    template <class Less>
    std::vector<int> SortListing(Less less);

    // Fetches the file into localPath, its work begin announcing the listed
    // size. A binary download that receives fewer bytes than listed fails,
    // naming both; a connection that closed under it fails like any other
    // error.
    void Download(const TRemoteEntry& file, const std::string& localPath);
    // True when path is a file an upload takes: connected, an existing file,
    // not a folder and not a shortcut (".lnk", that case only).
    bool CanUpload(const std::string& path);
    // The transfer type an upload of path sends in: ASCII for ".pl" and
    // ".cgi", binary for the rest; it stays for later transfers.
    void SetTypeForUpload(const std::string& path);
    // Stores the file under its own name in the current directory. False
    // when it failed in a way the user knows of (an abort, a disconnect, the
    // program ending): nothing to report.
    bool Upload(const std::string& path);

    // Abandoning the running transfer, in steps the window interleaves with
    // its own: BeginAbort (false while one is under way), SendAbort ("ABOR",
    // the data connection closed), EndAbort (the control connection closed;
    // the interrupted operation fails on it).
    bool BeginAbort();
    void SendAbort();
    void EndAbort();
    // An abort was carried out since the last download, upload or listing began.
    bool TransferAborted() const { return transferAborted_; }

    // A folder by "RMD", a file or a link by "DELE".
    void Delete(const TRemoteEntry& entry);
    // Renames the entry at index: on the server while connected (a refusal,
    // or a new name another entry has, raises and the entry keeps its name),
    // then in the listing.
    void Rename(size_t index, const std::string& newName);
    void MakeDirectory(const std::string& name);
    // "SITE chmod <mode> <name>", any reply accepted.
    void ChangeMode(const std::string& mode, const std::string& name);

private:
    // The client for a call of the window's: a handler reached after a failed
    // shut-down ends silently.
    TNetFTP& Ftp();

    TNetFTP* ftp_ = nullptr;
    std::unique_ptr<TNetFTP> discarded_;
    TSiteSettings settings_;
    std::string currentDir_;
    std::vector<TRemoteEntry> entries_;
    bool operationRunning_ = false;
    bool transferRunning_ = false;
    bool transferAborted_ = false;
    bool aborting_ = false;
    bool endedByUser_ = false;
};

template <class Less>
std::vector<int> TRemoteSession::SortListing(Less less) {
    std::vector<int> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return less(entries_[size_t(a)], entries_[size_t(b)]); });
    // The entries move along the cycles of the order, in place: a big folder
    // is not held twice.
    std::vector<bool> placed(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (placed[i]) continue;
        TRemoteEntry first = std::move(entries_[i]);
        size_t at = i;
        for (size_t from = size_t(order[at]); from != i; at = from, from = size_t(order[at])) {
            entries_[at] = std::move(entries_[from]);
            placed[at] = true;
        }
        entries_[at] = std::move(first);
        placed[at] = true;
    }
    return order;
}

}  // namespace qd

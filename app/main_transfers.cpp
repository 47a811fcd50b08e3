// Transfers between the panes: downloads into a chosen file, a chosen folder
// or the tree's folder, uploads from the tree, dragging between the panes, and
// the work events of every transfer (busy cursor, progress bar, abort). Also
// which commands go through the session's rule that FTP operations run one
// at a time.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "app/main_form.h"
#include "app/text/local_name.h"
#include "app/text/zelStr.h"
#include "platform/rtl/paths.h"
#include "platform/ui/Dialogs.h"

namespace qd {

namespace {

// How often a transfer's progress events let the window paint and handle
// input and move the progress bar: often enough to look smooth, rarely enough
// that neither eats into the transfer (a block arrives every few microseconds
// on a fast network). The bar draws itself at once on each new position, about
// 2 ms under Wine. Between two of these the network layer's own pump still
// handles input every 50 ms.
constexpr uint64_t kPumpIntervalMs = 100;

// Binds event through the session's one-operation rule, with the log pane
// held for the command's lines.
template <class... Args>
void Guard(TMainForm* form, TLogPane& log, std::function<void(Args...)>& event) {
    if (!event) return;
    auto wrapped = [form, &log, inner = std::move(event)](Args... args) {
        TLogPane::THold hold(log);
        form->Session().Run([&] { inner(std::forward<Args>(args)...); });
    };
    event = std::move(wrapped);
}

// Why the tree's item (a "file" or a "folder") cannot be reached by its
// path, which does not name it.
std::string WhyNoPath(const std::string& path, const std::string& kind) {
    if (path.empty()) return "its path is longer than Windows allows";
    if (path.find('?') != std::string::npos) return "its name has characters outside the Windows code page";
    return "the " + kind + " is no longer there";
}

}  // namespace

void TMainForm::GuardFTPCommands() {
    TLogPane& log = Log();
    for (TAction* a : {ConnectAct, RefreshAct, DirUpAct}) Guard(this, log, a->OnExecute);
    for (TMenuItem* m : {Send1, Download1, ViewSrc, Exec, Delete2, CreateDir1, Security1}) Guard(this, log, m->OnClick);
    Guard(this, log, ListV->OnDblClick);
    Guard(this, log, ListV->OnDragDrop);
    Guard(this, log, ListV->OnRowEdited);
    Guard(this, log, ShellTree->OnDragDrop);
}

std::vector<TRemoteEntry> TMainForm::SelectedEntries() const {
    std::vector<TRemoteEntry> selected;
    const std::vector<TRemoteEntry>& entries = session_->Entries();
    for (int row = ListV->NextSelectedRow(); row >= 0; row = ListV->NextSelectedRow(row))
        if (size_t(row) < entries.size()) selected.push_back(entries[size_t(row)]);
    return selected;
}

void TMainForm::DownloadSelected() {
    std::vector<TRemoteEntry> files = SelectedEntries();
    if (files.size() == 1) {
        const TRemoteEntry file = files[0];
        AbortRequested = false;
        SaveDlg->SetFileName(LocalNameOf(file.Name));
        if (!SaveDlg->Execute()) return;
        Session().Download(file, SaveDlg->FileName());
        return;
    }
    files.erase(std::remove_if(files.begin(), files.end(), [](const TRemoteEntry& e) { return e.Kind != rkFile; }),
                files.end());
    int64_t total = 0;
    for (const TRemoteEntry& f : files) total += std::max<int64_t>(f.Size(), 0);
    if (total == 0) throw Exception(S_NOFILES->Caption());
    std::string folder;
    if (!SelectDirectory(S_DISTANATION->Caption(), "", folder)) return;
    TLocalNames names;
    TTransferRun run(this);
    for (const TRemoteEntry& f : files) Session().Download(f, AddBackslash(folder) + names.Claim(f.Name));
}

void TMainForm::Download1Click(TComponent*) {
    if (ListV->NextSelectedRow() >= 0) DownloadSelected();
}

void TMainForm::UploadFile(const std::string& path) {
    AbortRequested = false;
    Session().SetTypeForUpload(path);
    Application->ProcessMessages();
    if (Session().Upload(path)) RefreshList();
}

bool TMainForm::CanUpload(const std::string& path) { return Session().CanUpload(path); }

void TMainForm::Send1Click(TComponent*) { UploadFile(ShellTree->Path()); }

void TMainForm::ListVDragOver(TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
    accept = dynamic_cast<TShellTree*>(source) != nullptr;
}

void TMainForm::ListVDragDrop(TComponent*, TComponent* source, int, int) {
    if (!dynamic_cast<TShellTree*>(source)) return;
    // A drag from the tree selects the node it starts from.
    const std::string path = ShellTree->Path();
    if (CanUpload(path)) {
        UploadFile(path);
        return;
    }
    // A file the tree shows but that cannot be opened by its path would
    // otherwise be dropped without a sign.
    TShellnode* node = ShellTree->SelectedNode();
    if (!node || !node->IsFileItem() || !Session().Connected() || FileExists(path)) return;
    throw Exception("\"" + node->Text() + "\" cannot be uploaded: " + WhyNoPath(path, "file"));
}

void TMainForm::ShellTreeDragOver(TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
    accept = dynamic_cast<TListView*>(source) != nullptr;
}

// The files go where they were dropped: into the node under the pointer (a
// file's folder for a file node), not into the tree's selected node.
void TMainForm::ShellTreeDragDrop(TComponent*, TComponent* source, int x, int y) {
    if (!dynamic_cast<TListView*>(source) || ListV->NextSelectedRow() < 0) return;
    auto* node = dynamic_cast<TShellnode*>(ShellTree->GetNodeAt(x, y));
    std::string path = node ? node->GetNodePath() : std::string();
    // A file whose own path is too long still lies in its folder.
    if (path.empty() && node && node->IsFileItem() && node->ParentNode()) path = node->ParentNode()->GetNodePath();
    if (path.empty()) return;
    std::string folder = path;
    if (!IsExistingFolder(folder)) {
        // A folder that cannot be reached by its path must not hand the files
        // to the folder above it.
        if (!node->IsFileItem())
            throw Exception("\"" + node->Text() + "\" cannot take the files: " + WhyNoPath(path, "folder"));
        folder = FolderPart(path);
        if (!IsExistingFolder(folder)) return;
    }
    TLocalNames names;
    TTransferRun run(this);
    for (const TRemoteEntry& f : SelectedEntries())
        if (f.Kind == rkFile) Session().Download(f, AddBackslash(folder) + names.Claim(f.Name));
}

void TMainForm::SetProgressRange(int64_t max) {
    // The control holds 32-bit signed values: larger sizes are shown in
    // units of 2^ProgressShift bytes.
    ProgressShift = 0;
    while ((max >> ProgressShift) > INT_MAX) ++ProgressShift;
    Progress->SetRange(0, int(max >> ProgressShift));
}

TMainForm::TTransferRun::TTransferRun(TMainForm* form) : form_(form) { ++form_->TransferRuns; }

TMainForm::TTransferRun::~TTransferRun() {
    if (--form_->TransferRuns == 0 && form_->TransferEndOwed) form_->EndTransferState();
}

void TMainForm::FTPWorkBegin(TComponent*, TWorkMode workMode, int64_t workCountMax) {
    // Within a run the state of the first file's start holds: Wine redraws
    // a control whose state changes at once, at a cost per file that a burst
    // of small files would feel.
    if (TransferEndOwed) {
        if (Progress->Position() != 0) Progress->SetPosition(0);
    } else {
        Screen->SetCursor(BusyCursor);
        RefreshAct->SetEnabled(false);
        DisconnectAct->SetEnabled(false);
        AbortAct->SetEnabled(true);
    }
    // A download announces its listed size, a listing none, an upload its file's.
    TransferSize = workCountMax;
    if (TransferSize < 1000 && ShellTree->Selected() && workMode == WorkWrite) {
        TransferSize = int64_t(GetLocalFileSize(ShellTree->Path(), 0) + 0.5);
    }
    AntiFreeze->SetActive(true);
    SetProgressRange(TransferSize);
    LastPumpTick = GetTickCount64();
    // Last: a begin that fails gets no end event, which would clear these;
    // in a run, the run's end still does.
    Session().TransferBegan();
    TransferEndOwed = false;
}

void TMainForm::FTPWork(TComponent*, TWorkMode, int64_t workCount) {
    const uint64_t now = GetTickCount64();
    if (now - LastPumpTick >= kPumpIntervalMs) {
        LastPumpTick = now;
        Application->ProcessMessages();
        if (workCount < TransferSize) Progress->SetPosition(int(workCount >> ProgressShift));
        Application->ProcessMessages();
    }
    if (AbortRequested) CarryOutAbort();
}

// Abandons the running transfer: "ABOR", the data connection closed, then the
// control connection; the interrupted operation fails on its closed
// connection. Runs again at a later event of the same transfer.
void TMainForm::CarryOutAbort() {
    if (!Session().BeginAbort()) return;
    auto finish = [this] {
        AntiFreeze->SetActive(false);
        Application->ProcessMessages();
        Session().EndAbort();
    };
    try {
        Session().SendAbort();
        Application->ProcessMessages();
    } catch (...) {
        // Its failure goes on into the transfer, after the connection is closed.
        finish();
        throw;
    }
    finish();
}

void TMainForm::FTPWorkEnd(TComponent*, TWorkMode) {
    Session().TransferEnded();
    if (TransferRuns > 0)
        TransferEndOwed = true;
    else
        EndTransferState();
}

void TMainForm::EndTransferState() {
    TransferEndOwed = false;
    Screen->SetCursor(crDefault);
    // The range first: it takes the position to 0 and is drawn with the next
    // paint, where a position of its own would draw the bar at once.
    SetProgressRange(0);
    Progress->SetPosition(0);
    RefreshAct->SetEnabled(true);
    // An abort asked for after the last progress event of a run's last file
    // was never carried out: the connection stands, and Disconnect with it.
    const bool closed = AbortRequested && Session().TransferAborted();
    AbortRequested = false;
    if (!closed) DisconnectAct->SetEnabled(true);
    AntiFreeze->SetActive(false);
    AbortAct->SetEnabled(false);
}

void TMainForm::AbortActExecute(TComponent*) { AbortRequested = true; }

void TMainForm::PumpWhileWaiting() {
    Application->ProcessMessages();
    // An abort also ends a wait in which no data comes.
    if (AbortRequested && Session().TransferRunning()) CarryOutAbort();
}

double TMainForm::GetLocalFileSize(const std::string& path, int unit) {
    // Not shared: the open fails while the file is being sent.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    double size = 0;
    if (h != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER li;
        if (GetFileSizeEx(h, &li)) size = double(li.QuadPart);
        CloseHandle(h);
    }
    for (int i = 0; i < unit && i < 3; ++i) size /= 1024;
    return size;
}

}  // namespace qd

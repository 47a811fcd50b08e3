// Transfers between the panes: downloads into a chosen file, a chosen folder
// or the tree's folder, uploads from the tree, dragging between the panes, and
// the work events of every transfer (busy cursor, progress bar, abort). Also
// the rule that FTP operations run one at a time.
#include <windows.h>

#include <climits>
#include <vector>

#include "app/main_form.h"
#include "app/portable/local_name.h"
#include "app/remote_list.h"
#include "app/portable/zelStr.h"
#include "platform/ui/Dialogs.h"

namespace qd {

namespace {

// How often a transfer lets the window paint and handle input: often enough
// to look smooth and answer at once, rarely enough that neither eats into the
// transfer (a block arrives every few microseconds on a fast network).
constexpr uint64_t kPumpIntervalMs = 50;

// The client leaves the window when a shut-down fails, possibly while a
// transfer below us still runs; what follows then ends silently.
TNetFTP& Client(TNetFTP* ftp) {
    if (!ftp) throw EAbort();
    return *ftp;
}

bool DirectoryExists(const std::string& path) {
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// The text after the last backslash or colon of a local path.
std::string FileNamePart(const std::string& path) {
    const size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// From the last full stop on, when it lies in the file name part.
std::string Extension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t cut = path.find_last_of("\\:");
    if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return "";
    return path.substr(dot);
}

struct TRemoteFile {
    std::string Name;
    int64_t Size;
};

// The selected file items in list order, copied: the list may be emptied
// (a dropped connection) or re-sorted while the files are fetched.
std::vector<TRemoteFile> SelectedFiles(TListView* list) {
    std::vector<TRemoteFile> files;
    for (TListItem* item = list->GetNextSelected(nullptr); item; item = list->GetNextSelected(item))
        if (item->ImageIndex() > 0) files.push_back({item->Caption(), RemoteItemSize(item)});
    return files;
}

// Binds event through RunFTPCommand.
template <class... Args>
void Guard(TMainForm* form, std::function<void(Args...)>& event) {
    if (!event) return;
    auto wrapped = [form, inner = std::move(event)](Args... args) {
        form->RunFTPCommand([&] { inner(std::forward<Args>(args)...); });
    };
    event = std::move(wrapped);
}

}  // namespace

void TMainForm::RunFTPCommand(const std::function<void()>& command) {
    if (FTPCommandRunning || TransferRunning) {
        // A second click of a command still waiting on the server is most
        // often a double click; during a transfer the user is told.
        if (TransferRunning) throw ENetFTPTransferRunning();
        throw EAbort();
    }
    FTPCommandRunning = true;
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{FTPCommandRunning};
    // Every wait of the command on the server lets the window work, not only
    // the data phase of a transfer: the connect, the greeting, each reply,
    // the data connection and the final reply. Disconnect, Abort and closing
    // the window must take effect while a server keeps silent.
    TNetAntiFreeze waitsPump;
    waitsPump.SetActive(true);
    command();
}

void TMainForm::GuardFTPCommands() {
    for (TAction* a : {ConnectAct, RefreshAct, DirUpAct}) Guard(this, a->OnExecute);
    for (TMenuItem* m : {Send1, Download1, ViewSrc, Exec, Delete2, CreateDir1, Security1}) Guard(this, m->OnClick);
    Guard(this, ListV->OnDblClick);
    Guard(this, ListV->OnDragDrop);
    Guard(this, ListV->OnEdited);
    Guard(this, ShellTree->OnDragDrop);
}

void TMainForm::DownloadRemoteFile(const std::string& remoteName, const std::string& localPath, int64_t size) {
    ExpectedReadSize = size;
    TransferAborted = false;
    ReceivedSize = 0;
    struct Reset {
        int64_t& size;
        ~Reset() { size = 0; }
    } reset{ExpectedReadSize};
    try {
        Client(FTP).DownloadToFile(remoteName, localPath, true);
    } catch (const ENetConnClosedGracefully& e) {
        // The network layer calls a closed connection silent; for a download
        // it means a cut file, which the user must learn of, unless the
        // program itself is ending or the user ended the session.
        if (Application->Terminated() || !FTP || SessionEndedByUser) throw;
        throw ENetException(e.Message());
    }
    // A server may close the data connection early and still report success.
    // In ASCII mode the sizes differ by the line ends, so only binary
    // downloads are compared; the partial file stays.
    if (size > 0 && ReceivedSize < size && FTP && FTP->TransferType() == ftBinary)
        throw ENetException("The download of \"" + remoteName + "\" stopped short: " + IntToStr(ReceivedSize) +
                            " bytes arrived, the listing shows " + IntToStr(size) + ".");
}

void TMainForm::DownloadSelected() {
    if (ListV->SelCount() == 1) {
        TListItem* item = ListV->Selected();
        const TRemoteFile file{item->Caption(), RemoteItemSize(item)};
        AbortRequested = false;
        SaveDlg->SetFileName(LocalNameOf(file.Name));
        if (!SaveDlg->Execute()) return;
        DownloadRemoteFile(file.Name, SaveDlg->FileName(), file.Size);
        return;
    }
    const std::vector<TRemoteFile> files = SelectedFiles(ListV);
    int64_t total = 0;
    for (const TRemoteFile& f : files) total += f.Size;
    if (total == 0) throw Exception(S_NOFILES->Caption());
    std::string folder;
    if (!SelectDirectory(S_DISTANATION->Caption(), "", folder)) return;
    TLocalNames names;
    for (const TRemoteFile& f : files) DownloadRemoteFile(f.Name, AddBackslash(folder) + names.Claim(f.Name), f.Size);
}

void TMainForm::Download1Click(TComponent*) {
    if (ListV->Selected()) DownloadSelected();
}

void TMainForm::UploadFile(const std::string& path) {
    AbortRequested = false;
    const std::string ext = LowerCase(Extension(path));
    TNetFTP& ftp = Client(FTP);
    if (ext == ".pl" || ext == ".cgi") {
        if (ftp.TransferType() == ftBinary) ftp.SetTransferType(ftASCII);
    } else if (ftp.TransferType() == ftASCII) {
        ftp.SetTransferType(ftBinary);
    }
    Application->ProcessMessages();
    TransferAborted = false;
    try {
        Client(FTP).UploadFromFile(path, FileNamePart(path), false);
    } catch (const Exception& e) {
        // The user who aborted or disconnected knows; a program that is
        // ending says nothing.
        if (TransferAborted || SessionEndedByUser || Application->Terminated() || !FTP) return;
        if (dynamic_cast<const ENetConnClosedGracefully*>(&e)) throw ENetException(e.Message());
        throw;
    }
    RefreshList();
}

bool TMainForm::CanUpload(const std::string& path) {
    return FTP && FTP->IsConnected() && !DirectoryExists(path) && Extension(path) != ".lnk" && FileExists(path);
}

void TMainForm::Send1Click(TComponent*) {
#if QD_SHELL_TREE
    UploadFile(ShellTree->Path());
#endif
}

void TMainForm::ListVDragOver(TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
    accept = dynamic_cast<TMainShellTree*>(source) != nullptr;
}

void TMainForm::ListVDragDrop(TComponent*, TComponent* source, int, int) {
#if QD_SHELL_TREE
    if (!dynamic_cast<TMainShellTree*>(source)) return;
    // A drag from the tree selects the node it starts from.
    const std::string path = ShellTree->Path();
    if (CanUpload(path)) UploadFile(path);
#else
    (void)source;
#endif
}

void TMainForm::ShellTreeDragOver(TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
    accept = dynamic_cast<TListView*>(source) != nullptr;
}

// The files go where they were dropped: into the node under the pointer (a
// file's folder for a file node), not into the tree's selected node.
void TMainForm::ShellTreeDragDrop(TComponent*, TComponent* source, int x, int y) {
#if QD_SHELL_TREE
    if (!dynamic_cast<TListView*>(source) || !ListV->Selected()) return;
    auto* node = dynamic_cast<TShellnode*>(ShellTree->GetNodeAt(x, y));
    const std::string path = node ? node->GetNodePath() : std::string();
    if (path.empty()) return;
    std::string folder = path;
    if (!DirectoryExists(folder)) {
        const size_t cut = path.find_last_of("\\:");
        folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
        if (folder.empty() || !DirectoryExists(folder)) return;
    }
    TLocalNames names;
    for (const TRemoteFile& f : SelectedFiles(ListV))
        DownloadRemoteFile(f.Name, AddBackslash(folder) + names.Claim(f.Name), f.Size);
#else
    (void)source, (void)x, (void)y;
#endif
}

void TMainForm::SetProgressRange(int64_t max) {
    // The control holds 32-bit signed values: larger sizes are shown in
    // units of 2^ProgressShift bytes.
    ProgressShift = 0;
    while ((max >> ProgressShift) > INT_MAX) ++ProgressShift;
    Progress->SetRange(0, int(max >> ProgressShift));
}

void TMainForm::FTPWorkBegin(TComponent*, TWorkMode workMode, int64_t workCountMax) {
    Screen->SetCursor(BusyCursor);
    RefreshAct->SetEnabled(false);
    DisconnectAct->SetEnabled(false);
    AbortAct->SetEnabled(true);
    TransferSize = workCountMax;
    // Received data announces no size: a download takes its own listed size,
    // a listing none.
    if (TransferSize < 1000 && workMode == WorkRead) TransferSize = ExpectedReadSize;
    if (TransferSize < 1000 && ShellTree->Selected() && workMode == WorkWrite) {
#if QD_SHELL_TREE
        TransferSize = int64_t(GetLocalFileSize(ShellTree->Path(), 0) + 0.5);
#endif
    }
    AntiFreeze->SetActive(true);
    SetProgressRange(TransferSize);
    LastPumpTick = GetTickCount64();
    ReceivedSize = 0;
    // Last: a begin that fails gets no end event, which would clear it.
    TransferRunning = true;
}

void TMainForm::FTPWork(TComponent*, TWorkMode workMode, int64_t workCount) {
    if (workMode == WorkRead) ReceivedSize = workCount;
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
    if (Aborting) return;
    Aborting = true;
    TransferAborted = true;
    auto finish = [this] {
        Aborting = false;
        AntiFreeze->SetActive(false);
        Application->ProcessMessages();
        if (FTP) FTP->CloseConnection();
    };
    try {
        Client(FTP).AbortTransfer();
        Application->ProcessMessages();
    } catch (...) {
        // Its failure goes on into the transfer, after the connection is closed.
        finish();
        throw;
    }
    finish();
}

void TMainForm::FTPWorkEnd(TComponent*, TWorkMode) {
    Screen->SetCursor(crDefault);
    Progress->SetPosition(0);
    SetProgressRange(0);
    RefreshAct->SetEnabled(true);
    if (AbortRequested)
        AbortRequested = false;  // the connection is closed by now
    else
        DisconnectAct->SetEnabled(true);
    AntiFreeze->SetActive(false);
    AbortAct->SetEnabled(false);
    TransferRunning = false;
}

void TMainForm::AbortActExecute(TComponent*) { AbortRequested = true; }

void TMainForm::PumpWhileWaiting() {
    Application->ProcessMessages();
    // An abort also ends a wait in which no data comes.
    if (AbortRequested && TransferRunning) CarryOutAbort();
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

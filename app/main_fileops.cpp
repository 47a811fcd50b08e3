// The main window's file operations: delete, rename, new directory and
// permissions on the remote side, view and run through temporary copies, the
// local tree's run, view and delete, and which popup items are offered.
#include <windows.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/newdir_form.h"
#include "app/portable/local_name.h"
#include "app/portable/zelStr.h"
#include "app/program_start.h"
#include "app/remote_list.h"
#include "app/secure_form.h"
#include "platform/ui/Dialogs.h"

namespace qd {

namespace {

// The client leaves the window when a shut-down fails; a handler reached
// afterwards ends silently.
TNetFTP& Client(TNetFTP* ftp) {
    if (!ftp) throw EAbort();
    return *ftp;
}

const std::string& Attributes(TListItem* item) {
    static const std::string none;
    const std::vector<std::string>& sub = item->SubItemTexts();
    return sub.size() > 3 ? sub[3] : none;
}

bool IsFileItem(TListItem* item) { return item->ImageIndex() > 0; }

// Listed as a symbolic link. Image index 0 also marks these, but RMD fails on
// them ("Not a directory"); DELE removes the link and leaves its target.
bool IsLinkItem(TListItem* item) {
    const std::string& a = Attributes(item);
    return !a.empty() && a[0] == 'l';
}

// What the loops act on, copied first: a command's status events can run
// window messages, and the list is not to be read while it may change.
struct TRemoteTarget {
    std::string Name;
    bool Folder;
    bool Link;
};

std::vector<TRemoteTarget> SelectedTargets(TListView* list) {
    std::vector<TRemoteTarget> targets;
    for (TListItem* item = list->GetNextSelected(nullptr); item; item = list->GetNextSelected(item))
        targets.push_back({item->Caption(), item->ImageIndex() == 0, IsLinkItem(item)});
    return targets;
}

// The user's own temporary folder: the Windows folder's "temp" is shared by
// all users, and a normal user may not replace another's files there.
std::string UserTempFolder() {
    std::string buffer(MAX_PATH + 1, '\0');
    DWORD n = GetTempPathA(DWORD(buffer.size()), buffer.data());
    if (n > buffer.size()) {
        buffer.assign(n, '\0');
        n = GetTempPathA(DWORD(buffer.size()), buffer.data());
    }
    if (n == 0 || n > buffer.size()) throw Exception("The temporary folder is not known.");
    buffer.resize(n);
    return AddBackslash(buffer);
}

bool IsExistingFolder(const std::string& path) {
    if (path.empty()) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFile(const std::string& path) {
    if (path.empty()) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Before anything is fetched or started: starting path must run that file.
void CheckStartsItself(const std::string& name, const std::string& path) {
    const std::string variable = VariableInStart(path);
    if (!variable.empty())
        throw Exception("\"" + name + "\" is not run: Windows would take \"" + variable +
                        "\" in its path for a variable and start another file");
}

}  // namespace

void TMainForm::Delete2Click(TComponent*) {
    if (!ListV->Selected()) return;
    for (const TRemoteTarget& t : SelectedTargets(ListV)) {
        if (t.Folder && !t.Link)
            Client(FTP).RemoveRemoteDirectory(t.Name);
        else
            Client(FTP).DeleteRemoteFile(t.Name);
    }
    RefreshList();
}

void TMainForm::ListVEdited(TComponent*, TListItem* item, std::string& s) {
    // A refusal leaves here for the error box, and the list then keeps the
    // old caption.
    if (item && Client(FTP).IsConnected()) Client(FTP).RenameRemoteFile(item->Caption(), s);
}

void TMainForm::CreateDir1Click(TComponent*) {
    NewDirForm->ShowModal();
    RefreshList();
}

void TMainForm::Security1Click(TComponent*) {
    TListItem* selected = ListV->Selected();
    if (!selected) return;
    TSecureForm& form = *SecureForm;

    bool same = false, differ = false;
    std::string first;
    for (TListItem* item = ListV->GetNextSelected(nullptr); item; item = ListV->GetNextSelected(item)) {
        const std::string& a = Attributes(item);
        if (a.empty()) continue;
        if (!same) {
            first = a;
            same = true;
        } else if (a != first) {
            differ = true;
        }
    }
    same = same && !differ;

    TCheckBox* boxes[9] = {form.OReadChk, form.OWriteChk, form.OExecChk,  form.GReadChk, form.GWriteChk,
                           form.GExecChk, form.AReadChk,  form.AWriteChk, form.AExecChk};
    const std::string& text = Attributes(selected);
    if (text.size() >= 10)
        for (int i = 0; i < 9; ++i) boxes[i]->SetChecked(text[size_t(i) + 1] == "rwx"[i % 3]);
    if (!same)
        for (TCheckBox* box : boxes) box->SetChecked(false);

    if (form.ShowModal() != mrOk) return;

    std::string mode;
    bool any = false;
    for (int group = 0; group < 3; ++group) {
        int digit = 0;
        for (int bit = 0; bit < 3; ++bit)
            if (boxes[group * 3 + bit]->Checked()) digit += 4 >> bit;
        any = any || digit != 0;
        mode += char('0' + digit);
    }
    if (!any) return;

    // The raw command bypasses the client's own guard against a second
    // conversation inside a running transfer.
    if (Client(FTP).DataConnection()) throw ENetFTPTransferRunning();
    for (const TRemoteTarget& t : SelectedTargets(ListV))
        Client(FTP).SendCommand("SITE chmod " + mode + " " + t.Name, -1);
    RefreshList();
}

void TMainForm::RunTemporaryCopy(bool viewSource) {
    TListItem* item = ListV->Selected();
    if (!item) return;
    const std::string remoteName = item->Caption();
    const std::string path = UserTempFolder() + CheckedLocalName(remoteName);
    if (!viewSource) CheckStartsItself(remoteName, path);
    DownloadRemoteFile(remoteName, path, RemoteItemSize(item));
    // Listed before the program starts, so the copy goes at close whatever
    // the start does.
    TempFiles->Add(path);
    RunFile(viewSource ? NotepadCommand(path) : path);
}

void TMainForm::ExecClick(TComponent*) { RunTemporaryCopy(false); }

void TMainForm::ViewSrcClick(TComponent*) { RunTemporaryCopy(true); }

void TMainForm::Open1Click(TComponent*) {
    const std::string path = ShellTree->Path();
    CheckStartsItself(path, path);
    RunFile(path);
}

void TMainForm::ViewSrcLocalClick(TComponent*) { RunFile(NotepadCommand(ShellTree->Path())); }

void TMainForm::Delete1Click(TComponent*) {
    const std::string path = ShellTree->Path();
    if (!path.empty()) DeleteFileA(path.c_str());
}

int TMainForm::RunFile(const std::string& command) {
    int code;
    if (StartsAsCommandLine(command)) {
        // A command that is a file's path is started as that file, quoted:
        // unquoted, its blanks would make the text before the first one the
        // program.
        ProgramStarter().StartCommandLine(IsExistingFile(command) ? "\"" + command + "\"" : command);
        code = 99;
    } else {
        code = ProgramStarter().ShellOpen(Handle(), command);
    }
    switch (code) {
    case 2: ShowMessage("FILE NOT FOUND"); break;
    case 5:
    case 26: ShowMessage("NO ACCESS"); break;
    case 11: ShowMessage("SYS_ERROR"); break;
    default: break;
    }
    return code;
}

void TMainForm::FTPPopUpPopup(TComponent*) {
    TListItem* selected = ListV->Selected();
    if (!selected) return;
    const bool single = !ListV->GetNextSelected(selected);
    Download1->SetVisible(IsFileItem(selected));
    // Not offered for a folder, which the server would be asked to send as a
    // file; a link may well lead to a file.
    const bool runnable = single && (IsFileItem(selected) || IsLinkItem(selected));
    Exec->SetVisible(runnable);
    ViewSrc->SetVisible(runnable);
    Delete2->SetVisible(true);
    CreateDir1->SetVisible(true);
    Security1->SetVisible(true);
}

void TMainForm::PopupMenu1Popup(TComponent*) {
    const std::string path = ShellTree->Path();
    Send1->SetVisible(CanUpload(path));
    const bool notFolder = !IsExistingFolder(path);
    Open1->SetVisible(notFolder);
    ViewSrcLocal->SetVisible(notFolder);
    Delete1->SetVisible(true);
}

}  // namespace qd

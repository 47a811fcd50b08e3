// The main window's file operations: delete, rename, new directory and
// permissions on the remote side, view and run through temporary copies, the
// local tree's run, view and delete, and which popup items are offered.
#include <windows.h>

#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/newdir_form.h"
#include "app/text/local_name.h"
#include "app/text/zelStr.h"
#include "app/program_start.h"
#include "app/secure_form.h"
#include "platform/net/net_exceptions.h"
#include "platform/rtl/paths.h"
#include "platform/ui/Dialogs.h"

namespace qd {

namespace {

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

// The copies' own folder: in the temporary folder itself a copy would
// replace, and the close then delete, another program's file of that name.
std::string TemporaryCopiesFolder() {
    const std::string folder = UserTempFolder() + "QD FTP\\";
    CreateDirectoryA(folder.c_str(), nullptr);  // when it fails, the copy's creation says so
    return folder;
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
    if (ListV->NextSelectedRow() < 0) return;
    const std::vector<TRemoteEntry> targets = SelectedEntries();
    for (size_t i = 0; i < targets.size(); ++i) {
        try {
            Session().Delete(targets[i]);
        } catch (const ENetProtocolReplyError& e) {
            // The reply seldom names the item ("550 Delete operation
            // failed."), and the list must drop those deleted before it.
            const size_t left = targets.size() - i - 1;
            std::string what = "\"" + targets[i].Name + "\"";
            if (left == 0)
                what += " was not deleted.";
            else
                what += " and the " + (left == 1 ? std::string("item") : IntToStr(int64_t(left)) + " items") +
                        " selected after it were not deleted.";
            RefreshList();
            throw ENetProtocolReplyError(e.ReplyCode(), std::string(e.what()) + "\n" + what);
        }
    }
    RefreshList();
}

// A refusal leaves here for the error box, and the entry keeps its name.
void TMainForm::ListVEdited(TComponent*, int row, std::string& s) {
    if (row >= 0) Session().Rename(size_t(row), s);
}

void TMainForm::CreateDir1Click(TComponent*) {
    std::string name;
    if (NewDirForm->Execute(name)) {
        // The list is refreshed whatever the server answered; a refusal is
        // shown first, as the dialog closes.
        try {
            Session().MakeDirectory(name);
        } catch (...) {
            Application->HandleException(this);
        }
    }
    RefreshList();
}

void TMainForm::Security1Click(TComponent*) {
    const std::vector<TRemoteEntry> targets = SelectedEntries();
    if (targets.empty()) return;
    // The boxes show the mode the entries share: at least one lists a mode,
    // and every one that does lists the same.
    bool same = false, differ = false;
    std::string first;
    for (const TRemoteEntry& e : targets) {
        if (e.Mode.empty()) continue;
        if (!same) {
            first = e.Mode;
            same = true;
        } else if (e.Mode != first) {
            differ = true;
        }
    }
    TSecureForm& form = *SecureForm;
    form.ShowMode(targets[0].Mode);
    if (!same || differ) form.ClearBoxes();
    if (form.ShowModal() != mrOk) return;
    const std::string mode = form.Mode();
    if (mode.empty()) return;
    for (const TRemoteEntry& e : targets) Session().ChangeMode(mode, e.Name);
    RefreshList();
}

void TMainForm::RunTemporaryCopy(bool viewSource) {
    const int row = ListV->NextSelectedRow();
    if (row < 0 || size_t(row) >= Session().Entries().size()) return;
    const TRemoteEntry file = Session().Entries()[size_t(row)];
    const std::string path = TemporaryCopiesFolder() + CheckedLocalName(file.Name);
    if (!viewSource) CheckStartsItself(file.Name, path);
    const bool there = FileExists(path);
    try {
        Session().Download(file, path);
    } catch (...) {
        // What a cut download left goes at close with the other copies.
        if (!there && FileExists(path)) TempFiles->Add(path);
        throw;
    }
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
        ProgramStarter().StartCommandLine(FileExists(command) ? "\"" + command + "\"" : command);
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
    const int row = ListV->NextSelectedRow();
    if (row < 0 || size_t(row) >= Session().Entries().size()) return;
    const TRemoteEntry& selected = Session().Entries()[size_t(row)];
    const bool single = ListV->NextSelectedRow(row) < 0;
    Download1->SetVisible(selected.Kind == rkFile);
    // Not offered for a folder, which the server would be asked to send as a
    // file; a link may well lead to a file.
    const bool runnable = single && selected.Kind != rkFolder;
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

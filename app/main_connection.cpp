// The main window's control of the connection and its view of the remote
// directory; the site dialog's host files and commands.
#include <exception>
#include <functional>

#include "app/host_file.h"
#include "app/main_form.h"
#include "app/text/remote_list.h"
#include "app/site_form.h"
#include "platform/rtl/IniFiles.h"
#include "platform/ui/Dialogs.h"

namespace qd {

namespace {

// A file name as the profile functions need it: without a folder they would
// look in the Windows folder, not where the user named the file.
std::string FullPath(const std::string& fileName) {
    char buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(fileName.c_str(), sizeof buffer, buffer, nullptr);
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : fileName;
}

const char* const kListingNotUnderstood =
    "The server's listing was not understood, so the list stays empty. Its lines are shown in the log.";

// Restores the default cursor however the guarded steps end.
struct BusyCursorScope {
    explicit BusyCursorScope(TCursor busy) { Screen->SetCursor(busy); }
    ~BusyCursorScope() { Screen->SetCursor(crDefault); }
};

// For its length, the user's closing of the site dialog runs giveUp, when
// the dialog is showing as it begins: a connect that its button started, not
// one that the dialog was opened over while it waited.
class SiteCloseEndsConnect {
public:
    SiteCloseEndsConnect(TSiteForm& site, std::function<void()> giveUp) : site_(site) {
        if (site_.Visible()) site_.OnUserClose = [giveUp = std::move(giveUp)](TComponent*) { giveUp(); };
    }
    ~SiteCloseEndsConnect() { site_.OnUserClose = nullptr; }
    SiteCloseEndsConnect(const SiteCloseEndsConnect&) = delete;
    SiteCloseEndsConnect& operator=(const SiteCloseEndsConnect&) = delete;

private:
    TSiteForm& site_;
};

}  // namespace

void TMainForm::LoadHostFile(const std::string& fileName) {
    TIniFile ini(FullPath(fileName));
    ReadHostFile(ini, *SiteForm, DefaultHostPassword());
    UpdateCaption();
}

void TMainForm::LoadActExecute(TComponent*) {
    if (!OpenDlg->Execute()) return;
    HostFileName = OpenDlg->FileName();
    LoadHostFile(HostFileName);
}

void TMainForm::SaveActExecute(TComponent*) {
    if (HostFileName.empty() || SiteForm->HostEd->Modified() || SiteForm->LoginEd->Modified()) {
        SaveIniDlg->SetFileName(SiteForm->HostEd->GetText() + ".ftp");
        if (!SaveIniDlg->Execute()) return;
        HostFileName = SaveIniDlg->FileName();
    }
    TIniFile ini(FullPath(HostFileName));
    WriteHostFile(ini, *SiteForm);
    UpdateCaption();
}

void TMainForm::QConnectActExecute(TComponent*) { SiteForm->ShowModal(); }

void TMainForm::ConnectActExecute(TComponent*) {
    const TSiteSettings site = SiteForm->Settings();
    if (site.Host.empty()) return;
    {
        BusyCursorScope busy(BusyCursor);
        ListingNotUnderstoodShown = false;
        NetLogDebug1->SetActive(true);
        {
            // The modal site dialog is all the user can reach until the
            // connect its button started has ended: closing it gives the
            // connect up, as Disconnect does, instead of waiting out a
            // server or proxy that keeps silent.
            SiteCloseEndsConnect giveUp(*SiteForm, [this] { DisconnectActExecute(this); });
            // So does Disconnect, also before the connection stands (a
            // connect or a proxy that keeps silent), which is before the
            // connected event makes it available after an earlier session.
            DisconnectAct->SetEnabled(true);
            try {
                Session().Connect(site);
            } catch (...) {
                if (!Session().Connected()) DisconnectAct->SetEnabled(false);
                throw;
            }
        }
        Application->ProcessMessages();
    }
    RefreshList();
}

void TMainForm::DisconnectActExecute(TComponent*) {
    Session().Disconnect();
    DisconnectBtn->SetEnabled(false);
    ConnectBtn->SetEnabled(true);
    FTPPopUp->SetAutoPopup(false);
}

void TMainForm::FTPConnected(TComponent*) {
    ConnectAct->SetEnabled(false);
    DisconnectAct->SetEnabled(true);
    Application->ProcessMessages();
    FTPPopUp->SetAutoPopup(true);
    // The dialog is only ever modal: closing it ends its modal call once the
    // connect that its button started has run to its end.
    if (SiteForm && SiteForm->Visible()) SiteForm->Close();
}

void TMainForm::FTPDisconnected(TComponent*) {
    ConnectAct->SetEnabled(true);
    DisconnectAct->SetEnabled(false);
    Session().ClearListing();
}

void TMainForm::RefreshList() {
    TListingRead read;
    try {
        read = Session().ReadListing();
    } catch (const std::exception& e) {
        if (Session().Connected() || Session().TransferAborted()) {
            ShowMessage("Error");
        } else if (!Session().EndedByUser()) {
            // The list went with the connection: say why, in words.
            ShowMessage(e.what());
        }
        return;
    } catch (...) {
        ShowMessage("Error");
        return;
    }
    FTPPopUp->SetAutoPopup(!Session().Entries().empty());
    // The log shows what a server with another format than UNIX's sent.
    for (const std::string& line : read.NotUnderstoodLog) Log().Add(line, false);
    Session().ReadCurrentDirectory();
    UpDirBtn->SetEnabled(Session().CurrentDir() != "/");
    if (!read.NotUnderstoodLog.empty() && !ListingNotUnderstoodShown) {
        ListingNotUnderstoodShown = true;
        MessageDlg(kListingNotUnderstood, mtWarning, mbOK);
    }
}

void TMainForm::ListVCompare(TComponent*, const TRemoteEntry& item1, const TRemoteEntry& item2, intptr_t,
                             int& compare) {
    compare = CompareRemoteEntries(item1, item2, SortColumn, PrevSortColumn);
}

void TMainForm::ListVColumnClick(TComponent*, TListColumn* column) {
    PrevSortColumn = SortColumn;
    SortColumn = column->Index();
    const std::vector<int> order = Session().SortListing([this](const TRemoteEntry& a, const TRemoteEntry& b) {
        int compare = 0;
        ListVCompare(ListV, a, b, 0, compare);
        return compare < 0;
    });
    ListV->RowsMoved(order);
}

void TMainForm::ListVDblClick(TComponent*) {
    if (!Session().Connected()) return;
    const int row = ListV->NextSelectedRow();
    if (row < 0 || size_t(row) >= Session().Entries().size()) return;
    const TRemoteEntry entry = Session().Entries()[size_t(row)];
    if (entry.Kind != rkFile) {
        Session().ChangeDirectory(entry.Name);
        RefreshList();
    } else if (MessageDlg("Download?", mtConfirmation, mbYes | mbNo) == mrYes) {
        DownloadSelected();
    }
}

void TMainForm::RefreshActExecute(TComponent*) {
    if (Session().Connected()) RefreshList();
}

void TMainForm::DirUpActExecute(TComponent*) {
    if (!Session().Connected()) return;
    Session().ClearListing();
    Session().ChangeToParent();
    RefreshList();
}

}  // namespace qd

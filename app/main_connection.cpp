// The main window's control of the connection and its view of the remote
// directory; the site dialog's host files and commands.
#include <exception>

#include "app/host_file.h"
#include "app/listing/listing.h"
#include "app/main_form.h"
#include "app/remote_list.h"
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

// The client leaves the window when a shut-down fails, possibly while one of
// these handlers is still inside one of its calls; the handler then ends
// silently instead of using a client that is gone.
TNetFTP& Client(TNetFTP* ftp) {
    if (!ftp) throw EAbort();
    return *ftp;
}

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
    TSiteForm& site = *SiteForm;
    const std::string host = site.HostEd->GetText();
    if (host.empty()) return;
    SessionEndedByUser = false;
    Client(FTP).SetUser(site.LoginEd->GetText());
    Client(FTP).SetPassword(site.PassEd->GetText());
    Client(FTP).SetHost(host);
    Client(FTP).SetPort(site.PortSpn->Value());
    {
        BusyCursorScope busy(BusyCursor);
        if (!site.BinaryChk->Checked()) Client(FTP).SetTransferType(ftASCII);
        // The proxy is the dialog's as it stands now: unticked, or ticked with
        // no type chosen, connects directly whatever an earlier connect used.
        TSocksInfo& socks = Client(FTP).SocksInfo();
        if (site.UseProxyChk->Checked()) {
            socks.Authentication = site.PLoginChk->Checked() ? saUsernamePassword : saNoAuthentication;
            socks.Host = site.ProxyEd->GetText();
            socks.Password = site.PPassEd->GetText();
            socks.UserID = site.PLoginEd->GetText();
            socks.Port = site.SPortSpn->Value();
            static const TSocksVersion versions[] = {svNoSocks, svSocks4, svSocks4A, svSocks5};
            const int type = site.SocksTypeBox->ItemIndex();
            socks.Version = type >= 0 && type <= 3 ? versions[type] : svNoSocks;
        } else {
            socks.Version = svNoSocks;
        }
        ListingNotUnderstoodShown = false;
        NetLogDebug1->SetActive(true);
        Client(FTP).OpenSession(true);
        Client(FTP).QueryCurrentDirectory();
        const std::string dir = site.DirEd->GetText();
        if (!dir.empty()) Client(FTP).ChangeRemoteDirectory(dir);
        Application->ProcessMessages();
    }
    RefreshList();
}

void TMainForm::DisconnectActExecute(TComponent*) {
    SessionEndedByUser = true;
    try {
        Client(FTP).AbortTransfer();
        Client(FTP).CloseSession();
    } catch (...) {
        try {
            Client(FTP).CloseConnection();
        } catch (...) {}
    }
    CurrentDir.clear();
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
    ListV->Items().BeginUpdate();
    ListV->Items().Clear();
    ListV->Items().EndUpdate();
}

void TMainForm::RefreshList() {
    TStringList lines;
    TNetFTP& ftp = Client(FTP);
    TransferAborted = false;
    try {
        ftp.ListDirectory(lines, "", true);
    } catch (const std::exception& e) {
        if (ftp.IsConnected() || TransferAborted) {
            ShowMessage("Error");
        } else if (!SessionEndedByUser) {
            // The list went with the connection: say why, in words.
            ShowMessage(e.what());
        }
        return;
    } catch (...) {
        ShowMessage("Error");
        return;
    }
    const TListingClock now = TListingClock::Now();
    TListItems& items = ListV->Items();
    items.BeginUpdate();
    size_t notUnderstood = 0;
    try {
        notUnderstood = FillRemoteList(items, lines, now);
        FTPPopUp->SetAutoPopup(items.Count() > 0);
    } catch (...) {
        items.EndUpdate();
        throw;
    }
    items.EndUpdate();
    // An empty list from a listing that was not empty would pass for an empty
    // folder (a server with another format than UNIX's); the log shows what it sent.
    const bool unreadable = items.Count() == 0 && notUnderstood > 0;
    if (unreadable)
        for (const std::string& line : ListingNotUnderstoodLog(lines.Items())) Log().Add(line, false);
    CurrentDir = Client(FTP).QueryCurrentDirectory();
    UpDirBtn->SetEnabled(CurrentDir != "/");
    if (unreadable && !ListingNotUnderstoodShown) {
        ListingNotUnderstoodShown = true;
        MessageDlg(kListingNotUnderstood, mtWarning, mbOK);
    }
}

void TMainForm::ListVCompare(TComponent*, TListItem* item1, TListItem* item2, intptr_t, int& compare) {
    compare = CompareRemoteItems(item1, item2, SortColumn, PrevSortColumn);
}

void TMainForm::ListVColumnClick(TComponent*, TListColumn* column) {
    PrevSortColumn = SortColumn;
    SortColumn = column->Index();
    ListV->AlphaSort();
}

void TMainForm::ListVDblClick(TComponent*) {
    if (!Client(FTP).IsConnected()) return;
    TListItem* item = ListV->Selected();
    if (!item) return;
    if (item->ImageIndex() == 0) {
        Client(FTP).ChangeRemoteDirectory(item->Caption());
        RefreshList();
    } else if (MessageDlg("Download?", mtConfirmation, mbYes | mbNo) == mrYes) {
        DownloadSelected();
    }
}

void TMainForm::RefreshActExecute(TComponent*) {
    if (Client(FTP).IsConnected()) RefreshList();
}

void TMainForm::DirUpActExecute(TComponent*) {
    if (!Client(FTP).IsConnected()) return;
    ListV->Items().BeginUpdate();
    ListV->Items().Clear();
    ListV->Items().EndUpdate();
    Client(FTP).ChangeToParentDirectory();
    RefreshList();
}

}  // namespace qd

// The main window: the local tree on the left, the remote list with its
// banner, progress bar and protocol log on the right, the command bar on top.
// Layout and start-up live in main_form.cpp; each area of handlers has a file
// of its own (main_connection.cpp, main_log.cpp, main_transfers.cpp, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/log_pane.h"
#include "app/remote_session.h"
#include "app/url_launch.h"
#include "app/version.h"
#include "ftp/NetFTP.h"
#include "platform/net/net_antifreeze.h"
#include "platform/net/net_intercept.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StdCtrls.h"
#include "shelltree/shell_tree.h"

namespace qd {

class TStringList;
class TWindowOpt;

constexpr int kVersionMajor = QD_VERSION_MAJOR;
constexpr int kVersionMinor = QD_VERSION_MINOR;
extern const char* const kAppTitle;

// The program's busy cursor in the screen's cursor table, loaded from the
// cursor file "ftpres.dll" beside the program at the first show.
constexpr TCursor BusyCursor = -17;

class TMainForm : public TForm {
public:
    explicit TMainForm(TComponent* owner);
    ~TMainForm() override;
    std::string ClassName() const override { return "TMainForm"; }

    // Components, in the order of the form description (the language-file
    // code visits them in this order, and their names are its keys).
    TSplitter* Splitter1;
    TPanel* Panel2;
    TButton* ConnectBtn;
    TButton* DisconnectBtn;
    TButton* BreakBtn;
    TButton* RefreshBtn;
    TButton* UpDirBtn;
    TButton* Button1;
    TPanel* DiskPanel;
    TLabel* S_DISTANATION;
    TLabel* S_NOFILES;
    TShellTree* ShellTree;
    TPanel* MainPan;
    TSplitter* Splitter2;
    TPanel* ImgPan;
    TImage* Image1;
    TPanel* FTPPan;
    TProgressBar* Progress;
    // Shows the session's listing row by row.
    TListView* ListV;
    TMemo* Memo1;
    // The session's client, a component of the description; emptied when a
    // failed shut-down discards it.
    TNetFTP* FTP;
    TImageList* ImageList1;
    TPopupMenu* PopupMenu1;
    TMenuItem* Send1;
    TMenuItem* ViewSrcLocal;
    TMenuItem* Open1;
    TMenuItem* Delete1;
    TSaveDialog* SaveDlg;
    TPopupMenu* FTPPopUp;
    TMenuItem* Download1;
    TMenuItem* ViewSrc;
    TMenuItem* Exec;
    TMenuItem* Delete2;
    TMenuItem* CreateDir1;
    TMenuItem* Security1;
    TOpenDialog* OpenDlg;
    TNetLogDebug* NetLogDebug1;
    TNetAntiFreeze* AntiFreeze;
    TSaveDialog* SaveIniDlg;
    TActionList* ActionList1;
    TAction* ConnectAct;
    TAction* DisconnectAct;
    TAction* AbortAct;
    TAction* RefreshAct;
    TAction* DirUpAct;
    TAction* ExitAct;
    TAction* QConnectAct;
    TAction* LoadAct;
    TAction* SaveAct;
    TMainMenu* MainMenu1;
    TMenuItem* FTP1;
    TMenuItem* N1;
    TMenuItem* N2;
    TMenuItem* N3;
    TMenuItem* N5;
    TMenuItem* N9;
    TMenuItem* N10;
    TMenuItem* N11;
    TMenuItem* N12;
    TMenuItem* N7;
    TMenuItem* N8;
    TMenuItem* View2;
    TMenuItem* N4;
    TMenuItem* N13;
    TMenuItem* LangMI;
    TMenuItem* English1;
    TMenuItem* French1;
    TMenuItem* Russian1;
    TMenuItem* N6;
    TMenuItem* About1;
    TURLLaunch* GoToWeb;

    // Start-up and shut-down (main_form.cpp).
    void FormCreate(TComponent* sender);
    void FormShow(TComponent* sender);
    void FormActivate(TComponent* sender);
    void FormCloseQuery(TComponent* sender, bool& canClose);
    void FormClose(TComponent* sender, TCloseAction& action);
    void FormDblClick(TComponent* sender);
    void ShutdownSession();
    void UpdateCaption();
    void ExitActExecute(TComponent* sender);
    void Splitter1Moved(TComponent* sender);
    void ImgPanResize(TComponent* sender);

    // Host-information files and the site dialog.
    void LoadHostFile(const std::string& fileName);
    void LoadActExecute(TComponent* sender);
    void SaveActExecute(TComponent* sender);
    void QConnectActExecute(TComponent* sender);

    // About box and banner.
    void About1Click(TComponent* sender);
    void Image1Click(TComponent* sender);

    // Connection and remote list.
    void ConnectActExecute(TComponent* sender);
    void DisconnectActExecute(TComponent* sender);
    void RefreshActExecute(TComponent* sender);
    void DirUpActExecute(TComponent* sender);
    void FTPConnected(TComponent* sender);
    void FTPDisconnected(TComponent* sender);
    void RefreshList();
    void ListVColumnClick(TComponent* sender, TListColumn* column);
    void ListVCompare(TComponent* sender, const TRemoteEntry& item1, const TRemoteEntry& item2, intptr_t data,
                      int& compare);
    void ListVDblClick(TComponent* sender);

    // Protocol log pane.
    void FTPStatus(TComponent* sender, TNetStatus status, const std::string& statusText);
    void NetLogDebug1LogItem(TComponent* sender, std::string& text);
    void Memo1Change(TComponent* sender);

    // Transfers.
    void AbortActExecute(TComponent* sender);
    void FTPWorkBegin(TComponent* sender, TWorkMode workMode, int64_t workCountMax);
    void FTPWork(TComponent* sender, TWorkMode workMode, int64_t workCount);
    void FTPWorkEnd(TComponent* sender, TWorkMode workMode);
    void ListVDragDrop(TComponent* sender, TComponent* source, int x, int y);
    void ListVDragOver(TComponent* sender, TComponent* source, int x, int y, TDragState state, bool& accept);
    void ShellTreeDragDrop(TComponent* sender, TComponent* source, int x, int y);
    void ShellTreeDragOver(TComponent* sender, TComponent* source, int x, int y, TDragState state, bool& accept);
    void Send1Click(TComponent* sender);
    void Download1Click(TComponent* sender);

    // File operations and dialogs.
    void PopupMenu1Popup(TComponent* sender);
    void FTPPopUpPopup(TComponent* sender);
    void ListVEdited(TComponent* sender, int row, std::string& s);
    void ViewSrcLocalClick(TComponent* sender);
    void Open1Click(TComponent* sender);
    void Delete1Click(TComponent* sender);
    void ViewSrcClick(TComponent* sender);
    void ExecClick(TComponent* sender);
    void Delete2Click(TComponent* sender);
    void CreateDir1Click(TComponent* sender);
    void Security1Click(TComponent* sender);

    // The conversation with the server that the remote side shows.
    TRemoteSession& Session() { return *session_; }
    // The protocol log pane that Memo1 is fed through.
    TLogPane& Log();

    // Connection and remote list: the download a double click on a file
    // offers (the transfers' file implements it).
    void DownloadSelected();

    // File operations: starting a program for a command (its result code),
    // and the temporary copy of the selected remote file that View source
    // and Execute open.
    int RunFile(const std::string& command);
    void RunTemporaryCopy(bool viewSource);

    // Transfers (main_transfers.cpp).
    void UploadFile(const std::string& path);
    bool CanUpload(const std::string& path);
    double GetLocalFileSize(const std::string& path, int unit);

protected:
    void Notification(TComponent* component, bool removing) override;

private:
    friend struct MainFormTestAccess;

    // The form description, one builder per area in the order of creation.
    void BuildForm();
    void BuildToolBar();
    void BuildLocalPane();
    void BuildRemotePane();
    void BuildSession();
    void BuildNonVisualComponents();
    void BuildActions();
    void BuildMainMenu();
    void LinkComponents();
    // Routes the events of every command that talks to the server through
    // the session's one-operation rule (main_transfers.cpp).
    void GuardFTPCommands();
    // The selected entries in list order, copied: the listing may be replaced
    // (a dropped connection) or re-sorted while a command runs.
    std::vector<TRemoteEntry> SelectedEntries() const;
    void CarryOutAbort();
    void SetProgressRange(int64_t max);
    // The transfers of one command that fetches several files show as one:
    // the busy state holds from the first start to the end of the run.
    class TTransferRun {
    public:
        explicit TTransferRun(TMainForm* form);
        ~TTransferRun();
        TTransferRun(const TTransferRun&) = delete;
        TTransferRun& operator=(const TTransferRun&) = delete;

    private:
        TMainForm* form_;
    };
    // The cursor, progress bar, actions and anti-freeze as after a transfer.
    void EndTransferState();
    // The network layer's pump while the window waits on the server.
    void PumpWhileWaiting();

    // Private fields, in this order.
    TStringList* TempFiles = nullptr;
    std::string AppDir;
    std::string HostFileName;
    int SortColumn = 0;
    int PrevSortColumn = 0;
    int64_t TransferSize = 0;
    bool AbortRequested = false;
    // A listing not understood is told in a box once a connection; the log says it every time.
    bool ListingNotUnderstoodShown = false;

    std::unique_ptr<TRemoteSession> session_;

    // Transfers (main_transfers.cpp).
    int ProgressShift = 0;  // progress values are bytes >> shift
    uint64_t LastPumpTick = 0;
    int TransferRuns = 0;
    bool TransferEndOwed = false;  // a transfer of the run ended; its end state waits

    // Protocol log pane (main_log.cpp): what Memo1 is fed through.
    std::unique_ptr<TLogPane> LogPane;
};

extern TMainForm* MainForm;
extern TWindowOpt* WindowOpt;
extern bool AutoConnect;

// Installs the busy cursor from "ftpres.dll" beside the program; "DLL not
// loaded" in a plain message box when the file cannot be loaded.
void LoadBusyCursor();

// How the main window's session makes its FTP component; tests replace it to
// stand in a client that fails on purpose. The default makes a plain TNetFTP.
void SetFTPFactory(TFTPFactory factory);

}  // namespace qd

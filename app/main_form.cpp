// The main window's form description, start-up and shut-down.
#include "app/main_form.h"

#include <windows.h>

#include <utility>

#include "app/about_form.h"
#include "app/host_file.h"
#include "app/newdir_form.h"
#include "app/text/remote_list.h"
#include "app/program_env.h"
#include "app/resource.h"
#include "app/secure_form.h"
#include "app/site_form.h"
#include "app/text/zelStr.h"
#include "app/window_opt.h"
#include "lang/IniLang.h"
#include "platform/rtl/paths.h"
#include "platform/rtl/Registry.h"

namespace qd {

// Builds the main window in code, joins its events to their handlers and carries it from creation
// to close. The constructor runs BuildForm, whose builders make the components area by area;
// LinkComponents then joins those that refer to each other, and alignment and loading end last.
// After that the form's events drive the work: FormCreate restores the saved state, FormShow
// applies language and command line, FormActivate may connect, and FormCloseQuery and FormClose
// end the session and save. The handlers share the session, which owns the listing that the remote
// list paints from, and the program-wide pointers defined here.
const char* const kAppTitle = QD_TITLE;

// FormShow reaches the main window through this pointer when it applies the language file. The
// destructor clears it if it still names the form being destroyed.
TMainForm* MainForm = nullptr;
// Made afresh by FormCreate. FormClose uses it without a null test, so FormCreate has to run
// before a close.
TWindowOpt* WindowOpt = nullptr;
// Carries the "-run" request from FormShow to the next FormActivate, which clears it. Without
// that, each later activation of the window would connect again.
bool AutoConnect = false;

namespace {

TNetFTP* MakePlainFTP(TComponent* owner) { return new TNetFTP(owner); }
// Read once per window, when BuildSession hands it to the new session.
TFTPFactory ftpFactory = MakePlainFTP;

// Each component of the description: created with the form as owner, named,
// and in its loading state until FinishLoading.
template <class T>
T* Make(TComponent* owner, const char* name) {
    T* c = new T(owner);
    c->SetName(name);
    c->BeginLoading();
    return c;
}

// Callers pass either an action, which supplies text and command, or a caption alone; a caption of
// "-" stands for a separator. Items are added to the parent as they are made, so the order of the
// calls is the order in the menu.
TMenuItem* MakeItem(TComponent* owner, TMenuItem* parent, const char* name, TAction* action,
                    const char* caption = nullptr) {
    TMenuItem* item = Make<TMenuItem>(owner, name);
    if (action) item->SetAction(action);
    if (caption) item->SetCaption(caption);
    parent->Add(item);
    return item;
}

// Writes Path, Version and SVersion under the program key of root.
void WriteProgramKey(HKEY root, const std::string& appDir) {
    TRegistry reg;
    reg.SetRootKey(root);
    // A key that cannot be opened or created is passed over in silence. The writes below may still
    // throw, which is why the callers wrap this function in a try block.
    if (!reg.OpenKey(kProgramKey, true)) return;
    reg.WriteString("Path", appDir);
    reg.WriteInteger("Version", kVersionMajor);
    reg.WriteInteger("SVersion", kVersionMinor);
}

// The ".ftp" file type; stops at the first key that cannot be opened.
void RegisterFileType(const std::string& exe) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // The program path is quoted: unquoted, a path with blanks would let the
    // shell run whatever program sits at its first blank ("C:\Program.exe").
    const std::pair<const char*, std::string> entries[] = {
        {".ftp", "dodezufile"},
        {"\\dodezufile\\shell\\open\\command", "\"" + exe + "\" \"%1\""},
        {"\\dodezufile\\Defaulticon", exe + ",0"},
        {"\\dodezufile\\", "ZEL QD FTP host information"},
    };
    // One registry object serves all the entries, so a key is still open when the next is asked
    // for. The leading backslash makes the later paths start at the root key and not below the one
    // just opened.
    for (const auto& [key, value] : entries) {
        if (!reg.OpenKey(key, true)) return;
        reg.WriteString("", value);
    }
}

}  // namespace

// Null brings back the plain client, so the factory variable is never empty. Call this before the
// window is constructed: a session that already exists keeps the client it was made with.
void SetFTPFactory(TFTPFactory factory) { ftpFactory = factory ? factory : MakePlainFTP; }

TMainForm::TMainForm(TComponent* owner) : TForm(owner) {
    BuildForm();
    // The pump holds a bare pointer to this form, so the destructor has to take it out again.
    TNetAntiFreeze::SetMessagePump([this] { PumpWhileWaiting(); });
}

// The order of the steps matters. The pump goes first, since it calls into this form. The list's
// row handlers go next, because they reach the entries through session_, and a repaint after the
// reset would follow a null pointer.
TMainForm::~TMainForm() {
    TNetAntiFreeze::SetMessagePump(nullptr);
    // The list outlives the session it shows.
    ListV->OnRowText = nullptr;
    ListV->OnRowImage = nullptr;
    ListV->ResetRows(0);
    // Released here and not left to member destruction, which would destroy LogPane, declared
    // later, before the session. The client's events still point at this form, so it should go
    // while the form's members are whole.
    session_.reset();
    // Frees the list of names; the files themselves are deleted in FormClose.
    delete TempFiles;
    // The test keeps a second form's destruction from clearing a pointer that names another
    // window.
    if (MainForm == this) MainForm = nullptr;
}

// The builders depend on their order. BuildMainMenu passes on the actions made by BuildActions,
// and LinkComponents needs everything before it. The row handlers set in BuildRemotePane use a
// session that BuildSession makes only afterwards, so nothing may ask the list for rows in
// between.
void TMainForm::BuildForm() {
    SetName("MainForm");
    BeginLoading();
    SetBounds(192, 107, 700, 499);
    SetCaption(kAppTitle);
    OnCreate = [this](TComponent* s) { FormCreate(s); };
    OnShow = [this](TComponent* s) { FormShow(s); };
    OnActivate = [this](TComponent* s) { FormActivate(s); };
    OnCloseQuery = [this](TComponent* s, bool& canClose) { FormCloseQuery(s, canClose); };
    OnClose = [this](TComponent* s, TCloseAction& a) { FormClose(s, a); };
    OnDblClick = [this](TComponent* s) { FormDblClick(s); };

    // Client area of the design: 692 x 453 below the menu bar. The design
    // positions order the aligned controls (Splitter1 left of MainPan,
    // Memo1 below Splitter2) when the align algorithm runs, once, after the
    // whole description; aligning each control as it comes would shuffle them.
    DisableAlign();
    BuildToolBar();
    BuildLocalPane();
    BuildRemotePane();
    BuildSession();
    BuildNonVisualComponents();
    BuildActions();
    BuildMainMenu();
    GoToWeb = Make<TURLLaunch>(this, "GoToWeb");
    LinkComponents();

    EnableAlign();
    // Each panel whose builder called DisableAlign must be in this list, or its children stay
    // unaligned. The form is aligned first and MainPan comes before ImgPan and FTPPan, which lie
    // inside it, so a parent has its size before its children are fitted.
    for (TWinControl* c : std::initializer_list<TWinControl*>{Panel2, DiskPanel, MainPan, ImgPan, FTPPan})
        c->EnableAlign();
    FinishLoading();
}

// The splitter between the panes, which the design makes first, and the bar
// of buttons above the panes.
void TMainForm::BuildToolBar() {
    Splitter1 = Make<TSplitter>(this, "Splitter1");
    Splitter1->SetParent(this);
    // The three areas meet without a gap: the local pane covers 0 to 217, the splitter 217 to 220
    // and MainPan 220 to 692. Below the 28 pixel bar, 425 pixels of height make up the 453 of the
    // client area. A change to one number needs the others to follow.
    Splitter1->SetBounds(217, 28, 3, 425);
    Splitter1->SetAlign(alRight);
    Splitter1->SetResizeStyle(rsLine);
    Splitter1->SetCursor(crHSplit);
    Splitter1->OnMoved = [this](TComponent* s) { Splitter1Moved(s); };

    Panel2 = Make<TPanel>(this, "Panel2");
    Panel2->DisableAlign();
    Panel2->SetParent(this);
    Panel2->SetBounds(0, 0, 692, 28);
    Panel2->SetAlign(alTop);

    // The buttons get neither text nor handler here; both come with the actions in LinkComponents.
    // They stand 80 pixels apart, from 5 to 405. Button1 is made last although it stands leftmost,
    // because the order of creation is the order in which the language code visits the components.
    auto barButton = [this](const char* name, int x, int width) {
        TButton* b = Make<TButton>(this, name);
        b->SetParent(Panel2);
        b->SetBounds(x, 3, width, 23);
        return b;
    };
    ConnectBtn = barButton("ConnectBtn", 85, 75);
    DisconnectBtn = barButton("DisconnectBtn", 165, 75);
    BreakBtn = barButton("BreakBtn", 245, 76);
    RefreshBtn = barButton("RefreshBtn", 325, 75);
    UpDirBtn = barButton("UpDirBtn", 405, 75);
    Button1 = barButton("Button1", 5, 75);
}

void TMainForm::BuildLocalPane() {
    DiskPanel = Make<TPanel>(this, "DiskPanel");
    DiskPanel->DisableAlign();
    DiskPanel->SetParent(this);
    DiskPanel->SetBounds(0, 28, 217, 425);
    DiskPanel->SetAlign(alClient);
    DiskPanel->SetConstraints(60, 0);

    // Message texts a language file can replace; never shown as labels.
    S_DISTANATION = Make<TLabel>(this, "S_DISTANATION");
    S_DISTANATION->SetParent(DiskPanel);
    S_DISTANATION->SetBounds(16, 100, 135, 13);
    S_DISTANATION->SetCaption("Select distanation folder");
    S_DISTANATION->SetVisible(false);
    S_NOFILES = Make<TLabel>(this, "S_NOFILES");
    S_NOFILES->SetParent(DiskPanel);
    S_NOFILES->SetBounds(16, 120, 85, 13);
    S_NOFILES->SetCaption("No files selectet");
    S_NOFILES->SetVisible(false);

    ShellTree = Make<TShellTree>(this, "ShellTree");
    ShellTree->SetParent(DiskPanel);
    ShellTree->SetBounds(1, 1, 215, 423);
    ShellTree->SetAlign(alClient);
    ShellTree->SetShowVirtualFolders(true);
    ShellTree->SetShowSharedOverlay(true);
    ShellTree->SetShowLinkOverlay(true);
    ShellTree->SetRootUsePIDL(true);
    ShellTree->SetRootPIDL(PIDL_DESKTOP);
    ShellTree->SetRootDir("C:\\");
    ShellTree->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
    ShellTree->SetUpdAutoThread(true);
    ShellTree->SetUpdAuto(true);
    ShellTree->SetUpdAutoRec(false);
    ShellTree->SetShowIcons(true);
    ShellTree->SetFileMask("*.*");
    ShellTree->SetFileMaskUse(false);
    ShellTree->SetFileSortType(so_Name);
    ShellTree->SetFileSortOrder(so_Ascending);
    ShellTree->SetPopupMenuMode(pmm_PopupMenu);
    ShellTree->SetShowMessages(true);
    ShellTree->SetShowRoot(false);
    ShellTree->SetIndent(19);
    // Both the tree and the remote list start drags by themselves and both have drop handlers, so
    // either pane can be the source or the target.
    ShellTree->SetDragMode(dmAutomatic);
    ShellTree->SetHotTrack(true);
    ShellTree->SetRightClickSelect(false);
    ShellTree->OnDragDrop = [this](TComponent* s, TComponent* src, int x, int y) { ShellTreeDragDrop(s, src, x, y); };
    ShellTree->OnDragOver = [this](TComponent* s, TComponent* src, int x, int y, TDragState st, bool& accept) {
        ShellTreeDragOver(s, src, x, y, st, accept);
    };
}

// The banner, the remote list with its progress bar, and the log.
void TMainForm::BuildRemotePane() {
    // The parts stack inside a one pixel edge: banner 1 to 65, FTPPan 65 to 346, splitter 346 to
    // 349, log 349 to 424, in a panel 425 high. Splitter2 is made before the log it sizes, so its
    // place above Memo1 rests on these positions and not on the order of creation.
    MainPan = Make<TPanel>(this, "MainPan");
    MainPan->DisableAlign();
    MainPan->SetParent(this);
    MainPan->SetBounds(220, 28, 472, 425);
    MainPan->SetAlign(alRight);
    MainPan->SetConstraints(472, 0);

    Splitter2 = Make<TSplitter>(this, "Splitter2");
    Splitter2->SetParent(MainPan);
    Splitter2->SetBounds(1, 346, 470, 3);
    Splitter2->SetAlign(alBottom);
    Splitter2->SetCursor(crVSplit);

    ImgPan = Make<TPanel>(this, "ImgPan");
    ImgPan->DisableAlign();
    ImgPan->SetParent(MainPan);
    ImgPan->SetBounds(1, 1, 470, 64);
    ImgPan->SetAlign(alTop);
    ImgPan->SetBevelOuter(bvLowered);
    ImgPan->SetShowHint(true);
    ImgPan->OnResize = [this](TComponent* s) { ImgPanResize(s); };

    Image1 = Make<TImage>(this, "Image1");
    Image1->SetParent(ImgPan);
    Image1->SetBounds(1, 1, 468, 62);
    Image1->SetAlign(alClient);
    Image1->SetCursor(crHandPoint);
    Image1->Picture().LoadFromResourceName(MainInstance(), IDB_BANNER);
    Image1->OnClick = [this](TComponent* s) { Image1Click(s); };

    FTPPan = Make<TPanel>(this, "FTPPan");
    FTPPan->DisableAlign();
    FTPPan->SetParent(MainPan);
    FTPPan->SetBounds(1, 65, 470, 281);
    FTPPan->SetAlign(alClient);
    FTPPan->SetConstraints(0, 100);

    Progress = Make<TProgressBar>(this, "Progress");
    Progress->SetParent(FTPPan);
    Progress->SetBounds(1, 264, 468, 16);
    Progress->SetAlign(alBottom);
    Progress->SetRange(0, 100);
    Progress->SetShowHint(true);

    ListV = Make<TListView>(this, "ListV");
    ListV->SetParent(FTPPan);
    ListV->SetBounds(1, 1, 468, 263);
    ListV->SetAlign(alClient);
    ListV->SetConstraints(0, 80);
    ListV->SetViewStyle(vsReport);
    // A column's place in this table is the number that OnRowText receives and passes to
    // RemoteColumnText, so the two must be changed together. The widths add up to 445 of the
    // list's 468 pixels.
    const std::pair<const char*, int> columns[] = {
        {"File Name", 150}, {"Size", 70}, {"Date", 80}, {"Time", 55}, {"Attributes", 90}};
    for (const auto& [caption, width] : columns) {
        TListColumn* c = ListV->Columns().Add();
        c->SetCaption(caption);
        c->SetWidth(width);
    }
    ListV->SetMultiSelect(true);
    ListV->SetRowSelect(true);
    ListV->SetDragMode(dmAutomatic);
    // The rows are the session's entries, their texts made as they are painted.
    ListV->SetOwnerRows(true);
    // The row is checked against the listing at the time of painting, as the listing may have
    // shrunk since the row was counted. With 3 entries, row 3 gives an empty text, and so does row
    // -1, which the cast turns into a huge number.
    ListV->OnRowText = [this](int row, int column) {
        const std::vector<TRemoteEntry>& entries = Session().Entries();
        return size_t(row) < entries.size() ? RemoteColumnText(entries[size_t(row)], column) : std::string();
    };
    // The result is an index into ImageList1; -1 stands for no image when the row is no longer in
    // the listing.
    ListV->OnRowImage = [this](int row) {
        const std::vector<TRemoteEntry>& entries = Session().Entries();
        return size_t(row) < entries.size() ? RemoteImageIndex(entries[size_t(row)]) : -1;
    };
    ListV->OnColumnClick = [this](TComponent* s, TListColumn* c) { ListVColumnClick(s, c); };
    ListV->OnDblClick = [this](TComponent* s) { ListVDblClick(s); };
    ListV->OnRowEdited = [this](TComponent* s, int row, std::string& text) { ListVEdited(s, row, text); };
    ListV->OnDragDrop = [this](TComponent* s, TComponent* src, int x, int y) { ListVDragDrop(s, src, x, y); };
    ListV->OnDragOver = [this](TComponent* s, TComponent* src, int x, int y, TDragState st, bool& accept) {
        ListVDragOver(s, src, x, y, st, accept);
    };

    Memo1 = Make<TMemo>(this, "Memo1");
    Memo1->SetParent(MainPan);
    Memo1->SetBounds(1, 349, 470, 75);
    Memo1->SetAlign(alBottom);
    Memo1->SetConstraints(0, 20);
    Memo1->Lines().SetText("Log started >>");
    Memo1->SetScrollBars(ssVertical);
    // Hooked after the first text is set, so that "Log started >>" does not itself call
    // Memo1Change.
    Memo1->OnChange = [this](TComponent* s) { Memo1Change(s); };
}

// Needs ListV, so it runs after BuildRemotePane. The session makes the client through the factory
// with this form as its owner; FTP is a borrowed pointer to that client, which Notification
// empties when the client goes.
void TMainForm::BuildSession() {
    session_ = std::make_unique<TRemoteSession>(this, ftpFactory);
    // The list holds no entries of its own, just a row count. Each new listing therefore has to
    // reset that count, and the texts are then fetched through OnRowText.
    session_->OnListingChanged = [this] { ListV->ResetRows(int(Session().Entries().size())); };
    FTP = session_->Client();
    // The client comes from the factory and not from Make, so it gets its name and its loading
    // state here, as the other components do there.
    FTP->SetName("FTP");
    FTP->BeginLoading();
    FTP->OnStatus = [this](TComponent* s, TNetStatus st, const std::string& text) { FTPStatus(s, st, text); };
    FTP->OnConnected = [this](TComponent* s) { FTPConnected(s); };
    FTP->OnDisconnected = [this](TComponent* s) { FTPDisconnected(s); };
    FTP->OnWorkBegin = [this](TComponent* s, TWorkMode m, int64_t max) { FTPWorkBegin(s, m, max); };
    FTP->OnWork = [this](TComponent* s, TWorkMode m, int64_t count) { FTPWork(s, m, count); };
    FTP->OnWorkEnd = [this](TComponent* s, TWorkMode m) { FTPWorkEnd(s, m); };
    FTP->SetRecvBufferSize(8192);
}

// Image list, popup menus, file dialogs, the protocol log's intercept and the
// anti-freeze, in the order of the design.
void TMainForm::BuildNonVisualComponents() {
    ImageList1 = Make<TImageList>(this, "ImageList1");
    ImageList1->SetSize(16, 16);
    // The order of adding fixes the indexes that RemoteImageIndex returns: the folder is image 0
    // and the document image 1.
    ImageList1->AddIconResource(MainInstance(), MAKEINTRESOURCEA(IDI_FOLDER));
    ImageList1->AddIconResource(MainInstance(), MAKEINTRESOURCEA(IDI_DOCUMENT));

    // This menu belongs to the local tree and FTPPopUp to the remote list; LinkComponents attaches
    // them.
    PopupMenu1 = Make<TPopupMenu>(this, "PopupMenu1");
    PopupMenu1->OnPopup = [this](TComponent* s) { PopupMenu1Popup(s); };
    Send1 = MakeItem(this, PopupMenu1->Items(), "Send1", nullptr, "Upload");
    Send1->OnClick = [this](TComponent* s) { Send1Click(s); };
    ViewSrcLocal = MakeItem(this, PopupMenu1->Items(), "ViewSrcLocal", nullptr, "View source");
    ViewSrcLocal->OnClick = [this](TComponent* s) { ViewSrcLocalClick(s); };
    Open1 = MakeItem(this, PopupMenu1->Items(), "Open1", nullptr, "Execute");
    Open1->OnClick = [this](TComponent* s) { Open1Click(s); };
    Delete1 = MakeItem(this, PopupMenu1->Items(), "Delete1", nullptr, "Delete");
    Delete1->OnClick = [this](TComponent* s) { Delete1Click(s); };

    SaveDlg = Make<TSaveDialog>(this, "SaveDlg");
    SaveDlg->SetFilter("All|*.*");

    FTPPopUp = Make<TPopupMenu>(this, "FTPPopUp");
    FTPPopUp->OnPopup = [this](TComponent* s) { FTPPopUpPopup(s); };
    Download1 = MakeItem(this, FTPPopUp->Items(), "Download1", nullptr, "Download...");
    Download1->OnClick = [this](TComponent* s) { Download1Click(s); };
    ViewSrc = MakeItem(this, FTPPopUp->Items(), "ViewSrc", nullptr, "View source");
    ViewSrc->OnClick = [this](TComponent* s) { ViewSrcClick(s); };
    Exec = MakeItem(this, FTPPopUp->Items(), "Exec", nullptr, "Execute");
    Exec->OnClick = [this](TComponent* s) { ExecClick(s); };
    Delete2 = MakeItem(this, FTPPopUp->Items(), "Delete2", nullptr, "Delete");
    Delete2->OnClick = [this](TComponent* s) { Delete2Click(s); };
    CreateDir1 = MakeItem(this, FTPPopUp->Items(), "CreateDir1", nullptr, "Create directory...");
    CreateDir1->OnClick = [this](TComponent* s) { CreateDir1Click(s); };
    Security1 = MakeItem(this, FTPPopUp->Items(), "Security1", nullptr, "Security (UNIX)...");
    Security1->OnClick = [this](TComponent* s) { Security1Click(s); };

    // The dialog's file name also serves as the remembered path: FormCreate fills it from the
    // saved options and FormClose writes it back.
    OpenDlg = Make<TOpenDialog>(this, "OpenDlg");
    OpenDlg->SetFilter("ZEL FTP files (*.ftp)|*.ftp");
    OpenDlg->SetOptions(ofHideReadOnly | ofFileMustExist | ofEnableSizing);

    NetLogDebug1 = Make<TNetLogDebug>(this, "NetLogDebug1");
    NetLogDebug1->SetTarget(ltEvent);
    // Stays off while the window is built; FormShow turns the log on and FormClose turns it off,
    // so lines are taken in only between those two.
    NetLogDebug1->SetActive(false);
    NetLogDebug1->OnLogItem = [this](TComponent* s, std::string& text) { NetLogDebug1LogItem(s, text); };

    AntiFreeze = Make<TNetAntiFreeze>(this, "AntiFreeze");
    AntiFreeze->SetActive(false);

    SaveIniDlg = Make<TSaveDialog>(this, "SaveIniDlg");
    SaveIniDlg->SetDefaultExt("ftp");
    SaveIniDlg->SetFilter("ZEL FTP files (*.ftp)|*.ftp");
}

// A menu item and a button share one action, so a command's text, shortcut and enabled state are
// kept in one place.
void TMainForm::BuildActions() {
    ActionList1 = Make<TActionList>(this, "ActionList1");
    auto action = [this](const char* name, const char* caption, TShortCut shortCut,
                         void (TMainForm::*handler)(TComponent*)) {
        TAction* a = Make<TAction>(this, name);
        a->SetActionList(ActionList1);
        a->SetCaption(caption);
        a->SetShortCut(shortCut);
        // The handler is captured by value because the event lives on long after this call and its
        // parameter are gone.
        a->OnExecute = [this, handler](TComponent* s) { (this->*handler)(s); };
        return a;
    };
    ConnectAct = action("ConnectAct", "&Connect", ShortCut('R', ssCtrl), &TMainForm::ConnectActExecute);
    DisconnectAct = action("DisconnectAct", "&Disconnect", ShortCut('D', ssCtrl), &TMainForm::DisconnectActExecute);
    AbortAct = action("AbortAct", "&Abort", ShortCut(VK_ESCAPE, ssCtrl), &TMainForm::AbortActExecute);
    // There is nothing to abort at the start. Disabling the action covers both its menu item and
    // BreakBtn.
    AbortAct->SetEnabled(false);
    RefreshAct = action("RefreshAct", "&Refresh", ShortCut(VK_F5, 0), &TMainForm::RefreshActExecute);
    DirUpAct = action("DirUpAct", "&Up directory", ShortCut(VK_BACK, ssAlt), &TMainForm::DirUpActExecute);
    ExitAct = action("ExitAct", "&Exit", ShortCut(VK_F4, ssAlt), &TMainForm::ExitActExecute);
    QConnectAct = action("QConnectAct", "Site...", scNone, &TMainForm::QConnectActExecute);
    LoadAct = action("LoadAct", "&Open...", ShortCut('O', ssCtrl), &TMainForm::LoadActExecute);
    SaveAct = action("SaveAct", "&Save", ShortCut('S', ssCtrl), &TMainForm::SaveActExecute);
}

// The action fields have no initial value and are copied into the items here, so this must not run
// before BuildActions.
void TMainForm::BuildMainMenu() {
    MainMenu1 = Make<TMainMenu>(this, "MainMenu1");
    TMenuItem* bar = MainMenu1->Items();
    FTP1 = MakeItem(this, bar, "FTP1", nullptr, "&FTP");
    N1 = MakeItem(this, FTP1, "N1", ConnectAct);
    N2 = MakeItem(this, FTP1, "N2", DisconnectAct);
    N3 = MakeItem(this, FTP1, "N3", AbortAct);
    N5 = MakeItem(this, FTP1, "N5", DirUpAct);
    N9 = MakeItem(this, FTP1, "N9", nullptr, "-");
    N10 = MakeItem(this, FTP1, "N10", LoadAct);
    N11 = MakeItem(this, FTP1, "N11", QConnectAct);
    N12 = MakeItem(this, FTP1, "N12", SaveAct);
    N7 = MakeItem(this, FTP1, "N7", nullptr, "-");
    N8 = MakeItem(this, FTP1, "N8", ExitAct);
    View2 = MakeItem(this, bar, "View2", nullptr, "&View");
    N4 = MakeItem(this, View2, "N4", RefreshAct);
    N13 = MakeItem(this, View2, "N13", nullptr, "-");
    N13->SetVisible(false);
    LangMI = MakeItem(this, View2, "LangMI", nullptr, "&Language");
    LangMI->SetVisible(false);
    English1 = MakeItem(this, LangMI, "English1", nullptr, "&English");
    French1 = MakeItem(this, LangMI, "French1", nullptr, "&French");
    Russian1 = MakeItem(this, LangMI, "Russian1", nullptr, "&Russian");
    N6 = MakeItem(this, bar, "N6", nullptr, "&?");
    About1 = MakeItem(this, N6, "About1", nullptr, "&About...");
    About1->OnClick = [this](TComponent* s) { About1Click(s); };
}

// References to components made later in the description.
void TMainForm::LinkComponents() {
    ConnectBtn->SetAction(ConnectAct);
    DisconnectBtn->SetAction(DisconnectAct);
    BreakBtn->SetAction(AbortAct);
    RefreshBtn->SetAction(RefreshAct);
    UpDirBtn->SetAction(DirUpAct);
    Button1->SetAction(QConnectAct);
    // Set after the action, whose own caption "Site..." lacks the access key that the button has.
    Button1->SetCaption("&Site...");
    ShellTree->SetPopupMenu(PopupMenu1);
    ListV->SetPopupMenu(FTPPopUp);
    ListV->SetSmallImages(ImageList1);
    FTP->SetIntercept(NetLogDebug1);
    FTP->SetInterceptEnabled(true);
    SetMenu(MainMenu1);
    // Comes last because it reroutes events that the builders have already set. A command handler
    // assigned after this point would not pass through the session's one-operation rule.
    GuardFTPCommands();
}

// Without this the field would keep pointing at a freed client, whether the session or the form's
// own clean-up removed it.
void TMainForm::Notification(TComponent* component, bool removing) {
    TForm::Notification(component, removing);
    if (removing && component == FTP) FTP = nullptr;
}

void TMainForm::FormCreate(TComponent*) {
    const std::string exe = ProgramFileName();
    // AppDir ends in a backslash, so file names can be appended directly: C:\QD\qd.exe gives
    // C:\QD\.
    AppDir = AddBackslash(FolderPart(exe));
    OpenDlg->SetInitialDir(AppDir);
    // Deleting the old object first, here and for WindowOpt below, lets the event run again
    // without losing one; on the first run the pointer is null and the delete does nothing.
    delete TempFiles;
    TempFiles = new TStringList;
    // Duplicates are ignored only in a sorted list, so both settings are needed for a temporary
    // file to be listed once.
    TempFiles->SetSorted(true);
    TempFiles->SetDuplicates(dupIgnore);
    SortColumn = 4;
    delete WindowOpt;
    WindowOpt = new TWindowOpt;

    try {
        WriteProgramKey(HKEY_CURRENT_USER, AppDir);
    } catch (const Exception&) {
        // Start-up registry writes are best effort.
    }

    // On a start with a saved placement the function ends here, so the file type and the
    // machine-wide key are not written again.
    if (WindowOpt->LoadPlacement(this)) {
        WindowOpt->ApplyPlacement(this);
        OpenDlg->SetFileName(WindowOpt->Path);
        return;
    }

    // First start: no complete placement was saved.
    SetPosition(poScreenCenter);
    try {
        RegisterFileType(exe);
    } catch (const Exception&) {}
    // Has a try block of its own so that a failure to register the file type does not skip it.
    // Writing below HKEY_LOCAL_MACHINE commonly needs administrator rights, so an ordinary user's
    // start may well end in the empty handler.
    try {
        WriteProgramKey(HKEY_LOCAL_MACHINE, AppDir);
    } catch (const Exception&) {}
}

void TMainForm::FormShow(TComponent*) {
    NetLogDebug1->SetActive(true);
    LoadBusyCursor();
    // One form at a time, in this order: the main window, the site,
    // new-directory, about and permissions dialogs. The about box does not
    // exist yet (it is skipped and keeps its own texts).
    LanguageFile = OpenLanguageFile("Russian.loc", ProgramFileName());
    // Without a language file the texts given in the builders stay as they are.
    if (LanguageFile) {
        TCustomForm* const forms[] = {MainForm, SiteForm, NewDirForm, AboutForm, SecureForm};
        for (TCustomForm* form : forms) ApplyLanguage({form}, LanguageFile);
    }
    // A command line such as qd.exe "C:\sites\a.ftp" -run loads the host file and asks for a
    // connection. The switch counts only as the second parameter, and a first parameter that names
    // no existing file is passed over without a message.
    const std::string first = ParamStr(1);
    if (!first.empty()) {
        if (FileExists(first)) LoadHostFile(first);
        if (ParamStr(2) == "-run") AutoConnect = true;
    }
    // Runs after the language texts and the host file, so that the title shows the file name now
    // in force.
    UpdateCaption();
}

void TMainForm::FormActivate(TComponent*) {
    if (!AutoConnect) return;
    // Cleared before messages are processed, since these may bring another activation, which would
    // otherwise start a second connection.
    AutoConnect = false;
    // Lets the window handle its waiting messages, painting among them, before the connection
    // attempt keeps it busy.
    Application->ProcessMessages();
    // The flag is visible to the whole program, so the command line is tested again; without
    // "-run" the flag is just cleared. Run puts the connection under the same one-operation rule
    // as the user's commands.
    if (ParamStr(2) == "-run") Session().Run([this] { ConnectActExecute(this); });
}

// With no connection canClose is left as it came in. Otherwise it is refused first, so any answer
// but Yes, including a dismissed box, keeps the window open.
void TMainForm::FormCloseQuery(TComponent*, bool& canClose) {
    if (!Session().Connected()) return;
    canClose = false;
    if (MessageDlg("Close session?", mtWarning, mbYes | mbNo) != mrYes) return;
    ShutdownSession();
    // Allowed even when the shut-down failed: ShutdownSession has then told the user and discarded
    // the client, so a broken connection cannot hold the window open.
    canClose = true;
}

// After a failed shut-down the FTP field is null, so code that can run later has to test it before
// use.
void TMainForm::ShutdownSession() {
    if (Session().Shutdown()) return;
    MessageDlg("Winsocket error on disconnect!", mtError, mbAbort);
    // Notification empties the field. A close can arrive while a call of the
    // client is still running below us, its status events pumping messages,
    // so the session frees it only with the window.
    Session().DiscardClient();
}

void TMainForm::FormClose(TComponent*, TCloseAction&) {
    // Stopped first, so that nothing more is logged while the window goes away.
    NetLogDebug1->SetActive(false);
    // The result of each deletion is ignored: a file that another program still holds open simply
    // stays behind.
    if (TempFiles)
        for (const std::string& file : *TempFiles) DeleteFileA(file.c_str());
    // A placement that cannot be saved must not keep the window from closing.
    try {
        WindowOpt->SavePlacement(this, OpenDlg->FileName());
    } catch (const Exception&) {}
}

void TMainForm::FormDblClick(TComponent*) {}

void TMainForm::ImgPanResize(TComponent*) {}

// With version numbers 2 and 5 and host file a.ftp the title ends in "2.5 - a.ftp"; without a host
// file it stops after the version. Call it again whenever HostFileName changes.
void TMainForm::UpdateCaption() {
    std::string caption = std::string(kAppTitle) + " " + IntToStr(kVersionMajor) + "." + IntToStr(kVersionMinor);
    if (!HostFileName.empty()) caption += " - " + HostFileName;
    SetCaption(caption);
}

// Goes through Close, so leaving by the menu asks the same question in FormCloseQuery and saves
// the same state as the window's close button.
void TMainForm::ExitActExecute(TComponent*) { Close(); }

void TMainForm::Splitter1Moved(TComponent*) {
    Resizing(wsNormal);
    ImgPan->Repaint();
}

// Despite its name the file is read as a cursor file, not as a library: LR_LOADFROMFILE with a
// null instance takes the path itself. The zero sizes together with LR_DEFAULTSIZE ask for the
// system's cursor size. On failure the cursor table is left alone and start-up goes on once the
// message is closed.
void LoadBusyCursor() {
    const std::string file = AddBackslash(FolderPart(ProgramFileName())) + "ftpres.dll";
    auto cursor =
        static_cast<HCURSOR>(LoadImageA(nullptr, file.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    if (cursor)
        Screen->SetCursors(BusyCursor, cursor);
    else
        ShowMessage("DLL not loaded");
}

}  // namespace qd

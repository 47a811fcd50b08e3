// The program's start-up and shut-down under Wine: registry entries, window
// placement, the command line, closing with and without a session, and the
// busy cursor. Each test plays one start of the program in this process with
// its own program folder and a clean registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/program_env.h"
#include "app/site_form.h"
#include "app/window_opt.h"
#include "platform/rtl/Registry.h"
#include "platform/rtl/paths.h"
#include "tests/support/scripted_ftp_server.h"

namespace qd {

// Gives the tests a way to members of the form that they reach only through here. It stands before
// the unnamed namespace opens, because a type inside that would be a different one in every source
// file and could not be named from the form's header.
struct MainFormTestAccess {
    static TStringList* TempFiles(TMainForm* f) { return f->TempFiles; }
    static const std::string& AppDir(TMainForm* f) { return f->AppDir; }
    // Returned as a non-const reference, so a test can set the name as well as read it.
    static std::string& HostFileName(TMainForm* f) { return f->HostFileName; }
    static int SortColumn(TMainForm* f) { return f->SortColumn; }
};

namespace {

using Access = MainFormTestAccess;

// Below HKEY_CURRENT_USER; holds Max, Left, Top, Height and Width as integers and, when one was
// saved, Path as a string.
const char* const kPlacementKey = "Software\\ZEL\\DODEZU\\MainForm";

// Keeps the trailing backslash, so file names can be appended directly: "C:\t\a.exe" gives
// "C:\t\".
std::string ThisExeFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    return s.substr(0, s.find_last_of('\\') + 1);
}

// Binary mode, so the "\r\n" in host files reaches the disk unchanged.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Reads a value straight from the registry: "" with type 0 when missing.
struct RegValue {
    // Stays 0 for a value that could not be read, which the tests use to tell a missing value from
    // an empty string or the number 0.
    DWORD type = 0;
    std::string text;
    DWORD number = 0;
};

// An empty name becomes a null pointer, which reads the key's default value. RRF_NOEXPAND returns
// stored text without replacing environment variables. On an error, including data larger than the
// buffer, a fresh RegValue is returned, so no half-filled type gets out. RegGetValueA ends strings
// with a NUL, so the text can be taken as a C string.
RegValue ReadValue(HKEY root, const std::string& key, const std::string& name) {
    RegValue v;
    BYTE data[1024];
    DWORD size = sizeof data;
    if (RegGetValueA(root, key.c_str(), name.empty() ? nullptr : name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &v.type, data,
                     &size) != ERROR_SUCCESS)
        return RegValue{};
    if (v.type == REG_DWORD) v.number = *reinterpret_cast<DWORD*>(data);
    if (v.type == REG_SZ) v.text = std::string(reinterpret_cast<char*>(data));
    return v;
}

bool KeyExists(HKEY root, const std::string& key) {
    HKEY h;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

// RegSetKeyValueA makes the placement key when it is not there, so the tests can write values
// right after deleting the whole key.
void SetDword(const std::string& name, DWORD value) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kPlacementKey, name.c_str(), REG_DWORD, &value, sizeof value);
}

// The size includes the terminating NUL, as the registry expects for REG_SZ.
void SetString(const std::string& name, const std::string& value) {
    RegSetKeyValueA(HKEY_CURRENT_USER, kPlacementKey, name.c_str(), REG_SZ, value.c_str(), DWORD(value.size() + 1));
}

// Height comes before width in the arguments. Negative positions are stored by their bit pattern:
// -3000 becomes 4294964296 and turns back into -3000 when converted to int. An empty path leaves
// the value Path out altogether, which still counts as a complete placement.
void SavePlacementValues(int left, int top, int height, int width, int max, const std::string& path = "") {
    SetDword("Max", DWORD(max));
    SetDword("Left", DWORD(left));
    SetDword("Top", DWORD(top));
    SetDword("Height", DWORD(height));
    SetDword("Width", DWORD(width));
    if (!path.empty()) SetString("Path", path);
}

// Covers every root the program's start writes to. Without it, placement values left by one test
// would make the next start a later start, which skips the registration. Errors are ignored, since
// the keys are often not there.
void CleanRegistry() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\ZEL");
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ZEL");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".ftp");
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "dodezufile");
}

// Closing the window with a session open calls AbortTransfer, so throwing here sends the form down
// its path for a failed disconnect without needing a broken connection.
class FailingFTP : public TNetFTP {
public:
    using TNetFTP::TNetFTP;
    void AbortTransfer() override { throw ENetSocketError(10054); }
};

// Closes the window from inside one of its own calls, as a close clicked while
// a status event pumps messages does, and tells whether it outlived the call.
class ReenteringFTP : public FailingFTP {
public:
    using FailingFTP::FailingFTP;
    // Runs while inCall is set only if the form deletes the client in the middle of the client's
    // own call.
    ~ReenteringFTP() override {
        if (inCall) destroyedInCall = true;
    }
    // Since inCall is static, clearing it after Close touches no memory of the object, even if the
    // object was destroyed meanwhile.
    void CloseWindowFromInside() {
        inCall = true;
        MainForm->Close();
        inCall = false;
    }
    // Both flags are static because they must be readable after the client is gone. They keep
    // their value from test to test, so destroyedInCall has to be reset before use.
    static inline bool inCall = false;
    static inline bool destroyedInCall = false;
};

// Plays the life of the program: StartProgram builds the forms, ShowProgram displays them, and
// StopProgram closes and deletes them. The forms and Application are globals, so each start has to
// undo what the one before it left there.
class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        CleanRegistry();
        char tmp[MAX_PATH];
        GetTempPathA(MAX_PATH, tmp);
        // A blank in the folder shows whether the open command is quoted.
        progDir_ = std::string(tmp) + "QD Prog Test\\";
        // The folder may still exist from an earlier test; that failure does not matter.
        CreateDirectoryA(progDir_.c_str(), nullptr);
        // Only a path that the program is told is its own; the fixture puts no file there.
        exe_ = progDir_ + "qdftp.exe";
        // Overwrites an existing copy, and brings the file back after a test that deleted it.
        CopyFileA((ThisExeFolder() + "ftpres.dll").c_str(), (progDir_ + "ftpres.dll").c_str(), FALSE);
    }

    // The program is stopped first, because closing a visible form writes its placement to the
    // registry. Cleaning the registry before that would leave those values behind for the next
    // test.
    void TearDown() override {
        StopProgram();
        SetFTPFactory(nullptr);
        ResetProgramEnvironment();
        CleanRegistry();
    }

    // Program block steps P3 for one start; the forms are not shown yet.
    void StartProgram(const std::vector<std::string>& args = {}) {
        SetProgramEnvironment(exe_, args);
        Application->SetMainForm(nullptr);
        Application->ResetTerminated();
        Application->CreateForm(MainForm);
        Application->CreateForm(SiteForm);
        SiteForm->BindActions(MainForm->SaveAct, MainForm->LoadAct, MainForm->ConnectAct);
    }

    void ShowProgram() {
        // Show alone leaves messages waiting; pumping them lets layout and activation finish
        // before a test looks at the window.
        MainForm->Show();
        Application->ProcessMessages();
    }

    // Can be called again after a stop, since the pointers are then null and deleting null does
    // nothing. A form that was built but never shown, or is closed already, is only deleted and
    // saves no placement here.
    void StopProgram() {
        if (MainForm && MainForm->Visible()) {
            // Answer every question with Yes so a session cannot keep it open.
            TDialogRecorder quiet;
            // The fallback answers a question for which no result was queued, so neither the close
            // question nor an error box can block the test run.
            quiet.Fallback = TDialogReply{mrYes, false, {}};
            MainForm->Close();
        }
        // SiteForm goes first, because it is bound to actions that belong to MainForm.
        delete SiteForm;
        SiteForm = nullptr;
        delete MainForm;
        MainForm = nullptr;
        Application->SetMainForm(nullptr);
        Application->ResetTerminated();
    }

    // One whole run: start, show, close.
    void RunAndClose(const std::vector<std::string>& args = {}) {
        StartProgram(args);
        ShowProgram();
        MainForm->Close();
        StopProgram();
    }

    // Asks Windows for the outer rectangle in screen coordinates, so the checks do not depend on
    // the bounds the form reports about itself.
    RECT WindowRect() {
        RECT r;
        GetWindowRect(MainForm->Handle(), &r);
        return r;
    }

    // Ends with a backslash, as do the folder the form reports and the Path value it registers.
    std::string progDir_;
    std::string exe_;
};

TEST_F(MainFormTest, FirstStartCentresTheWindowAndRegistersEverything) {
    // Records dialogs from before the form is built, so the check for no requests covers the whole
    // start-up.
    TDialogRecorder dialogs;
    StartProgram();
    ShowProgram();

    RECT r = WindowRect();
    EXPECT_EQ(r.right - r.left, 700);
    EXPECT_EQ(r.bottom - r.top, 499);
    // Centring uses integer division: on a screen of 1024 by 768, left is (1024 - 700) / 2 = 162
    // and top is (768 - 499) / 2 = 134.
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 700) / 2);
    EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - 499) / 2);
    EXPECT_EQ(MainForm->Caption(), "ZEL QD FTP 1.5");
    EXPECT_EQ(MainForm->OpenDlg->FileName(), "");
    EXPECT_EQ(MainForm->OpenDlg->InitialDir(), progDir_);
    EXPECT_EQ(Access::AppDir(MainForm), progDir_);
    EXPECT_EQ(Access::SortColumn(MainForm), 4);
    EXPECT_TRUE(MainForm->NetLogDebug1->Active());
    EXPECT_TRUE(dialogs.requests.empty());

    // The first start writes the same entries below both roots; the two numbers match the 1 and
    // the 5 in the caption's version.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegValue path = ReadValue(root, "Software\\ZEL\\DODEZU", "Path");
        EXPECT_EQ(path.type, DWORD(REG_SZ));
        EXPECT_EQ(path.text, progDir_);
        RegValue version = ReadValue(root, "Software\\ZEL\\DODEZU", "Version");
        EXPECT_EQ(version.type, DWORD(REG_DWORD));
        EXPECT_EQ(version.number, 1u);
        RegValue sversion = ReadValue(root, "Software\\ZEL\\DODEZU", "SVersion");
        EXPECT_EQ(sversion.type, DWORD(REG_DWORD));
        EXPECT_EQ(sversion.number, 5u);
    }
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ftp", "").text, "dodezufile");
    // The program path and "%1" are quoted separately, so a program folder or a host file with
    // blanks in its name still arrives as one argument.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "dodezufile\\shell\\open\\command", "").text, "\"" + exe_ + "\" \"%1\"");
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "dodezufile\\Defaulticon", "").text, exe_ + ",0");
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "dodezufile", "").text, "ZEL QD FTP host information");
}

// A volatile key takes no lasting subkeys: a stand-in for a key without rights.
void MakeVolatileKey(HKEY root, const char* key) {
    HKEY h;
    // Creating a normal subkey below a volatile key fails with ERROR_CHILD_MUST_BE_VOLATILE. If
    // this assertion fails it leaves only the helper, not the test that called it.
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

TEST_F(MainFormTest, RegistryFailuresAtStartEndTheirBlockSilently) {
    // The per-user key cannot be made; the file type stops at its command key.
    MakeVolatileKey(HKEY_CURRENT_USER, "Software\\ZEL");
    MakeVolatileKey(HKEY_CLASSES_ROOT, "dodezufile\\shell");
    TDialogRecorder dialogs;
    StartProgram();
    ShowProgram();

    EXPECT_TRUE(MainForm->Visible());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\ZEL\\DODEZU"));
    // These results show the order of registration: the extension is written first, then the open
    // command, then the icon and the description. The command key cannot be created here, so what
    // comes after it is not written either.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ftp", "").text, "dodezufile");
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "dodezufile\\shell\\open"));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "dodezufile\\Defaulticon", "").type, 0u);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "dodezufile", "").type, 0u);
    // The machine-wide key runs whatever happened to the file type.
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\ZEL\\DODEZU", "Path").text, progDir_);
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\ZEL\\DODEZU", "SVersion").number, 5u);
}

TEST_F(MainFormTest, LaterStartRestoresPlacementPresetsTheOpenDialogAndRegistersNothing) {
    const std::string site = progDir_ + "saved.ftp";
    // The file exists and names a host, so the empty host field further down shows that its path
    // only presets the open dialog and that the file is not loaded.
    WriteText(site, "[MAIN]\r\nURL=should.not.be.read\r\n");
    SavePlacementValues(33, 44, 420, 650, 0, site);
    StartProgram();
    ShowProgram();

    RECT r = WindowRect();
    EXPECT_EQ(r.left, 33);
    EXPECT_EQ(r.top, 44);
    EXPECT_EQ(r.bottom - r.top, 420);
    EXPECT_EQ(r.right - r.left, 650);
    EXPECT_EQ(MainForm->WindowState(), wsNormal);
    EXPECT_EQ(MainForm->OpenDlg->FileName(), site);
    EXPECT_EQ(MainForm->Caption(), "ZEL QD FTP 1.5");
    EXPECT_EQ(SiteForm->HostEd->GetText(), "");
    // The per-user key is written at a later start too. The file type and the machine-wide key are
    // left alone, and both are still absent because the registry was cleaned.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\ZEL\\DODEZU", "Path").text, progDir_);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ".ftp"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "dodezufile"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\ZEL"));
}

TEST_F(MainFormTest, ClosingWithoutSessionDeletesTempCopiesAndSavesPlacement) {
    TDialogRecorder dialogs;
    StartProgram();
    ShowProgram();
    const std::string copy = progDir_ + "copy.txt";
    const std::string locked = progDir_ + "locked.txt";
    WriteText(copy, "x");
    WriteText(locked, "y");
    // Opened with share mode 0, so deleting the file fails for as long as this handle is open.
    HANDLE keep = CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The locked copy cannot go and is skipped; the one after it still goes.
    Access::TempFiles(MainForm)->Add(locked);
    Access::TempFiles(MainForm)->Add(copy);
    MainForm->SetBounds(50, 60, 720, 510);
    MainForm->OpenDlg->SetFileName("C:\\sites\\mine.ftp");

    // Leaves through the program's own exit command, which takes the same closing steps as the
    // window.
    MainForm->ExitAct->Execute();

    EXPECT_FALSE(MainForm->Visible());
    EXPECT_TRUE(Application->Terminated());
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_FALSE(MainForm->NetLogDebug1->Active());
    EXPECT_FALSE(FileExists(copy));
    // The handle has to be closed before the file can be deleted; the check that follows shows
    // that the program left the file in place.
    CloseHandle(keep);
    EXPECT_TRUE(FileExists(locked));
    DeleteFileA(locked.c_str());
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 0u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Left").number, 50u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Top").number, 60u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Width").number, 720u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Height").number, 510u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Path").text, "C:\\sites\\mine.ftp");
}

// Adds a session with a scripted local server, so that the close question comes up. The script has
// to be complete before Connect, which starts the server.
class ClosingSessionTest : public MainFormTest {
protected:
    void Connect(test::ScriptedFtpServer& server) {
        server.Start();
        MainForm->FTP->SetHost("127.0.0.1");
        MainForm->FTP->SetPort(server.Port());
        // Opened without logging in, so the scripts need only the greeting before the commands of
        // the shutdown. The port is known only after the server has started, which is why it is
        // set here.
        MainForm->FTP->OpenSession(false);
        ASSERT_TRUE(MainForm->FTP->IsConnected());
    }

    static void ExpectCloseQuestion(const TDialogRequest& r) {
        EXPECT_EQ(r.Kind, TDialogKind::MessageDlg);
        EXPECT_EQ(r.Text, "Close session?");
        EXPECT_EQ(r.Title, "Warning");
        EXPECT_EQ(r.ButtonCaptions, (std::vector<std::string>{"&Yes", "&No"}));
    }
};

TEST_F(ClosingSessionTest, AnsweringNoKeepsWindowAndSession) {
    test::ScriptedFtpServer server;
    server.Reply("220 ready");
    StartProgram();
    ShowProgram();
    Connect(server);
    TDialogRecorder dialogs;
    // Queued before Close, since the question is asked and answered inside that call.
    dialogs.PushResult(mrNo);

    MainForm->Close();

    ASSERT_EQ(dialogs.requests.size(), 1u);
    ExpectCloseQuestion(dialogs.requests[0]);
    EXPECT_TRUE(MainForm->Visible());
    EXPECT_TRUE(MainForm->FTP->IsConnected());
    // Answering No stops the close before anything is saved.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPlacementKey));
    // The window kept the session, so the test ends it by hand before it finishes the server.
    MainForm->FTP->CloseSession();
    server.Finish();
}

TEST_F(ClosingSessionTest, AnsweringYesAbortsQuitsAndCloses) {
    test::ScriptedFtpServer server;
    // The script fixes the order: the transfer is aborted first, then the session quits, then the
    // connection closes.
    server.Reply("220 ready").Expect("ABOR").Expect("Quit").ExpectClosed();
    StartProgram();
    ShowProgram();
    Connect(server);
    TDialogRecorder dialogs;
    dialogs.PushResult(mrYes);

    MainForm->Close();

    // Finish returns a description of what went wrong, or an empty string when the exchange
    // followed the script.
    EXPECT_EQ(server.Finish(), "");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    ExpectCloseQuestion(dialogs.requests[0]);
    EXPECT_FALSE(MainForm->Visible());
    // After an orderly shutdown the client object stays, only disconnected; it is dropped only
    // when the shutdown fails.
    ASSERT_NE(MainForm->FTP, nullptr);
    EXPECT_FALSE(MainForm->FTP->IsConnected());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kPlacementKey));
}

TEST_F(ClosingSessionTest, FailingShutdownShowsAbortBoxDropsTheClientAndCloses) {
    test::ScriptedFtpServer server;
    server.Reply("220 ready");
    // The factory has to be in place before StartProgram, because the form creates its client
    // while it is being built. TearDown sets it back to null.
    SetFTPFactory([](TComponent* owner) -> TNetFTP* { return new FailingFTP(owner); });
    StartProgram();
    ShowProgram();
    Connect(server);
    TDialogRecorder dialogs;
    // Results are used up in order: Yes answers the close question, Abort the error box that
    // follows the failed disconnect.
    dialogs.PushResult(mrYes);
    dialogs.PushResult(mrAbort);

    MainForm->Close();

    ASSERT_EQ(dialogs.requests.size(), 2u);
    ExpectCloseQuestion(dialogs.requests[0]);
    const TDialogRequest& error = dialogs.requests[1];
    EXPECT_EQ(error.Kind, TDialogKind::MessageDlg);
    EXPECT_EQ(error.Text, "Winsocket error on disconnect!");
    EXPECT_EQ(error.Title, "Error");
    EXPECT_EQ(error.DlgType, mtError);
    EXPECT_EQ(error.ButtonCaptions, (std::vector<std::string>{"&Abort"}));
    // The client must be gone from the form's pointer and from its component list, so that neither
    // way leads to it any more. The window still closes and saves its placement.
    EXPECT_EQ(MainForm->FTP, nullptr);
    EXPECT_EQ(MainForm->FindComponent("FTP"), nullptr);
    EXPECT_FALSE(MainForm->Visible());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kPlacementKey));
    // With the client gone a second close asks nothing.
    server.Finish();
}

TEST_F(ClosingSessionTest, FailingShutdownInsideAClientCallLeavesTheClientAliveForThatCall) {
    test::ScriptedFtpServer server;
    server.Reply("220 ready");
    SetFTPFactory([](TComponent* owner) -> TNetFTP* { return new ReenteringFTP(owner); });
    StartProgram();
    ShowProgram();
    Connect(server);
    TDialogRecorder dialogs;
    dialogs.PushResult(mrYes);
    dialogs.PushResult(mrAbort);
    // The cast holds because the factory above made this very type. The pointer is kept because
    // MainForm->FTP is null after the close.
    auto* ftp = static_cast<ReenteringFTP*>(MainForm->FTP);
    // Static, so it is cleared here in case an earlier test set it.
    ReenteringFTP::destroyedInCall = false;

    // The form closes while this call of the client is still on the stack. The form may let go of
    // the client at once, but must not destroy it until the call has returned.
    ftp->CloseWindowFromInside();

    EXPECT_FALSE(ReenteringFTP::destroyedInCall);
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].Text, "Winsocket error on disconnect!");
    EXPECT_EQ(MainForm->FTP, nullptr);
    EXPECT_EQ(MainForm->FindComponent("FTP"), nullptr);
    EXPECT_FALSE(MainForm->Visible());

    // A command that still runs, or comes after, ends silently without the client.
    SiteForm->HostEd->SetText("127.0.0.1");
    // Pointers to the form's handlers, called directly with no sender, so each command runs
    // whether or not its action is enabled.
    const std::pair<const char*, void (TMainForm::*)(TComponent*)> commands[] = {
        {"connect", &TMainForm::ConnectActExecute},  {"disconnect", &TMainForm::DisconnectActExecute},
        {"refresh", &TMainForm::RefreshActExecute},  {"up", &TMainForm::DirUpActExecute},
        {"double click", &TMainForm::ListVDblClick},
    };
    for (const auto& [name, command] : commands) {
        try {
            (MainForm->*command)(nullptr);
        } catch (const EAbort&) {}
        // Still the two dialogs of the shutdown: a silent EAbort is allowed, a new box is not.
        EXPECT_EQ(dialogs.requests.size(), 2u) << name;
    }
    server.Finish();
}

TEST_F(MainFormTest, MaximizedCloseOnFirstRunLeavesTheNextStartAFirstStart) {
    StartProgram();
    ShowProgram();
    MainForm->SetWindowState(wsMaximized);
    Application->ProcessMessages();
    ASSERT_EQ(MainForm->WindowState(), wsMaximized);
    MainForm->Close();
    StopProgram();
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 1u);
    // A maximized close writes only Max and leaves the bounds out, so after a first run there is
    // no Left. An incomplete placement counts as none, which makes the next start a first start
    // again.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Left").type, 0u);

    // Removed so that finding it again at the end proves the second start registered the file type
    // anew.
    RegDeleteTreeA(HKEY_CLASSES_ROOT, ".ftp");
    StartProgram();
    ShowProgram();
    EXPECT_EQ(MainForm->WindowState(), wsNormal);
    EXPECT_FALSE(IsZoomed(MainForm->Handle()));
    RECT r = WindowRect();
    EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - 700) / 2);
    // The value from the first close is still there, so the window opened normal although Max is
    // 1: without the bounds it is not used.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 1u);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ftp", "").text, "dodezufile");
}

TEST_F(MainFormTest, NormalThenMaximizedCloseRestoresBoundsThenMaximizes) {
    SavePlacementValues(40, 50, 430, 640, 0);
    StartProgram();
    ShowProgram();
    MainForm->SetWindowState(wsMaximized);
    Application->ProcessMessages();
    MainForm->Close();
    StopProgram();
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 1u);
    // The maximized close changes Max but keeps the bounds saved earlier, so the next start has a
    // complete placement.
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Left").number, 40u);

    StartProgram();
    ShowProgram();
    EXPECT_TRUE(IsZoomed(MainForm->Handle()));
    EXPECT_EQ(MainForm->WindowState(), wsMaximized);
    // Restoring reveals the normal bounds beneath the maximized window. They match the saved
    // values, so those were applied before the window was maximized.
    ShowWindow(MainForm->Handle(), SW_RESTORE);
    Application->ProcessMessages();
    RECT r = WindowRect();
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 430);
}

TEST_F(MainFormTest, MinimizedCloseSavesTheBoundsTheWindowRestoresTo) {
    SavePlacementValues(40, 50, 430, 640, 0);
    StartProgram();
    ShowProgram();
    ShowWindow(MainForm->Handle(), SW_MINIMIZE);
    Application->ProcessMessages();
    ASSERT_TRUE(IsIconic(MainForm->Handle()));
    // Closed from the taskbar while minimized: the icon's spot is no placement.
    SendMessageA(MainForm->Handle(), WM_CLOSE, 0, 0);

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 0u);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Left").number), 40);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Top").number), 50);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Width").number), 640);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Height").number), 430);
}

TEST_F(MainFormTest, SplitterMovedWhileMaximizedSavesAsNormalWithMaximizedBounds) {
    SavePlacementValues(40, 50, 430, 640, 0);
    StartProgram();
    ShowProgram();
    MainForm->SetWindowState(wsMaximized);
    Application->ProcessMessages();
    const int panelWidth = MainForm->MainPan->Width();
    // Moving the splitter 20 to the left takes that width from the left side and gives it to
    // MainPan. It also puts the form's state back to normal while the window keeps its large size.
    MainForm->Splitter1->MoveBy(-20);
    Application->ProcessMessages();
    EXPECT_EQ(MainForm->MainPan->Width(), panelWidth + 20);
    EXPECT_EQ(MainForm->WindowState(), wsNormal);
    // Taken before closing, to compare with what is saved. A width above the restored 640 confirms
    // that these are the maximized bounds.
    const int left = MainForm->Left(), top = MainForm->Top(), width = MainForm->Width(), height = MainForm->Height();
    EXPECT_GT(width, 640);
    MainForm->Close();

    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Max").number, 0u);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Left").number), left);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Top").number), top);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Width").number), width);
    EXPECT_EQ(int(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Height").number), height);
}

TEST_F(MainFormTest, SavedPathSkipsEmptyNamesAndDrivesAAndB) {
    StartProgram();
    struct {
        const char* fileName;
        const char* saved;
    } cases[] = {
        {"C:\\sites\\first.ftp", "C:\\sites\\first.ftp"},
        {"A:\\site.ftp", "C:\\sites\\first.ftp"},
        {"C:\\on B:\\site.ftp", "C:\\sites\\first.ftp"},
        {"", "C:\\sites\\first.ftp"},
        {"a:\\lower.ftp", "a:\\lower.ftp"},
    };
    for (const auto& c : cases) {
        WindowOpt->SavePlacement(MainForm, c.fileName);
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, kPlacementKey, "Path").text, c.saved) << c.fileName;
    }
}

// A placement is complete only if the five numbers are there with the right type. Path may be
// missing, but if it is there it has to be a string.
TEST_F(MainFormTest, IncompleteOrMistypedPlacementCountsAsFirstStart) {
    struct {
        const char* what;
        // Lambdas that capture nothing convert to plain function pointers, so each row can carry
        // its own change to the registry.
        void (*damage)();
        bool complete;
    } cases[] = {
        {"all values, no Path", [] {}, true},
        {"no key", [] { RegDeleteTreeA(HKEY_CURRENT_USER, kPlacementKey); }, false},
        {"Width missing", [] { RegDeleteKeyValueA(HKEY_CURRENT_USER, kPlacementKey, "Width"); }, false},
        {"Max a string", [] { SetString("Max", "1"); }, false},
        {"Path an integer", [] { SetDword("Path", 7); }, false},
    };
    StartProgram();
    for (const auto& c : cases) {
        // Every case starts from a full set of values, so the damage of one row cannot affect the
        // next.
        RegDeleteTreeA(HKEY_CURRENT_USER, kPlacementKey);
        SavePlacementValues(1, 2, 300, 400, 0);
        c.damage();
        TWindowOpt opt;
        // Set beforehand to show that a load without a saved Path clears the old one instead of
        // keeping it.
        opt.Path = "stale";
        EXPECT_EQ(opt.LoadPlacement(MainForm), c.complete) << c.what;
        if (c.complete) {
            EXPECT_EQ(opt.Path, "") << c.what;
        }
    }
    // The form was never shown, so stopping it saves no placement over the values set next.
    StopProgram();

    // At a start, a mistyped Path means the first start: centred and registered.
    RegDeleteTreeA(HKEY_CURRENT_USER, kPlacementKey);
    SavePlacementValues(1, 2, 300, 400, 0);
    SetDword("Path", 7);
    StartProgram();
    ShowProgram();
    EXPECT_EQ(WindowRect().left, (GetSystemMetrics(SM_CXSCREEN) - 700) / 2);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ".ftp", "").text, "dodezufile");
}

TEST_F(MainFormTest, BoundsOffTheScreenAreAppliedAsTheyAre) {
    SavePlacementValues(-3000, 5000, 400, 600, 0);
    StartProgram();
    // The form is not shown yet, so these are the bounds as applied while it was created; nothing
    // moves them back onto the screen.
    EXPECT_EQ(MainForm->Left(), -3000);
    EXPECT_EQ(MainForm->Top(), 5000);
    EXPECT_EQ(MainForm->Height(), 400);
    EXPECT_EQ(MainForm->Width(), 600);
    StopProgram();

    // Only a size too small for the panes grows to the smallest that fits.
    SavePlacementValues(-3000, 5000, 200, 500, 0);
    StartProgram();
    EXPECT_EQ(MainForm->Left(), -3000);
    // The position is kept as saved while both sizes are raised.
    EXPECT_GT(MainForm->Height(), 200);
    EXPECT_GT(MainForm->Width(), 500);
}

TEST_F(MainFormTest, CommandLineDecidesTheHostFileAndAutoConnect) {
    const std::string host = progDir_ + "site.ftp";
    // Port 1 refuses at once, so a connect shows as an exception.
    WriteText(host, "[MAIN]\r\nURL=127.0.0.1\r\nlogin=me\r\nport=1\r\n");
    const std::string missing = progDir_ + "missing.ftp";
    // The first argument is taken as the host file and only the second as the switch, so "-run"
    // alone connects nothing. The switch is case-sensitive. It sets the flag even when the file is
    // missing, which is why read and autoConnect are listed separately.
    struct {
        std::vector<std::string> args;
        bool read;
        bool autoConnect;
    } cases[] = {
        {{}, false, false},
        {{host, "-run"}, true, true},
        {{host}, true, false},
        {{missing, "-run"}, false, true},
        {{"-run"}, false, false},
        {{host, "-RUN"}, true, false},
        {{host, "-Run"}, true, false},
    };
    for (const auto& c : cases) {
        const std::string what = c.args.empty() ? "none" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
        // AutoConnect is a global that outlives the forms, so a value from the previous case would
        // otherwise carry over.
        AutoConnect = false;
        StartProgram(c.args);
        // FormShow without the activation that follows a real show.
        MainForm->FormShow(MainForm);
        EXPECT_EQ(SiteForm->HostEd->GetText(), c.read ? "127.0.0.1" : "") << what;
        EXPECT_EQ(AutoConnect, c.autoConnect) << what;
        EXPECT_EQ(MainForm->Caption(), "ZEL QD FTP 1.5") << what;
        // Even when the file was read, its name is not kept as the current host file, so the
        // caption shows no path.
        EXPECT_EQ(Access::HostFileName(MainForm), "") << what;
        bool connected = false;
        try {
            MainForm->FormActivate(MainForm);
        } catch (const Exception&) {
            connected = true;
        }
        // An attempt needs both the flag and a host. The missing file with "-run" has the flag but
        // no host, so activation ends without an exception.
        EXPECT_EQ(connected, c.autoConnect && c.read) << what;
        // The flag is cleared even when the connect threw, so a later activation does not try
        // again.
        EXPECT_FALSE(AutoConnect) << what;
        StopProgram();
    }
}

TEST_F(MainFormTest, RunArgumentConnectsAtTheFirstActivationOnly) {
    test::ScriptedFtpServer server;
    // The script refuses the log-in at the user name, which ends the session early and leaves one
    // error text to look for.
    server.Reply("220 hi").Expect("user me").Reply("530 Login incorrect.");
    server.Start();
    const std::string host = progDir_ + "local.ftp";
    WriteText(host, "[MAIN]\r\nURL=127.0.0.1\r\nlogin=me\r\nport=" + std::to_string(server.Port()) + "\r\n");
    TDialogRecorder dialogs;
    StartProgram({host, "-run"});
    ShowProgram();
    if (!MainForm->Active()) {  // a show that did not activate: play the activation
        try {
            MainForm->FormActivate(MainForm);
        } catch (...) {
            // Passes the exception to the application's handler, so it ends in the same error box
            // as one raised while messages are handled.
            Application->HandleException(MainForm);
        }
    }

    EXPECT_EQ(server.Finish(), "");
    EXPECT_FALSE(AutoConnect);
    // The refused log-in reaches the application's error box.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Text, "530 Login incorrect.");
    // A later activation does not connect again.
    MainForm->FormActivate(MainForm);
    EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(MainFormTest, UpdateCaptionShowsTheHostFile) {
    StartProgram();
    // Set directly on the form, so the caption is tested without loading or saving a file.
    Access::HostFileName(MainForm) = "C:\\sites\\a b.ftp";
    MainForm->UpdateCaption();
    EXPECT_EQ(MainForm->Caption(), "ZEL QD FTP 1.5 - C:\\sites\\a b.ftp");
}

TEST_F(MainFormTest, BusyCursorComesFromTheFileBesideTheProgram) {
    TDialogRecorder dialogs;
    StartProgram();
    ShowProgram();
    EXPECT_TRUE(dialogs.requests.empty());
    ICONINFO info{};
    // GetIconInfo hands out copies of the bitmaps that the caller has to delete. Either handle can
    // be null, for example the colour bitmap of a monochrome cursor.
    ASSERT_TRUE(GetIconInfo(Screen->Cursors(BusyCursor), &info));
    if (info.hbmMask) DeleteObject(info.hbmMask);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    // The hot spot of our cursor file, not of the library's own cursor.
    EXPECT_EQ(info.xHotspot, 14u);
    EXPECT_EQ(info.yHotspot, 16u);
}

TEST_F(MainFormTest, MissingCursorFileSaysDllNotLoadedOnceBeforeTheWindowShows) {
    // Deleted after SetUp copied it and before the form is built, as the file is looked for during
    // the start.
    DeleteFileA((progDir_ + "ftpres.dll").c_str());
    HCURSOR before = Screen->Cursors(BusyCursor);
    std::vector<std::string> shown;
    std::vector<bool> visibleThen;
    // A responder is used here because the test has to know whether the window was visible at the
    // moment of the message, which cannot be told afterwards. Any other kind of dialog is marked
    // "other: ", so it fails the comparison.
    SetDialogResponder([&](const TDialogRequest& r) {
        shown.push_back(r.Kind == TDialogKind::ShowMessage ? r.Text : "other: " + r.Text);
        // The box can come up while the form is still being built, so the pointer and the window
        // handle are checked before the window is asked about.
        visibleThen.push_back(MainForm && MainForm->HandleAllocated() && IsWindowVisible(MainForm->Handle()));
        return TDialogReply{};
    });
    StartProgram();
    ShowProgram();
    // Removed before the locals it captured by reference go out of scope.
    SetDialogResponder(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"DLL not loaded"});
    EXPECT_EQ(visibleThen, std::vector<bool>{false});
    // Without the file, the cursor that was registered before stays in use.
    EXPECT_EQ(Screen->Cursors(BusyCursor), before);
    EXPECT_TRUE(MainForm->Visible());
}

TEST_F(MainFormTest, LayoutFollowsTheFormDescription) {
    StartProgram();
    ShowProgram();
    // The description's order is the language file's key order.
    const char* firstNames[] = {"Splitter1", "Panel2",    "ConnectBtn", "DisconnectBtn", "BreakBtn",  "RefreshBtn",
                                "UpDirBtn",  "Button1",   "DiskPanel",  "S_DISTANATION", "S_NOFILES", "ShellTree",
                                "MainPan",   "Splitter2", "ImgPan",     "Image1",        "FTPPan",    "Progress",
                                "ListV",     "Memo1",     "FTP"};
    // Checks the leading components only, up to the length of the list; those after FTP are not
    // compared.
    for (int i = 0; i < int(std::size(firstNames)); ++i) EXPECT_EQ(MainForm->Components(i)->Name(), firstNames[i]) << i;

    EXPECT_EQ(MainForm->Panel2->Height(), 28);
    EXPECT_EQ(MainForm->Panel2->Width(), MainForm->ClientWidth());
    // MainPan keeps its fixed width at the right edge, the splitter is 3 wide, and DiskPanel takes
    // the rest. With a client width of 692, MainPan would start at 220, the splitter at 217, and
    // DiskPanel would be 217 wide.
    EXPECT_EQ(MainForm->MainPan->Width(), 472);
    EXPECT_EQ(MainForm->MainPan->Left() + 472, MainForm->ClientWidth());
    EXPECT_EQ(MainForm->Splitter1->Left() + 3, MainForm->MainPan->Left());
    EXPECT_EQ(MainForm->DiskPanel->Left(), 0);
    EXPECT_EQ(MainForm->DiskPanel->Width(), MainForm->Splitter1->Left());
    EXPECT_EQ(MainForm->ImgPan->Height(), 64);
    EXPECT_EQ(MainForm->Memo1->Height(), 75);
    EXPECT_EQ(MainForm->Splitter2->Top() + 3, MainForm->Memo1->Top());
    EXPECT_EQ(MainForm->Progress->Height(), 16);
    ASSERT_EQ(MainForm->Memo1->Lines().Count(), 1);
    EXPECT_EQ(MainForm->Memo1->Lines()[0], "Log started >>");
    EXPECT_FALSE(MainForm->S_NOFILES->Visible());
    EXPECT_EQ(MainForm->S_NOFILES->Caption(), "No files selectet");
    EXPECT_EQ(MainForm->S_DISTANATION->Caption(), "Select distanation folder");
    EXPECT_EQ(MainForm->Button1->Caption(), "&Site...");
    EXPECT_EQ(MainForm->ConnectBtn->Caption(), "&Connect");
    EXPECT_FALSE(MainForm->BreakBtn->Enabled());
    EXPECT_EQ(MainForm->FTP->RecvBufferSize(), 8192);
    // The log component is hooked into the client, so the session's traffic passes through it.
    EXPECT_EQ(MainForm->FTP->Intercept(), MainForm->NetLogDebug1);
    ASSERT_EQ(MainForm->ListV->Columns().Count(), 5);
    EXPECT_EQ(MainForm->ListV->Columns()[4]->Caption(), "Attributes");
    EXPECT_EQ(MainForm->ImageList1->Count(), 2);

    // Widening the window widens the local side only.
    const int diskWidth = MainForm->DiskPanel->Width();
    // All 100 of the extra width have to go to DiskPanel, while MainPan stays at 472.
    MainForm->SetWidth(MainForm->Width() + 100);
    Application->ProcessMessages();
    EXPECT_EQ(MainForm->DiskPanel->Width(), diskWidth + 100);
    EXPECT_EQ(MainForm->MainPan->Width(), 472);

    struct {
        TAction* action;
        const char* caption;
        const char* shortCut;
    } actions[] = {
        {MainForm->ConnectAct, "&Connect", "Ctrl+R"},
        {MainForm->DisconnectAct, "&Disconnect", "Ctrl+D"},
        {MainForm->AbortAct, "&Abort", "Ctrl+Esc"},
        {MainForm->RefreshAct, "&Refresh", "F5"},
        {MainForm->DirUpAct, "&Up directory", "Alt+BkSp"},
        {MainForm->ExitAct, "&Exit", "Alt+F4"},
        {MainForm->QConnectAct, "Site...", ""},
        {MainForm->LoadAct, "&Open...", "Ctrl+O"},
        {MainForm->SaveAct, "&Save", "Ctrl+S"},
    };
    for (const auto& a : actions) {
        EXPECT_EQ(a.action->Caption(), a.caption);
        // An action without a shortcut gives an empty text, as for the "Site..." entry.
        EXPECT_EQ(ShortCutToText(a.action->ShortCut()), a.shortCut) << a.caption;
    }
    ASSERT_EQ(MainForm->FTP1->Count(), 10);
    EXPECT_EQ(MainForm->N8->Caption(), "&Exit");
    EXPECT_FALSE(MainForm->LangMI->Visible());
    EXPECT_FALSE(MainForm->N13->Visible());
    EXPECT_EQ(MainForm->FTPPopUp->Items()->Count(), 6);
    EXPECT_EQ(MainForm->Security1->Caption(), "Security (UNIX)...");
}

// Shrunk as far as it goes (sizes at which the panes used to cover each
// other), the window keeps every pane at its minimum and side by side.
TEST_F(MainFormTest, TheWindowDoesNotShrinkBelowWhatItsPanesNeed) {
    StartProgram();
    ShowProgram();
    TMainForm& f = *MainForm;
    // One size is too narrow, one too low, and one is too small both ways. The panes alone need 60
    // + 3 + 472 = 535 across, so a requested width of 352 or 100 cannot be taken as given.
    for (SIZE size : {SIZE{352, 499}, SIZE{792, 198}, SIZE{100, 100}}) {
        // Adds the requested size to each failure message inside the loop, since the checks are
        // the same for every size.
        SCOPED_TRACE(std::to_string(size.cx) + " x " + std::to_string(size.cy));
        f.SetBounds(f.Left(), f.Top(), size.cx, size.cy);
        Application->ProcessMessages();
        EXPECT_GE(f.DiskPanel->Width(), 60);
        EXPECT_EQ(f.DiskPanel->Left() + f.DiskPanel->Width(), f.Splitter1->Left());
        EXPECT_EQ(f.Splitter1->Left() + 3, f.MainPan->Left());
        EXPECT_EQ(f.MainPan->Width(), 472);
        EXPECT_EQ(f.MainPan->Left() + 472, f.ClientWidth());
        // Together with the checks above, this shows that the panes fill the client area to its
        // right and bottom edges, with nothing cut off.
        EXPECT_EQ(f.MainPan->Top() + f.MainPan->Height(), f.ClientHeight());
        // From here on the panes are checked from top to bottom: each has to end before the next
        // begins, so none may cover another.
        EXPECT_LE(f.ImgPan->Top() + f.ImgPan->Height(), f.FTPPan->Top());
        EXPECT_GE(f.FTPPan->Height(), 100);
        EXPECT_GE(f.ListV->Height(), 80);
        EXPECT_LE(f.ListV->Top() + f.ListV->Height(), f.Progress->Top());
        EXPECT_LE(f.FTPPan->Top() + f.FTPPan->Height(), f.Splitter2->Top());
        EXPECT_EQ(f.Splitter2->Top() + 3, f.Memo1->Top());
        // The log gives way down to its minimum, as a splitter would take it.
        EXPECT_GE(f.Memo1->Height(), 20);
        EXPECT_LE(f.Memo1->Top() + f.Memo1->Height(), f.MainPan->ClientHeight());
    }
}

TEST(URLLaunchTest, HandsOnlyWebAddressesToTheShell) {
    // Each of these would make the shell start or open something local.
    for (const char* url : {"C:\\Windows\\notepad.exe", "notepad", "file:///C:/Windows/notepad.exe",
                            "javascript:alert(1)", "\\\\server\\share\\x.exe", "", "http://a\r\nb"}) {
        // The owner is null, so the object lives only for this round of the loop. The last address
        // starts like a web address but holds a line break, and the empty one names nothing; both
        // are refused like the local ones, with false and no exception.
        TURLLaunch launch(nullptr);
        launch.SetUrl(url);
        EXPECT_FALSE(launch.OpenUrl()) << url;
    }
}

}  // namespace
}  // namespace qd

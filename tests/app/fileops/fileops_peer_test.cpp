// The file operations through the main window against vsftpd and pure-ftpd,
// started by the peer wrapper: the server's files are checked afterwards.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/net/net_exceptions.h"
#include "tests/app/fileops/fileops_fixture.h"
#include "tests/app/site/peer_env.h"

using namespace qd;
using qd::test::Env;
using qd::test::WinPath;

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Wine makes no symbolic links and cannot give files to the servers' user.
// A Linux program started from Wine runs on its own, so the script leaves a
// mark when done, and the test waits for it.
void RunUnix(const std::string& script, const std::string& markUnix, const std::string& markWin) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Wine splits the command line by the Windows rules: the script is one
    // double-quoted argument, its own quotes are single ones.
    std::string cmd = "/bin/sh -c \"" + script + "; /bin/touch '" + markUnix + "'\"";
    ASSERT_TRUE(CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) << cmd;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int i = 0; i < 500 && !Exists(markWin); ++i) Sleep(10);
    ASSERT_TRUE(Exists(markWin)) << cmd;
    DeleteFileA(markWin.c_str());
}

// A reply line refusing a command, as the error box shows it.
bool IsRefusal(const std::string& text) {
    return text.size() > 4 && (text[0] == '4' || text[0] == '5') && isdigit(text[1]) && isdigit(text[2]) &&
           text[3] == ' ';
}

struct Server {
    const char* name;
    const char* key;
};

const Server kServers[] = {{"vsftpd", "VSFTPD"}, {"pure-ftpd", "PUREFTPD"}};

}  // namespace

class PeerFileOpsTest : public FileOpsTest {
protected:
    // A fresh folder of the test's own on the server, owned by the servers'
    // user, the start directory of the site; then connects. entries: a
    // trailing slash makes a folder, "name>target" a symbolic link, anything
    // else a file holding its own name.
    bool Prepare(const Server& s, const std::vector<std::string>& entries) {
        const std::string port = Env((std::string("QD_") + s.key + "_PORT").c_str());
        const std::string root = Env((std::string("QD_FTP_ROOT_") + s.key).c_str());
        if (port.empty() || root.empty()) return false;
        folder_ = std::string("ops_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        unix_ = root + "/" + folder_;
        win_ = WinPath(unix_) + "\\";
        CreateDirectoryA(WinPath(unix_).c_str(), nullptr);
        std::string script;
        for (const std::string& e : entries) {
            const size_t arrow = e.find('>');
            if (arrow != std::string::npos)
                script += "/bin/ln -s '" + e.substr(arrow + 1) + "' '" + unix_ + "/" + e.substr(0, arrow) + "'; ";
            else if (e.back() == '/')
                CreateDirectoryA((win_ + e.substr(0, e.size() - 1)).c_str(), nullptr);
            else
                WriteFileText(win_ + e, e);
        }
        Unix(script + "/bin/chown -R -h 47123:47123 '" + unix_ + "'");
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(std::atoi(port.c_str()));
        site_->LoginEd->SetText(Env("QD_FTP_USER"));
        site_->PassEd->SetText(Env("QD_FTP_PASS"));
        site_->DirEd->SetText(folder_);
        main_->ConnectActExecute(nullptr);
        return main_->FTP->IsConnected();
    }

    void TearDown() override {
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->DisconnectActExecute(nullptr);
        FileOpsTest::TearDown();
    }

    // Sorted, without the "." and ".." that pure-ftpd lists as well.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const std::string& name : test::ShownNames(main_->ListV))
            if (name != "." && name != "..") names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Mode(const std::string& name) {
        const int row = Find(name);
        return row >= 0 ? test::ShownText(main_->ListV, row, 4) : "(not listed)";
    }

    std::string Log() { return main_->Memo1->Lines().Text(); }

    // Runs a shell script on the Linux side, in the test's folder's parent.
    void Unix(const std::string& script) { RunUnix(script, unix_ + ".done", WinPath(unix_) + ".done"); }

    std::string folder_, unix_, win_;
};

TEST_F(PeerFileOpsTest, DeleteRemovesAFolderALinkAndTwoFilesAndARefusalShowsTheReply) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(
            Prepare(s, {"sub/", "keep/", "keep/in.txt", "tokeep>keep", "a.txt", "b.txt", "full/", "full/f.txt"}));
        Select({"sub", "tokeep", "a.txt", "b.txt"});
        main_->Delete2Click(nullptr);
        EXPECT_FALSE(Exists(win_ + "sub"));
        EXPECT_FALSE(Exists(win_ + "tokeep"));
        EXPECT_FALSE(Exists(win_ + "a.txt"));
        EXPECT_FALSE(Exists(win_ + "b.txt"));
        EXPECT_TRUE(Exists(win_ + "keep\\in.txt")) << "the link went, not what it led to";
        EXPECT_EQ(Names(), (std::vector<std::string>{"full", "keep"}));

        // Through the popup menu: the error box shows the server's reply line
        // and names the item, and the list is refreshed.
        WriteFileText(win_ + "late.txt", "l");
        Select({"full"});
        Popup(main_->ListV, "Delete2");
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        const std::string& text = dialogs.requests[0].Text;
        EXPECT_EQ(text.substr(0, 4), "550 ") << text;
        EXPECT_NE(text.find("\n\"full\" was not deleted."), std::string::npos) << text;
        EXPECT_TRUE(Exists(win_ + "full\\f.txt"));
        EXPECT_EQ(Names(), (std::vector<std::string>{"full", "keep", "late.txt"}));
        dialogs.requests.clear();
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerFileOpsTest, RenameInPlace) {
    main_->Show();
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(Prepare(s, {"old.txt"}));
        const int item = Find("old.txt");
        ASSERT_GE(item, 0);
        auto caption = [&] { return test::ShownText(main_->ListV, item, 0); };
        EditCaption(item, "new  name.txt");
        EXPECT_EQ(caption(), "new  name.txt");
        EXPECT_EQ(ReadFileText(win_ + "new  name.txt"), "old.txt");
        EXPECT_FALSE(Exists(win_ + "old.txt"));

        const size_t logged = Log().size();
        EditCaption(item, "esc.txt", true);
        EXPECT_EQ(Log().find("RNFR", logged), std::string::npos) << "Esc sends nothing";
        EXPECT_EQ(caption(), "new  name.txt");

        EditCaption(item, "no such folder/x.txt");
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_TRUE(IsRefusal(dialogs.requests[0].Text)) << dialogs.requests[0].Text;
        EXPECT_EQ(caption(), "new  name.txt");
        EXPECT_TRUE(Exists(win_ + "new  name.txt"));
        dialogs.requests.clear();
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerFileOpsTest, NewDirectoryKeepsItsTextAndAnEmptyNameShowsTheRefusalThenRefreshes) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(Prepare(s, {}));
        std::string shown;
        auto answer = [&](const char* text) {
            RunSoon([&, text] {
                shown = newDir_->DirEd->GetText();
                if (text) newDir_->DirEd->SetText(text);
                SendMessageA(newDir_->Button1->Handle(), BM_CLICK, 0, 0);
            });
            main_->CreateDir1Click(nullptr);
        };
        newDir_->DirEd->SetText("");
        answer("made dir");
        EXPECT_TRUE(Exists(win_ + "made dir"));
        EXPECT_EQ(Names(), std::vector<std::string>{"made dir"});
        EXPECT_TRUE(dialogs.requests.empty());

        WriteFileText(win_ + "late.txt", "l");
        answer("");
        EXPECT_EQ(shown, "made dir") << "the text of the last use";
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_TRUE(IsRefusal(dialogs.requests[0].Text)) << dialogs.requests[0].Text;
        EXPECT_NE(Log().find("Sent: MKD <EOL>"), std::string::npos);
        EXPECT_EQ(Names(), (std::vector<std::string>{"late.txt", "made dir"})) << "refreshed all the same";
        dialogs.requests.clear();
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerFileOpsTest, PermissionsArriveAtTheServer) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(Prepare(s, {"p.txt", "q.txt", "suid", "sticky/"}));
        Unix("cd '" + unix_ +
             "' && /bin/chmod 644 p.txt && /bin/chmod 600 q.txt && /bin/chmod 4755 suid && "
             "/bin/chmod 1777 sticky");
        main_->RefreshActExecute(nullptr);
        ASSERT_EQ(Mode("p.txt"), "-rw-r--r--");
        ASSERT_EQ(Mode("suid"), "-rwsr-xr-x");
        ASSERT_EQ(Mode("sticky"), "drwxrwxrwt");
        std::string seen;
        TSecureForm& f = *secure_;

        Select({"p.txt"});
        ChangePermissions(
            seen,
            [&] {
                for (TCheckBox* b : {f.OExecChk, f.GExecChk, f.AExecChk}) b->SetChecked(true);
            },
            f.Button1);
        EXPECT_EQ(seen, "rw-r--r--");
        EXPECT_EQ(Mode("p.txt"), "-rwxr-xr-x");

        // From -rwxr-xr-x unaltered: 755 goes, and the mode stays.
        const size_t logged = Log().size();
        Select({"p.txt"});
        ChangePermissions(seen, nullptr, f.Button1);
        EXPECT_EQ(seen, "rwxr-xr-x");
        EXPECT_NE(Log().find("Sent: SITE chmod 755 p.txt<EOL>", logged), std::string::npos);
        EXPECT_EQ(Mode("p.txt"), "-rwxr-xr-x");

        // Two modes: the boxes start clear; only others' Read goes to both.
        Select({"p.txt", "q.txt"});
        ChangePermissions(
            seen, [&] { f.AReadChk->SetChecked(true); }, f.Button1);
        EXPECT_EQ(seen, "---------");
        EXPECT_EQ(Mode("p.txt"), "-------r--");
        EXPECT_EQ(Mode("q.txt"), "-------r--");

        // No box ticked: nothing is sent.
        const size_t before = Log().size();
        Select({"q.txt"});
        ChangePermissions(
            seen, [&] { f.AReadChk->SetChecked(false); }, f.Button1);
        EXPECT_EQ(Log().find("SITE", before), std::string::npos);

        // s and t in an execute place clear that execute bit.
        Select({"suid"});
        ChangePermissions(seen, nullptr, f.Button1);
        EXPECT_EQ(seen, "rw-r-xr-x");
        EXPECT_EQ(Mode("suid"), "-rw-r-xr-x");
        Select({"sticky"});
        ChangePermissions(seen, nullptr, f.Button1);
        EXPECT_EQ(seen, "rwxrwxrw-");
        EXPECT_EQ(Mode("sticky"), "drwxrwxrw-");
        EXPECT_TRUE(dialogs.requests.empty());
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerFileOpsTest, ViewAndExecuteGoThroughTemporaryCopiesDeletedAtClose) {
    const std::string temp = TemporaryCopies();
    const std::string bytes("line 1\r\nline 2\n\0\xff end", 19);
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(Prepare(s, {"view me.txt", "run.bat", "my notepad.txt"}));
        WriteFileText(win_ + "view me.txt", bytes);
        starter = RecordingStarter{};

        Select({"view me.txt"});
        Popup(main_->ListV, "ViewSrc");
        EXPECT_EQ(ReadFileText(temp + "view me.txt"), bytes);
        WriteFileText(temp + "view me.txt", "changed locally");
        main_->ViewSrcClick(nullptr);
        EXPECT_EQ(ReadFileText(temp + "view me.txt"), bytes) << "replaced by the second view";
        const std::string viewCommand = SystemNotepad() + " \"" + temp + "view me.txt\"";
        EXPECT_EQ(starter.commandLines, (std::vector<std::string>{viewCommand, viewCommand}));

        Select({"run.bat"});
        Popup(main_->ListV, "Exec");
        EXPECT_EQ(starter.opened, std::vector<std::string>{temp + "run.bat"});
        EXPECT_EQ(ReadFileText(temp + "run.bat"), "run.bat");
        // A copy whose path holds "notepad" is started as a command line.
        Select({"my notepad.txt"});
        main_->ExecClick(nullptr);
        EXPECT_EQ(starter.commandLines.back(), "\"" + temp + "my notepad.txt\"");

        TStringList* listed = MainFormTestAccess::TempFiles(*main_);
        ASSERT_EQ(listed->Count(), 3) << "listed once each";
        EXPECT_TRUE(dialogs.requests.empty());

        // A refused retrieve: the error box, nothing started, nothing listed.
        const size_t started = starter.commandLines.size() + starter.opened.size();
        std::vector<TRemoteEntry> entries = main_->Session().Entries();
        for (TRemoteEntry& e : entries)
            if (e.Name == "run.bat") e.Name = "gone.txt";
        ShowListing(entries);
        Select({"gone.txt"});
        EXPECT_THROW(main_->ViewSrcClick(nullptr), ENetProtocolReplyError);
        EXPECT_EQ(starter.commandLines.size() + starter.opened.size(), started);
        EXPECT_EQ(listed->Count(), 3);
        DeleteFileA((temp + "gone.txt").c_str());  // the empty copy of the failed retrieve stays

        main_->DisconnectActExecute(nullptr);
        TCloseAction action = caHide;
        main_->FormClose(main_, action);
        for (const char* name : {"view me.txt", "run.bat", "my notepad.txt"}) EXPECT_FALSE(Exists(temp + name)) << name;
        listed->Clear();
    }
}

// Notepad really starts and opens this very file. The program search would
// find a notepad.exe in the current folder first; the one there is a program
// that notes it was started.
TEST_F(FileOpsTest, SystemNotepadOpensAPathWithBlanksNotOnePlantedInTheCurrentFolder) {
    CreateDirectoryA(Path("with blanks").c_str(), nullptr);
    const std::string file = Path("with blanks\\view me.txt");
    WriteFileText(file, "hello");
    const std::string planted = Path("notepad.exe");
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), planted.c_str(), FALSE));
    char current[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, current);
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    SetProgramStarter(nullptr);
    EXPECT_EQ(main_->RunFile(NotepadCommand(file)), 99);

    HWND found = nullptr;
    for (int i = 0; i < 200 && !found && !FileExists(planted + ".ran"); ++i) {
        Sleep(50);
        EnumWindows(
            [](HWND h, LPARAM out) -> BOOL {
                char title[256] = {};
                GetWindowTextA(h, title, sizeof title);
                if (std::string(title).find("view me") == std::string::npos) return TRUE;
                *reinterpret_cast<HWND*>(out) = h;
                return FALSE;
            },
            LPARAM(&found));
    }
    SetCurrentDirectoryA(current);
    EXPECT_FALSE(FileExists(planted + ".ran")) << "the planted notepad.exe ran";
    ASSERT_NE(found, nullptr) << "no Notepad window showing the file";
    DWORD pid = 0;
    GetWindowThreadProcessId(found, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    PostMessageA(found, WM_CLOSE, 0, 0);
    if (process) {
        if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0) TerminateProcess(process, 0);
        CloseHandle(process);
    }
    EXPECT_TRUE(dialogs.requests.empty());
}

// Connecting, the remote list and the log pane against real FTP servers and
// SOCKS proxies, started by the peer wrapper.
#include <winsock2.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "ftp/listing.h"
#include "app/program_env.h"
#include "platform/net/net_exceptions.h"
#include "tests/app/site/peer_env.h"
#include "tests/app/site/site_fixture.h"

using namespace qd;
using qd::test::Env;
using qd::test::RunUnix;
using qd::test::WinPath;

namespace {

// Moves the end of the file without writing data, so the listing shows the full size while a file
// system with sparse files stores next to nothing.
void MakeSparse(const std::string& path, int64_t size) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER li;
    li.QuadPart = size;
    SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

// The folder every server lists: a name with two blanks, a folder with a
// file, links to a folder and to a file, and a file above 4 GiB (sparse).
void MakeSiteTree(const std::string& root) {
    const std::string w = WinPath(root);
    // The folder sub stands for the whole tree: once it exists nothing is made again. After a
    // change to the tree, an old root must be emptied for the change to take effect.
    if (GetFileAttributesA((w + "\\sub").c_str()) != INVALID_FILE_ATTRIBUTES) return;
    WriteFileText(w + "\\readme.txt", "hello\r\n");
    WriteFileText(w + "\\two  blanks.txt", "x");
    CreateDirectoryA((w + "\\sub").c_str(), nullptr);
    WriteFileText(w + "\\sub\\inner.txt", "inner");
    CreateDirectoryA((w + "\\my docs").c_str(), nullptr);
    WriteFileText(w + "\\my docs\\in docs.txt", "d");
    MakeSparse(w + "\\big.iso", 5368709120LL);
    // Wine makes no real symbolic links; the Linux tool does.
    RunUnix("/bin/ln -s sub \"" + root + "/tosub\"");
    // Both link targets are relative, so they also resolve where the server presents its root as
    // "/".
    RunUnix("/bin/ln -s readme.txt \"" + root + "/tofile\"");
}

// The key is the variable part of the environment names: for "VSFTPD", Prepare reads
// QD_VSFTPD_PORT and QD_FTP_ROOT_VSFTPD. The name serves messages and file names.
struct Server {
    const char* name;
    const char* key;
};

// Some tests pick one server by its index, so a new entry belongs at the end.
const Server kServers[] = {{"vsftpd", "VSFTPD"}, {"pyftpdlib", "PYFTPD"}, {"pure-ftpd", "PUREFTPD"}};

}  // namespace

class PeerSiteTest : public SiteWindowTest {
protected:
    // Returns false when the server's port or root is not set, which the tests report as a failure
    // and not as a skip. It resets address, log-in and start folder, so a wrong password from the
    // previous round does not carry over; proxy settings and the binary box stay as they are.
    bool Prepare(const Server& s) {
        port_ = Env((std::string("QD_") + s.key + "_PORT").c_str());
        root_ = Env((std::string("QD_FTP_ROOT_") + s.key).c_str());
        if (port_.empty() || root_.empty()) return false;
        MakeSiteTree(root_);
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(std::atoi(port_.c_str()));
        site_->LoginEd->SetText(Env("QD_FTP_USER"));
        site_->PassEd->SetText(Env("QD_FTP_PASS"));
        site_->DirEd->SetText("");
        return true;
    }

    void TearDown() override {
        // A test that left through a failed ASSERT can still be connected, and the base class is
        // about to delete the window that owns the connection.
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->DisconnectActExecute(nullptr);
        SiteWindowTest::TearDown();
    }

    // The row of that name, -1 for none.
    int Find(const std::string& name) { return test::RowNamed(main_->ListV, name); }
    std::string Shown(int row, int column) { return test::ShownText(main_->ListV, row, column); }

    // Sorted, without the "." and ".." that pure-ftpd lists as well.
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const std::string& name : test::ShownNames(main_->ListV))
            if (name != "." && name != "..") names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string LogText() { return main_->Memo1->Lines().Text(); }

    // Calls the handler directly instead of sending a mouse message, so an exception from it
    // reaches the test, as the link to a file needs.
    void DoubleClick(const std::string& name) {
        ASSERT_TRUE(test::SelectNamed(main_->ListV, {name})) << name;
        main_->ListVDblClick(main_->ListV);
    }

    std::string port_, root_;
};

namespace {

// Asks the clock of the listing code, so that the test and the parsed dates agree on the current
// year.
std::string CurrentYear() { return std::to_string(TListingClock::Now().Year); }

}  // namespace

TEST_F(PeerSiteTest, ConnectFromTheSiteDialogListsAndParsesTheFolder) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        if (!Prepare(s)) {
            ADD_FAILURE() << "no peer " << s.name;
            continue;
        }
        // QConnectActExecute stays in the dialog's modal loop until the dialog closes, so the
        // click has to be scheduled before the call and comes from a timer inside that loop.
        RunSoon([&] { site_->Button1->Click(); });
        main_->QConnectActExecute(nullptr);

        EXPECT_FALSE(site_->Visible()) << "the connected event closes the dialog";
        EXPECT_TRUE(main_->FTP->IsConnected());
        EXPECT_FALSE(main_->ConnectAct->Enabled());
        EXPECT_TRUE(main_->DisconnectAct->Enabled());
        EXPECT_TRUE(main_->FTPPopUp->AutoPopup());
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_EQ(CurrentDir(), "/");
        // The button and the action are enabled separately: at the root the button is off while
        // the action stays on.
        EXPECT_FALSE(main_->UpDirBtn->Enabled());
        EXPECT_TRUE(main_->DirUpAct->Enabled());
        EXPECT_EQ(Names(), (std::vector<std::string>{"big.iso", "my docs", "readme.txt", "sub", "tofile", "tosub",
                                                     "two  blanks.txt"}));

        // Both blanks must survive the parsing. Splitting the line at runs of blanks and joining
        // it again would give a name with one blank, which would not be found.
        const int blanks = Find("two  blanks.txt");
        ASSERT_GE(blanks, 0);
        EXPECT_EQ(test::ShownImage(main_->ListV, blanks), 1);
        EXPECT_EQ(Shown(blanks, 1), "1");
        // Unix listings give recent files a time and no year, so the year shown here was filled
        // in, and the time has five characters, as in "10:20".
        EXPECT_NE(Shown(blanks, 2).find(CurrentYear()), std::string::npos) << Shown(blanks, 2);
        EXPECT_EQ(Shown(blanks, 3).size(), 5u);
        EXPECT_EQ(Shown(blanks, 4).substr(0, 2), "-r");
        const int link = Find("tosub");
        ASSERT_GE(link, 0);
        // A listing line does not tell whether a link leads to a file or a folder; links get the
        // folder image.
        EXPECT_EQ(test::ShownImage(main_->ListV, link), 0);
        EXPECT_EQ(Shown(link, 4)[0], 'l');
        EXPECT_EQ(test::ShownImage(main_->ListV, Find("sub")), 0);
        EXPECT_EQ(Shown(Find("big.iso"), 1), "5368709120");

        main_->DisconnectActExecute(nullptr);
        EXPECT_FALSE(main_->FTP->IsConnected());
        EXPECT_EQ(test::ShownRows(main_->ListV), 0);
        EXPECT_TRUE(main_->ConnectAct->Enabled());
        EXPECT_FALSE(main_->DisconnectAct->Enabled());
        EXPECT_FALSE(main_->DisconnectBtn->Enabled());
        EXPECT_FALSE(main_->FTPPopUp->AutoPopup());
        // Empty means no folder at all, in contrast to "/" for the root of a connected server.
        EXPECT_EQ(CurrentDir(), "");
        // The window is used again for the next server, so the controls are put back on by hand;
        // the disconnect has just left the button off.
        main_->ConnectAct->SetEnabled(true);
        main_->DisconnectBtn->SetEnabled(true);
    }
}

TEST_F(PeerSiteTest, BrowsesFoldersSortsAndRefreshes) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        if (!Prepare(s)) {
            ADD_FAILURE() << "no peer " << s.name;
            continue;
        }
        main_->ConnectActExecute(nullptr);
        ASSERT_TRUE(main_->FTP->IsConnected());

        for (int column = 0; column < 5; ++column) {
            for (bool reversed : {false, true}) {
                // The first click on a header sorts upwards and the second reverses. ListVCompare
                // takes the direction into account, so neighbours must compare as 0 or less after
                // both clicks.
                main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[column]);
                const std::vector<TRemoteEntry>& entries = main_->Session().Entries();
                for (size_t i = 1; i < entries.size(); ++i) {
                    int c = 0;
                    main_->ListVCompare(main_->ListV, entries[i - 1], entries[i], 0, c);
                    EXPECT_LE(c, 0) << "column " << column << (reversed ? " reversed" : "") << " at " << i;
                }
            }
        }
        main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[0]);
        // A first click on another column sorts upwards, so the largest file ends up last.
        // Compared as text, the "7" of readme.txt would come after "5368709120".
        main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[1]);
        EXPECT_EQ(Shown(test::ShownRows(main_->ListV) - 1, 0), "big.iso") << "sizes compare as 64-bit numbers";

        main_->ListV->SelectRow(-1);
        main_->ListVDblClick(main_->ListV);  // on empty space
        EXPECT_TRUE(dialogs.requests.empty());
        EXPECT_EQ(CurrentDir(), "/");

        DoubleClick("my docs");
        EXPECT_EQ(CurrentDir(), "/my docs");
        EXPECT_EQ(Names(), std::vector<std::string>{"in docs.txt"});
        EXPECT_TRUE(main_->UpDirBtn->Enabled());
        main_->DirUpActExecute(nullptr);
        EXPECT_EQ(CurrentDir(), "/");
        DoubleClick("tosub");
        EXPECT_TRUE(CurrentDir() == "/tosub" || CurrentDir() == "/sub") << CurrentDir();  // some resolve the link
        EXPECT_EQ(Names(), std::vector<std::string>{"inner.txt"});

        // Written straight into the server's folder, so the client can learn of it just by a
        // Refresh. It is deleted again below because the folder outlives the test, and the next
        // run expects inner.txt alone.
        WriteFileText(WinPath(root_) + "\\sub\\new file.txt", "n");
        main_->RefreshActExecute(nullptr);
        EXPECT_EQ(Names(), (std::vector<std::string>{"inner.txt", "new file.txt"}));
        DeleteFileA((WinPath(root_) + "\\sub\\new file.txt").c_str());

        // A file asks before a download; Yes offers the save dialog.
        dialogs.PushResult(mrYes);
        // Answers are queued before the double click, since the dialogs come up during it: Yes
        // goes to the question and the cancel to the save dialog, so nothing is downloaded.
        dialogs.PushCancel();
        DoubleClick("inner.txt");
        ASSERT_EQ(dialogs.requests.size(), 2u);
        EXPECT_EQ(dialogs.requests[0].Text, "Download?");
        EXPECT_EQ(dialogs.requests[0].DlgType, mtConfirmation);
        EXPECT_EQ(dialogs.requests[0].Buttons, mbYes | mbNo);
        EXPECT_EQ(dialogs.requests[1].Kind, TDialogKind::SaveFile);
        EXPECT_EQ(dialogs.requests[1].FileName, "inner.txt");
        dialogs.requests.clear();

        main_->DirUpActExecute(nullptr);
        const int before = test::ShownRows(main_->ListV);
        // A link is opened like a folder, and the server refuses to change into a file. The
        // refusal must leave both the rows and the current folder as they were.
        EXPECT_THROW(DoubleClick("tofile"), ENetProtocolReplyError) << "a link to a file";
        EXPECT_EQ(test::ShownRows(main_->ListV), before);
        EXPECT_EQ(CurrentDir(), "/");
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerSiteTest, ListingFailureShowsErrorAndKeepsTheList) {
    ASSERT_TRUE(Prepare(kServers[1]));
    // The folder is made and later removed behind the server's back, so that a listing fails while
    // the connection stands.
    const std::string gone = WinPath(root_) + "\\gone";
    CreateDirectoryA(gone.c_str(), nullptr);
    site_->DirEd->SetText("gone");
    main_->ConnectActExecute(nullptr);
    ASSERT_EQ(CurrentDir(), "/gone");
    // Written after the connect, so the Refresh supplies the one row that must outlast the
    // failure.
    WriteFileText(gone + "\\kept.txt", "k");
    main_->RefreshActExecute(nullptr);
    ASSERT_EQ(Names(), std::vector<std::string>{"kept.txt"});

    // The file goes first because RemoveDirectoryA removes only empty folders.
    DeleteFileA((gone + "\\kept.txt").c_str());
    RemoveDirectoryA(gone.c_str());
    main_->RefreshActExecute(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ShowMessage);
    EXPECT_EQ(dialogs.requests[0].Text, "Error");
    // The row still shows although its file is gone: a failed listing does not replace the
    // previous one.
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.txt"});
    EXPECT_EQ(CurrentDir(), "/gone");
}

// Both failures throw the same exception, so the state left behind tells them apart: a refused
// folder comes after the log-in and keeps the connection, a wrong password ends it.
TEST_F(PeerSiteTest, RefusedStartDirectoryAndFailedLogIn) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        if (!Prepare(s)) {
            ADD_FAILURE() << "no peer " << s.name;
            continue;
        }
        site_->DirEd->SetText("no such folder");
        EXPECT_THROW(main_->ConnectActExecute(nullptr), ENetProtocolReplyError);
        // The cursor must be restored on the way out of an exception too, not just after a
        // successful connect.
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_TRUE(main_->FTP->IsConnected()) << "logged in, only the folder refused";
        EXPECT_EQ(test::ShownRows(main_->ListV), 0);
        main_->RefreshActExecute(nullptr);
        EXPECT_GT(test::ShownRows(main_->ListV), 0) << "Refresh lists the current folder";
        main_->DisconnectActExecute(nullptr);

        // The start folder is emptied so that the password is the one cause left for the second
        // failure.
        site_->DirEd->SetText("");
        site_->PassEd->SetText("wrong password");
        EXPECT_THROW(main_->ConnectActExecute(nullptr), ENetProtocolReplyError);
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_FALSE(main_->FTP->IsConnected());
        EXPECT_TRUE(main_->ConnectAct->Enabled()) << "the failed log-in closed the connection";
        EXPECT_FALSE(main_->DisconnectAct->Enabled());
    }
}

TEST_F(PeerSiteTest, AFailedLogInFromTheDialogShowsTheErrorAndTheDialogCloses) {
    ASSERT_TRUE(Prepare(kServers[0]));
    site_->PassEd->SetText("wrong password");
    bool closing = false;
    RunSoon([&] {
        // A real button message, where other tests call Click(): the exception is then handled by
        // the window and reaches the error box. Leaving the timer callback, it would be caught by
        // RunSoon and reported as a test failure.
        SendMessageA(site_->Button1->Handle(), BM_CLICK, 0, 0);
        // A modal dialog disappears once the handler has returned.
        closing = site_->ModalResult() == mrCancel;
        // If the handler did not close the dialog, this does; otherwise the modal loop would keep
        // the test from ever reaching its checks.
        if (!closing) site_->CloseBtn->Click();
    });
    main_->QConnectActExecute(nullptr);
    // The connection stood before the log-in failed: the connected event
    // closed the dialog, the error reached the error box.
    EXPECT_TRUE(closing);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
    EXPECT_FALSE(main_->FTP->IsConnected());
    EXPECT_TRUE(main_->ConnectAct->Enabled());
    EXPECT_FALSE(main_->DisconnectAct->Enabled());
    EXPECT_EQ(Screen->Cursor(), crDefault);
}

TEST_F(PeerSiteTest, LogPaneShowsTheExchangeWithThePasswordMasked) {
    ASSERT_TRUE(Prepare(kServers[0]));
    main_->ConnectActExecute(nullptr);
    ASSERT_TRUE(main_->FTP->IsConnected());
    // Disconnected before the log is read, because the last two checks look for the lines that
    // this writes.
    main_->DisconnectActExecute(nullptr);

    const std::string log = LogText();
    const std::string pass = Env("QD_FTP_PASS");
    // Searching for an empty text succeeds at position 0, so without a password the next check
    // would fail for the wrong reason.
    ASSERT_FALSE(pass.empty());
    EXPECT_EQ(log.find(pass), std::string::npos) << log;
    EXPECT_EQ(log.find("Resolving hostname"), std::string::npos) << "a dotted address is not resolved";
    // The line breaks at both ends demand a whole line. That is how the plain "Connected." is told
    // from the line that has something before ": Connected.".
    EXPECT_NE(log.find("\r\nConnecting to 127.0.0.1.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": Connected.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nConnected.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": Sent: user " + Env("QD_FTP_USER") + "<EOL>\r\n"), std::string::npos) << log;
    // The command itself is logged, and just its argument is replaced by asterisks; a line end
    // sent to the server appears as <EOL>.
    EXPECT_NE(log.find(": Sent: pass ********<EOL>\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": Recv: 220"), std::string::npos) << log;
    EXPECT_NE(log.find(": Sent: list<EOL>"), std::string::npos) << log;
    EXPECT_EQ(log.find("readme.txt"), std::string::npos) << "listing data stays out of the log";
    EXPECT_NE(log.find("\r\nNot connected.\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(": Disconnected."), std::string::npos) << log;
}

TEST_F(PeerSiteTest, ConnectsThroughSocksProxies) {
    ASSERT_TRUE(Prepare(kServers[1]));
    struct Proxy {
        const char* what;
        std::string port;
        // The index in the SOCKS type box: 1 for SOCKS 4, 2 for 4A and 3 for 5.
        int type;
        std::string user, pass;
    } proxies[] = {
        {"dante SOCKS 4", Env("QD_DANTE_PORT"), 1, "", ""},
        {"ssh SOCKS 4A", Env("QD_SSH_SOCKS_PORT"), 2, "", ""},
        {"dante SOCKS 5", Env("QD_DANTE_PORT"), 3, "", ""},
        {"microsocks SOCKS 5 with log-in", Env("QD_MICROSOCKS_PORT"), 3, Env("QD_MICROSOCKS_USER"),
         Env("QD_MICROSOCKS_PASS")},
    };
    // Checked, but no SOCKS type chosen since the start: the connection goes direct.
    site_->UseProxyChk->SetChecked(true);
    site_->ProxyEd->SetText("127.0.0.1");
    // A port that belongs to none of the proxies below, so a connect that went through the proxy
    // settings would not succeed by way of one of them.
    site_->SPortSpn->SetValue(1);
    main_->ConnectActExecute(nullptr);
    EXPECT_TRUE(main_->FTP->IsConnected());
    EXPECT_EQ(main_->FTP->SocksInfo().Version, svNoSocks);
    main_->DisconnectActExecute(nullptr);

    for (const Proxy& p : proxies) {
        SCOPED_TRACE(p.what);
        ASSERT_FALSE(p.port.empty());
        // Emptied so that the search for the password concerns this proxy's exchange alone.
        main_->Memo1->Lines().Clear();
        site_->UseProxyChk->SetChecked(true);
        site_->SocksTypeBox->SetItemIndex(p.type);
        site_->ProxyEd->SetText("127.0.0.1");
        site_->SPortSpn->SetValue(std::atoi(p.port.c_str()));
        // All proxy fields are set in every round, as the dialog keeps its values: a log-in is
        // ticked only for a proxy that has a user.
        site_->PLoginChk->SetChecked(!p.user.empty());
        site_->PLoginEd->SetText(p.user);
        site_->PPassEd->SetText(p.pass);
        main_->ConnectActExecute(nullptr);
        EXPECT_TRUE(main_->FTP->IsConnected());
        // A row proves more than the log-in does, since the listing arrives over a data connection
        // of its own.
        EXPECT_GE(Find("readme.txt"), 0);
        EXPECT_NE(LogText().find("Connecting to 127.0.0.1."), std::string::npos);
        if (!p.pass.empty()) {
            EXPECT_EQ(LogText().find(p.pass), std::string::npos) << LogText();
        }
        main_->DisconnectActExecute(nullptr);
    }

    // Unticked after a proxy with a log-in: a direct connection.
    site_->UseProxyChk->SetChecked(false);
    main_->ConnectActExecute(nullptr);
    EXPECT_EQ(main_->FTP->SocksInfo().Version, svNoSocks);
    EXPECT_TRUE(main_->FTP->IsConnected());
}

namespace {

// A loopback port that nothing listens on.
int FreePort() {
    // Winsock is started here for the test's own sockets. Accepting relies on it, which holds
    // because the constructor of OwnProxy calls FreePort first.
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // The port in the address is still 0, which lets the system choose a free one; getsockname
    // then tells which, in network byte order.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

// Tries a real connection and drops it at once, so the proxy sees a client that says nothing.
bool Accepting(int port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(u_short(port));
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    closesocket(s);
    return ok;
}

// Waits for either state, listening or gone. With 500 tries 10 ms apart it gives up after five
// seconds at the earliest.
bool WaitAccepting(int port, bool accepting) {
    for (int i = 0; i < 500; ++i) {
        if (Accepting(port) == accepting) return true;
        Sleep(10);
    }
    return false;
}

// A SOCKS 5 proxy of the test's own, so that it can be stopped mid-test.
class OwnProxy {
public:
    explicit OwnProxy(const std::string& scratch) : port_(FreePort()), pidFile_(scratch + "/own-proxy.pid") {
        // A pid file left by the previous proxy would be read before the shell has written the new
        // one, and Stop would then signal the wrong process.
        DeleteFileA(WinPath(pidFile_).c_str());
        // The shell writes the pid of its background job. setsid replaces itself with the proxy
        // without forking, as that job leads no process group, so the pid is the proxy's own. The
        // redirections keep the proxy off the shell's streams.
        RunUnix("/bin/sh -c \"/usr/bin/setsid /usr/bin/microsocks -i 127.0.0.1 -p " + std::to_string(port_) +
                " </dev/null >/dev/null 2>&1 & echo $! >" + pidFile_ + "\"");
        // The shell is a Linux process: Wine does not wait for it.
        for (int i = 0; i < 500 && (pid_.empty() || pid_.back() != '\n'); ++i) {
            // The line end is the last thing echo writes, so a pid that ends in one is complete: a
            // half-written "12" of "1234" is read again.
            Sleep(10);
            pid_ = ReadFileText(WinPath(pidFile_));
        }
        while (!pid_.empty() && (pid_.back() == '\n' || pid_.back() == '\r')) pid_.pop_back();
    }
    ~OwnProxy() { Stop(); }
    int Port() const { return port_; }
    // Says that a pid was read, not that the proxy listens yet; the test waits for that with
    // WaitAccepting.
    bool Running() const { return !pid_.empty(); }
    // Forgetting the pid makes a second call do nothing, so the destructor can follow a Stop made
    // by the test without signalling a number that may since belong to another process.
    void Stop() {
        if (pid_.empty()) return;
        RunUnix("/bin/kill " + pid_);
        pid_.clear();
    }

private:
    int port_;
    std::string pidFile_, pid_;
};

}  // namespace

TEST_F(PeerSiteTest, WithoutAProxyChosenAConnectGoesDirectEvenAfterTheProxyIsGone) {
    ASSERT_TRUE(Prepare(kServers[1]));
    const std::string scratch = Env("QD_PEERS_DIR");
    ASSERT_FALSE(scratch.empty());
    // The settings for the second connect of each round; the first always goes through the running
    // proxy.
    struct Case {
        const char* what;
        bool useProxy;
        int type;
    } cases[] = {
        {"unticked", false, 3},
        {"ticked without a type", true, -1},
        {"ticked, No socks", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round needs a proxy of its own, since the previous one was stopped. The destructor
        // also ends it when an ASSERT leaves the test early.
        OwnProxy proxy(scratch);
        ASSERT_TRUE(proxy.Running());
        ASSERT_TRUE(WaitAccepting(proxy.Port(), true));
        site_->UseProxyChk->SetChecked(true);
        site_->SocksTypeBox->SetItemIndex(3);
        site_->ProxyEd->SetText("127.0.0.1");
        site_->SPortSpn->SetValue(proxy.Port());
        main_->Memo1->Lines().Clear();
        main_->ConnectActExecute(nullptr);
        ASSERT_TRUE(main_->FTP->IsConnected());
        // A SOCKS 5 greeting starts with the version, 5, and the number of methods offered, here
        // 1. Without proof that the first connect used the proxy, the direct one below would show
        // nothing.
        EXPECT_NE(LogText().find(": Sent: \x05\x01"), std::string::npos) << "through the proxy: " << LogText();
        main_->DisconnectActExecute(nullptr);

        proxy.Stop();
        // The kill command returns without waiting for the proxy to end. Until the port refuses
        // connections, a connect through the proxy could still succeed and hide a mistake.
        ASSERT_TRUE(WaitAccepting(proxy.Port(), false));
        site_->UseProxyChk->SetChecked(c.useProxy);
        // Proxy address and port stay filled in, so a connect that still used them would meet a
        // closed port and fail.
        site_->SocksTypeBox->SetItemIndex(c.type);
        main_->Memo1->Lines().Clear();
        main_->ConnectActExecute(nullptr);
        EXPECT_TRUE(main_->FTP->IsConnected());
        EXPECT_GE(Find("readme.txt"), 0);
        EXPECT_EQ(LogText().find(": Sent: \x05"), std::string::npos) << "no SOCKS greeting: " << LogText();
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(PeerSiteTest, HostFileOnTheCommandLineWithRunConnectsAtFirstActivation) {
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        if (!Prepare(s)) {
            ADD_FAILURE() << "no peer " << s.name;
            continue;
        }
        const std::string file = Path(std::string(s.name) + ".ftp");
        WriteFileText(file, "[MAIN]\r\nURL=127.0.0.1\r\nport=" + port_ + "\r\nlogin=" + Env("QD_FTP_USER") +
                                "\r\nassword=" + Env("QD_FTP_PASS") + "\r\nsavepass=1\r\ndirectory=sub\r\n");
        // Emptied so that the address checked below can have come only from the file.
        site_->HostEd->SetText("");
        SetProgramEnvironment("", {file, "-run"});
        // Showing and activating the window run while the arguments are replaced, and the
        // replacement is taken back right after, before anything is checked.
        main_->FormShow(main_);
        main_->FormActivate(main_);
        ResetProgramEnvironment();
        EXPECT_EQ(site_->HostEd->GetText(), "127.0.0.1");
        // A host file given this way leaves no current file name, and the caption stays without
        // one.
        EXPECT_EQ(HostFileName(), "");
        EXPECT_EQ(main_->Caption(), "ZEL QD FTP 1.5");
        EXPECT_TRUE(main_->FTP->IsConnected());
        EXPECT_EQ(CurrentDir(), "/sub");
        EXPECT_GE(Find("inner.txt"), 0);
        main_->DisconnectActExecute(nullptr);
        // A first activation needs a window that has had none, so the next server gets new forms.
        // The last SetUp is matched by the TearDown that gtest calls itself.
        TearDown();
        SetUp();
    }
}

TEST_F(PeerSiteTest, ASCIIModeStaysForLaterConnects) {
    ASSERT_TRUE(Prepare(kServers[1]));
    site_->BinaryChk->SetChecked(false);
    main_->ConnectActExecute(nullptr);
    EXPECT_EQ(main_->FTP->TransferType(), ftASCII);
    main_->DisconnectActExecute(nullptr);
    site_->BinaryChk->SetChecked(true);
    main_->ConnectActExecute(nullptr);
    EXPECT_TRUE(main_->FTP->IsConnected());
    // Pins that a ticked box does not switch back to binary: the type set by the first connect
    // stays with the FTP object, which outlives the connection.
    EXPECT_EQ(main_->FTP->TransferType(), ftASCII);
}

// Transfers between the panes, driven through the window's own event bindings
// against real FTP servers (directly and through a SOCKS proxy) and, for the
// slow and aborted cases, a scripted server. Input that a user would give
// while a transfer runs is posted to the message queue, so it arrives through
// the window's pumping as it would from the mouse.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "app/text/local_name.h"
#include "platform/net/net_exceptions.h"
#include "tests/app/site/peer_env.h"
#include "tests/app/site/site_fixture.h"
#include "tests/support/scripted_ftp_server.h"

using namespace qd;
using qd::test::Env;
using qd::test::RunUnix;
using qd::test::WinPath;

namespace {

// The same seed gives the same bytes in every run, because the standard fixes what mt19937 yields.
// So a data.bin that an earlier run left on a server still equals kData. The bytes can include
// zeros and line ends, which lets a comparison show a transfer made in text mode.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(gen());
    return s;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives -1 for a file that is not there, which tells it from an empty one. The high half is
// widened before the shift, as a 32-bit value cannot be shifted by 32.
int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// Goes on one character after each match, so overlapping matches count too: "aa" is found twice in
// "aaa". The texts counted here do not overlap themselves.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The key is the middle part of the environment names that Prepare reads: "VSFTPD" gives
// QD_VSFTPD_PORT and QD_FTP_ROOT_VSFTPD. The what text serves as a label in failure messages.
struct Route {
    const char* what;
    const char* key;
    bool viaSocks;  // dante, SOCKS 5
};

const Route kDirect[] = {{"vsftpd", "VSFTPD", false}, {"pyftpdlib", "PYFTPD", false}, {"pure-ftpd", "PUREFTPD", false}};
// Of the three, only pyftpdlib serves a name with backslashes: vsftpd leaves
// it out of its listing, pure-ftpd refuses to send it.
const Route& kBackslashNames = kDirect[1];
// The last route has the key of the one before it and so the same port and root folder. Files that
// the direct pass left on the server are still there when the proxy pass starts.
const Route kRoutes[] = {{"vsftpd", "VSFTPD", false},
                         {"pyftpdlib", "PYFTPD", false},
                         {"pure-ftpd", "PUREFTPD", false},
                         {"pure-ftpd through dante SOCKS 5", "PUREFTPD", true}};

const std::string kData = RandomBytes(300000, 1);

// What the progress bar showed: its maximum at each transfer's start and
// each position set during it, next to the running count.
struct ProgressSeen {
    // One entry for each transfer begun since the last reset, so the size of the vector also tells
    // how many there were.
    std::vector<int> maxAtBegin;
    std::vector<std::pair<int64_t, int>> countAndPosition;
};

}  // namespace

// Drives the main window through whole transfers. A test calls Prepare to fill in the site form,
// Connect to log in and WatchProgress to record the progress bar, then clicks or drops. Post and
// Pump bring input in through the message queue. The order matters: Connect uses what Prepare
// entered, and WatchProgress wraps the handlers found on the FTP object at that moment.
class TransferTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        // This lambda is the window procedure of a helper window. Messages other than kRunPosted
        // must reach DefWindowProcA and return its result, or the window would not work as a
        // normal one.
        poster_ = AllocateHWnd([this](TMessage& m) {
            if (m.Msg != kRunPosted) {
                m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
                return;
            }
            // The function leaves the queue before it runs. It may start a transfer that pumps
            // messages and so enters this procedure again for the next function; still at the
            // front, it would be run a second time.
            auto f = std::move(posted_.front());
            posted_.pop_front();
            f();
        });
    }

    void TearDown() override {
        // The helper window goes first, so that a function still waiting cannot run in the middle
        // of the disconnect.
        DeallocateHWnd(poster_);
        if (main_ && main_->FTP && main_->FTP->IsConnected()) main_->DisconnectActExecute(nullptr);
        SiteWindowTest::TearDown();
    }

    // Runs fn when the window next handles its messages, behind the window
    // procedure's exception boundary, as input from the user would.
    void Post(std::function<void()> fn) {
        // One message is posted for each function queued, and each message takes one from the
        // front, so the functions run in the order of the calls. The queue must be filled first,
        // as the handler does not check for an empty one.
        posted_.push_back(std::move(fn));
        PostMessageA(poster_, kRunPosted, 0, 0);
    }

    // Twenty rounds with 5 ms between them, about 100 ms when nothing happens. A round lasts as
    // long as the handlers it runs: a posted download goes to its end inside ProcessMessages, so
    // Pump returns after it however long the server takes.
    void Pump() {
        for (int i = 0; i < 20; ++i) {
            Application->ProcessMessages();
            Sleep(5);
        }
    }

    // Fills in the form and the server's folder but does not connect. It returns false when the
    // environment names no port or root for the route, which means that the test servers are not
    // running.
    bool Prepare(const Route& r) {
        const std::string port = Env((std::string("QD_") + r.key + "_PORT").c_str());
        root_ = Env((std::string("QD_FTP_ROOT_") + r.key).c_str());
        if (port.empty() || root_.empty()) return false;
        remote_ = WinPath(root_) + "\\";
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(std::atoi(port.c_str()));
        site_->LoginEd->SetText(Env("QD_FTP_USER"));
        site_->PassEd->SetText(Env("QD_FTP_PASS"));
        site_->DirEd->SetText("");
        // Set for direct routes as well, because the form is reused from one route to the next and
        // would keep the earlier choice.
        site_->UseProxyChk->SetChecked(r.viaSocks);
        if (r.viaSocks) {
            site_->SocksTypeBox->SetItemIndex(3);
            site_->ProxyEd->SetText("127.0.0.1");
            site_->SPortSpn->SetValue(std::atoi(Env("QD_DANTE_PORT").c_str()));
        }
        // data.bin stands for the whole set: once it exists, none of these files is written again.
        // A file added to the block does not appear on a server folder that was filled before.
        if (!Exists(remote_ + "data.bin")) {
            WriteFileText(remote_ + "data.bin", kData);
            WriteFileText(remote_ + "a.bin", std::string(2000, 'a'));
            WriteFileText(remote_ + "b.bin", std::string(3000, 'b'));
            CreateDirectoryA((remote_ + "sub").c_str(), nullptr);
            CreateDirectoryA((remote_ + "sub2").c_str(), nullptr);
            // These two need a Unix shell. In a Windows path the backslashes would part folders
            // and CON would name a device, while on the server both are ordinary file names.
            RunUnix("/bin/sh -c \"printf xyz > '" + root_ + "/..\\..\\x.txt'; printf con > '" + root_ + "/CON.txt'\"");
        }
        return true;
    }

    void Connect() {
        main_->ConnectAct->Execute();
        ASSERT_TRUE(main_->FTP->IsConnected());
        // An ASSERT in a helper leaves just the helper, and the test goes on. Finding data.bin
        // shows that the listing has arrived in the list, not just that the login worked.
        ASSERT_GE(Find("data.bin"), 0);
    }

    // Starts the scripted server and connects the window to it as user "u".
    void ConnectTo(test::ScriptedFtpServer& srv) {
        // The callers write their script before this call. Unlike Connect, it checks nothing
        // itself, so a test that needs the listing looks for one of its rows afterwards.
        srv.Start();
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(srv.Port());
        site_->LoginEd->SetText("u");
        site_->PassEd->SetText("p");
        main_->ConnectAct->Execute();
    }

    // The row of that name, -1 for none.
    int Find(const std::string& name) { return test::RowNamed(main_->ListV, name); }

    void Select(std::initializer_list<std::string> names) { ASSERT_TRUE(test::SelectNamed(main_->ListV, names)); }

    // Selects the tree node whose path is path: a folder directly, a file
    // among the children of its folder.
    void SelectInTree(const std::string& path) {
        TShellTree* tree = main_->ShellTree;
        tree->HandleNeeded();
        // For a folder this is enough. For a file the path reads back differently, and the node
        // selected then is taken to be the folder that holds it.
        tree->SetPath(path);
        if (tree->Path() == path) return;
        TTreeNode* folder = tree->Selected();
        ASSERT_NE(folder, nullptr) << path;
        // The file may have been written after the tree last read this folder. Without the refresh
        // it could have no node to find below.
        tree->RefreshNode(tree->SelectedNode(), false);  // no folder monitors here
        folder->Expand(false);
        for (TTreeNode* n = folder->GetFirstChild(); n; n = n->GetNextSibling()) {
            // Path speaks for the selected node, so the children are selected one after another
            // until the path fits. The match stays selected for the caller.
            tree->SetSelected(n);
            if (tree->Path() == path) return;
        }
        FAIL() << "no tree node for " << path;
    }

    void WatchProgress() {
        // The record is cleared on each call, but the handlers are wrapped once. Wrapped twice,
        // they would enter each event two times and the vectors would no longer match the
        // transfers.
        progress_ = {};
        if (watching_) return;
        watching_ = true;
        auto begin = main_->FTP->OnWorkBegin;
        main_->FTP->OnWorkBegin = [this, begin](TComponent* s, TWorkMode m, int64_t max) {
            // The window's own handler sets the maximum of the bar, so it has to run before the
            // maximum is recorded.
            begin(s, m, max);
            progress_.maxAtBegin.push_back(main_->Progress->Max());
        };
        auto work = main_->FTP->OnWork;
        main_->FTP->OnWork = [this, work](TComponent* s, TWorkMode m, int64_t count) {
            // The test's hook comes before the window's handler, so a message that it posts is
            // already in the queue when that handler runs. The position is read last, after the
            // handler has moved the bar.
            if (onWork_) onWork_(count);
            work(s, m, count);
            progress_.countAndPosition.emplace_back(count, main_->Progress->Position());
        };
    }

    // The state that must return after a command, whether it finished, failed or was aborted.
    // DisconnectAct is left out because it depends on whether the connection survived, which the
    // tests check for themselves.
    void ExpectIdle() {
        EXPECT_EQ(main_->Progress->Max(), 0);
        EXPECT_EQ(main_->Progress->Position(), 0);
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_TRUE(main_->RefreshAct->Enabled());
        EXPECT_FALSE(main_->AbortAct->Enabled());
        EXPECT_FALSE(main_->AntiFreeze->Active());
    }

    std::string Log() { return main_->Memo1->Lines().Text(); }

    // The requests also hold the save and folder dialogs that a command opened. Tests that count
    // error boxes take them out by kind.
    std::vector<TDialogRequest> Requests(TDialogKind kind) {
        std::vector<TDialogRequest> out;
        for (const TDialogRequest& q : dialogs.requests)
            if (q.Kind == kind) out.push_back(q);
        return out;
    }

    // Messages from WM_APP up are left to the application, so the system does not send this number
    // for a purpose of its own.
    static constexpr UINT kRunPosted = WM_APP + 17;
    HWND poster_ = nullptr;
    std::deque<std::function<void()>> posted_;
    std::string root_, remote_;
    ProgressSeen progress_;
    // Lets a test act from inside a running transfer. It gets the count of bytes so far, and an
    // empty function means that there is nothing to do.
    std::function<void(int64_t)> onWork_;
    bool watching_ = false;
};

// A double click on Connect delivers the second click while the first one's
// connect waits on the server and pumps messages; it must not touch it.
TEST_F(TransferTest, ASecondConnectWhileConnectingIsIgnored) {
    for (const Route& r : kDirect) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        // The log still holds the login of the route before, which would spoil the count of "Sent:
        // user " below.
        main_->Memo1->Lines().Clear();
        PostMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
        PostMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
        Pump();
        // The text after << is evaluated when the check fails, and then the vector has at least
        // one element, so the index is valid.
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
        ASSERT_TRUE(main_->FTP->IsConnected());
        EXPECT_GE(Find("data.bin"), 0);
        // Two logins would leave two of these lines, even if the window looked right at the end.
        EXPECT_EQ(Count(Log(), "Sent: user "), 1u) << Log();
        main_->DisconnectActExecute(nullptr);
        dialogs.requests.clear();
    }
}

TEST_F(TransferTest, DownloadsOneFileThroughTheSaveDialog) {
    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        Connect();
        WatchProgress();
        progress_ = {};
        const std::string local = Path("saved.bin");
        WriteFileText(local, "an older file, replaced without a question");
        Select({"data.bin"});
        dialogs.PushFile(local);
        main_->Download1->Click();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        const TDialogRequest& q = dialogs.requests[0];
        EXPECT_EQ(q.Kind, TDialogKind::SaveFile);
        EXPECT_EQ(q.FileName, "data.bin");
        EXPECT_EQ(q.Filter, "All|*.*");
        EXPECT_FALSE(q.Options & ofOverwritePrompt);
        EXPECT_TRUE(ReadFileText(local) == kData) << "bytes differ";
        // One transfer with the 300000 bytes that the row lists. A second entry would mean that
        // something else was fetched as well.
        EXPECT_EQ(progress_.maxAtBegin, std::vector<int>{int(kData.size())}) << "the item's own size";
        // The position may lag behind the count of bytes but must not run ahead of it.
        for (auto [count, position] : progress_.countAndPosition) EXPECT_LE(position, count);
        ExpectIdle();
        EXPECT_TRUE(main_->DisconnectAct->Enabled());

        dialogs.requests.clear();
        // The file fetched above has to go, or its presence after the cancelled dialog would say
        // nothing. The row is still selected from before.
        DeleteFileA(local.c_str());
        dialogs.PushCancel();
        main_->Download1->Click();
        EXPECT_EQ(dialogs.requests.size(), 1u);
        EXPECT_FALSE(Exists(local)) << "Cancel fetches nothing";
        main_->DisconnectActExecute(nullptr);
        dialogs.requests.clear();
    }
}

TEST_F(TransferTest, DownloadsSeveralItemsIntoAFolder) {
    for (const Route& r : kDirect) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        Connect();
        WatchProgress();
        progress_ = {};
        // By name, ascending (a second click in a row would reverse it).
        main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[1]);
        main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[0]);
        const std::string folder = Path(r.key);
        CreateDirectoryA(folder.c_str(), nullptr);
        main_->Memo1->Lines().Clear();
        // Compares addresses, which works because the loop takes the routes by reference. With a
        // copy in r this would be false for pyftpdlib too.
        const bool backslash = &r == &kBackslashNames;
        if (backslash)
            Select({"b.bin", "sub", "a.bin", "..\\..\\x.txt"});
        else
            Select({"b.bin", "sub", "a.bin"});
        dialogs.Push(TDialogReply{0, true, folder});
        main_->Download1->Click();
        // One question covers the whole selection; the folder in it adds no second dialog.
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::BrowseFolder);
        EXPECT_EQ(dialogs.requests[0].Text, "Select distanation folder");
        EXPECT_TRUE(ReadFileText(folder + "\\a.bin") == std::string(2000, 'a'));
        EXPECT_TRUE(ReadFileText(folder + "\\b.bin") == std::string(3000, 'b'));
        // A folder among the selected rows is passed by without a message.
        EXPECT_FALSE(Exists(folder + "\\sub"));
        const std::string log = Log();
        // b.bin was named first in Select, yet a.bin must be fetched first: the order is that of
        // the rows and not that of the selection.
        const size_t a = log.find("Sent: retr a.bin"), b = log.find("Sent: retr b.bin");
        EXPECT_TRUE(a < b && b != std::string::npos) << "in list order: " << log;
        if (backslash) {
            EXPECT_EQ(ReadFileText(folder + "\\x.txt"), "xyz") << "the last component of the name";
            // The full stop sorts before the letters, so this file is fetched first and its 3
            // bytes come first in the list of maxima.
            EXPECT_LT(log.find("Sent: retr ..\\..\\x.txt"), a) << log;
            EXPECT_EQ(progress_.maxAtBegin, (std::vector<int>{3, 2000, 3000})) << "each file's own size";
        } else {
            EXPECT_EQ(progress_.maxAtBegin, (std::vector<int>{2000, 3000})) << "each file's own size";
        }
        ExpectIdle();

        // A name that is no file name stops the loop there, before any file.
        dialogs.requests.clear();
        // Both are fetched again below. If the first copies stayed, finding them would not show
        // that the loop got that far.
        DeleteFileA((folder + "\\a.bin").c_str());
        DeleteFileA((folder + "\\b.bin").c_str());
        // Case is folded in the sort, so CON.txt comes after b.bin, and both good files are
        // fetched before the loop reaches the bad name.
        Select({"a.bin", "b.bin", "CON.txt"});
        dialogs.Push(TDialogReply{0, true, folder});
        // The refusal is an exception. Through the queue it ends at the window procedure, which
        // shows it in an error box; a direct call would throw it into the test.
        Post([&] { main_->Download1->Click(); });
        Pump();
        ASSERT_EQ(Requests(TDialogKind::ErrorBox).size(), 1u);
        EXPECT_NE(Requests(TDialogKind::ErrorBox)[0].Text.find("\"CON.txt\""), std::string::npos)
            << Requests(TDialogKind::ErrorBox)[0].Text;
        EXPECT_TRUE(Exists(folder + "\\a.bin") && Exists(folder + "\\b.bin")) << "fetched before it";
        EXPECT_EQ(Count(Log(), "Sent: retr CON.txt"), 0u);

        // Folders only: the sizes add up to 0.
        dialogs.requests.clear();
        // No reply is queued for a folder dialog, and the single request must be the error box:
        // the command gives up before it asks where to put the files.
        Select({"sub", "sub2"});
        Post([&] { main_->Download1->Click(); });
        Pump();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, "No files selectet.");
        main_->DisconnectActExecute(nullptr);
        dialogs.requests.clear();
    }
}

// A drop on the tree at the middle of a node's label, as the drag hands it over.
void DropOnNode(TShellTree* tree, TListView* list, TTreeNode* node) {
    ASSERT_NE(node, nullptr);
    const TRect r = node->DisplayRect(true);
    tree->OnDragDrop(tree, list, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

TEST_F(TransferTest, DropOnTheTreeDownloadsIntoTheFolderUnderThePointer) {
    TListView* list = main_->ListV;
    TShellTree* tree = main_->ShellTree;
    // The flag starts as the opposite of what each call must give, so a handler that leaves it
    // alone fails the check. The first call has to turn true into false, the next false into true.
    bool accept = true;
    list->OnDragOver(list, list, 0, 0, dsDragMove, accept);
    EXPECT_FALSE(accept) << "list over list";
    list->OnDragOver(list, tree, 0, 0, dsDragMove, accept);
    EXPECT_TRUE(accept);
    tree->OnDragOver(tree, tree, 0, 0, dsDragMove, accept);
    EXPECT_FALSE(accept) << "tree over tree";
    tree->OnDragOver(tree, list, 0, 0, dsDragMove, accept);
    EXPECT_TRUE(accept);

    for (const Route& r : kDirect) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        Connect();
        WatchProgress();
        progress_ = {};
        const std::string folder = Path(std::string("drop_") + r.key);
        CreateDirectoryA(folder.c_str(), nullptr);
        SelectInTree(folder);
        Select({"a.bin", "sub", "b.bin"});
        DropOnNode(tree, list, tree->Selected());
        EXPECT_TRUE(ReadFileText(folder + "\\a.bin") == std::string(2000, 'a'));
        EXPECT_TRUE(ReadFileText(folder + "\\b.bin") == std::string(3000, 'b'));
        // Two transfers for three rows, as the folder is passed by. The size is checked first so
        // that the two indexes below are valid.
        EXPECT_EQ(progress_.maxAtBegin.size(), 2u);
        if (progress_.maxAtBegin.size() == 2u) {
            // The sizes are 2000 and 3000. Two equal maxima would mean that a total was shown for
            // both files.
            EXPECT_NE(progress_.maxAtBegin[0], progress_.maxAtBegin[1]);
        }

        // Dropped on a file: its folder receives the files.
        SelectInTree(folder + "\\a.bin");
        // The backslash name must arrive as x.txt in the target folder, and LocalNameOf gives that
        // name for the check. The other servers use data.bin.
        const char* name = &r == &kBackslashNames ? "..\\..\\x.txt" : "data.bin";
        Select({name});
        DropOnNode(tree, list, tree->Selected());
        EXPECT_TRUE(Exists(folder + "\\" + LocalNameOf(name))) << name;

        // A virtual item (no file-system path): nothing.
        TTreeNode* root = tree->Items().GetFirstNode();
        ASSERT_NE(root, nullptr);
        tree->SetSelected(root);
        root->Expand(false);
        // Walks the top items until one has no path. If the root itself has none, the loop does
        // not start, and the check after it stops the test if no such item exists.
        for (TTreeNode* n = root->GetFirstChild(); n && !tree->Path().empty(); n = n->GetNextSibling())
            tree->SetSelected(n);
        ASSERT_EQ(tree->Path(), "");
        // The log already holds the downloads of this route, so the count before the drop is
        // compared with the count after it.
        const size_t before = Count(Log(), "Sent: retr ");
        Select({"data.bin"});
        DropOnNode(tree, list, tree->Selected());
        EXPECT_EQ(Count(Log(), "Sent: retr "), before);
        EXPECT_TRUE(dialogs.requests.empty());
        main_->DisconnectActExecute(nullptr);
    }
}

TEST_F(TransferTest, UploadsFromThePopupAndByADropOnTheList) {
    TListView* list = main_->ListV;
    TShellTree* tree = main_->ShellTree;
    const std::string up = RandomBytes(200000, 2);
    WriteFileText(Path("up.bin"), up);
    WriteFileText(Path("drop.bin"), "dropped");
    WriteFileText(Path("run.PL"), "print 1;\n");
    WriteFileText(Path("a.lnk"), "not sent");
    WriteFileText(Path("b.LNK"), "sent");
    EXPECT_FALSE(main_->CanUpload(Path("up.bin"))) << "not connected";

    for (const Route& r : kRoutes) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        // A copy from an earlier route or run would let the checks pass without an upload.
        // pure-ftpd comes up twice with the same folder, directly and through the proxy.
        for (const char* name : {"up.bin", "drop.bin", "run.PL", "b.LNK"}) DeleteFileA((remote_ + name).c_str());
        Connect();
        WatchProgress();
        progress_ = {};
        EXPECT_FALSE(main_->CanUpload(Path(""))) << "a folder";
        // The rule for links minds the case: "a.lnk" is refused, "b.LNK" is sent like any other
        // file.
        EXPECT_FALSE(main_->CanUpload(Path("a.lnk")));
        EXPECT_TRUE(main_->CanUpload(Path("b.LNK")));

        SelectInTree(Path("up.bin"));
        main_->Send1->Click();
        EXPECT_TRUE(ReadFileText(remote_ + "up.bin") == up) << "bytes differ";
        EXPECT_GE(Find("up.bin"), 0) << "the list was refreshed";
        ASSERT_FALSE(progress_.maxAtBegin.empty());
        // The first entry belongs to the upload, which comes before the refresh of the list.
        EXPECT_EQ(progress_.maxAtBegin[0], int(up.size()));
        ExpectIdle();

        SelectInTree(Path("drop.bin"));
        // The drop brings no file name along. What goes up is the node selected in the tree, so
        // the selection has to be made first.
        list->OnDragDrop(list, tree, 20, 20);
        EXPECT_EQ(ReadFileText(remote_ + "drop.bin"), "dropped");
        EXPECT_GE(Find("drop.bin"), 0);

        // ".pl" goes in ASCII, and the type stays for what follows.
        main_->Memo1->Lines().Clear();
        // The capital letters show that ".pl" is found in either case, unlike ".lnk".
        SelectInTree(Path("run.PL"));
        list->OnDragDrop(list, tree, 20, 20);
        EXPECT_GE(Find("run.PL"), 0);
        EXPECT_EQ(main_->FTP->TransferType(), ftASCII);
        // A download keeps the type that the upload left. a.bin holds 2000 letters and no line
        // end, so its size is the same in ASCII.
        Select({"a.bin"});
        dialogs.PushFile(Path("a.bin"));
        main_->Download1->Click();
        EXPECT_EQ(FileSize(Path("a.bin")), 2000);
        EXPECT_EQ(main_->FTP->TransferType(), ftASCII);
        std::string log = Log();
        // The log was cleared before the upload, so exactly one switch to ASCII and none back may
        // appear across both transfers. The switch must come before STOR, or the file would go in
        // the old type.
        EXPECT_EQ(Count(log, "Sent: type A<EOL>"), 1u) << log;
        EXPECT_EQ(Count(log, "Sent: type I<EOL>"), 0u) << log;
        EXPECT_LT(log.find("Sent: type A<EOL>"), log.find("Sent: STOR run.PL")) << log;

        SelectInTree(Path("a.lnk"));
        list->OnDragDrop(list, tree, 20, 20);
        SelectInTree(Path("b.LNK"));
        list->OnDragDrop(list, tree, 20, 20);
        EXPECT_EQ(Count(Log(), "Sent: STOR a.lnk"), 0u);
        EXPECT_EQ(ReadFileText(remote_ + "b.LNK"), "sent");
        // The upload of b.LNK chose the type anew and went back to binary. The refused a.lnk sent
        // nothing and raised no error box.
        EXPECT_EQ(main_->FTP->TransferType(), ftBinary);
        EXPECT_TRUE(Requests(TDialogKind::ErrorBox).empty());
        main_->DisconnectActExecute(nullptr);
        dialogs.requests.clear();
    }
}

// Files whose paths the program cannot use: one longer than MAX_PATH, whose
// path Wine cuts short, and one whose name the code page cannot hold.
class UnusablePathTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        const std::wstring dir = L"\\\\?\\" + std::wstring(dir_.begin(), dir_.end());
        for (const std::wstring& name : {std::wstring(250, L'L'), std::wstring(L"\u6587\u4ef6.txt")}) {
            paths_.push_back(dir + name);
            HANDLE h = CreateFileW(paths_.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        // Fills the path up to 259 characters. With a folder part of 40 characters the name gets
        // 219 L's, which are also the first 219 of the 250 in the long name. So the long path, cut
        // at that length, names this file exactly.
        cut_ = Path(std::string(MAX_PATH - 1 - dir_.size(), 'L'));
        WriteFileText(cut_, "another file");
        WriteFileText(Path("gone.txt"), "gone");
        ASSERT_TRUE(Prepare(kDirect[1]));
        Connect();
        // This makes the tree read the folder when its files are there, and leaves gone.txt
        // selected. Its parent is the folder node in which the tests look for their items.
        SelectInTree(Path("gone.txt"));
        folder_ = main_->ShellTree->Selected()->Parent();
    }

    void TearDown() override {
        for (const std::wstring& path : paths_) DeleteFileW(path.c_str());
        DeleteFileA(cut_.c_str());
        DeleteFileA(Path("gone.txt").c_str());
        TransferTest::TearDown();
    }

    template <class Match>
    TTreeNode* Child(Match match) {
        for (TTreeNode* n = folder_->GetFirstChild(); n; n = n->GetNextSibling())
            if (match(n->Text())) return n;
        // The folder is returned after a failure, so that callers can use the result without a
        // null check.
        ADD_FAILURE() << "no such node";
        return folder_;
    }
    TTreeNode* LongNamed() {
        return Child([](const std::string& t) { return t == std::string(250, 'L'); });
    }

    // Drops the tree's selected node on the list, as the user's input would.
    void DropOnList(std::function<void()> first = nullptr) {
        TListView* list = main_->ListV;
        TShellTree* tree = main_->ShellTree;
        Post([list, tree, first] {
            // The step runs in the same message as the drop, right before it. The tree gets no
            // chance in between to notice that a file was deleted.
            if (first) first();
            list->OnDragDrop(list, tree, 20, 20);
        });
        Pump();
    }

    std::vector<std::wstring> paths_;
    std::string cut_;  // the file a path cut at MAX_PATH - 1 characters names
    TTreeNode* folder_ = nullptr;
};

TEST_F(UnusablePathTest, ACutPathIsNotTakenForTheFileItNames) {
    TShellTree* tree = main_->ShellTree;
    tree->SetSelected(LongNamed());
    // An empty path is what keeps the two commands below from acting. The cut path would name an
    // existing file, which the drop would send and the delete would remove.
    EXPECT_EQ(tree->Path(), "");
    DropOnList();
    main_->Delete1->Click();
    EXPECT_EQ(ReadFileText(cut_), "another file");
    EXPECT_EQ(Count(Log(), "Sent: STOR"), 0u);
}

// A drop on the list of a file that cannot be opened by its path says why,
// where it did nothing; a folder is still passed by without a word.
TEST_F(UnusablePathTest, ADropOfSuchAFileSaysWhy) {
    TShellTree* tree = main_->ShellTree;
    // gone.txt is still selected from the set-up. The node is fetched now because the loop moves
    // the selection.
    TTreeNode* gone = tree->Selected();
    struct Case {
        TTreeNode* node;
        std::string why;
        std::function<void()> first;
    };
    // The conversion puts a question mark where the code page lacks a character. No real Windows
    // file name can hold one, so it finds the right node.
    const Case cases[] = {
        {LongNamed(), "its path is longer than Windows allows", nullptr},
        {Child([](const std::string& t) { return t.find('?') != std::string::npos; }),
         "its name has characters outside the Windows code page", nullptr},
        // Deleted as the drop starts, before a folder monitor can tell the tree.
        {gone, "the file is no longer there", [this] { DeleteFileA(Path("gone.txt").c_str()); }},
    };
    for (const Case& c : cases) {
        // The text is copied before the drop, as the error message must quote it even if the node
        // changes when its file is gone.
        const std::string text = c.node->Text();
        SCOPED_TRACE(text);
        tree->SetSelected(c.node);
        dialogs.requests.clear();
        DropOnList(c.first);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, "\"" + text + "\" cannot be uploaded: " + c.why + ".");
    }
    EXPECT_EQ(Count(Log(), "Sent: STOR"), 0u);
    // A folder is no file to upload, but dropping one is no error either, so there must be no box.
    tree->SetSelected(folder_);
    dialogs.requests.clear();
    DropOnList();
    EXPECT_TRUE(dialogs.requests.empty());
}

// A drop on such a file's node still lands in the folder that holds it.
TEST_F(UnusablePathTest, ADropOnSuchAFileLandsInItsFolder) {
    Select({"a.bin"});
    TShellTree* tree = main_->ShellTree;
    TTreeNode* node = LongNamed();
    const TRect r = node->DisplayRect(true);  // its label runs past the tree's edge
    // The point is 4 pixels into the label, as its middle could lie outside the tree. Checked
    // first, so that a wrong point is not taken for a wrong drop.
    ASSERT_EQ(tree->GetNodeAt(r.Left + 4, (r.Top + r.Bottom) / 2), node);
    tree->OnDragDrop(tree, main_->ListV, r.Left + 4, (r.Top + r.Bottom) / 2);
    EXPECT_TRUE(ReadFileText(Path("a.bin")) == std::string(2000, 'a'));
    EXPECT_TRUE(dialogs.requests.empty());
}

// A drop on a folder that cannot be reached by its path says why; the files
// do not go to the folder above it.
TEST_F(UnusablePathTest, ADropOnSuchAFolderSaysWhy) {
    const std::wstring foreign = L"\\\\?\\" + std::wstring(dir_.begin(), dir_.end()) + L"\u6587\u4ef6";
    ASSERT_TRUE(CreateDirectoryW(foreign.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(Path("gone").c_str(), nullptr));
    TShellTree* tree = main_->ShellTree;
    // Both folders were made after the tree had read their parent, so it must read it again before
    // they have nodes.
    tree->RefreshNode(static_cast<TShellnode*>(folder_), false);
    Select({"a.bin"});
    struct Case {
        TTreeNode* node;
        std::string why;
        std::function<void()> first;
    };
    const Case cases[] = {
        {Child([](const std::string& t) { return t == "??"; }), "its name has characters outside the Windows code page",
         nullptr},
        // Removed as the drop starts, before a folder monitor can tell the tree.
        {Child([](const std::string& t) { return t == "gone"; }), "the folder is no longer there",
         [this] { RemoveDirectoryA(Path("gone").c_str()); }},
    };
    for (const Case& c : cases) {
        const std::string text = c.node->Text();
        SCOPED_TRACE(text);
        const TRect r = c.node->DisplayRect(true);
        const int x = r.Left + 4, y = (r.Top + r.Bottom) / 2;
        ASSERT_EQ(tree->GetNodeAt(x, y), c.node);
        dialogs.requests.clear();
        TListView* list = main_->ListV;
        const std::function<void()> first = c.first;
        Post([=] {
            if (first) first();
            tree->OnDragDrop(tree, list, x, y);
        });
        Pump();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, "\"" + text + "\" cannot take the files: " + c.why + ".");
        // The folder above is where a file would end up if the drop fell back to the parent, as it
        // does for a drop on a file.
        EXPECT_FALSE(Exists(Path("a.bin")));
    }
    // The other folder was removed by its own case.
    RemoveDirectoryW(foreign.c_str());
}

// The code page lacks the accented letter, and its nearest fit makes the
// name of the plain file beside it: the accented file's node must not act on
// the plain file.
TEST_F(UnusablePathTest, ANearestFitNameIsNotTakenForThePlainFile) {
    const std::wstring accented = L"\\\\?\\" + std::wstring(dir_.begin(), dir_.end()) + L"\u0151x.txt";
    char fit[16] = {};
    // With flags of 0 the conversion may pick a similar letter, here a plain o for the accented
    // one. A code page that has the letter, or that gives a question mark, does not lead to this
    // case, and the test is skipped.
    WideCharToMultiByte(CP_ACP, 0, L"\u0151x.txt", -1, fit, sizeof fit, nullptr, nullptr);
    if (std::string(fit) != "ox.txt") GTEST_SKIP() << "this code page has no nearest fit for it: " << fit;
    HANDLE h = CreateFileW(accented.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WriteFileText(Path("ox.txt"), "plain");
    TShellTree* tree = main_->ShellTree;
    tree->RefreshNode(static_cast<TShellnode*>(folder_), false);
    int plain = 0, reported = 0;
    // Two nodes show the text "ox.txt", and nothing in it tells which is which. Both are tried,
    // and the totals must come to one upload and one error box.
    for (TTreeNode* n = folder_->GetFirstChild(); n; n = n->GetNextSibling()) {
        if (n->Text() != "ox.txt") continue;
        tree->SetSelected(n);
        dialogs.requests.clear();
        // Removed before each drop, so that a file found afterwards was sent by this node and not
        // by the one before.
        DeleteFileA((remote_ + "ox.txt").c_str());
        DropOnList();
        if (ReadFileText(remote_ + "ox.txt") == "plain") ++plain;
        if (dialogs.requests.size() == 1) ++reported;
    }
    EXPECT_EQ(plain, 1) << "only the plain file's node sends the plain file";
    EXPECT_EQ(reported, 1);
    DeleteFileW(accented.c_str());
    DeleteFileA(Path("ox.txt").c_str());
    DeleteFileA((remote_ + "ox.txt").c_str());
}

TEST_F(TransferTest, AFailedUploadShowsTheErrorBox) {
    WriteFileText(Path("refused.bin"), "r");
    for (const Route& r : {kDirect[0], kDirect[2]}) {  // the servers that run as the test user
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(Prepare(r));
        CreateDirectoryA((remote_ + "locked").c_str(), nullptr);  // not writable by the server
        Connect();
        // The folder is entered on the FTP object itself, so the list has to be refreshed by hand
        // to show it.
        main_->FTP->ChangeRemoteDirectory("locked");
        main_->RefreshList();
        SelectInTree(Path("refused.bin"));
        // Posted so that the exception of the failed upload ends in the error box and not in the
        // test.
        Post([&] { main_->Send1->Click(); });
        Pump();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        // An FTP reply that begins with 5 is a permanent refusal. The servers word it differently,
        // so just the first digit is compared.
        EXPECT_EQ(dialogs.requests[0].Text.substr(0, 1), "5") << dialogs.requests[0].Text;
        ExpectIdle();
        main_->DisconnectActExecute(nullptr);
        dialogs.requests.clear();
    }
}

TEST_F(TransferTest, ADownloadAbove4GiBShowsItsProgress) {
    ASSERT_TRUE(Prepare(kDirect[0]));
    // 9 times 512 MiB are 4831838208 bytes, which is past the 4294967296 that 32 bits can count.
    const int64_t size = (int64_t(9) << 29);  // 4.5 GiB, sparse
    // The file stays on the server for later runs. Moving the end of the file without writing
    // gives it its size at once.
    if (!Exists(remote_ + "big.iso")) {
        HANDLE h = CreateFileA((remote_ + "big.iso").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER li;
        li.QuadPart = size;
        SetFilePointerEx(h, li, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
        CloseHandle(h);
    }
    Connect();
    WatchProgress();
    progress_ = {};
    Select({"big.iso"});
    dialogs.PushFile("NUL");  // 4.5 GiB of zeros need not reach the disk
    main_->Download1->Click();
    EXPECT_TRUE(dialogs.requests.size() == 1u) << dialogs.requests.back().Text;
    ASSERT_EQ(progress_.maxAtBegin.size(), 1u);
    // The bar holds an int, up to 2147483647. Half of the size, 2415919104, is still too much,
    // while a quarter, 1207959552, fits, so sizes and counts are shifted by 2.
    EXPECT_EQ(progress_.maxAtBegin[0], int(size >> 2)) << "scaled to what the control holds";
    int last = 0;
    for (auto [count, position] : progress_.countAndPosition) {
        // The bar may stand still between two counts but must not go back, as it would if a 32-bit
        // count wrapped at 4 GiB.
        EXPECT_GE(position, last);
        EXPECT_LE(position, int(count >> 2));
        last = position;
    }
    // Shifted back, the last position must lie past 4294967296. A count cut to 32 bits would end
    // at 536870912.
    EXPECT_GT(int64_t(last) << 2, int64_t(1) << 32) << "the position followed past 4 GiB";
    ASSERT_FALSE(progress_.countAndPosition.empty());
    EXPECT_EQ(progress_.countAndPosition.back().first, size);
    ExpectIdle();
}

// The scripted server lists one file and sends its first part, then waits.
class SlowServerTest : public TransferTest {
protected:
    // The listing announces 100000 bytes, but 20000 are sent and the data connection stays open,
    // so the download hangs in the middle. Each test adds to the script what comes next, and does
    // so before ConnectAndDownload starts the server.
    void StartSlow() {
        srv_.Reply("220 slow").Expect("user u").Reply("331 pass").Expect("pass p").Reply("230 in");
        srv_.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
        srv_.Expect("PWD").Reply("257 \"/\"");
        srv_.ExpectPort().Expect("list").Reply("150 listing").DataConnect();
        srv_.DataSend("-rw-r--r-- 1 u g 100000 Mar 14 10:20 slow.bin\r\n").DataClose().Reply("226 done");
        srv_.Expect("PWD").Reply("257 \"/\"");
        srv_.ExpectPort().Expect("retr slow.bin").Reply("150 sending").DataConnect();
        srv_.DataSend(std::string(20000, 's'));
    }

    void ConnectAndDownload() {
        ConnectTo(srv_);
        ASSERT_GE(Find("slow.bin"), 0);
        WatchProgress();
        Select({"slow.bin"});
        dialogs.PushFile(Path("slow.bin"));
        // The download runs from the queue, so an exception from it ends in an error box. Pump
        // comes back when the download is over, and the caller can check the result at once.
        Post([this] { main_->Download1->Click(); });
        Pump();
    }

    test::ScriptedFtpServer srv_;
};

TEST_F(SlowServerTest, AbortClosesBothConnectionsAndReportsTheDownload) {
    StartSlow();
    // The abort must send ABOR and then close the data connection, which lets the server read to
    // its end, and the control connection after it.
    srv_.Expect("ABOR").DataReceiveToEnd().ExpectClosed();
    bool clicked = false;
    onWork_ = [&](int64_t) {
        EXPECT_TRUE(main_->AbortAct->Enabled());
        EXPECT_FALSE(main_->DisconnectAct->Enabled());
        EXPECT_FALSE(main_->RefreshAct->Enabled());
        EXPECT_EQ(Screen->Cursor(), BusyCursor);
        // The click is posted and not made here, as this code runs inside the transfer. It is
        // delivered when the transfer next pumps messages, and the flag keeps it to one click.
        if (!clicked) PostMessageA(main_->BreakBtn->Handle(), BM_CLICK, 0, 0);
        clicked = true;
    };
    ConnectAndDownload();
    EXPECT_EQ(srv_.Finish(), "");
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(main_->FTP->IsConnected());
    EXPECT_EQ(test::ShownRows(main_->ListV), 0);
    EXPECT_TRUE(main_->ConnectAct->Enabled());
    EXPECT_FALSE(main_->DisconnectAct->Enabled());
    ASSERT_EQ(Requests(TDialogKind::ErrorBox).size(), 1u) << "the interrupted download is reported";
    // The maximum is the size from the listing, not the 20000 bytes that came.
    EXPECT_EQ(progress_.maxAtBegin, std::vector<int>{100000});
    ExpectIdle();
    EXPECT_LE(FileSize(Path("slow.bin")), 20000) << "what came stays";
}

TEST_F(SlowServerTest, ASecondOperationDuringATransferIsRefused) {
    StartSlow();
    // The 400 ms leave time for the four commands to arrive while the transfer waits. The 80000
    // bytes then complete the 100000 of the listing. ABOR and Quit belong to the disconnect at the
    // end of the test.
    srv_.Pause(400).DataSend(std::string(80000, 't')).DataClose().Reply("226 done");
    srv_.Expect("ABOR").Expect("Quit");
    bool posted = false;
    onWork_ = [&](int64_t) {
        if (posted) return;
        posted = true;
        // The four ways to start a transfer: the menu, a double click, a drop on the tree and a
        // drop on the list. The functions run after this hook has returned, so they hold a copy of
        // the list pointer and not a reference to the local variable.
        TListView* list = main_->ListV;
        Post([this] { main_->Download1->Click(); });
        Post([list] { list->OnDblClick(list); });
        Post([this, list] { main_->ShellTree->OnDragDrop(main_->ShellTree, list, 1, 1); });
        Post([this, list] { list->OnDragDrop(list, main_->ShellTree, 1, 1); });
    };
    ConnectAndDownload();
    std::vector<TDialogRequest> errors = Requests(TDialogKind::ErrorBox);
    ASSERT_EQ(errors.size(), 4u);
    for (const TDialogRequest& e : errors) EXPECT_EQ(e.Text, "A transfer is already running.");
    // The 20000 bytes sent before the refusals and the 80000 after them are all there.
    EXPECT_EQ(FileSize(Path("slow.bin")), 100000) << "the running transfer went on";
    EXPECT_TRUE(main_->FTP->IsConnected());
    ExpectIdle();
    main_->DisconnectActExecute(nullptr);
    EXPECT_EQ(srv_.Finish(), "");
}

TEST_F(SlowServerTest, ClosingDuringATransferAsksAndLeavesThePartialFile) {
    StartSlow();
    srv_.Expect("ABOR").Expect("Quit").ExpectClosed();
    bool posted = false;
    onWork_ = [&](int64_t) {
        if (!posted) PostMessageA(main_->Handle(), WM_CLOSE, 0, 0);
        posted = true;
    };
    // Closing the main form ends the application, so the window takes that part for the length of
    // the transfer.
    Application->SetMainForm(main_);
    dialogs.Fallback = TDialogReply{mrYes, false, {}};
    ConnectAndDownload();
    EXPECT_EQ(srv_.Finish(), "");
    Application->SetMainForm(nullptr);
    // The flag is read and cleared before the checks. A failed ASSERT leaves the test at once and
    // would otherwise pass the terminated state on to the tests after it.
    const bool terminated = Application->Terminated();
    Application->ResetTerminated();
    EXPECT_TRUE(terminated);
    // The first request is the save dialog of the download, the second the question about closing,
    // which the fallback answers with yes.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].Text, "Close session?");
    EXPECT_EQ(FileSize(Path("slow.bin")), 20000) << "the partial file stays";
    EXPECT_FALSE(main_->Visible());
    ExpectIdle();
}

// Several files of one command show as one transfer: the busy state holds
// between the files and ends once, also when a file fails; the log pane takes
// the command's lines in a few changes, and a line waits no longer than its
// timer while the server keeps silent.
TEST_F(TransferTest, SeveralFilesShowAsOneTransfer) {
    test::ScriptedFtpServer srv;
    srv.Reply("220 hi").Expect("user u").Reply("331 pass").Expect("pass p").Reply("230 in");
    srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
    srv.Expect("PWD").Reply("257 \"/\"");
    srv.ExpectPort().Expect("list").Reply("150 listing").DataConnect();
    srv.DataSend(
           "-rw-r--r-- 1 u g 2000 Mar 14 10:20 a.bin\r\n-rw-r--r-- 1 u g 3000 Mar 14 10:20 b.bin\r\n"
           "-rw-r--r-- 1 u g 4000 Mar 14 10:20 c.bin\r\n")
        .DataClose()
        .Reply("226 done");
    srv.Expect("PWD").Reply("257 \"/\"");
    srv.ExpectPort().Expect("retr a.bin").Reply("150 a").DataConnect();
    srv.DataSend(std::string(2000, 'a')).DataClose().Reply("226 a sent");
    // The server is silent for 400 ms after it has answered the command for b.bin. In that time no
    // new line comes to push the waiting ones into the log pane, so its timer has to do it.
    srv.ExpectPort().Expect("retr b.bin").Reply("150 b").Pause(400).DataConnect();
    srv.DataSend(std::string(3000, 'b')).DataClose().Reply("226 b sent");
    // c.bin is refused before its data connection opens, so it starts no transfer of its own. That
    // is why two beginnings are expected for three files.
    srv.ExpectPort().Expect("retr c.bin").Reply("550 c is gone");
    srv.Expect("ABOR").Expect("Quit");
    ConnectTo(srv);
    ASSERT_GE(Find("c.bin"), 0);
    WatchProgress();

    struct Seen {
        bool abortEnabled, refreshEnabled, disconnectEnabled;
        TCursor cursor;
    };
    std::vector<Seen> atBegin;
    auto begin = main_->FTP->OnWorkBegin;
    main_->FTP->OnWorkBegin = [&](TComponent* s, TWorkMode m, int64_t max) {
        // The state is taken before the window's handler runs. For the first file it is still
        // idle; for the second it shows what was held since the first file ended.
        atBegin.push_back({main_->AbortAct->Enabled(), main_->RefreshAct->Enabled(), main_->DisconnectAct->Enabled(),
                           Screen->Cursor()});
        // This calls the wrapper that WatchProgress installed, which calls the window's handler in
        // turn. So WatchProgress has to come first.
        begin(s, m, max);
    };
    bool retrBShown = false;
    onWork_ = [&](int64_t count) {
        // A count of 3000 is reached at the end of b.bin, as a.bin stops at 2000. By then the line
        // with its command must be on screen.
        if (count == 3000) retrBShown = Log().find("Sent: retr b.bin") != std::string::npos;
    };
    int changes = 0;
    auto change = main_->Memo1->OnChange;
    main_->Memo1->OnChange = [&](TComponent* s) {
        ++changes;
        change(s);
    };
    const std::string folder = Path("several");
    CreateDirectoryA(folder.c_str(), nullptr);
    main_->Memo1->Lines().Clear();
    // Clearing the log is itself a change, so the counter starts from zero after it.
    changes = 0;
    Select({"a.bin", "b.bin", "c.bin"});
    dialogs.Push(TDialogReply{0, true, folder});
    Post([&] { main_->Download1->Click(); });
    Pump();
    // Both handlers refer to local variables of this test, so the old ones must be back before it
    // ends. The disconnect below still writes to the log.
    main_->Memo1->OnChange = change;
    main_->FTP->OnWorkBegin = begin;

    ASSERT_EQ(Requests(TDialogKind::ErrorBox).size(), 1u);
    EXPECT_NE(Requests(TDialogKind::ErrorBox)[0].Text.find("c is gone"), std::string::npos);
    EXPECT_EQ(FileSize(folder + "\\a.bin"), 2000);
    EXPECT_EQ(FileSize(folder + "\\b.bin"), 3000);
    ASSERT_EQ(atBegin.size(), 2u);
    EXPECT_FALSE(atBegin[0].abortEnabled);
    EXPECT_TRUE(atBegin[1].abortEnabled) << "held between the files";
    EXPECT_FALSE(atBegin[1].refreshEnabled);
    EXPECT_FALSE(atBegin[1].disconnectEnabled);
    EXPECT_EQ(atBegin[1].cursor, BusyCursor);
    EXPECT_EQ(progress_.maxAtBegin, (std::vector<int>{2000, 3000})) << "each file's own size";
    ExpectIdle();
    EXPECT_TRUE(main_->DisconnectAct->Enabled());

    const std::string log = Log();
    const size_t a = log.find("Sent: retr a.bin"), b = log.find("Recv: 226 b sent"),
                 c = log.find("Recv: 550 c is gone");
    // The lines are held back and added in groups, but they must keep their order: command, final
    // reply, then the refusal of c.bin.
    EXPECT_TRUE(a < b && b < c && c != std::string::npos) << log;
    EXPECT_TRUE(retrBShown) << "a line shows while the server keeps silent";
    EXPECT_LE(changes, 6) << "14 lines, each once its own change";
    main_->DisconnectActExecute(nullptr);
    EXPECT_EQ(srv.Finish(), "");
}

// Abort stays available between the files of a run: clicked while a file's
// final reply is awaited, it stops the next file; after the last file there
// is nothing left to stop, and the connection stays usable.
TEST_F(TransferTest, AbortBetweenTheFilesOfARunStopsTheNext) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "after the last file" : "between two files");
        test::ScriptedFtpServer srv;
        srv.Reply("220 hi").Expect("user u").Reply("331 pass").Expect("pass p").Reply("230 in");
        srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
        srv.Expect("PWD").Reply("257 \"/\"");
        srv.ExpectPort().Expect("list").Reply("150 listing").DataConnect();
        srv.DataSend("-rw-r--r-- 1 u g 2000 Mar 14 10:20 a.bin\r\n-rw-r--r-- 1 u g 3000 Mar 14 10:20 b.bin\r\n")
            .DataClose()
            .Reply("226 done");
        srv.Expect("PWD").Reply("257 \"/\"");
        srv.ExpectPort().Expect("retr a.bin").Reply("150 a").DataConnect();
        // With a pause here the data of a.bin is complete while its final reply is still to come.
        // The click has to arrive in this gap, when no data is moving.
        srv.DataSend(std::string(2000, 'a')).DataClose().Pause(last ? 0 : 400).Reply("226 a sent");
        srv.ExpectPort().Expect("retr b.bin").Reply("150 b").DataConnect().DataSend(std::string(3000, 'b'));
        // In the last pass b.bin is finished and the pause comes after it; the ABOR and Quit there
        // belong to the disconnect. In the other pass its data connection stays open, and the
        // abort has to close it.
        if (last)
            srv.DataClose().Pause(400).Reply("226 b sent").Expect("ABOR").Expect("Quit");
        else
            srv.Expect("ABOR").DataReceiveToEnd().ExpectClosed();
        ConnectTo(srv);
        ASSERT_GE(Find("b.bin"), 0);

        int ended = 0;
        auto end = main_->FTP->OnWorkEnd;
        main_->FTP->OnWorkEnd = [&](TComponent* s, TWorkMode m) {
            end(s, m);
            // The window's handler runs first, so the click is posted when the file has already
            // ended. It counts the ends of transfers: the first for the pass between the files,
            // the second for the pass after the last one.
            if (++ended == (last ? 2 : 1)) PostMessageA(main_->BreakBtn->Handle(), BM_CLICK, 0, 0);
        };
        const std::string folder = Path(last ? "abort-last" : "abort-between");
        CreateDirectoryA(folder.c_str(), nullptr);
        Select({"a.bin", "b.bin"});
        dialogs.Push(TDialogReply{0, true, folder});
        Post([&] { main_->Download1->Click(); });
        Pump();
        // The handler refers to variables of this pass and must not outlive it.
        main_->FTP->OnWorkEnd = end;

        EXPECT_EQ(FileSize(folder + "\\a.bin"), 2000);
        ExpectIdle();
        if (last) {
            EXPECT_TRUE(Requests(TDialogKind::ErrorBox).empty()) << Requests(TDialogKind::ErrorBox)[0].Text;
            EXPECT_EQ(FileSize(folder + "\\b.bin"), 3000);
            // The click found nothing to stop, so the session goes on and can be ended in the
            // normal way.
            EXPECT_TRUE(main_->FTP->IsConnected());
            EXPECT_TRUE(main_->DisconnectAct->Enabled());
            main_->DisconnectActExecute(nullptr);
        } else {
            EXPECT_EQ(Requests(TDialogKind::ErrorBox).size(), 1u) << "the interrupted download is reported";
            EXPECT_FALSE(main_->FTP->IsConnected());
            EXPECT_FALSE(main_->DisconnectAct->Enabled());
            EXPECT_TRUE(main_->ConnectAct->Enabled());
        }
        EXPECT_EQ(srv.Finish(), "");
        // The next pass expects no error box at all, so the one reported here must not be left in
        // the list.
        dialogs.requests.clear();
    }
}

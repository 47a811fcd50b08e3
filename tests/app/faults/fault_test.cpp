// The main window against a scripted server that misbehaves on purpose: one
// row per fault. Each row checks what the user is shown, that the window
// handles its messages within a second while the client waits (the server
// posts one at the moment it starts to misbehave, and the user's Abort,
// Disconnect or close is carried out from it), and that the next Refresh or
// Connect lists the folder again.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/app/site/site_fixture.h"
#include "tests/support/scripted_ftp_server.h"

using namespace qd;
using qd::test::ScriptedFtpServer;

namespace {

enum class Start { Connect, Download };
enum class AtPing { Nothing, Abort, Disconnect, Close };
enum class Then { Refresh, Connect, Nothing };

// The time limit of every wait in these rows: long enough for any reply on a
// loaded machine, short against the second within which the window answers.
constexpr int kTimeoutMs = 2500;

// A device that takes no byte, as a full disk: Linux's, through Wine's Z:.
const char* const kFullDisk = "Z:\\dev\\full";

using Ping = std::function<void()>;

void Login(ScriptedFtpServer& srv, const char* type = "I") {
    srv.Reply("220 ready").Expect("user u").Reply("331 password").Expect("pass p").Reply("230 in");
    srv.Expect(std::string("type ") + type).Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
}

// The listing of a refresh, with the directory query that follows it.
void Listing(ScriptedFtpServer& srv, const std::string& name) {
    srv.ExpectPort().Expect("list").Reply("150 listing").DataConnect();
    srv.DataSend("-rw-r--r-- 1 u g 300 Mar 14 10:20 " + name + "\r\n").DataClose().Reply("226 done");
    srv.Expect("PWD").Reply("257 \"/\"");
}

// A connect as the window makes it: log-in, directory query, refresh.
void Session(ScriptedFtpServer& srv, const std::string& name, const char* type = "I") {
    Login(srv, type);
    srv.Expect("PWD").Reply("257 \"/\"");
    Listing(srv, name);
}

struct Row {
    const char* name;
    Start start;  // Download: of f.bin (300 bytes listed), after a connect
    // The script from the command on (for a download: after "retr f.bin").
    std::function<void(ScriptedFtpServer&, const Ping&)> fault;
    AtPing atPing;
    std::vector<std::string> shown;  // the messages, in order
    Then then;
    int64_t fileSize = -1;         // what the download leaves, when checked
    const char* target = nullptr;  // the download's file; f.bin in the test's folder
    bool ascii = false;            // "Binary mode" off
};

std::string FullDiskMessage() {
    return std::string("Cannot write to file ") + kFullDisk + ": " + SysErrorMessage(ERROR_DISK_FULL);
}

const std::string kClosed = std::string(" ") + TNetFTP::kConnectionClosedNote;

const Row kRows[] = {
    {"SilentGreetingEndedByDisconnect",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Pause(300).Call(ping); },
     AtPing::Disconnect,
     {},
     Then::Connect},
    {"ReplyLineWithoutEnd",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Flood("220 ", std::string(1000, 'x'), ping); },
     AtPing::Nothing,
     {"Reply too long."},
     Then::Connect},
    {"EndlessMultiLineReply",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Flood("220-hello\r\n", "220-and more\r\n", ping); },
     AtPing::Nothing,
     {"Reply too long."},
     Then::Connect},
    // Each wait finds a line at once and never runs out its step: the pump
    // must run all the same.
    {"GreetingThatTricklesIn",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         for (int i = 0; i < 300; ++i) {
             srv.Reply("220-a line at a time").Pause(10);
             if (i == 50) srv.Call(ping);
         }
         Session(srv, "f.bin");
     },
     AtPing::Nothing,
     {},
     Then::Refresh},
    {"SilentAfterALogInCommandEndedByDisconnect",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         Login(srv);
         srv.Expect("PWD").Call(ping);
     },
     AtPing::Disconnect,
     {},
     Then::Connect},
    {"NoDataConnectionEndedByAbort",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Reply("150 go").Pause(300).Call(ping).Expect("ABOR"); },
     AtPing::Abort,
     {"Connection Closed Gracefully."},
     Then::Connect},
    {"NoDataConnectionEndedByTheTimeLimit",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Reply("150 go").Pause(300).Call(ping); },
     AtPing::Nothing,
     {"Timed out waiting for an incoming connection." + kClosed},
     Then::Connect},
    {"AllDataButNoFinalReply",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").DataConnect().DataSend(std::string(300, 'f')).DataClose().Pause(300).Call(ping);
     },
     AtPing::Nothing,
     {"Read timed out." + kClosed},
     Then::Connect,
     300},
    {"AllDataButNoFinalReplyEndedByDisconnect",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").DataConnect().DataSend(std::string(300, 'f')).DataClose().Pause(300).Call(ping);
     },
     AtPing::Disconnect,
     {},
     Then::Connect,
     300},
    {"DataCutShortThen226",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").Pause(300).Call(ping).Pause(300).DataConnect().DataSend(std::string(100, 'f'));
         srv.DataClose().Reply("226 Transfer complete.");
     },
     AtPing::Nothing,
     {"The download of \"f.bin\" stopped short: 100 bytes arrived, the listing shows 300."},
     Then::Refresh,
     100},
    {"DataCutShortInAsciiIsNotCompared",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").Pause(300).Call(ping).DataConnect().DataSend(std::string(100, 'f')).DataClose();
         srv.Reply("226 Transfer complete.");
     },
     AtPing::Nothing,
     {},
     Then::Refresh,
     100,
     nullptr,
     true},
    {"DataStallsEndedByAbort",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").DataConnect().DataSend(std::string(200, 'f')).Pause(300).Call(ping).Expect("ABOR");
     },
     AtPing::Abort,
     {"Connection Closed Gracefully."},
     Then::Connect},
    {"DataStallsThenTheServerGivesUp",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").DataConnect().DataSend(std::string(200, 'f')).Pause(300).Call(ping);
         srv.DataReceiveToEnd().Reply("426 Connection closed; transfer aborted.");
     },
     AtPing::Nothing,
     {"Read timed out."},
     Then::Refresh,
     200},
    {"FullDiskThen426",
     Start::Download,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("150 go").DataConnect().Call(ping).DataSendZerosUntilClosed(int64_t(64) << 20).DataClose();
         srv.Reply("426 Failure writing network stream.");
     },
     AtPing::Nothing,
     {FullDiskMessage()},
     Then::Refresh,
     -1,
     kFullDisk},
    {"ServerHangsUpAfterTheUserName",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) { srv.Reply("220 ready").Expect("user u").Call(ping).Close(); },
     AtPing::Nothing,
     {"Connection Closed Gracefully."},
     Then::Connect},
    {"BannerWithShortLinesAndAPaddedCode",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         srv.Reply("220-Welcome").Reply("*").Reply("Hi").Reply("  220 users online").Call(ping);
         Session(srv, "f.bin");
     },
     AtPing::Nothing,
     {},
     Then::Refresh},
    // The server says that it closes: the list goes with the connection at
    // once, and the user reads the server's words, not "Error".
    {"ServiceClosingOnAListing",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         Login(srv);
         srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Call(ping);
         srv.Reply("421 Timeout, closing control connection.");
     },
     AtPing::Nothing,
     {"421 Timeout, closing control connection."},
     Then::Connect},
    {"ClosingTheWindowDuringAListing",
     Start::Connect,
     [](ScriptedFtpServer& srv, const Ping& ping) {
         Login(srv);
         srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Reply("150 listing").Pause(300).Call(ping);
         srv.ExpectClosed();
     },
     AtPing::Close,
     {"Close session?"},
     Then::Nothing},
};

}  // namespace

class FaultTest : public SiteWindowTest, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        window_ = AllocateHWnd([this](TMessage& m) { Handle(m); });
        main_->FTP->SetTimeout(kTimeoutMs);
        site_->HostEd->SetText("127.0.0.1");
        site_->LoginEd->SetText("u");
        site_->PassEd->SetText("p");
        dialogs.Fallback = TDialogReply{mrYes, false, {}};
    }

    void TearDown() override {
        if (main_->FTP && main_->FTP->IsConnected()) main_->DisconnectActExecute(nullptr);
        DeallocateHWnd(window_);
        SiteWindowTest::TearDown();
    }

    // Posted from the server's thread where the fault begins.
    Ping MakePing() {
        HWND w = window_;
        return [w] { PostMessageA(w, kPing, 0, LPARAM(GetTickCount())); };
    }

    void Handle(TMessage& m) {
        if (m.Msg == kRun) {
            struct Done {
                DWORD& at;
                ~Done() { at = GetTickCount(); }
            } done{doneAt_};
            run_();
            return;
        }
        if (m.Msg != kPing) {
            m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
            return;
        }
        pingedAt_ = GetTickCount();
        pingDelay_ = int(pingedAt_ - DWORD(m.LParam));
        switch (GetParam().atPing) {
        case AtPing::Abort: main_->AbortAct->Execute(); break;
        case AtPing::Disconnect: main_->DisconnectAct->Execute(); break;
        case AtPing::Close: PostMessageA(main_->Handle(), WM_CLOSE, 0, 0); break;
        case AtPing::Nothing: break;
        }
    }

    // Runs a command as the user's click would, behind the window
    // procedure's exception boundary, and waits for it to end.
    void RunCommand(std::function<void()> command) {
        run_ = std::move(command);
        doneAt_ = 0;
        PostMessageA(window_, kRun, 0, 0);
        const DWORD start = GetTickCount();
        while (doneAt_ == 0 && GetTickCount() - start < 30000) {
            Application->ProcessMessages();
            Sleep(5);
        }
        ASSERT_NE(doneAt_, 0u) << "the command did not end";
    }

    void Connect() {
        RunCommand([this] { main_->ConnectAct->Execute(); });
    }

    // What the user was shown, file dialogs aside.
    std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const TDialogRequest& q : dialogs.requests)
            if (q.Kind != TDialogKind::SaveFile) texts.push_back(q.Text);
        return texts;
    }

    static constexpr UINT kRun = WM_APP + 30;
    static constexpr UINT kPing = WM_APP + 31;
    HWND window_ = nullptr;
    std::function<void()> run_;
    DWORD doneAt_ = 0;
    DWORD pingedAt_ = 0;
    int pingDelay_ = -1;
};

TEST_P(FaultTest, UserIsToldTheWindowAnswersAndTheNextCommandLists) {
    const Row& row = GetParam();
    ScriptedFtpServer srv;
    site_->PortSpn->SetValue(srv.Port());
    const Ping ping = MakePing();
    const std::string target = row.target ? row.target : Path("f.bin");
    site_->BinaryChk->SetChecked(!row.ascii);
    if (row.start == Start::Download) {
        Session(srv, "f.bin", row.ascii ? "A" : "I");
        srv.ExpectPort().Expect("retr f.bin");
    }
    row.fault(srv, ping);
    if (row.then == Then::Refresh) Listing(srv, "next.bin");
    if (row.then == Then::Connect) {
        srv.AcceptNext();
        Session(srv, "next.bin");
    }
    srv.Start();

    if (row.start == Start::Download) {
        Connect();
        ASSERT_EQ(Names(), std::vector<std::string>{"f.bin"});
        main_->ListV->SetRowSelected(0, true);
        dialogs.PushFile(target);
        RunCommand([this] { main_->Download1->Click(); });
    } else {
        Connect();
    }
    ASSERT_GE(pingDelay_, 0) << "the server never misbehaved";
    EXPECT_LT(pingDelay_, 1000) << "the window answered late while the client waited";
    if (row.atPing != AtPing::Nothing) {
        EXPECT_LT(int(doneAt_ - pingedAt_), 1000) << "the command went on after the user's "
                                                  << (row.atPing == AtPing::Abort ? "Abort" : "Disconnect or close");
    }
    EXPECT_EQ(Shown(), row.shown);
    if (row.fileSize >= 0) {
        EXPECT_EQ(ReadFileText(target).size(), size_t(row.fileSize)) << "what arrived stays";
    }

    dialogs.requests.clear();
    if (row.then == Then::Refresh) {
        ASSERT_TRUE(main_->FTP->IsConnected());
        RunCommand([this] { main_->RefreshAct->Execute(); });
    } else if (row.then == Then::Connect) {
        EXPECT_FALSE(main_->FTP->IsConnected());
        Connect();
    }
    if (row.then != Then::Nothing) {
        EXPECT_EQ(Shown(), std::vector<std::string>{});
        EXPECT_EQ(Names(), std::vector<std::string>{"next.bin"});
        main_->DisconnectActExecute(nullptr);
    }
    EXPECT_EQ(srv.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

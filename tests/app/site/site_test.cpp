// The site dialog, host-information files, the log pane and the remote list's
// handlers that need no server.
#include <winsock2.h>

#include <functional>
#include <vector>

#include "app/host_file.h"
#include "platform/ui/IniFiles.h"
#include "platform/ui/Registry.h"
#include "tests/app/site/site_fixture.h"
#include "tests/app/site/site_values.h"

using namespace qd;

namespace {

std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : NonEmptyLines(text))
        if (l == line) return true;
    return false;
}

void SetDefaultHostPassword(const std::string* value) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    if (value) reg.WriteString(kDefaultHostPasswordValue, *value);
    else reg.DeleteValue(kDefaultHostPasswordValue);
}

const char* const kCaption = "ZEL QD FTP 1.5";

}  // namespace

class HostFileTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        SetDefaultHostPassword(nullptr);
    }

    SiteValues Read(const std::string& text) {
        const std::string file = Path("in.ftp");
        WriteFileText(file, text);
        SiteValues::Junk().Apply(*site_);
        main_->LoadHostFile(file);
        return SiteValues::Capture(*site_);
    }

    // The values written by the usual test site.
    static SiteValues Sample() {
        SiteValues v;
        v.host = "ftp.example.org", v.login = "joe", v.pass = "s3cret", v.dir = "/pub", v.port = 2121;
        v.savepass = true, v.binary = false, v.useproxy = true, v.usesocks = true, v.psavepass = true;
        v.type = 3, v.purl = "proxy.local", v.plogin = "pj", v.ppass = "pp", v.pport = 1080;
        return v;
    }
};

TEST_F(HostFileTest, ReadsEachKeyWithItsDefaultsAndReadingRules) {
    struct Case {
        const char* what;
        const char* text;
        std::function<void(SiteValues&)> expect;
    };
    const Case cases[] = {
        {"no MAIN section", "[OTHER]\r\nURL=elsewhere\r\n", [](SiteValues&) {}},
        {"empty file", "", [](SiteValues&) {}},
        {"every key",
         "[MAIN]\r\nURL=ftp.example.org\r\nlogin=joe\r\nassword=s3cret\r\nport=2121\r\ndirectory=/pub\r\n"
         "binarymode=0\r\nsavepass=1\r\n[PROXY]\r\nuseproxy=1\r\nusesocks=1\r\nsavepass=1\r\ntype=3\r\n"
         "URL=proxy.local\r\nlogin=pj\r\nassword=pp\r\nport=1080\r\n",
         [](SiteValues& v) { v = Sample(); }},
        {"savepass=0 ignores the password", "[MAIN]\r\nsavepass=0\r\nassword=secret\r\n",
         [](SiteValues& v) { v.savepass = false, v.pass = ""; }},
        {"savepass=1 with an empty password", "[MAIN]\r\nsavepass=1\r\nassword=\r\n",
         [](SiteValues& v) { v.pass = ""; }},
        {"binarymode=no is no number", "[MAIN]\r\nbinarymode=no\r\n", [](SiteValues&) {}},
        {"binarymode=7 is true", "[MAIN]\r\nbinarymode=7\r\n", [](SiteValues&) {}},
        {"port=0x15", "[MAIN]\r\nport=0x15\r\n", [](SiteValues&) {}},
        {"port=$15", "[MAIN]\r\nport=$15\r\n", [](SiteValues& v) { v.port = 21; }},
        {"port=0X1F", "[MAIN]\r\nport=0X1F\r\n", [](SiteValues& v) { v.port = 31; }},
        {"port=0x alone", "[MAIN]\r\nport=0x\r\n", [](SiteValues&) {}},
        {"port=abc", "[MAIN]\r\nport=abc\r\n", [](SiteValues&) {}},
        {"port=-5", "[MAIN]\r\nport=-5\r\n", [](SiteValues& v) { v.port = -5; }},
        {"type=7 selects nothing", "[PROXY]\r\ntype=7\r\n", [](SiteValues&) {}},
        {"type=0", "[PROXY]\r\ntype=0\r\n", [](SiteValues& v) { v.type = 0; }},
        {"blanks, quotes and case", "[main]\r\nurl =  \"ftp.example.org\"  \r\nLOGIN='joe'\r\n",
         [](SiteValues& v) { v.host = "ftp.example.org", v.login = "joe"; }},
        {"proxy password kept", "[PROXY]\r\nsavepass=1\r\nassword=pp\r\n",
         [](SiteValues& v) { v.psavepass = true, v.ppass = "pp"; }},
        {"proxy password dropped", "[PROXY]\r\nsavepass=0\r\nassword=pp\r\n", [](SiteValues&) {}},
        {"usesocks is the login box", "[PROXY]\r\nusesocks=1\r\n", [](SiteValues& v) { v.usesocks = true; }},
    };
    for (const Case& c : cases) {
        SiteValues expected;
        c.expect(expected);
        EXPECT_EQ(Read(c.text), expected) << c.what;
    }

    SiteValues::Junk().Apply(*site_);
    main_->LoadHostFile(Path("missing.ftp"));
    EXPECT_EQ(SiteValues::Capture(*site_), SiteValues()) << "missing file";
}

TEST_F(HostFileTest, MissingPasswordKeyTakesTheRegistrySetting) {
    const std::string value = "guest@example";
    SetDefaultHostPassword(&value);
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\n").pass, "guest@example");
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\nassword=own\r\n").pass, "own");
    SetDefaultHostPassword(nullptr);
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\n").pass, "393@");
}

TEST_F(HostFileTest, ARelativeNameIsReadFromTheCurrentFolder) {
    // The profile functions alone would look for it in the Windows folder.
    WriteFileText(Path("relative.ftp"), "[MAIN]\r\nURL=relative.example\r\n");
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(dir_.c_str());
    main_->LoadHostFile("relative.ftp");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(site_->HostEd->GetText(), "relative.example");
}

TEST_F(HostFileTest, ReadingClearsTheModifiedMarksAndKeepsTheFileName) {
    TypeInto(site_->HostEd, "typed");
    TypeInto(site_->ProxyEd, "typed");
    ASSERT_TRUE(site_->HostEd->Modified());
    Read("[MAIN]\r\nURL=h\r\n");
    for (TEdit* e : {site_->HostEd, site_->DirEd, site_->LoginEd, site_->ProxyEd, site_->PLoginEd})
        EXPECT_FALSE(e->Modified()) << e->Name();
    EXPECT_EQ(HostFileName(), "");
    EXPECT_EQ(main_->Caption(), kCaption);
}

TEST_F(HostFileTest, SaveWritesEveryKeyInOrderAndReadsBackTheSame) {
    Sample().Apply(*site_);
    const std::string file = Path("site.ftp");
    dialogs.PushFile(file);
    main_->SaveActExecute(nullptr);

    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::SaveFile);
    EXPECT_EQ(dialogs.requests[0].FileName, "ftp.example.org.ftp");
    EXPECT_EQ(dialogs.requests[0].Filter, "ZEL FTP files (*.ftp)|*.ftp");
    EXPECT_EQ(dialogs.requests[0].DefaultExt, "ftp");
    EXPECT_EQ(HostFileName(), file);
    EXPECT_EQ(main_->Caption(), std::string(kCaption) + " - " + file);

    const std::vector<std::string> expected = {
        "[APPLICATION]", "name=QD FTP", "vendor=ZEL", "major_ver=1", "minor_ver=5",
        "[MAIN]", "alias=untitled", "URL=ftp.example.org", "login=joe", "assword=s3cret", "port=2121",
        "directory=/pub", "binarymode=0", "savepass=1",
        "[PROXY]", "useproxy=1", "usesocks=1", "savepass=1", "type=3", "alias=untitled", "URL=proxy.local",
        "login=pj", "assword=pp", "port=1080",
    };
    EXPECT_EQ(NonEmptyLines(ReadFileText(file)), expected);

    SiteValues::Junk().Apply(*site_);
    main_->LoadHostFile(file);
    EXPECT_EQ(SiteValues::Capture(*site_), Sample());
}

TEST_F(HostFileTest, TextsTheReaderWouldTrimOrUnquoteReadBackUnchanged) {
    // The reader drops blanks round a value and one pair of enclosing quotes.
    const char* const texts[] = {" lead", "trail ", "\tpw\t", "\"quoted\"", "'single'", "\"", "'a\"", "a \"b\" c",
                                 "plain"};
    for (const char* text : texts) {
        SiteValues v = Sample();
        v.pass = text, v.dir = text, v.login = text, v.ppass = text;
        v.Apply(*site_);
        const std::string file = Path("quoted.ftp");
        HostFileName() = file;
        main_->SaveActExecute(nullptr);
        SiteValues::Junk().Apply(*site_);
        main_->LoadHostFile(file);
        EXPECT_EQ(SiteValues::Capture(*site_), v) << '[' << text << ']';
    }
    EXPECT_TRUE(HasLine(ReadFileText(Path("quoted.ftp")), "assword=plain"));
}

TEST_F(HostFileTest, UncheckedSavePasswordWritesNoPassword) {
    SiteValues v = Sample();
    v.savepass = false, v.psavepass = false;
    v.Apply(*site_);
    const std::string file = Path("nopass.ftp");
    dialogs.PushFile(file);
    main_->SaveActExecute(nullptr);
    const std::string text = ReadFileText(file);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("assword=pp"), std::string::npos);
    EXPECT_TRUE(HasLine(text, "savepass=0"));

    main_->LoadHostFile(file);
    EXPECT_EQ(site_->PassEd->GetText(), "");
    EXPECT_EQ(site_->PPassEd->GetText(), "");
}

TEST_F(HostFileTest, SaveIntoAnExistingFileKeepsForeignSectionsAndKeys) {
    const std::string file = Path("shared.ftp");
    WriteFileText(file, "[OTHER]\r\nkeep=1\r\n[MAIN]\r\nextra=2\r\nURL=old.host\r\n");
    Sample().Apply(*site_);
    dialogs.PushFile(file);
    main_->SaveActExecute(nullptr);
    const std::string text = ReadFileText(file);
    EXPECT_TRUE(HasLine(text, "[OTHER]"));
    EXPECT_TRUE(HasLine(text, "keep=1"));
    EXPECT_TRUE(HasLine(text, "extra=2"));
    EXPECT_TRUE(HasLine(text, "URL=ftp.example.org"));
    EXPECT_FALSE(HasLine(text, "URL=old.host"));
}

TEST_F(HostFileTest, SaveAsksForANameOnlyWhenNeeded) {
    const std::string file = Path("open.ftp");
    WriteFileText(file, "[MAIN]\r\nURL=h.example\r\n[PROXY]\r\ntype=7\r\n");

    // Opened from the menu: a later Save rewrites it without a dialog.
    dialogs.PushFile(file);
    main_->LoadActExecute(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::OpenFile);
    EXPECT_EQ(HostFileName(), file);
    site_->PassEd->SetText("changed");
    site_->HostEd->SetText("set.by.program");  // only the user's typing marks an edit
    main_->SaveActExecute(nullptr);
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(HasLine(ReadFileText(file), "assword=changed"));
    EXPECT_TRUE(HasLine(ReadFileText(file), "URL=set.by.program"));
    EXPECT_TRUE(HasLine(ReadFileText(file), "type=-1"));
    EXPECT_EQ(main_->Caption(), std::string(kCaption) + " - " + file);

    // Typing into the host field: the dialog proposes the new name, every
    // time, until a file is read again.
    TypeInto(site_->HostEd, "typed.example");
    const std::string typed = Path("typed.ftp");
    dialogs.PushFile(typed);
    dialogs.PushFile(typed);
    main_->SaveActExecute(nullptr);
    main_->SaveActExecute(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[1].FileName, "typed.example.ftp");
    EXPECT_EQ(dialogs.requests[2].Kind, TDialogKind::SaveFile);
    EXPECT_EQ(HostFileName(), typed);

    // Cancelled: nothing written, the name stays.
    site_->LoginEd->SetText("not saved");
    dialogs.PushCancel();
    main_->SaveActExecute(nullptr);
    EXPECT_EQ(HostFileName(), typed);
    EXPECT_FALSE(HasLine(ReadFileText(typed), "login=not saved"));
}

TEST_F(HostFileTest, FileReadWithoutTheMenuStillAsksAndAnEmptyHostProposesDotFtp) {
    const std::string file = Path("cmdline.ftp");
    WriteFileText(file, "[MAIN]\r\nURL=\r\n");
    main_->LoadHostFile(file);
    EXPECT_EQ(main_->Caption(), kCaption);
    dialogs.PushCancel();
    main_->SaveActExecute(nullptr);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].FileName, ".ftp");
    EXPECT_EQ(HostFileName(), "");
}

TEST_F(HostFileTest, AKeyThatCannotBeWrittenStopsTheSave) {
    const std::string file = Path("no such folder\\x.ftp");
    HostFileName() = file;
    main_->SetCaption("before");
    try {
        main_->SaveActExecute(nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file);
    }
    EXPECT_EQ(main_->Caption(), "before");
    EXPECT_EQ(HostFileName(), file);
}

class SiteDialogTest : public SiteWindowTest {};

TEST_F(SiteDialogTest, StartsWithItsDescribedValues) {
    EXPECT_EQ(site_->Name(), "SiteForm");
    EXPECT_EQ(site_->Caption(), "Site");
    EXPECT_EQ(site_->ClientWidth(), 364);
    EXPECT_EQ(site_->ClientHeight(), 309);
    EXPECT_EQ(site_->BorderStyle(), bsDialog);
    EXPECT_EQ(site_->Position(), poScreenCenter);

    SiteValues start;
    start.host = start.login = start.pass = "";
    EXPECT_EQ(SiteValues::Capture(*site_), start);
    EXPECT_EQ(site_->SocksTypeBox->Style(), csDropDownList);
    std::vector<std::string> items;
    for (int i = 0; i < site_->SocksTypeBox->Items().Count(); ++i) items.push_back(site_->SocksTypeBox->Items()[i]);
    EXPECT_EQ(items, (std::vector<std::string>{"No socks", "Socks4", "Socks4A", "Socks5"}));
    EXPECT_EQ(site_->PassEd->PasswordChar(), '*');
    EXPECT_EQ(site_->PPassEd->PasswordChar(), '*');
    EXPECT_EQ(site_->PortSpn->MaxLength(), 5);

    EXPECT_EQ(site_->SaveBtn->Action(), main_->SaveAct);
    EXPECT_EQ(site_->LoadBtn->Action(), main_->LoadAct);
    EXPECT_EQ(site_->Button1->Action(), main_->ConnectAct);
    EXPECT_EQ(site_->SaveBtn->Caption(), "&Save");
    EXPECT_EQ(site_->LoadBtn->Caption(), "&Open...");
    EXPECT_EQ(site_->Button1->Caption(), "&Connect");
    EXPECT_TRUE(site_->CloseBtn->Cancel());
    EXPECT_EQ(site_->CloseBtn->ModalResult(), mrCancel);
    EXPECT_EQ(site_->HostEd->Parent(), site_->FTPGrp);
    EXPECT_EQ(site_->SPortSpn->Parent(), site_->ProxyGrp);
    EXPECT_EQ(site_->DirEd->Left(), 72);
    EXPECT_EQ(site_->DirEd->Top(), 48);
    EXPECT_EQ(site_->DirEd->Width(), 209);
}

// Five-digit ports fit the 57-pixel spin edits: in the dialog's font and in
// a wider one (the one Wine draws with when its own fonts are missing).
TEST_F(SiteDialogTest, PortSpinEditsShowFiveDigits) {
    site_->Show();
    for (TSpinEdit* spin : {site_->PortSpn, site_->SPortSpn}) {
        for (const char* fontName : {"", "DejaVu Sans"}) {
            SCOPED_TRACE(spin->Name() + " " + fontName);
            if (*fontName) spin->Font().SetName(fontName);
            HWND edit = spin->EditHandle();
            HFONT font = HFONT(SendMessageA(edit, WM_GETFONT, 0, 0));
            if (*fontName) EXPECT_EQ(font, spin->Font().Handle()) << "the spin edit's font is its edit's";
            for (const char* text : {"48589", "65535"}) {
                spin->SetText(text);
                RECT shown;
                SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
                HDC dc = GetDC(edit);
                HGDIOBJ old = SelectObject(dc, font);
                SIZE extent, last;
                GetTextExtentPoint32A(dc, text, 5, &extent);
                GetTextExtentPoint32A(dc, text + 4, 1, &last);
                SelectObject(dc, old);
                ReleaseDC(edit, dc);
                EXPECT_LE(extent.cx, shown.right - shown.left) << text;
                // Where the edit puts the first and the last digit.
                const int first = short(LOWORD(SendMessageA(edit, EM_POSFROMCHAR, 0, 0)));
                const int fifth = short(LOWORD(SendMessageA(edit, EM_POSFROMCHAR, 4, 0)));
                EXPECT_GE(first, shown.left) << text;
                EXPECT_LE(fifth + last.cx, shown.right) << text;
                EXPECT_EQ(spin->Value(), std::atoi(text));
            }
        }
    }
    site_->Hide();
}

TEST_F(SiteDialogTest, TabWalksTheButtonsThenMainThenProxy) {
    site_->Show();
    std::vector<std::string> order;
    TWinControl* current = nullptr;
    for (int i = 0; i < 20; ++i) {
        site_->SelectNext(current, true);
        current = TWinControl::FindControlOrParent(GetFocus());
        order.push_back(current ? current->Name() : "?");
    }
    site_->Hide();
    const std::vector<std::string> expected = {
        "SaveBtn", "LoadBtn", "CloseBtn", "Button1", "HostEd", "PortSpn", "LoginEd", "PassEd", "SavePassChk",
        "BinaryChk", "DirEd", "UseProxyChk", "ProxyEd", "SocksTypeBox", "PLoginEd", "PPassEd", "PSavePassChk",
        "PLoginChk", "SPortSpn", "SaveBtn"};
    EXPECT_EQ(order, expected);
}

TEST_F(SiteDialogTest, SiteCommandShowsTheDialogUntilClose) {
    bool wasShowing = false;
    RunSoon([&] {
        wasShowing = site_->Visible() && site_->IsModal();
        site_->CloseBtn->Click();
    });
    main_->QConnectActExecute(nullptr);
    EXPECT_TRUE(wasShowing);
    EXPECT_FALSE(site_->Visible());
    EXPECT_EQ(site_->ModalResult(), mrCancel);
}

namespace {

// A loopback port that nothing listens on.
int FreePort() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

}  // namespace

TEST_F(SiteDialogTest, AConnectRefusedBeforeTheConnectionStandsLeavesTheDialogOpen) {
    site_->HostEd->SetText("127.0.0.1");
    site_->PortSpn->SetValue(FreePort());
    site_->LoginEd->SetText("joe");
    site_->PassEd->SetText("pw");
    bool stillOpen = false;
    RunSoon([&] {
        // Clicked as a user does: the failure goes to the error box, not out
        // of the window procedure.
        SendMessageA(site_->Button1->Handle(), BM_CLICK, 0, 0);
        stillOpen = site_->Visible() && site_->ModalResult() == mrNone;
        site_->CloseBtn->Click();
    });
    main_->QConnectActExecute(nullptr);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
    EXPECT_EQ(Screen->Cursor(), crDefault);
    EXPECT_FALSE(main_->FTP->IsConnected());
    EXPECT_TRUE(main_->ConnectAct->Enabled());
    EXPECT_NE(main_->Memo1->Lines().Text().find("Connecting to 127.0.0.1."), std::string::npos);
}

class LogPaneTest : public SiteWindowTest {};

TEST_F(LogPaneTest, LogInPasswordIsMaskedWithAFixedRun) {
    const std::string t = "27.12.2026 14:54:01: ";
    const std::string longPass(300, 'x');
    struct Case {
        std::string in, out;
    } cases[] = {
        {t + "Sent: pass s3cret<EOL>", t + "Sent: pass ********<EOL>"},
        {t + "Sent: pass <EOL>", t + "Sent: pass ********<EOL>"},
        {t + "Sent: pass " + longPass + "<EOL>", t + "Sent: pass ********<EOL>"},
        {t + "Sent: pass a<EOL>b<EOL>", t + "Sent: pass ********<EOL>"},
        {t + "Sent: PASS s3cret<EOL>", t + "Sent: PASS ********<EOL>"},
        {"Sent: pass s3cret<EOL>", "Sent: pass ********<EOL>"},
        {t + "Sent: user joe<EOL>", t + "Sent: user joe<EOL>"},
        {t + "Sent: PASV<EOL>", t + "Sent: PASV<EOL>"},
        {t + "Recv: 331 send pass s3cret<EOL>", t + "Recv: 331 send pass s3cret<EOL>"},
        {t + "Recv: 230 ok<EOL>230 more<EOL>", t + "Recv: 230 ok<EOL>230 more<EOL>"},
    };
    for (Case& c : cases) {
        std::string text = c.in;
        main_->NetLogDebug1LogItem(nullptr, text);
        TStrings& lines = main_->Memo1->Lines();
        ASSERT_GT(lines.Count(), 0);
        EXPECT_EQ(lines[lines.Count() - 1], c.out) << c.in;
    }
}

TEST_F(LogPaneTest, StatusTextsAreAppendedAsTheyCome) {
    TStrings& lines = main_->Memo1->Lines();
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], "Log started >>");
    main_->FTPStatus(nullptr, StatusConnecting, "Connecting to 127.0.0.1.");
    main_->FTPStatus(nullptr, StatusConnected, "Connected.");
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[1], "Connecting to 127.0.0.1.");
    EXPECT_EQ(lines[2], "Connected.");
}

TEST_F(LogPaneTest, EmptiedWhenItPassesFiveHundredLines) {
    TStrings& lines = main_->Memo1->Lines();
    for (int i = 1; i < 500; ++i) main_->FTPStatus(nullptr, StatusConnected, "line " + std::to_string(i));
    ASSERT_EQ(lines.Count(), 500);
    EXPECT_EQ(lines[0], "Log started >>");
    main_->FTPStatus(nullptr, StatusConnected, "one too many");
    EXPECT_EQ(lines.Count(), 0);
    main_->FTPStatus(nullptr, StatusConnected, "first again");
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], "first again");

    // One long item wraps to several displayed lines and can pass the limit at once.
    for (int i = 1; i < 498; ++i) main_->FTPStatus(nullptr, StatusConnected, "line " + std::to_string(i));
    ASSERT_EQ(lines.Count(), 498);
    std::string item = "Recv: ";
    for (int i = 0; i < 400; ++i) item += "word ";
    main_->NetLogDebug1LogItem(nullptr, item);
    EXPECT_EQ(lines.Count(), 0);
}

class RemoteListOfflineTest : public SiteWindowTest {
protected:
    void Add(const char* name, const char* size, const char* date, const char* time, const char* attr, int image) {
        TListItem* item = main_->ListV->Items().Add();
        item->SetCaption(name);
        item->SetImageIndex(image);
        for (const char* s : {size, date, time, attr}) item->SubItems().Add(s);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int i = 0; i < main_->ListV->Items().Count(); ++i) names.push_back(main_->ListV->Items()[i]->Caption());
        return names;
    }
    void Click(int column) { main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[column]); }
};

TEST_F(RemoteListOfflineTest, ColumnClicksSortAndASecondClickReverses) {
    Add("b", "100", "Jan 02 1999", "10:20", "-rw-r--r--", 1);
    Add("C", "20", "Feb 10 2000", "00:01", "drwxr-xr-x", 0);
    Add("a", "abc", "Mar 14 2026", "09:05", "lrwxrwxrwx", 0);
    Add("huge", "5368709120", "Dec 27 2026", "14:54", "-rwx------", 1);

    // The window starts with column 4 as the sort column, so the first click
    // on Attributes already reverses its order.
    Click(4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b", "huge", "C", "a"}));
    Click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "C", "huge"}));
    Click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"huge", "C", "b", "a"}));
    Click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"huge", "C", "b", "a"}));
    Click(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "C", "b", "huge"}));
    Click(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "C", "huge"}));
    Click(3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"C", "a", "b", "huge"}));
    Click(4);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "C", "huge", "b"}));
}

TEST_F(RemoteListOfflineTest, CommandsWithoutAConnectionDoNothing) {
    Add("file", "1", "Jan 02 1999", "00:01", "-rw-r--r--", 1);
    main_->ListV->Items()[0]->SetSelected(true);
    const int logLines = main_->Memo1->Lines().Count();
    Screen->SetCursor(crHandPoint);

    main_->ConnectActExecute(nullptr);  // the host is empty
    EXPECT_EQ(Screen->Cursor(), crHandPoint);
    EXPECT_EQ(main_->FTP->Host(), "");
    main_->ListVDblClick(nullptr);
    main_->RefreshActExecute(nullptr);
    main_->DirUpActExecute(nullptr);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(main_->Memo1->Lines().Count(), logLines);
    EXPECT_EQ(Names(), (std::vector<std::string>{"file"}));

    main_->DisconnectActExecute(nullptr);
    EXPECT_FALSE(main_->DisconnectBtn->Enabled());
    EXPECT_TRUE(main_->ConnectBtn->Enabled());
    EXPECT_FALSE(main_->FTPPopUp->AutoPopup());
    EXPECT_EQ(CurrentDir(), "");
}

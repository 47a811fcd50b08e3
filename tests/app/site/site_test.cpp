// The site dialog, host-information files, the log pane and the remote list's
// handlers that need no server.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app/host_file.h"
#include "app/log_pane.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"
#include "tests/support/scripted_ftp_server.h"
#include "tests/app/site/site_fixture.h"
#include "tests/app/site/site_values.h"

using namespace qd;

namespace {

// Splits at line feeds, then strips one carriage return and drops what is left empty. Both CRLF
// and bare LF files therefore give the same list, and blank lines between sections do not count in
// a comparison.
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

// Compares whole lines, so "URL=old.host" is not found inside a longer value. The section is not
// looked at: "savepass=0" matches whether it stands under [MAIN] or [PROXY].
bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : NonEmptyLines(text))
        if (l == line) return true;
    return false;
}

// Sets the registry fallback for a host file without a password key; a null pointer deletes the
// value. It lives under HKEY_CURRENT_USER and so outlasts a test, which is why the fixture's SetUp
// clears it. The ASSERT leaves just this helper on failure, not the calling test.
void SetDefaultHostPassword(const std::string* value) {
    TRegistry reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    if (value)
        reg.WriteString(kDefaultHostPasswordValue, *value);
    else
        reg.DeleteValue(kDefaultHostPasswordValue);
}

// The main window's caption while no host file is named. Once a file is opened from the menu or
// saved, " - " and its path follow.
const char* const kCaption = "ZEL QD FTP 1.5";

}  // namespace

class HostFileTest : public SiteWindowTest {
protected:
    // A value left in the registry would change the password expected for every text without the
    // key, so each test begins with the value deleted.
    void SetUp() override {
        SiteWindowTest::SetUp();
        SetDefaultHostPassword(nullptr);
    }

    // Loads the text as a host file and returns what the dialog then holds. The junk values go in
    // first: a field the load forgets to set then shows junk instead of passing as a correct
    // default.
    SiteValues Read(const std::string& text) {
        const std::string file = Path("in.ftp");
        WriteFileText(file, text);
        SiteValues::Junk().Apply(*site_);
        main_->LoadHostFile(file);
        return SiteValues::Capture(*site_);
    }

    // The values written by the usual test site.
    static SiteValues Sample() {
        // The two save marks and the two passwords differ between the host and the proxy part, as
        // do login, port and URL, so a value read into or written from the wrong section shows up.
        // The binary mark is off here to differ from the default.
        SiteValues v;
        v.host = "ftp.example.org", v.login = "joe", v.pass = "s3cret", v.dir = "/pub", v.port = 2121;
        v.savepass = true, v.binary = false, v.useproxy = true, v.usesocks = true, v.psavepass = true;
        v.type = 3, v.purl = "proxy.local", v.plogin = "pj", v.ppass = "pp", v.pport = 1080;
        return v;
    }
};

// Each case states just its differences from a default SiteValues. The two sections have different
// defaults: [MAIN] counts savepass as on, so an explicit 0 is needed to lose the password, while
// [PROXY] counts it as off.
TEST_F(HostFileTest, ReadsEachKeyWithItsDefaultsAndReadingRules) {
    // A row of the table: the label shown on failure, the raw file text, and the change that turns
    // the defaults into the expected values.
    struct Case {
        const char* what;
        const char* text;
        std::function<void(SiteValues&)> expect;
    };
    // The port rows pin down the number rules: $15 is hexadecimal, 1*16+5 = 21, and 0X1F is
    // 1*16+15 = 31, while "0x" alone and "abc" fall back to the default. A negative number is kept
    // as read, since -5 arrives as -5. For a mark, any nonzero number such as 7 is true and a word
    // such as "no" counts as absent.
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
        // A fresh set for each case, so changes made by one row do not reach the next.
        SiteValues expected;
        c.expect(expected);
        EXPECT_EQ(Read(c.text), expected) << c.what;
    }

    // Read() cannot serve here because it creates its file. The junk has to be applied by hand, or
    // defaults left from the last row could hide a load that did nothing.
    SiteValues::Junk().Apply(*site_);
    main_->LoadHostFile(Path("missing.ftp"));
    EXPECT_EQ(SiteValues::Capture(*site_), SiteValues()) << "missing file";
}

// The order of preference for the password: the key in the file, then the registry value, then the
// built-in text "393@". An own key wins even while the registry value is set.
TEST_F(HostFileTest, MissingPasswordKeyTakesTheRegistrySetting) {
    const std::string value = "guest@example";
    SetDefaultHostPassword(&value);
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\n").pass, "guest@example");
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\nassword=own\r\n").pass, "own");
    // Deletes the value to reach the last fallback, which also leaves the registry as SetUp made
    // it.
    SetDefaultHostPassword(nullptr);
    EXPECT_EQ(Read("[MAIN]\r\nURL=h\r\n").pass, "393@");
}

TEST_F(HostFileTest, ARelativeNameIsReadFromTheCurrentFolder) {
    // The profile functions alone would look for it in the Windows folder.
    WriteFileText(Path("relative.ftp"), "[MAIN]\r\nURL=relative.example\r\n");
    // The current folder belongs to the whole process. It is put back right after the load and
    // before the check, so a failed expectation leaves nothing changed for later tests.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(dir_.c_str());
    main_->LoadHostFile("relative.ftp");
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(site_->HostEd->GetText(), "relative.example");
}

// A load fills the edits from the file, so none may still count as typed by the user;
// SaveActExecute relies on that mark to decide whether to ask for a name.
TEST_F(HostFileTest, ReadingClearsTheModifiedMarksAndKeepsTheFileName) {
    TypeInto(site_->HostEd, "typed");
    TypeInto(site_->ProxyEd, "typed");
    // Without this the checks after the load would prove nothing, since an edit that was never
    // marked is unmarked anyway.
    ASSERT_TRUE(site_->HostEd->Modified());
    Read("[MAIN]\r\nURL=h\r\n");
    for (TEdit* e : {site_->HostEd, site_->DirEd, site_->LoginEd, site_->ProxyEd, site_->PLoginEd})
        EXPECT_FALSE(e->Modified()) << e->Name();
    // LoadHostFile alone neither records the file name nor touches the caption; the menu handler
    // LoadActExecute is the one that names the file.
    EXPECT_EQ(HostFileName(), "");
    EXPECT_EQ(main_->Caption(), kCaption);
}

// No file name is known at the start, so Save has to ask. The proposed name is the host with
// ".ftp" added, and the chosen path becomes the current file and part of the caption.
TEST_F(HostFileTest, SaveWritesEveryKeyInOrderAndReadsBackTheSame) {
    Sample().Apply(*site_);
    const std::string file = Path("site.ftp");
    // The answer must be queued before the save, because the dialog is asked for and answered
    // inside SaveActExecute.
    dialogs.PushFile(file);
    main_->SaveActExecute(nullptr);

    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::SaveFile);
    EXPECT_EQ(dialogs.requests[0].FileName, "ftp.example.org.ftp");
    EXPECT_EQ(dialogs.requests[0].Filter, "ZEL FTP files (*.ftp)|*.ftp");
    EXPECT_EQ(dialogs.requests[0].DefaultExt, "ftp");
    EXPECT_EQ(HostFileName(), file);
    EXPECT_EQ(main_->Caption(), std::string(kCaption) + " - " + file);

    // The order matters as well as the content, and the list is compared as a whole, so an
    // additional or missing key fails too. The password key is spelled "assword" in both sections,
    // and savepass, alias, URL, login and port occur in each of the two.
    const std::vector<std::string> expected = {
        "[APPLICATION]",  "name=QD FTP",         "vendor=ZEL",      "major_ver=1",    "minor_ver=5", "[MAIN]",
        "alias=untitled", "URL=ftp.example.org", "login=joe",       "assword=s3cret", "port=2121",   "directory=/pub",
        "binarymode=0",   "savepass=1",          "[PROXY]",         "useproxy=1",     "usesocks=1",  "savepass=1",
        "type=3",         "alias=untitled",      "URL=proxy.local", "login=pj",       "assword=pp",  "port=1080",
    };
    EXPECT_EQ(NonEmptyLines(ReadFileText(file)), expected);

    // Junk replaces the sample in the dialog, so the values compared afterwards can have come from
    // the file alone.
    SiteValues::Junk().Apply(*site_);
    main_->LoadHostFile(file);
    EXPECT_EQ(SiteValues::Capture(*site_), Sample());
}

// The texts cover blanks and tabs at either end, matched quotes of both kinds, a lone quote, a
// mismatched pair and quotes in the middle. Written bare, " lead" would come back as "lead" and
// "'single'" as "single", so the save has to protect them.
TEST_F(HostFileTest, TextsTheReaderWouldTrimOrUnquoteReadBackUnchanged) {
    // The reader drops blanks round a value and one pair of enclosing quotes.
    const char* const texts[] = {" lead", "trail ", "\tpw\t",    "\"quoted\"", "'single'",
                                 "\"",    "'a\"",   "a \"b\" c", "plain"};
    for (const char* text : texts) {
        SiteValues v = Sample();
        // Four fields take the same text, two of them passwords, so the protection is checked in
        // both sections and not for one key alone.
        v.pass = text, v.dir = text, v.login = text, v.ppass = text;
        v.Apply(*site_);
        const std::string file = Path("quoted.ftp");
        // Naming the file directly lets the save go ahead without a dialog, and the same file is
        // written over in each round.
        HostFileName() = file;
        main_->SaveActExecute(nullptr);
        SiteValues::Junk().Apply(*site_);
        main_->LoadHostFile(file);
        EXPECT_EQ(SiteValues::Capture(*site_), v) << '[' << text << ']';
    }
    // The file now holds the last round, "plain". A text that needs no protection must be written
    // without additional quotes.
    EXPECT_TRUE(HasLine(ReadFileText(Path("quoted.ftp")), "assword=plain"));
}

// The dialog still holds both passwords when it is saved; the unchecked boxes alone must keep them
// out of the file.
TEST_F(HostFileTest, UncheckedSavePasswordWritesNoPassword) {
    SiteValues v = Sample();
    v.savepass = false, v.psavepass = false;
    v.Apply(*site_);
    const std::string file = Path("nopass.ftp");
    dialogs.PushFile(file);
    main_->SaveActExecute(nullptr);
    const std::string text = ReadFileText(file);
    // Searches the raw text instead of whole lines, so the password is found under whatever key or
    // quoting it might have been written.
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("assword=pp"), std::string::npos);
    EXPECT_TRUE(HasLine(text, "savepass=0"));

    // The edits still contain the passwords that were applied before the save. Loading a file with
    // savepass=0 must empty them, not leave them standing.
    main_->LoadHostFile(file);
    EXPECT_EQ(site_->PassEd->GetText(), "");
    EXPECT_EQ(site_->PPassEd->GetText(), "");
}

// Save changes its own keys within the file instead of replacing the file. Another section, and an
// unknown key within [MAIN], survive, while URL is overwritten in place and not added a second
// time.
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

// Save goes straight to the file when a name is known and the host edit is not marked as typed in;
// otherwise it asks. The count of requests tracks this: 1 after the open, still 1 after the first
// save, 3 after the two that ask.
TEST_F(HostFileTest, SaveAsksForANameOnlyWhenNeeded) {
    const std::string file = Path("open.ftp");
    WriteFileText(file, "[MAIN]\r\nURL=h.example\r\n[PROXY]\r\ntype=7\r\n");

    // Opened from the menu: a later Save rewrites it without a dialog.
    dialogs.PushFile(file);
    // Opening through the menu handler records the file name, which LoadHostFile by itself does
    // not.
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
    // The file had type=7, which matches none of the four list entries, so nothing was selected,
    // and an empty selection is written as -1.
    EXPECT_TRUE(HasLine(ReadFileText(file), "type=-1"));
    EXPECT_EQ(main_->Caption(), std::string(kCaption) + " - " + file);

    // Typing into the host field: the dialog proposes the new name, every
    // time, until a file is read again.
    TypeInto(site_->HostEd, "typed.example");
    const std::string typed = Path("typed.ftp");
    // Two answers are needed because saving does not clear the mark on the host edit: the second
    // save asks again although a name has just been chosen.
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
    // The host edit is still marked, so this save asks too. Declining must leave both the recorded
    // name and the content of the earlier file alone.
    dialogs.PushCancel();
    main_->SaveActExecute(nullptr);
    EXPECT_EQ(HostFileName(), typed);
    EXPECT_FALSE(HasLine(ReadFileText(typed), "login=not saved"));
}

// The file was loaded but no name was recorded, so the save asks. With an empty host the proposal
// is the bare extension, and after a cancel the name stays empty.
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

// The folder in the path does not exist, so the write fails and the save ends with an exception
// naming the file.
TEST_F(HostFileTest, AKeyThatCannotBeWrittenStopsTheSave) {
    const std::string file = Path("no such folder\\x.ftp");
    HostFileName() = file;
    // A marker text. The caption is to change after a complete save, so it must still read
    // "before" once the exception has left SaveActExecute.
    main_->SetCaption("before");
    try {
        main_->SaveActExecute(nullptr);
        // Reached when the save returns normally; without it a silent failure to write would pass
        // the test.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + file);
    }
    EXPECT_EQ(main_->Caption(), "before");
    EXPECT_EQ(HostFileName(), file);
}

// Adds nothing to the fixture; it gives the dialog's tests a suite name of their own.
class SiteDialogTest : public SiteWindowTest {};

TEST_F(SiteDialogTest, StartsWithItsDescribedValues) {
    EXPECT_EQ(site_->Name(), "SiteForm");
    EXPECT_EQ(site_->Caption(), "Site");
    EXPECT_EQ(site_->ClientWidth(), 364);
    EXPECT_EQ(site_->ClientHeight(), 309);
    EXPECT_EQ(site_->BorderStyle(), bsDialog);
    EXPECT_EQ(site_->Position(), poScreenCenter);

    // The dialog starts with the same values that loading an empty file gives, apart from host,
    // login and password, which start empty.
    SiteValues start;
    start.host = start.login = start.pass = "";
    EXPECT_EQ(SiteValues::Capture(*site_), start);
    EXPECT_EQ(site_->SocksTypeBox->Style(), csDropDownList);
    std::vector<std::string> items;
    for (int i = 0; i < site_->SocksTypeBox->Items().Count(); ++i) items.push_back(site_->SocksTypeBox->Items()[i]);
    // The position in this list is the number stored as type= in a host file, so the order is part
    // of the file format: type=3 means Socks5.
    EXPECT_EQ(items, (std::vector<std::string>{"No socks", "Socks4", "Socks4A", "Socks5"}));
    EXPECT_EQ(site_->PassEd->PasswordChar(), '*');
    EXPECT_EQ(site_->PPassEd->PasswordChar(), '*');
    EXPECT_EQ(site_->PortSpn->MaxLength(), 5);

    // These buttons share the main window's actions, so a click in the dialog runs the same
    // handlers, and disabling the action governs both places.
    EXPECT_EQ(site_->SaveBtn->Action(), main_->SaveAct);
    EXPECT_EQ(site_->LoadBtn->Action(), main_->LoadAct);
    EXPECT_EQ(site_->Button1->Action(), main_->ConnectAct);
    EXPECT_EQ(site_->SaveBtn->Caption(), "&Save");
    EXPECT_EQ(site_->LoadBtn->Caption(), "&Open...");
    EXPECT_EQ(site_->Button1->Caption(), "&Connect");
    // Cancel makes Esc press this button, and its modal result is what ends the modal loop; the
    // tests that close the dialog depend on both.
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
    // The window has to be shown before measuring, so that the inner edits exist at their final
    // size.
    site_->Show();
    for (TSpinEdit* spin : {site_->PortSpn, site_->SPortSpn}) {
        // The empty name stands for the font the dialog already has. It comes first, because once
        // another font is set the spin edit keeps it.
        for (const char* fontName : {"", "DejaVu Sans"}) {
            SCOPED_TRACE(spin->Name() + " " + fontName);
            if (*fontName) spin->Font().SetName(fontName);
            HWND edit = spin->EditHandle();
            // Asks the edit window itself for its font, since that is what it draws with; the font
            // object of the spin edit could differ from it.
            HFONT font = HFONT(SendMessageA(edit, WM_GETFONT, 0, 0));
            if (*fontName) {
                EXPECT_EQ(font, spin->Font().Handle()) << "the spin edit's font is its edit's";
            }
            for (const char* text : {"48589", "65535"}) {
                spin->SetText(text);
                // Receives the formatting rectangle, the part of the edit in which text appears.
                // It is narrower than the control, whose width also has to hold the arrows.
                RECT shown;
                SendMessageA(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
                HDC dc = GetDC(edit);
                // A device context starts with the system font, so the edit's font must be
                // selected before measuring. The old one goes back in before the context is
                // released.
                HGDIOBJ old = SelectObject(dc, font);
                SIZE extent, last;
                GetTextExtentPoint32A(dc, text, 5, &extent);
                // The text has five digits, so text + 4 points at the last one; its width is added
                // below to get the right edge of that digit.
                GetTextExtentPoint32A(dc, text + 4, 1, &last);
                SelectObject(dc, old);
                ReleaseDC(edit, dc);
                EXPECT_LE(extent.cx, shown.right - shown.left) << text;
                // Where the edit puts the first and the last digit.
                const int first = short(LOWORD(SendMessageA(edit, EM_POSFROMCHAR, 0, 0)));
                const int fifth = short(LOWORD(SendMessageA(edit, EM_POSFROMCHAR, 4, 0)));
                // A text that fits by width could still be scrolled, so the left edge of the first
                // digit and the right edge of the last are checked against the visible part as
                // well.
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
    // There are 19 stops, so the twentieth step must come round to SaveBtn again; that shows both
    // the order and the wrap.
    for (int i = 0; i < 20; ++i) {
        site_->SelectNext(current, true);
        // In a spin edit the focus can lie on the inner edit window, so the search climbs to the
        // control that owns it. That control is also the starting point for the next step.
        current = TWinControl::FindControlOrParent(GetFocus());
        order.push_back(current ? current->Name() : "?");
    }
    site_->Hide();
    const std::vector<std::string> expected = {"SaveBtn", "LoadBtn",      "CloseBtn",  "Button1",      "HostEd",
                                               "PortSpn", "LoginEd",      "PassEd",    "SavePassChk",  "BinaryChk",
                                               "DirEd",   "UseProxyChk",  "ProxyEd",   "SocksTypeBox", "PLoginEd",
                                               "PPassEd", "PSavePassChk", "PLoginChk", "SPortSpn",     "SaveBtn"};
    EXPECT_EQ(order, expected);
}

TEST_F(SiteDialogTest, SiteCommandShowsTheDialogUntilClose) {
    bool wasShowing = false;
    // Queued beforehand because QConnectActExecute does not return while the dialog is modal. The
    // work runs from the modal loop's messages and ends the loop by clicking Close.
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
    // Zero initialisation leaves sin_port at 0, which asks the system to pick a free port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s);
    // The address holds the port in network byte order, while the spin edit takes the plain
    // number.
    return ntohs(a.sin_port);
}

}  // namespace

// A refusal ends the attempt with one error box and everything as before: cursor restored, Connect
// enabled again, dialog still open for a correction. The log still shows that the attempt was
// begun.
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
        // SendMessage returns after the click has been handled, so by now the connect has failed
        // and the dialog's state is final. mrNone means that nothing has asked the dialog to
        // close.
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

// The connect that the dialog's button started waits on a server or proxy
// that keeps silent; the modal dialog is all the user can reach. Closing it
// gives the connect up at once, with nothing to report, and the next
// connect works.
TEST_F(SiteDialogTest, ClosingTheDialogGivesUpAConnectThatWaits) {
    enum class Way { Escape, CloseButton, CloseBox };
    struct Case {
        // The rows pair the place where the connect waits, the FTP greeting or the proxy's first
        // answer, with the three ways a user can close a dialog.
        const char* what;
        bool viaProxy;  // else the greeting never comes
        Way way;
    } cases[] = {
        {"no greeting, Esc", false, Way::Escape},
        {"silent proxy, Close", true, Way::CloseButton},
        {"silent proxy, the close box", true, Way::CloseBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One script serves two connections: the first stays silent, and after AcceptNext the
        // second plays a complete login and listing.
        test::ScriptedFtpServer srv;
        // Written on the server's thread and read on the test's, hence atomic. Zero means that the
        // server never reached its silent step.
        std::atomic<ULONGLONG> closedAt{0};
        // The handles are fetched here, on the thread that owns the windows, and copied into the
        // server's step, which then needs nothing but a handle to post to.
        HWND target = c.way == Way::Escape        ? site_->HostEd->Handle()
                      : c.way == Way::CloseButton ? site_->CloseBtn->Handle()
                                                  : site_->Handle();
        const Way way = c.way;
        // The opening of a SOCKS5 client: version 5, one method offered, method 0 for no
        // authentication. The explicit length keeps the zero byte in the string.
        if (c.viaProxy) srv.ExpectRaw(std::string("\x05\x01\x00", 3));
        // The pause gives the client time to settle into its wait. The closing message is posted,
        // not sent, so the server's thread does not block on the window's thread, and it is
        // handled by the message loop that runs during the wait.
        srv.Pause(200).Call([&closedAt, target, way] {
            closedAt = GetTickCount64();
            if (way == Way::Escape) PostMessageA(target, WM_KEYDOWN, VK_ESCAPE, 1);
            if (way == Way::CloseButton) PostMessageA(target, BM_CLICK, 0, 0);
            if (way == Way::CloseBox) PostMessageA(target, WM_CLOSE, 0, 0);
        });
        srv.AcceptNext();
        srv.Reply("220 ready").Expect("user u").Reply("331 password").Expect("pass p").Reply("230 in");
        srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
        srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Reply("150 listing").DataConnect();
        srv.DataSend("-rw-r--r-- 1 u g 3 Mar 14 10:20 next.bin\r\n").DataClose().Reply("226 done");
        srv.Expect("PWD").Reply("257 \"/\"");
        srv.Start();

        // Far longer than the 5000 ms allowed below, so a quick return can be due to the close
        // alone and not to the connect timing out.
        main_->FTP->SetTimeout(30000);
        site_->HostEd->SetText("127.0.0.1");
        // The server's port is given both here and as the proxy's port; the proxy box decides
        // which of the two is used, and either way the script answers.
        site_->PortSpn->SetValue(srv.Port());
        site_->LoginEd->SetText("u");
        site_->PassEd->SetText("p");
        site_->UseProxyChk->SetChecked(c.viaProxy);
        site_->SocksTypeBox->SetItemIndex(3);
        site_->ProxyEd->SetText("127.0.0.1");
        site_->SPortSpn->SetValue(srv.Port());
        dialogs.requests.clear();
        // Queued so that Connect is pressed from within the modal dialog. This inner call stays in
        // the connect until the server's step closes the dialog.
        RunSoon([&] { SendMessageA(site_->Button1->Handle(), BM_CLICK, 0, 0); });
        main_->QConnectActExecute(nullptr);
        const ULONGLONG tookAfterClose = GetTickCount64() - closedAt;

        // Checked first because with closedAt still 0 the difference above would be the full tick
        // count and mean nothing.
        ASSERT_NE(closedAt, 0u) << "the server never kept silent";
        EXPECT_LT(tookAfterClose, 5000u) << "the connect went on after the dialog was closed";
        EXPECT_FALSE(site_->Visible());
        // The text after << is evaluated just when the check fails, that is when there is a
        // request, so the index is valid there.
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
        EXPECT_FALSE(main_->FTP->IsConnected());
        EXPECT_TRUE(main_->ConnectAct->Enabled());
        EXPECT_EQ(Screen->Cursor(), crDefault);

        // The second attempt goes straight to the server and meets the second half of the script.
        // It shows that giving up left the client fit for another session.
        site_->UseProxyChk->SetChecked(false);
        main_->ConnectActExecute(nullptr);
        EXPECT_EQ(Names(), std::vector<std::string>{"next.bin"});
        main_->DisconnectActExecute(nullptr);
        EXPECT_EQ(srv.Finish(), "");
    }
}

// The dialog opened over a connect that the main window started, while the
// server is slow to greet, closes as ever: the connect goes on.
TEST_F(SiteDialogTest, ClosingTheDialogOpenedOverAConnectLeavesItRunning) {
    test::ScriptedFtpServer srv;
    // The timer callback must be a plain function without captures, so what it uses is kept in
    // statics. They are set again here because their values outlive a run of the test.
    static TMainForm* form;
    static TSiteForm* dialog;
    static bool wasShowing;
    static std::atomic<bool> closed;
    form = main_;
    dialog = site_;
    wasShowing = false;
    closed = false;
    // Greets only once the dialog was closed.
    srv.Call([] {
        // Waits on the server's thread for at most 1000 * 10 ms, about ten seconds, so a dialog
        // that never closes fails the test instead of hanging it.
        for (int i = 0; i < 1000 && !closed; ++i) Sleep(10);
    });
    // Fires while the connect waits for its greeting and is dispatched by the messages handled in
    // that wait, which puts the dialog on top of a running connect.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        // The closing click has to be queued before the dialog opens, because the next call blocks
        // until the dialog is closed. Setting closed after it then lets the server greet.
        RunSoon([] {
            wasShowing = dialog->Visible();
            dialog->CloseBtn->Click();
        });
        form->QConnectActExecute(nullptr);
        closed = true;
    });
    srv.Reply("220 ready").Expect("user u").Reply("230 in");
    srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
    srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Reply("150 listing").DataConnect();
    srv.DataSend("-rw-r--r-- 1 u g 3 Mar 14 10:20 f.bin\r\n").DataClose().Reply("226 done");
    srv.Expect("PWD").Reply("257 \"/\"");
    srv.Start();
    site_->HostEd->SetText("127.0.0.1");
    site_->PortSpn->SetValue(srv.Port());
    site_->LoginEd->SetText("u");
    // Returns when login and listing are through, so the file names can be checked right
    // afterwards without further waiting.
    SendMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
    EXPECT_TRUE(wasShowing);
    EXPECT_FALSE(site_->Visible());
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
    EXPECT_EQ(Names(), std::vector<std::string>{"f.bin"});
    main_->DisconnectActExecute(nullptr);
    EXPECT_EQ(srv.Finish(), "");
}

// A port the network cannot use, or a missing proxy host, is named in words
// before anything is sent; the proxy's settings count only when a proxy is
// used.
TEST_F(SiteDialogTest, AnUnusablePortOrProxyHostIsNamedBeforeAnyConnect) {
    const char* const kPort = "The port must be a number from 1 to 65535.";
    const char* const kProxyPort = "The proxy port must be a number from 1 to 65535.";
    const char* const kProxyHost = "The proxy host is empty.";
    // Covers both ends of the range: 0 and 65536 lie one step outside 1 to 65535. A negative
    // number, a text with a letter and an empty text get the same message. The last row has usable
    // ports but a proxy host of one blank, which counts as empty.
    struct Case {
        const char* port;
        const char* proxyPort;  // nullptr: no proxy
        const char* shown;
        const char* proxyHost = "127.0.0.1";
    } cases[] = {
        {"0", nullptr, kPort}, {"65536", nullptr, kPort}, {"-21", nullptr, kPort},     {"2x1", nullptr, kPort},
        {"", nullptr, kPort},  {"21", "0", kProxyPort},   {"21", "99999", kProxyPort}, {"21", "1080", kProxyHost, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + " / " + (c.proxyPort ? c.proxyPort : "no proxy"));
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetText(c.port);
        site_->UseProxyChk->SetChecked(c.proxyPort != nullptr);
        site_->SocksTypeBox->SetItemIndex(3);
        site_->ProxyEd->SetText(c.proxyHost);
        // Without a proxy the proxy port is set to "0", which would be refused if it were looked
        // at, so those rows also show that it is ignored.
        site_->SPortSpn->SetText(c.proxyPort ? c.proxyPort : "0");
        // Text from an earlier attempt would spoil the search below for "Connecting", which must
        // not appear because the check comes before the attempt.
        main_->Memo1->Lines().Clear();
        dialogs.requests.clear();
        SendMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, c.shown);
        EXPECT_EQ(main_->Memo1->Lines().Text().find("Connecting"), std::string::npos);
        EXPECT_EQ(Screen->Cursor(), crDefault);
        EXPECT_TRUE(main_->ConnectAct->Enabled());
    }
}

// Blanks round a host name, as a pasted name brings them, are no part of
// it: the server and the proxy are reached all the same.
TEST_F(SiteDialogTest, BlanksRoundTheHostNamesAreDropped) {
    for (bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "proxy host" : "host");
        test::ScriptedFtpServer srv;
        if (viaProxy) {
            // The proxy accepts method 0, no authentication, so the client goes on with its
            // request at once.
            srv.ExpectRaw(std::string("\x05\x01\x00", 3)).Send(std::string("\x05\x00", 2));
            srv.ExpectRaw(std::string("\x05\x01\x00\x03\x09", 5) + "127.0.0.1" + std::string("\x00\x15", 2));
            // The proxy's success answer of 10 bytes: version, status 0, reserved, type 1 for
            // IPv4, four address bytes and two port bytes. The same connection then carries the
            // FTP greeting.
            srv.Send(std::string("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x15", 10));
        }
        srv.Reply("220 ready").Expect("user u").Reply("230 in");
        srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
        srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Reply("150 listing").DataConnect();
        srv.DataSend("-rw-r--r-- 1 u g 3 Mar 14 10:20 f.bin\r\n").DataClose().Reply("226 done");
        srv.Expect("PWD").Reply("257 \"/\"");
        srv.Start();

        // With a proxy the host name travels inside the request, so its blanks are tested there,
        // with a tab among them. Without one it is resolved directly, so a trailing blank is
        // enough.
        site_->HostEd->SetText(viaProxy ? " 127.0.0.1\t" : "127.0.0.1 ");
        // Through the proxy the target port is just a number in the request and must be the 21
        // expected there; the real connection goes to the proxy's port.
        site_->PortSpn->SetValue(viaProxy ? 21 : srv.Port());
        site_->LoginEd->SetText("u");
        site_->UseProxyChk->SetChecked(viaProxy);
        site_->SocksTypeBox->SetItemIndex(3);
        site_->ProxyEd->SetText(" 127.0.0.1 ");
        site_->SPortSpn->SetValue(srv.Port());
        dialogs.requests.clear();
        SendMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
        EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
        EXPECT_EQ(Names(), std::vector<std::string>{"f.bin"});
        main_->DisconnectActExecute(nullptr);
        EXPECT_EQ(srv.Finish(), "");
    }
}

// After a first session has ended, a connect whose proxy keeps silent can
// still be given up by Disconnect: its wait comes before the connection
// stands and so before the connected event.
TEST_F(SiteDialogTest, DisconnectGivesUpAConnectBeforeTheConnectionStands) {
    test::ScriptedFtpServer srv;
    srv.Reply("220 ready").Expect("user u").Reply("230 in");
    srv.Expect("type I").Reply("200 ok").Expect("syst").Reply("215 UNIX Type: L8");
    srv.Expect("PWD").Reply("257 \"/\"").ExpectPort().Expect("list").Reply("150 listing").DataConnect();
    srv.DataSend("-rw-r--r-- 1 u g 3 Mar 14 10:20 f.bin\r\n").DataClose().Reply("226 done");
    // The first session ends in good order: disconnecting sends ABOR and Quit, which the script
    // waits for before it takes the next connection.
    srv.Expect("PWD").Reply("257 \"/\"").Expect("ABOR").Expect("Quit");
    // The second connection gets no answer to its SOCKS5 opening. ExpectClosed makes the script
    // finish when the client drops the socket.
    srv.AcceptNext().ExpectRaw(std::string("\x05\x01\x00", 3)).ExpectClosed();
    srv.Start();
    main_->FTP->SetTimeout(20000);
    site_->HostEd->SetText("127.0.0.1");
    site_->PortSpn->SetValue(srv.Port());
    site_->LoginEd->SetText("u");
    // A full first session is needed to reach the state under test, in which a finished connection
    // must not make Disconnect seem unavailable for the next attempt.
    main_->ConnectActExecute(nullptr);
    ASSERT_EQ(Names(), std::vector<std::string>{"f.bin"});
    main_->DisconnectActExecute(nullptr);

    site_->UseProxyChk->SetChecked(true);
    site_->SocksTypeBox->SetItemIndex(3);
    site_->ProxyEd->SetText("127.0.0.1");
    site_->SPortSpn->SetValue(srv.Port());
    // Statics again, because the timer callback cannot capture; at stays 0 if the timer never
    // fired.
    static TAction* disconnect;
    static bool carriedOut;
    static ULONGLONG at;
    disconnect = main_->DisconnectAct;
    carriedOut = false;
    at = 0;
    SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        at = GetTickCount64();
        // Goes through the action instead of calling the handler, so the result also tells whether
        // Disconnect was enabled during the wait. Calling the handler directly would hide a
        // disabled button.
        carriedOut = disconnect->Execute();
    });
    dialogs.requests.clear();
    SendMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
    const ULONGLONG end = GetTickCount64();
    ASSERT_NE(at, 0u);
    EXPECT_TRUE(carriedOut) << "Disconnect was not available";
    // Well under the timeout of 20000 set above, so the wait was ended by Disconnect and did not
    // run out.
    EXPECT_LT(end - at, 5000u);
    EXPECT_TRUE(dialogs.requests.empty()) << dialogs.requests[0].Text;
    EXPECT_FALSE(main_->FTP->IsConnected());
    EXPECT_TRUE(main_->ConnectAct->Enabled());
    EXPECT_FALSE(main_->DisconnectAct->Enabled());
    EXPECT_EQ(srv.Finish(), "");
}

// Adds nothing to the fixture; it separates the log pane's tests from the dialog's.
class LogPaneTest : public SiteWindowTest {};

// The pane's lines as the text holds them (a wrapped line is one).
std::vector<std::string> PaneLines(TMainForm& f) {
    std::vector<std::string> lines;
    const std::string text = f.Memo1->Lines().Text();
    size_t at = 0;
    // Advances past both characters of each break: for "a\r\nb" br is 1, "a" is stored, at becomes
    // 3, and "b" is added after the loop.
    for (size_t br; (br = text.find("\r\n", at)) != std::string::npos; at = br + 2)
        lines.push_back(text.substr(at, br - at));
    lines.push_back(text.substr(at));
    return lines;
}

// The mask is eight asterisks whatever the length, even for an empty password, so the log does not
// reveal the length either. It replaces everything up to the last <EOL>, so a password containing
// that text is covered as a whole, and the command matches in either case.
TEST_F(LogPaneTest, LogInPasswordIsMaskedWithAFixedRun) {
    const std::string t = "27.12.2026 14:54:01: ";
    const std::string longPass(3000, 'x');
    // The last row counts its cut: the time stamp takes 21 characters and "Recv: 220 " takes 10,
    // so 21 + 10 + 2000 - 1024 = 1007 bytes are reported as cut.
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
        // A long line is shown cut, the rest counted.
        {t + "Recv: 220 " + std::string(2000, 'r'), (t + "Recv: 220 " + std::string(2000, 'r')).substr(0, 1024) +
                                                        "<CUT: " + std::to_string(t.size() + 10 + 2000 - 1024) +
                                                        " more bytes>"},
    };
    for (Case& c : cases) {
        // The handler gets a copy, so c.in stays as written for the failure message.
        std::string text = c.in;
        main_->NetLogDebug1LogItem(nullptr, text);
        EXPECT_EQ(PaneLines(*main_).back(), c.out) << c.in;
    }
}

TEST_F(LogPaneTest, StatusTextsAreAppendedAsTheyCome) {
    TStrings& lines = main_->Memo1->Lines();
    // The pane begins with one line of its own, so the counts in these tests start from 1.
    ASSERT_EQ(lines.Count(), 1);
    EXPECT_EQ(lines[0], "Log started >>");
    main_->FTPStatus(nullptr, StatusConnecting, "Connecting to 127.0.0.1.");
    main_->FTPStatus(nullptr, StatusConnected, "Connected.");
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[1], "Connecting to 127.0.0.1.");
    EXPECT_EQ(lines[2], "Connected.");
}

// The bound is 1024 bytes, and the cut moves back when it would fall inside a character or an
// <EOL>. With 1022 letters before "<EOL>bbb" the bound falls inside the mark, so the cut is at
// 1022 and 5 + 3 = 8 bytes are counted. Bytes that form no valid UTF-8 are cut exactly at 1024.
TEST_F(LogPaneTest, CutKeepsTheStartWithoutSplittingACharacterOrAnEol) {
    const std::string a1019(1019, 'a'), a1022(1022, 'a'), a1023(1023, 'a'), a1024(1024, 'a');
    // The single leading "a" puts each two-byte character at an odd offset, so one of them starts
    // at 1023 and straddles the bound. Of 1 + 1200 bytes 1023 remain and 178 are counted. In the
    // second text lead and trail bytes are equal, so a look at the bytes beside the cut cannot
    // tell where a character starts.
    std::string sjis = "a", sjisLeadsOnly = "a";
    for (int i = 0; i < 600; ++i) sjis += "\x82\xA0", sjisLeadsOnly += "\x81\x81";  // a run of U+3042; of U+3001
    struct Case {
        const char* name;
        std::string in;
        unsigned codePage;
        std::string out;
    } cases[] = {
        {"at the bound", a1024, 1252, a1024},
        {"one over", a1024 + "b", 1252, a1024 + "<CUT: 1 more byte>"},
        {"the bound inside an <EOL>", a1022 + "<EOL>bbb", 1252, a1022 + "<CUT: 8 more bytes>"},
        {"an <EOL> that ends at the bound", a1019 + "<EOL>bb", 1252, a1019 + "<EOL><CUT: 2 more bytes>"},
        {"UTF-8 two bytes", a1023 + "\xC3\xA9z", 1252, a1023 + "<CUT: 3 more bytes>"},
        {"UTF-8 three bytes", a1022 + "\xE2\x82\xACz", 1252, a1022 + "<CUT: 4 more bytes>"},
        {"UTF-8 ending at the bound", a1022 + "\xC3\xA9z", 1252, a1022 + "\xC3\xA9<CUT: 1 more byte>"},
        {"bytes that only look like UTF-8", a1023 + "\xA9\xA9", 1252, a1023 + "\xA9<CUT: 1 more byte>"},
        {"Shift-JIS", sjis, 932, sjis.substr(0, 1023) + "<CUT: 178 more bytes>"},
        {"Shift-JIS trail bytes that are lead bytes too", sjisLeadsOnly, 932,
         sjisLeadsOnly.substr(0, 1023) + "<CUT: 178 more bytes>"},
    };
    for (const Case& c : cases) EXPECT_EQ(CutLogLine(c.in, c.codePage), c.out) << c.name;
}

TEST_F(LogPaneTest, KeepsTheNewestFiveHundredShownLines) {
    TStrings& lines = main_->Memo1->Lines();
    // 499 lines together with the starting one fill the pane to exactly 500, so the next line is
    // the first to push one out.
    for (int i = 1; i < 500; ++i) main_->FTPStatus(nullptr, StatusConnected, "line " + std::to_string(i));
    ASSERT_EQ(lines.Count(), 500);
    EXPECT_EQ(lines[0], "Log started >>");
    main_->FTPStatus(nullptr, StatusConnected, "one too many");
    ASSERT_EQ(lines.Count(), 500);
    EXPECT_EQ(lines[0], "line 1");
    EXPECT_EQ(lines[499], "one too many");

    // One long item takes several shown lines at once, and as many old ones go.
    std::string item = "Recv: ";
    // 400 times five characters is about 2000 bytes, so the item is both cut to the bound and
    // wrapped over several shown lines.
    for (int i = 0; i < 400; ++i) item += "word ";
    std::string shown = item;
    main_->NetLogDebug1LogItem(nullptr, shown);
    EXPECT_EQ(lines.Count(), 500);
    std::vector<std::string> text = PaneLines(*main_);
    EXPECT_EQ(text.back(), CutLogLine(item));
    const int wrapped = 500 - int(text.size() - 1);
    EXPECT_GT(wrapped, 10);
    EXPECT_EQ(text.front(), "line " + std::to_string(1 + wrapped));

    // Typing in the pane is checked as well.
    std::string typed;
    // Of the 600 typed lines the first hundred are dropped; "typed 100" to "typed 599" make the
    // 500 that stay.
    for (int i = 0; i < 600; ++i) typed += "typed " + std::to_string(i) + "\r\n";
    TypeInto(main_->Memo1, typed);
    EXPECT_EQ(lines.Count(), 500);
    EXPECT_EQ(PaneLines(*main_).front(), "typed 100");
}

// A server that sends block after block costs a layout each only for the
// first few; the rest wait and go in at once, in order, the oldest dropped.
TEST_F(LogPaneTest, ALongRunOfReceivedBlocksIsShownInOneStep) {
    const std::string t = "27.12.2026 14:54:01: ";
    // Builds a received item padded to the given size. Numbering from 1000 keeps the number at
    // four digits, so "Recv: " and the number are exactly the 10 characters compared below.
    auto block = [&](int i, size_t size) {
        std::string text = t + "Recv: " + std::to_string(1000 + i) + " ";
        text += std::string(size > text.size() ? size - text.size() : 0, 'x');
        main_->NetLogDebug1LogItem(nullptr, text);
    };
    auto sent = [&](const std::string& command) {
        std::string text = t + "Sent: " + command + "<EOL>";
        main_->NetLogDebug1LogItem(nullptr, text);
    };
    for (int i = 0; i < 20; ++i) block(i, 40);
    // The starting line and the first few blocks of the run are in the pane; the other blocks are
    // held back.
    EXPECT_EQ(main_->Memo1->Lines().Count(), 1 + TLogPane::kShownBlocksInARun);
    // An item that is not a received block ends the run: the waiting blocks go in before it, which
    // keeps the log in order. One starting line, 20 blocks and this one make 22.
    sent("PWD");
    std::vector<std::string> lines = PaneLines(*main_);
    ASSERT_EQ(lines.size(), 22u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[1 + i].substr(t.size(), 10), "Recv: " + std::to_string(1000 + i));
    EXPECT_EQ(lines[21], t + "Sent: PWD<EOL>");

    // With nothing after the run, the timer shows the rest once messages run.
    for (int i = 0; i < 12; ++i) block(i, 40);
    EXPECT_LT(PaneLines(*main_).size(), 34u);
    // Messages have to be handled here, or the timer would not be delivered. The deadline of 5000
    // ms ends the loop if the rest never appears.
    for (const DWORD until = GetTickCount() + 5000; PaneLines(*main_).size() < 34u && GetTickCount() < until;) {
        Sleep(10);
        Application->ProcessMessages();
    }
    EXPECT_EQ(PaneLines(*main_).size(), 34u);

    // A run far longer than the pane: its newest lines, in order, fill it.
    for (size_t size : {size_t(40), size_t(3000)}) {
        main_->Memo1->Lines().Clear();
        for (int i = 0; i < 2000; ++i) block(i, size);
        sent("user joe");
        lines = PaneLines(*main_);
        EXPECT_EQ(lines.back(), t + "Sent: user joe<EOL>") << size;
        EXPECT_LE(main_->Memo1->Lines().Count(), 500) << size;
        EXPECT_GT(main_->Memo1->Lines().Count(), 480) << size;
        // All entries but the last are blocks. They must be the newest ones without a gap: the
        // final block is number 1000 + 2000 - 1 = 2999, and the first shown is 3000 - blocks.
        const size_t blocks = lines.size() - 1;
        for (size_t i = 0; i < blocks; ++i)
            ASSERT_EQ(lines[i].substr(t.size(), 10), "Recv: " + std::to_string(1000 + 2000 - blocks + i)) << size;
    }
}

// The lines of a command wait while the pane is held and go in, in order,
// when the outermost hold ends; more than the pane shows leave their newest.
TEST_F(LogPaneTest, AHeldPaneTakesItsLinesWhenTheLastHoldEnds) {
    // A pane object of the test's own on the main window's memo, so that lines can be added and
    // held directly.
    TLogPane pane(main_->Memo1);
    main_->Memo1->Lines().Clear();
    {
        TLogPane::THold outer(pane);
        {
            TLogPane::THold inner(pane);
            for (int i = 0; i < 3; ++i) pane.Add("line " + std::to_string(i), false);
        }
        // The inner hold has ended but the outer one has not, so nothing may have reached the memo
        // yet.
        EXPECT_EQ(main_->Memo1->Lines().Text(), "");
    }
    EXPECT_EQ(PaneLines(*main_), (std::vector<std::string>{"line 0", "line 1", "line 2"}));

    main_->Memo1->Lines().Clear();
    {
        TLogPane::THold hold(pane);
        for (int i = 0; i < 700; ++i) pane.Add("line " + std::to_string(i), i % 2 == 0);
    }
    const std::vector<std::string> lines = PaneLines(*main_);
    ASSERT_EQ(lines.size(), 500u);
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], "line " + std::to_string(200 + i));
}

namespace {

// A window that notes when a message posted to it is handled.
struct MessageProbe {
    MessageProbe() {
        WNDCLASSA wc{};
        // A window procedure cannot capture, which is why the time is a static member and has to
        // be set back to 0 before each use.
        wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
            if (msg == WM_APP) handledAt = GetTickCount64();
            return DefWindowProcA(h, msg, w, l);
        };
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QdMessageProbe";
        RegisterClassA(&wc);
        // HWND_MESSAGE makes a window that exists for messages alone and does not appear on the
        // screen.
        window = CreateWindowA("QdMessageProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    }
    ~MessageProbe() { DestroyWindow(window); }
    HWND window;
    static inline std::atomic<ULONGLONG> handledAt{0};
};

}  // namespace

// Replies past the reply bound, as one line or as endless lines: their
// thousands of blocks cost the pane little, so "Reply too long." comes at
// once and a message posted meanwhile is handled soon. Each took minutes
// when every block was laid out in the pane.
TEST_F(LogPaneTest, AHostileReplyIsRefusedWithinSeconds) {
    // 20 * 1024 * 1024 = 20971520 bytes. The first text puts them in a single line. The second
    // repeats a 72-byte line, about 291000 times, and since each line has the hyphen after 220,
    // the reply is never marked as complete.
    const size_t size = size_t(20) << 20;
    const std::string endlessLine = "220 " + std::string(size, 'x') + "\r\n";
    std::string endlessReply = "220-hello\r\n";
    const std::string more = "220-" + std::string(66, 'y') + "\r\n";
    while (endlessReply.size() < size) endlessReply += more;
    const std::pair<const char*, const std::string*> cases[] = {{"one endless line", &endlessLine},
                                                                {"an endless multi-line reply", &endlessReply}};
    MessageProbe probe;
    for (const auto& [name, greeting] : cases) {
        SCOPED_TRACE(name);
        test::ScriptedFtpServer server;
        // Raised because sending this much can keep a single step of the script busy for long.
        server.SetStepTimeout(300000);
        server.Send(*greeting);
        server.Start();
        site_->HostEd->SetText("127.0.0.1");
        site_->PortSpn->SetValue(server.Port());
        site_->LoginEd->SetText("joe");
        site_->PassEd->SetText("pw");
        dialogs.requests.clear();
        MessageProbe::handledAt = 0;
        std::atomic<ULONGLONG> postedAt{0};
        // The test's thread is busy inside the connect, so another thread has to post the message,
        // 200 ms after it starts.
        std::thread poster([&] {
            Sleep(200);
            postedAt = GetTickCount64();
            PostMessageA(probe.window, WM_APP, 0, 0);
        });
        const ULONGLONG start = GetTickCount64();
        SendMessageA(main_->ConnectBtn->Handle(), BM_CLICK, 0, 0);
        const ULONGLONG took = GetTickCount64() - start;
        // The thread refers to local variables, so it must have ended before they are read or go
        // out of scope.
        poster.join();
        // Handles the probe's message if the connect ended before it got to it, so that handledAt
        // is set in either case.
        Application->ProcessMessages();
        server.Finish();

        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(dialogs.requests[0].Text, "Reply too long.");
        EXPECT_LT(took, 10000u);
        ASSERT_NE(MessageProbe::handledAt, 0u);
        EXPECT_LT(MessageProbe::handledAt - postedAt, 10000u);
        EXPECT_FALSE(main_->FTP->IsConnected());
        EXPECT_LE(main_->Memo1->Lines().Count(), 500);
        // "Disconnected." has 13 characters, so finding it at size - 13 means that the last line
        // ends with it.
        EXPECT_EQ(PaneLines(*main_).back().find("Disconnected."), PaneLines(*main_).back().size() - 13);
    }
}

class RemoteListOfflineTest : public SiteWindowTest {
protected:
    // Appends one entry and shows the whole listing again, so the rows start in the order of the
    // calls until a column is clicked.
    void Add(const char* name, const char* size, const char* date, const char* time, const char* attr, int image) {
        entries_.push_back(test::Entry(name, image, attr, size, date, time));
        ShowListing(entries_);
    }
    std::vector<TRemoteEntry> entries_;
    // Calls the handler that a click on the column header triggers, without needing the mouse.
    void Click(int column) { main_->ListVColumnClick(main_->ListV, main_->ListV->Columns()[column]); }
};

// The four entries tell the rules apart. Names ignore case, as "C" stands between "b" and "huge".
// Sizes compare as numbers, with "abc" first, 20 before 100, and 5368709120, which exceeds 32
// bits, last. The expected date order is Mar, Jan, Feb, Dec, which is falling text and not the
// calendar.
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
    // A third click on the same column leaves the reversed order in place; it does not switch
    // back.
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

// The rows a user selected stay selected through a sort, and the commands act
// on them, not on the entries that took their places.
TEST_F(RemoteListOfflineTest, TheSelectionStaysWithItsEntriesThroughASort) {
    Add("b", "100", "Jan 02 1999", "10:20", "-rw-r--r--", 1);
    Add("C", "20", "Feb 10 2000", "00:01", "drwxr-xr-x", 0);
    Add("a", "abc", "Mar 14 2026", "09:05", "lrwxrwxrwx", 0);
    Add("huge", "5368709120", "Dec 27 2026", "14:54", "-rwx------", 1);
    ASSERT_TRUE(test::SelectNamed(main_->ListV, {"C", "huge"}));
    main_->ListV->SetRowFocused(test::RowNamed(main_->ListV, "huge"), true);
    // Lists the selected names from the top row down, so the result shows the order as well as the
    // selection.
    auto selected = [&] {
        std::vector<std::string> names;
        for (int row = main_->ListV->NextSelectedRow(); row >= 0; row = main_->ListV->NextSelectedRow(row))
            names.push_back(test::ShownText(main_->ListV, row, 0));
        return names;
    };
    Click(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "C", "huge"}));
    EXPECT_EQ(selected(), (std::vector<std::string>{"C", "huge"}));
    EXPECT_EQ(test::ShownText(main_->ListV, main_->ListV->FocusedRow(), 0), "huge");
    Click(0);
    EXPECT_EQ(selected(), (std::vector<std::string>{"huge", "C"}));

    // Two folders selected, then sorted so that the file b takes one of their
    // rows: a download still finds no file bytes among them.
    Click(1);
    ASSERT_TRUE(test::SelectNamed(main_->ListV, {"C", "a"}));
    Click(0);
    EXPECT_EQ(selected(), (std::vector<std::string>{"a", "C"}));
    try {
        main_->Download1->Click();
        ADD_FAILURE() << "folders have no bytes to fetch";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No files selectet");
    }
    // The selection is checked before the target folder is asked for, so the user is not sent
    // through a dialog for nothing.
    EXPECT_TRUE(dialogs.requests.empty()) << "no folder browser";
}

// Many rows, in many cycles of the new order: every entry is shown once, in order.
TEST_F(RemoteListOfflineTest, ASortOfManyRowsShowsEachEntryOnceInOrder) {
    std::vector<TRemoteEntry> entries;
    for (int i = 0; i < 500; ++i)
        entries.push_back(test::Entry("f" + std::to_string(i), 1, "-rw-r--r--", std::to_string((i * 7919) % 613)));
    ShowListing(entries);
    Click(1);
    std::vector<std::string> names = Names();
    int64_t last = -1;
    for (int row = 0; row < int(names.size()); ++row) {
        const int64_t size = std::stoll(test::ShownText(main_->ListV, row, 1));
        EXPECT_LE(last, size) << "row " << row;
        last = size;
        // Works the size out again from the number in the name, which shows that the columns of a
        // row moved together and not just that the sizes are in order.
        EXPECT_EQ(size, (std::stoll(names[size_t(row)].substr(1)) * 7919) % 613) << names[size_t(row)];
    }
    // unique finds equal neighbours only, so the names are sorted first. Together with the count
    // this shows that no entry was lost or shown twice.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names.size(), entries.size());
}

// With no connection the handlers must return early without a dialog, a log line or a change to
// the list, even though a row is selected.
TEST_F(RemoteListOfflineTest, CommandsWithoutAConnectionDoNothing) {
    Add("file", "1", "Jan 02 1999", "00:01", "-rw-r--r--", 1);
    main_->ListV->SetRowSelected(0, true);
    const int logLines = main_->Memo1->Lines().Count();
    // An unusual cursor as a marker: a connect that got as far as setting and restoring the cursor
    // would leave a different one.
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

    // Disconnect without a session is harmless and leaves the controls in their unconnected state:
    // Connect available, Disconnect not, and no popup menu on the list.
    main_->DisconnectActExecute(nullptr);
    EXPECT_FALSE(main_->DisconnectBtn->Enabled());
    EXPECT_TRUE(main_->ConnectBtn->Enabled());
    EXPECT_FALSE(main_->FTPPopUp->AutoPopup());
    EXPECT_EQ(CurrentDir(), "");
}

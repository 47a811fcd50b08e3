// Language files on the real forms, opened as the main window's first show
// opens them; and the about box: its scroll, a fresh box per command, Enter,
// and the web address behind the link and the banner.
#include <functional>
#include <vector>

#include "platform/rtl/Registry.h"
#include "platform/rtl/paths.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "tests/lang/program_fixture.h"

namespace qd::test {
namespace {

using LanguageFileTest = ProgramFixture;

// A language file with the cases that matter, against the design texts of
// the main window and the site dialog.
TEST_F(LanguageFileTest, FirstShowAppliesTheFileToTheRealForms) {
    // Each entry stands for a rule checked below. Section and key names match in any case, while
    // text before the first section is not applied. Lines may end in CR, LF or both. Of two equal
    // keys or sections the first counts. A space before the equals sign belongs to the key, and
    // one after it to the value. Indexes past the end add nothing, and properties a class does not
    // have are passed over.
    WriteBytes(langFile_,
               "MainForm.Caption=before any section\r\n"
               "[mainform]\r\n"
               "MainForm.Caption=Replaced by the window's own title\r\n"
               "MAINFORM.MEMO1.LINES[0]=\r\n"
               "MainForm.Memo1.lines[1]=fsdef\r\n"
               "MainForm.Memo1.lines[2]=FSDEF\r\n"
               "MainForm.Memo1.lines[3]=no such line\r\n"
               "MainForm.ListV.Columns[0].Caption=Name\r\n"
               "MainForm.ListV.Columns[1].Caption=\r\n"
               "MainForm.ListV.Columns[2].Caption=Day\r\n"
               "MainForm.ListV.Columns[4].Caption=Attr\r\n"
               "MainForm.ListV.Columns[5].Caption=Sixth\r\n"
               "MainForm.S_NOFILES.Caption = not this key\r\n"
               "MainForm.S_DISTANATION.Caption= Pick a folder\n"
               "MainForm.ConnectAct.Caption=Go\r"
               "MainForm.ConnectAct.Caption=second entry of a key\r\n"
               "MainForm.ImgPan.Hint=Visit us\r\n"
               "MainForm.RefreshBtn.Caption=Reload\r\n"
               "MainForm.RefreshBtn.Hint=Read the folder again\r\n"
               "MainForm.About1.Caption=&Info...\r\n"
               "MainForm.Progress.Caption=a progress bar has no caption\r\n"
               "MainForm.Memo1.Caption=nor has a memo\r\n"
               "; MainForm.RefreshAct.Caption=comment\r\n"
               "[MainForm]\r\n"
               "MainForm.DisconnectAct.Caption=second section\r\n"
               "[SiteForm]\r\n"
               "SiteForm.Caption=Server\r\n"
               "SiteForm.FTPGrp.Caption=Basics\r\n"
               "SiteForm.HostLbl.Hint=\r\n"
               "SiteForm.HostEd.Caption=an edit has no caption\r\n"
               "SiteForm.SocksTypeBox.items[1]=S4\r\n"
               "SiteForm.SocksTypeBox.items[3]=\r\n"
               "SiteForm.SocksTypeBox.items[4]=Socks6\r\n"
               "[AboutForm]\r\n"
               "AboutForm.Caption=never applied\r\n");
    StartProgram();
    // Added between start and show, so the memo has three lines when the file is applied: indexes
    // 1 and 2 exist, and 3 does not.
    MainForm->Memo1->Lines().Add("two");
    MainForm->Memo1->Lines().Add("three");
    int marker = 0;
    // Item 1 gets a new text from the file. The object attached to it has to survive, which a
    // delete followed by an insert would not ensure.
    SiteForm->SocksTypeBox->ComboItems().SetObjects(1, &marker);
    ShowProgram();

    ASSERT_NE(LanguageFile, nullptr);
    // The section does hold a caption for the main window, but the window's own title is what
    // remains after the show.
    EXPECT_EQ(MainForm->Caption(), "ZEL QD FTP 1.5");
    TStrings& lines = MainForm->Memo1->Lines();
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], "FSDEF");
    EXPECT_EQ(MainForm->Memo1->GetText(), "\r\ntwo\r\nFSDEF");

    TListColumns& columns = MainForm->ListV->Columns();
    ASSERT_EQ(columns.Count(), 5);
    // Size and Time are design texts: column 1 has an empty value in the file and column 3 has no
    // key. The sixth caption must not create a column.
    const char* wantColumns[] = {"Name", "Size", "Day", "Time", "Attr"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(columns[i]->Caption(), wantColumns[i]) << i;

    // The key in the file ends in a space, so it does not match and the design text stays.
    EXPECT_EQ(MainForm->S_NOFILES->Caption(), "No files selectet");
    EXPECT_EQ(MainForm->S_DISTANATION->Caption(), " Pick a folder");
    EXPECT_EQ(MainForm->ConnectAct->Caption(), "Go");
    // The file has no key for this button. It gets the new text through its action.
    EXPECT_EQ(MainForm->ConnectBtn->Caption(), "Go");
    EXPECT_EQ(MainForm->ImgPan->Hint(), "Visit us");
    EXPECT_EQ(MainForm->About1->Caption(), "&Info...");
    // The line for this action starts with a semicolon. The Reload entry belongs to the button
    // alone and must not reach the action.
    EXPECT_EQ(MainForm->RefreshAct->Caption(), "&Refresh");
    // Its only entry is in the second MainForm section, which is not read.
    EXPECT_EQ(MainForm->DisconnectAct->Caption(), "&Disconnect");
    // A button's own texts outlive the changes of its action (connecting
    // switches them on and off).
    MainForm->RefreshAct->SetEnabled(false);
    MainForm->RefreshAct->SetHint("action hint");
    EXPECT_EQ(MainForm->RefreshBtn->Caption(), "Reload");
    EXPECT_EQ(MainForm->RefreshBtn->Hint(), "Read the folder again");
    // Having its own caption and hint does not cut the button off from the action: the enabled
    // state still follows.
    EXPECT_FALSE(MainForm->RefreshBtn->Enabled());

    EXPECT_EQ(SiteForm->Caption(), "Server");
    EXPECT_EQ(SiteForm->FTPGrp->Caption(), "Basics");
    EXPECT_EQ(SiteForm->HostEd->GetText(), "");
    TComboItems& socks = SiteForm->SocksTypeBox->ComboItems();
    // The entry for items[4] is past the end and must not add a fifth item.
    ASSERT_EQ(socks.Count(), 4);
    EXPECT_EQ(socks[0], "No socks");
    EXPECT_EQ(socks[1], "S4");
    EXPECT_EQ(socks.Objects(1), &marker);
    // An empty value leaves a combo box item as designed.
    EXPECT_EQ(socks[3], "Socks5");
    // The site dialog's buttons keep following the main window's actions.
    EXPECT_EQ(SiteForm->Button1->Caption(), "Go");
}

// The file has no MainForm section here, so each dialog must be translated from its own section
// independently. Button1 has no key and keeps its design text.
TEST_F(LanguageFileTest, FirstShowAlsoTranslatesTheNewDirectoryAndPermissionsDialogs) {
    WriteBytes(langFile_,
               "[NewDirForm]\r\n"
               "NewDirForm.Caption=Neuer Ordner\r\n"
               "NewDirForm.Button2.Caption=Abbrechen\r\n"
               "[SecureForm]\r\n"
               "SecureForm.Caption=Rechte\r\n"
               "SecureForm.OReadChk.Caption=Lesen\r\n");
    StartProgram();
    ShowProgram();
    EXPECT_EQ(NewDirForm->Caption(), "Neuer Ordner");
    EXPECT_EQ(NewDirForm->Button2->Caption(), "Abbrechen");
    EXPECT_EQ(NewDirForm->Button1->Caption(), "OK");
    EXPECT_EQ(SecureForm->Caption(), "Rechte");
    EXPECT_EQ(SecureForm->OReadChk->Caption(), "Lesen");
}

// The class tests, each with its descendants, on a form of our own.
class TClassesForm : public TForm {
public:
    // The names matter: a key is the form's name, the control's name and the property, as in
    // ClassesForm.Group.Caption. A control without the right name would not be found.
    explicit TClassesForm(TComponent* owner) : TForm(owner) {
        SetName("ClassesForm");
        Group = Add<TRadioGroup>("Group");
        // Three items leave index 3 just past the end for the test of items[3].
        Group->Items().Assign({"one", "two", "three"});
        // Created as TCustomComboBox and not as TComboBox, to show that the items keys are not
        // applied to the base class.
        Plain = Add<TCustomComboBox>("Plain");
        Plain->Items().Assign({"x", "y"});
        Log = Add<TMemo>("Log");
        Log->Lines().SetText("a\r\nb");
        List = Add<TListView>("List");
        List->Columns().Add()->SetCaption("c0");
    }
    // Passes the form both as owner and as parent, and sets the name by which the language keys
    // find the control.
    template <class T>
    T* Add(const char* name) {
        T* c = new T(this);
        c->SetName(name);
        c->SetParent(this);
        return c;
    }
    TRadioGroup* Group;
    TCustomComboBox* Plain;
    TMemo* Log;
    TListView* List;
};

TEST(ApplyLanguageTest, ClassesDecideWhichKeysAreRead) {
    TMemIniFile ini("");
    // The entries are set in memory, so this test needs no language file on disk.
    ini.SetText(
        "[ClassesForm]\n"
        "ClassesForm.Caption=Classes\n"
        "ClassesForm.Group.Caption=Choice\n"
        "ClassesForm.Group.items[0]=first\n"
        "ClassesForm.Group.items[1]=\n"
        "ClassesForm.Group.items[3]=fourth\n"
        "ClassesForm.Plain.items[0]=not a TComboBox\n"
        "ClassesForm.Plain.Hint=its hint\n"
        "ClassesForm.Log.lines[1]=B\n"
        "ClassesForm.Log.items[0]=no items\n"
        "ClassesForm.List.Columns[0].Caption=Column\n"
        "ClassesForm.List.lines[0]=no lines\n");
    TClassesForm form(nullptr);
    // The null entries on both sides of the form must be skipped without stopping the walk.
    ApplyLanguage({nullptr, &form, nullptr}, &ini);
    EXPECT_EQ(form.Caption(), "Classes");
    EXPECT_EQ(form.Group->Caption(), "Choice");
    // The entry for items[3] must not append a fourth button.
    EXPECT_EQ(form.Group->Items().Count(), 3);
    EXPECT_EQ(form.Group->Items()[0], "first");
    // An empty value keeps the item, as with the combo box of the site dialog.
    EXPECT_EQ(form.Group->Items()[1], "two");
    // The items key is ignored for this class, yet the Hint of the same control is applied: list
    // texts depend on the class, hints do not.
    EXPECT_EQ(form.Plain->Items()[0], "x");
    EXPECT_EQ(form.Plain->Hint(), "its hint");
    EXPECT_EQ(form.Log->GetText(), "a\r\nB");
    EXPECT_EQ(form.List->Columns()[0]->Caption(), "Column");

    // Empty values set nothing, whatever the property.
    SetStringProperty(form.Group, "caption", "");
    EXPECT_EQ(form.Group->Caption(), "Choice");
    // The property name is matched without regard to case.
    SetStringProperty(form.Group, "CAPTION", "by name");
    EXPECT_EQ(form.Group->Caption(), "by name");
    // Columns is a number here, and a string is not converted for it: the value stays 1 and no
    // error is raised.
    SetStringProperty(form.Group, "Columns", "2");
    EXPECT_EQ(form.Group->Columns(), 1);
}

TEST(OpenLanguageFileTest, FolderOfTheProgramAndTheDriveRoot) {
    // The backslash after the folder is dropped, except in a drive's root, where it is part of the
    // folder: C:\qdftp.exe gives C:\. A path with only a drive letter gives C: and a bare file
    // name gives an empty folder.
    struct {
        const char* path;
        const char* dir;
    } dirs[] = {
        {"C:\\Program Files\\QD\\qdftp.exe", "C:\\Program Files\\QD"}, {"C:\\qdftp.exe", "C:\\"}, {"C:qdftp.exe", "C:"},
        {"\\\\server\\share\\qdftp.exe", "\\\\server\\share"},         {"qdftp.exe", ""},
    };
    for (auto& d : dirs) EXPECT_EQ(ExtractFileDir(d.path), d.dir) << d.path;

    // In a drive's root the built path has two backslashes, and still opens.
    const std::string rootFile = "C:\\qd_lang_root_test.loc";
    // The test needs the right to write to the root of drive C.
    WriteBytes(rootFile, "[F]\r\nF.Caption=root\r\n");
    TMemIniFile* root = OpenLanguageFile("qd_lang_root_test.loc", "C:\\qdftp.exe");
    // Deleted before the first assertion, so a failure leaves no file behind. The value read below
    // must therefore already have been loaded when the file was opened.
    DeleteFileA(rootFile.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FileName(), "C:\\\\qd_lang_root_test.loc");
    EXPECT_EQ(root->ReadString("F", "F.Caption", ""), "root");
    // The caller owns the object that OpenLanguageFile returns.
    delete root;

    EXPECT_EQ(OpenLanguageFile("qd_lang_missing.loc", "C:\\qdftp.exe"), nullptr);
}

// The first pass has no file, the second a folder under the file's name. Both must count as no
// language file: the pointer stays null and no dialog appears.
TEST_F(LanguageFileTest, NoFileOrAFolderOfThatNameLeavesTheDesignTexts) {
    for (bool folder : {false, true}) {
        if (folder) {
            ASSERT_TRUE(CreateDirectoryA(langFile_.c_str(), nullptr));
        }
        // A new recorder for each pass, in place before the program starts, so that a dialog
        // during the start is caught too.
        TDialogRecorder dialogs;
        StartProgram();
        ShowProgram();
        EXPECT_EQ(LanguageFile, nullptr) << folder;
        EXPECT_EQ(MainForm->ListV->Columns()[0]->Caption(), "File Name");
        EXPECT_EQ(SiteForm->Caption(), "Site");
        EXPECT_TRUE(dialogs.requests.empty());
        // The next pass starts the program again, so this one has to be stopped first.
        StopProgram();
    }
}

TEST_F(LanguageFileTest, AFileThatCannotBeReadReachesTheErrorBox) {
    WriteBytes(langFile_, "[SiteForm]\r\nSiteForm.Caption=Server\r\n");
    // Share mode 0 refuses every other open while this handle lives. The file exists but cannot be
    // read, which must be told apart from a missing one.
    HANDLE lock = CreateFileA(langFile_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TDialogRecorder dialogs;
    StartProgram();
    // As the program block does: the error leaves the message loop's start.
    try {
        ShowProgram();
        ADD_FAILURE() << "the first show did not raise";
    } catch (...) {
        // The exception is not passed as an argument, so the call has to stay inside the handler,
        // where it is still the current one.
        Application->HandleException(nullptr);
    }
    // Released before the assertions, so that a failing one does not leave the file locked.
    CloseHandle(lock);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].Kind, TDialogKind::ErrorBox);
    EXPECT_EQ(dialogs.requests[0].Text, "Cannot open file " + langFile_ + ".");
    // The error comes before any text is applied, so the design caption is still there.
    EXPECT_EQ(SiteForm->Caption(), "Site");
}

// Runs body inside the next modal loop: a message posted before the loop
// starts is handled before the box's own timer can tick. A guard ends the
// loop should the body fail to.
class InsideModal {
public:
    // Creates a message-only window on the calling thread and posts it one message. The body runs
    // as soon as that thread next handles messages, so nothing between this constructor and the
    // modal call may do so. A second object in the same process finds the class already
    // registered: RegisterClassA then fails, and the existing class with the same Proc is used.
    explicit InsideModal(std::function<void()> body) : body_(std::move(body)) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "QDInsideModal";
        RegisterClassA(&wc);
        wnd_ = CreateWindowA("QDInsideModal", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        // Set before the message is posted. Messages sent during creation arrive while the pointer
        // is still null, which is why Proc tests it.
        SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        PostMessageA(wnd_, WM_APP, 0, 0);
        SetTimer(wnd_, 1, 10000, nullptr);
    }
    // The object must outlive the modal loop, because Proc calls body_ through the stored pointer.
    // Destroying the window also ends the guard timer.
    ~InsideModal() { DestroyWindow(wnd_); }
    // Lets the test notice a body that was never reached, whose checks would otherwise be missed
    // in silence.
    bool ran = false;

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<InsideModal*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (self && msg == WM_APP) {
            self->ran = true;
            self->body_();
            return 0;
        }
        if (self && msg == WM_TIMER) {
            // Stopped first, so the failure is reported once. The modal result then ends the loop,
            // and the test run goes on instead of hanging.
            KillTimer(wnd, 1);
            ADD_FAILURE() << "the about box did not close";
            if (AboutForm) AboutForm->SetModalResult(mrCancel);
            return 0;
        }
        return DefWindowProcA(wnd, msg, w, l);
    }
    std::function<void()> body_;
    HWND wnd_;
};

// The keys are posted, not sent, so they go through the message loop like real input and are
// handled after the calling body has returned. The focus must be in a window of this thread.
void PressEnter() {
    HWND focus = GetFocus();
    PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageA(focus, WM_KEYUP, VK_RETURN, 0xC0000000);
}

// Sent and not posted, so the click has been handled when the function returns and its effect can
// be checked on the next line.
void ClickOn(HWND wnd) {
    SendMessageA(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    SendMessageA(wnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

class AboutBoxTest : public ProgramFixture {
protected:
    // Replaces the opener so that no browser starts. Each address is recorded and reported as
    // opened.
    void SetUp() override {
        ProgramFixture::SetUp();
        SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        // The installed function captures this fixture and must not outlive it.
        SetUrlOpener(nullptr);
        ProgramFixture::TearDown();
    }
    std::vector<std::string> opened;
};

TEST_F(AboutBoxTest, CreditsScrollOnceThenTheClosingLine) {
    // A language section for the box changes nothing: it does not exist yet
    // when the file is applied.
    WriteBytes(langFile_, "[AboutForm]\r\nAboutForm.Caption=never\r\nAboutForm.AppLbl.Caption=never\r\n");
    StartProgram();
    ShowProgram();
    TAboutForm* first = nullptr;
    InsideModal run([&] {
        TAboutForm* box = first = AboutForm;
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Caption(), "About QD FTP");
        EXPECT_EQ(box->AppLbl->Caption(), "ZEL QD FTP 1.5 ");
        // No address has been stored by this test, so the label shows the fallback.
        EXPECT_EQ(box->URLLbl->Caption(), kWebAddressFallback);
        EXPECT_EQ(box->URLLbl->Hint(), "ZEL Software online - click here!");
        EXPECT_EQ(box->ClientWidth(), 332);
        EXPECT_EQ(box->ClientHeight(), 229);
        EXPECT_FALSE(GetWindowLongA(box->Handle(), GWL_STYLE) & WS_SYSMENU);
        EXPECT_EQ(box->Credits->Top(), 50);
        EXPECT_EQ(box->Timer1->Interval(), 50u);
        EXPECT_TRUE(box->Timer1->Enabled());

        int ticks = 0;
        // Ticks by hand, without handling messages, so the real timer cannot add any. At 50 ms
        // each the 206 ticks would take 10.3 seconds, longer than the 10 second guard. The limit
        // of 1000 ends the loop if the closing line never appears.
        while (box->Panel1->Caption().empty() && ticks < 1000) {
            box->Timer1->Tick();
            ++ticks;
            if (ticks == 205) {
                // Each tick moves the credits up by 2, so 205 ticks lead from 50 to 50 - 410 =
                // -360.
                EXPECT_EQ(box->Credits->Top(), -360);
            }
        }
        // The tick after -360 does not scroll further. It shows the closing line, puts the credits
        // at 60 and sets the interval to 0.
        EXPECT_EQ(ticks, 206);
        EXPECT_EQ(box->Panel1->Caption(), "Thanks for using this software!");
        EXPECT_EQ(box->Credits->Top(), 60);
        EXPECT_EQ(box->Timer1->Interval(), 0u);
        // The stopped timer sends no more ticks.
        Sleep(120);
        // The pause is longer than two of the former intervals, so a timer still running would
        // deliver a tick here.
        Application->ProcessMessages();
        EXPECT_EQ(box->Credits->Top(), 60);
        PressEnter();
    });
    // Returns only when the box has closed. The body of run, created before this call, is executed
    // inside it.
    MainForm->About1Click(MainForm);
    EXPECT_TRUE(run.ran);
    // A failed ASSERT in the lambda leaves only the lambda, so the pointer is tested again out
    // here.
    ASSERT_NE(first, nullptr);

    // The next command builds a new box that starts from the top.
    InsideModal again([&] {
        ASSERT_NE(AboutForm, nullptr);
        EXPECT_EQ(AboutForm->Credits->Top(), 50);
        EXPECT_EQ(AboutForm->Panel1->Caption(), "");
        EXPECT_EQ(AboutForm->Timer1->Interval(), 50u);
        EXPECT_EQ(AboutForm->Caption(), "About QD FTP");
        AboutForm->Timer1->Tick();
        // One tick from 50 gives 48: the scroll runs again from the start and not from the 60
        // where the first box ended.
        EXPECT_EQ(AboutForm->Credits->Top(), 48);
        PressEnter();
    });
    MainForm->About1Click(MainForm);
    EXPECT_TRUE(again.ran);
    // Pending messages are handled first, so that a release still waiting in the queue is done
    // when the pointer is checked.
    Application->ProcessMessages();
    EXPECT_EQ(AboutForm, nullptr);  // released
}

TEST_F(AboutBoxTest, LinkAndBannerOpenTheWebAddress) {
    StartProgram();
    ShowProgram();
    // The banner opens the address directly, without the about box. Nothing has been stored yet,
    // so it is the fallback.
    ClickOn(MainForm->Image1->Handle());
    EXPECT_EQ(opened, std::vector<std::string>{kWebAddressFallback});

    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\ZEL\\DODEZU", &key), ERROR_SUCCESS);
    const char web[] = "https://qd.example/home";
    // The size includes the terminating zero, as a REG_SZ value requires.
    RegSetValueExA(key, "WebAddress", 0, REG_SZ, reinterpret_cast<const BYTE*>(web), sizeof web);
    RegCloseKey(key);
    opened.clear();
    InsideModal run([&] {
        // The value was written after the program had started, so the address must be looked up
        // when the box is built and not once at the start.
        EXPECT_EQ(AboutForm->URLLbl->Caption(), web);
        ClickOn(AboutForm->URLLbl->Handle());
        EXPECT_EQ(opened, std::vector<std::string>{web});
        // A click on the link must not close the box. Enter does that.
        EXPECT_TRUE(AboutForm->Visible());
        PressEnter();
    });
    MainForm->About1Click(MainForm);
    ClickOn(MainForm->Image1->Handle());
    // One entry comes from the link and one from the banner, which now uses the stored address as
    // well.
    EXPECT_EQ(opened, (std::vector<std::string>{web, web}));
}

}  // namespace
}  // namespace qd::test

// The application object: error box, exception boundary, forms' life cycle.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/ui/ui_test_util.h"

#include <dlgs.h>
#include <shlobj.h>

namespace qd {
namespace {

// Tests the application object, the life cycle of forms, and the dialogs. Dialogs are covered in
// two ways: a TDialogRecorder answers requests from a queue and keeps them for inspection, while
// the tests of real dialogs let Windows show them and answer from a timer that ticks inside the
// dialog's message loop. Calls that block, such as ShowModal, Run or Execute, need their input
// posted or their answer armed beforehand. Application is shared by the tests, so state such as
// its main form and its terminated flag has to be put back.
TEST(Application, ErrorBoxAppendsAFullStopAfterCharactersAboveIt) {
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Boom", "Boom."},       {"Done.", "Done."},
        {"Stop!", "Stop!"},      {"Why?", "Why?."},
        {"(x)", "(x)"},          {"port 21", "port 21."},
        {"a/", "a/."},           {"", ""},
        {"caf\xE9", "caf\xE9."}, {"No files selectet", "No files selectet."},
    };
    // The last character is compared with the full stop, 0x2E. '?' (0x3F) and '/' (0x2F) lie above
    // it and get a stop; '!' (0x21) and ')' (0x29) lie below and do not. 0xE9 must count as above,
    // so the comparison has to be unsigned. An empty message stays empty.
    for (const auto& c : cases) EXPECT_EQ(TApplication::ErrorBoxText(c.message), c.shown) << c.message;
}

// The button runs whatever action holds at the time of the click, so one form serves all cases.
// action must be set before a click, since calling an empty std::function throws an exception of
// its own.
struct Thrower : TForm {
    TButton* button;
    std::function<void()> action;
    explicit Thrower(TComponent* owner) : TForm(owner) {
        button = new TButton(this);
        button->SetParent(this);
        button->OnClick = [this](TComponent*) { action(); };
    }
};

TEST(Application, ExceptionInAHandlerReachesTheErrorBoxNotWindows) {
    Application->SetTitle("Test title");
    Thrower f(nullptr);
    struct Case {
        std::function<void()> raise;
        bool shown;
        const char* text;
    } cases[] = {
        {[] { throw Exception("Boom"); }, true, "Boom."},
        {[] { throw std::runtime_error("plain error"); }, true, "plain error."},
        {[] { throw EAbort(); }, false, ""},
        {[] { throw 42; }, true, "Unknown exception."},
    };
    for (const auto& c : cases) {
        // A new recorder for each case makes the count of requests start from zero.
        TDialogRecorder rec;
        f.action = c.raise;
        // The click is sent, so the handler throws inside the window procedure. The exception has
        // to be caught there, before it would unwind through Windows' own frames into this test.
        SendMessageA(f.button->Handle(), BM_CLICK, 0, 0);
        ASSERT_EQ(rec.requests.size(), c.shown ? 1u : 0u) << c.text;
        // EAbort is the silent case: no request was recorded, so there is nothing to look at.
        if (!c.shown) continue;
        EXPECT_EQ(rec.requests[0].Kind, TDialogKind::ErrorBox);
        EXPECT_EQ(rec.requests[0].Text, c.text);
        EXPECT_EQ(rec.requests[0].Title, "Test title");
        EXPECT_EQ(rec.requests[0].Flags, UINT(MB_OK | MB_ICONERROR));
    }
}

TEST(Application, ExceptionInATimerIsHandledToo) {
    TDialogRecorder rec;
    TTimer t(nullptr);
    t.SetInterval(1);
    t.OnTimer = [&](TComponent*) {
        // Must come before the throw, which leaves the handler at once. With the timer still
        // running, further ticks could add requests and the count of one would not hold.
        t.SetEnabled(false);
        throw Exception("tick failed");
    };
    // A bounded wait: up to 2000 rounds of at least about a millisecond each. If no tick arrives
    // the loop ends and the size check fails, so the test does not hang.
    for (int i = 0; i < 2000 && rec.requests.empty(); ++i) {
        Sleep(1);
        test::Pump();
    }
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].Text, "tick failed.");
}

// A component that records what it saw while loading and when loaded.
struct Probe : TComponent {
    std::vector<std::string>* log;
    std::string value;
    Probe(TComponent* owner, std::vector<std::string>* l) : TComponent(owner), log(l) {}
    void SetValue(const std::string& v) {
        value = v;
        log->push_back(Name() + (Loading() ? " set while loading" : " set"));
    }
    void Loaded() override {
        TComponent::Loaded();
        // Looks for the sibling by name through the owner. When A finds B here, Loaded ran after
        // the whole form was built and not right after A's own properties were set.
        bool otherThere = Owner()->FindComponent(Name() == "A" ? "B" : "A") != nullptr;
        log->push_back(Name() + " loaded with " + value + (otherThere ? ", other present" : ""));
    }
};

// Imitates a form built from a description: components are put into loading state, named and given
// values, and loading ends for all of them together. The log lives in the form, and the probes
// hold a plain pointer to it.
struct Described : TForm {
    std::vector<std::string> log;
    explicit Described(TComponent* owner) : TForm(owner) {
        for (const char* name : {"A", "B"}) {
            auto* p = new Probe(this, &log);
            p->BeginLoading();
            p->SetName(name);
            p->SetValue(std::string(name) + "1");
        }
        // Stands after the loop because it triggers Loaded. Inside the loop, A would be loaded
        // before B exists and would not report it as present.
        FinishLoading();
        // The handler is merely assigned in the constructor; CreateFormInstance fires it later.
        // The expected "global set" means the pointer must be stored before the event runs.
        OnCreate = [this](TComponent*) {
            log.push_back(std::string("create, global ") + (global == this ? "set" : "unset"));
        };
    }
    static Described* global;
};
Described* Described::global = nullptr;

TEST(Application, FormDescriptionSetsPropertiesThenRunsLoadedThenOnCreate) {
    Described* f = CreateFormInstance<Described>(nullptr, &Described::global);
    std::vector<std::string> want = {"A set while loading", "B set while loading", "A loaded with A1, other present",
                                     "B loaded with B1, other present", "create, global set"};
    EXPECT_EQ(f->log, want);
    ASSERT_EQ(f->ComponentCount(), 2);
    EXPECT_EQ(f->Components(0)->Name(), "A");  // creation order
    delete f;
}

// A dialog with a default button, a cancel button and an edit, whose handlers log what happens.
// refuseFirst vetoes a close just when queries becomes 1, so a test that reuses the dialog must
// set queries back to 0 first.
struct Dialog : TForm {
    TButton* ok;
    TButton* cancel;
    TEdit* edit;
    int queries = 0;
    bool refuseFirst = false;
    std::vector<std::string> events;
    explicit Dialog(TComponent* owner) : TForm(owner) {
        SetBorderStyle(bsDialog);
        ok = new TButton(this);
        ok->SetParent(this);
        ok->SetCaption("OK");
        ok->SetModalResult(mrOk);
        ok->SetDefault(true);
        cancel = new TButton(this);
        cancel->SetParent(this);
        cancel->SetTop(30);
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
        edit = new TEdit(this);
        edit->SetParent(this);
        edit->SetTop(60);
        // Records whether the window is already visible during OnShow. The test expects "show
        // hidden": the event comes before the window appears.
        OnShow = [this](TComponent*) { events.push_back(IsWindowVisible(Handle()) ? "show visible" : "show hidden"); };
        OnCloseQuery = [this](TComponent*, bool& can) {
            ++queries;
            if (refuseFirst && queries == 1) can = false;
        };
        OnClose = [this](TComponent*, TCloseAction& a) { events.push_back(a == caHide ? "close hide" : "close"); };
    }
};

TEST(Application, ShowModalReturnsTheModalResult) {
    Dialog d(nullptr);
    // Posted so that it waits in the queue until ShowModal's loop takes it. A sent click would be
    // handled at once, before the dialog is shown modally.
    PostMessageA(d.ok->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(d.ShowModal(), mrOk);
    // Closing hides the form and does not destroy it, so the same object can be shown again below.
    EXPECT_FALSE(IsWindowVisible(d.Handle()));
    EXPECT_EQ(d.events, (std::vector<std::string>{"show hidden", "close hide"}));

    // A refused close keeps the dialog up until the next try.
    d.refuseFirst = true;
    d.queries = 0;
    PostMessageA(d.ok->Handle(), BM_CLICK, 0, 0);
    PostMessageA(d.cancel->Handle(), BM_CLICK, 0, 0);
    // The OK click makes query 1 and is refused; the cancel click makes query 2 and is accepted.
    // The result must therefore be that of the second button, with nothing left over from the
    // refused one.
    EXPECT_EQ(d.ShowModal(), mrCancel);
    EXPECT_EQ(d.queries, 2);

    // The close box gives mrCancel.
    d.refuseFirst = false;
    PostMessageA(d.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(d.ShowModal(), mrCancel);

    // In an edit, Enter clicks the default button and Esc the cancel button;
    // on a focused button Enter clicks that button.
    PostMessageA(d.edit->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(d.ShowModal(), mrOk);
    PostMessageA(d.edit->Handle(), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_EQ(d.ShowModal(), mrCancel);
    PostMessageA(d.cancel->Handle(), WM_KEYDOWN, VK_RETURN, 1);
    // mrCancel, not mrOk, shows that the focused button wins over the default one.
    EXPECT_EQ(d.ShowModal(), mrCancel);
}

TEST(Application, MainFormCloseAsksThenEndsTheLoop) {
    TForm* f = new TForm(nullptr);
    Application->SetMainForm(f);
    bool allow = false;
    int closes = 0;
    // allow is captured by reference, so changing it later turns the same handler from refusing
    // into accepting.
    f->OnCloseQuery = [&](TComponent*, bool& can) { can = allow; };
    f->OnClose = [&](TComponent*, TCloseAction&) { ++closes; };
    f->Show();
    f->Close();
    // A refused query stops the close before OnClose, and the application keeps running.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(Application->Terminated());
    allow = true;
    // Posted, because the close has to happen while Run is looping; that is what makes Run return.
    PostMessageA(f->Handle(), WM_CLOSE, 0, 0);
    Application->Run();  // returns once the close ended the application
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(IsWindowVisible(f->Handle()));
    // The flag belongs to the shared Application, and left set it would carry over into later
    // tests that run a message loop.
    Application->ResetTerminated();
    // The close has just hidden the form, so the test still owns it. Freeing it must also clear
    // the main form pointer, which would otherwise dangle.
    delete f;
    EXPECT_EQ(Application->MainForm(), nullptr);
}

TEST(Forms, PlacementCentringAndWindowState) {
    TForm f(nullptr);
    f.SetBounds(0, 0, 700, 499);
    f.SetPosition(poScreenCenter);
    f.Show();
    RECT r = test::ScreenRect(f.Handle());
    EXPECT_EQ(r.left, (Screen->Width() - 700) / 2);
    // The odd height makes the rounding count: on a screen 1080 high, (1080 - 499) / 2 is 290,
    // with the half pixel dropped.
    EXPECT_EQ(r.top, (Screen->Height() - 499) / 2);
    EXPECT_EQ(r.right - r.left, 700);
    EXPECT_EQ(r.bottom - r.top, 499);
    f.Hide();

    // Bounds set while hidden, then maximized: shown maximized, restored to those bounds.
    TForm g(nullptr);
    g.SetBounds(100, 80, 500, 400);
    g.SetWindowState(wsMaximized);
    g.Show();
    EXPECT_TRUE(IsZoomed(g.Handle()));
    EXPECT_EQ(g.WindowState(), wsMaximized);
    EXPECT_GT(g.Width(), 500);  // the bounds read are the window's, maximized
    // The resizing notification records a state without touching the window.
    g.Resizing(wsNormal);
    EXPECT_EQ(g.WindowState(), wsNormal);
    EXPECT_TRUE(IsZoomed(g.Handle()));
    // Goes through ShowWindow and not the form's setters, so the state and bounds read below have
    // to follow the window itself.
    ShowWindow(g.Handle(), SW_RESTORE);
    EXPECT_EQ(g.WindowState(), wsNormal);
    // These are the bounds set before the first show. Showing the form maximized must not have
    // overwritten them.
    EXPECT_EQ(g.Left(), 100);
    EXPECT_EQ(g.Top(), 80);
    EXPECT_EQ(g.Width(), 500);
    EXPECT_EQ(g.Height(), 400);
    ShowWindow(g.Handle(), SW_MAXIMIZE);
    EXPECT_EQ(g.WindowState(), wsMaximized);
}

TEST(Application, ReleaseFreesTheFormLater) {
    auto* f = new TForm(nullptr);
    bool destroyed = false;
    f->OnDestroy = [&](TComponent*) { destroyed = true; };
    f->Show();
    f->Release();
    // Release returns with the form still alive, which lets a form release itself from one of its
    // own handlers. The form goes away during the pump below, so f must not be used after that.
    EXPECT_FALSE(destroyed);
    test::Pump();
    EXPECT_TRUE(destroyed);
}

TEST(Dialogs, MessageDlgThroughTheResponder) {
    TDialogRecorder rec;
    // One result is queued, so it answers the first MessageDlg and the later calls fall back to
    // their default button.
    rec.PushResult(mrNo);
    EXPECT_EQ(MessageDlg("Close session?", mtWarning, mbYes | mbNo), mrNo);
    // Without a reply the default button answers.
    EXPECT_EQ(MessageDlg("Download?", mtConfirmation, mbYes | mbNo), mrYes);
    EXPECT_EQ(MessageDlg("Winsocket error on disconnect!", mtError, mbAbort), mrAbort);
    // ShowMessage takes its title from the application, whereas the MessageDlg titles come from
    // the message type.
    Application->SetTitle("ZEL QD FTP");
    ShowMessage("Error");
    ASSERT_EQ(rec.requests.size(), 4u);
    EXPECT_EQ(rec.requests[0].Title, "Warning");
    EXPECT_EQ(rec.requests[0].ButtonCaptions, (std::vector<std::string>{"&Yes", "&No"}));
    EXPECT_EQ(rec.requests[1].Title, "Confirm");
    EXPECT_EQ(rec.requests[2].Title, "Error");
    EXPECT_EQ(rec.requests[2].ButtonCaptions, (std::vector<std::string>{"&Abort"}));
    EXPECT_EQ(rec.requests[3].Kind, TDialogKind::ShowMessage);
    EXPECT_EQ(rec.requests[3].Title, "ZEL QD FTP");
    EXPECT_EQ(rec.requests[3].ButtonCaptions, (std::vector<std::string>{"OK"}));
}

// The real dialog: a timer finds it by its title and presses "&No".
TEST(Dialogs, RealMessageDlgShowsTitleTextAndButtons) {
    std::string seenText;
    std::vector<std::string> seenButtons;
    TTimer t(nullptr);
    t.SetInterval(20);
    t.OnTimer = [&](TComponent*) {
        HWND dlg = FindWindowA("QDForm", "Warning");
        // MessageDlg blocks the test, so this handler runs from the dialog's own loop. Until the
        // window exists and is visible it returns and tries again on the next tick.
        if (!dlg || !IsWindowVisible(dlg)) return;
        // Switched off once the dialog is found, so the controls are collected a single time and
        // the lists hold no duplicates.
        t.SetEnabled(false);
        HWND no = nullptr;
        // Bottom of the z-order first: creation order.
        for (HWND c = GetWindow(GetWindow(dlg, GW_CHILD), GW_HWNDLAST); c; c = GetWindow(c, GW_HWNDPREV)) {
            char cls[32], text[256];
            GetClassNameA(c, cls, sizeof cls);
            GetWindowTextA(c, text, sizeof text);
            if (!lstrcmpiA(cls, "Button")) {
                seenButtons.push_back(text);
                if (!strcmp(text, "&No")) no = c;
            } else if (!lstrcmpiA(cls, "Static") && text[0]) {
                seenText = text;
            }
        }
        // Posted, so this handler returns before the click closes the dialog.
        if (no) PostMessageA(no, BM_CLICK, 0, 0);
    };
    EXPECT_EQ(MessageDlg("Close session?", mtWarning, mbYes | mbNo), mrNo);
    EXPECT_EQ(seenText, "Close session?");
    EXPECT_EQ(seenButtons, (std::vector<std::string>{"&Yes", "&No"}));
}

// The dialog box this thread shows, if any.
HWND ShownDialogBox() {
    HWND dlg = nullptr;
    // The callback captures nothing, as a Windows callback must, so the result travels through the
    // LPARAM as a pointer to dlg.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND w, LPARAM found) {
            char cls[16];
            GetClassNameA(w, cls, sizeof cls);
            // #32770 is the window class of standard dialog boxes. TRUE continues the search past
            // other or hidden windows, and FALSE ends it at the first match.
            if (strcmp(cls, "#32770") || !IsWindowVisible(w)) return TRUE;
            *reinterpret_cast<HWND*>(found) = w;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&dlg));
    return dlg;
}

// Answers the next dialog box shown, once, when it has been seen on the given
// number of timer ticks (the folder browser takes a selection only once its
// tree is filled).
class DialogAnswer {
public:
    DialogAnswer() : timer_(nullptr) {
        timer_.SetInterval(20);
        timer_.OnTimer = [this](TComponent*) {
            HWND dlg = ShownDialogBox();
            // The count rises just when a dialog is visible and an answer is waiting. With ticks_
            // at 5, four sightings return here and the fifth goes on to answer.
            if (!dlg || !answer_ || ++seen_ < ticks_) return;
            std::function<void(HWND)> answer = std::move(answer_);
            // Cleared before the call, because the answer sends messages and a nested tick must
            // find nothing left to run. A moved-from std::function need not be empty, hence the
            // explicit null.
            answer_ = nullptr;
            answer(dlg);
        };
    }
    // Call this before the call that opens the dialog, since that one blocks. It replaces an
    // answer still waiting and starts the count again.
    void Next(std::function<void(HWND)> answer, int ticks = 1) {
        answer_ = std::move(answer);
        ticks_ = ticks;
        seen_ = 0;
    }

private:
    TTimer timer_;
    std::function<void(HWND)> answer_;
    int ticks_ = 1, seen_ = 0;
};

// Types a path into the file name box of a file dialog and presses OK.
void TypeFileName(HWND dlg, const std::wstring& path) {
    // A combo box in the Explorer style, an edit in the old one.
    for (int id : {cmb13, edt1}) SetDlgItemTextW(dlg, id, path.c_str());
    // Posted, so the timer handler that called this can return before the dialog ends.
    PostMessageA(dlg, WM_COMMAND, IDOK, 0);
}

// The real dialogs, each answered by a timer with a file or folder elsewhere:
// the process's current folder stays where it was, since the program search
// looks there.
TEST(Dialogs, RealFileDialogsAndFolderBrowserKeepTheCurrentFolder) {
    char buffer[MAX_PATH];
    GetTempPathA(MAX_PATH, buffer);
    // The process id keeps test runs in parallel apart. GetTempPathA's result already ends in a
    // backslash, so none is added.
    const std::string elsewhere = std::string(buffer) + "qd dialogs elsewhere " + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(elsewhere.c_str(), nullptr);
    const std::string existing = elsewhere + "\\site.ftp";
    // ofFileMustExist makes the open dialog refuse a missing file, so an empty one is created and
    // its handle closed at once.
    CloseHandle(CreateFileA(existing.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    GetCurrentDirectoryA(MAX_PATH, buffer);
    // Copied out because buffer is reused for each later query.
    const std::string current = buffer;

    DialogAnswer answers;
    auto chooseFile = [&](const std::string& path) {
        // path is captured by value: the inner lambda runs after chooseFile has returned, when a
        // temporary passed to it, as for new.bin, is already gone.
        answers.Next([path](HWND dlg) { TypeFileName(dlg, AnsiToWide(path)); });
    };

    TOpenDialog open(nullptr);
    open.SetFilter("ZEL FTP files (*.ftp)|*.ftp");
    open.SetOptions(ofHideReadOnly | ofFileMustExist | ofEnableSizing);
    chooseFile(existing);
    EXPECT_TRUE(open.Execute());
    EXPECT_TRUE(SameText(open.FileName(), existing)) << open.FileName();
    GetCurrentDirectoryA(MAX_PATH, buffer);
    EXPECT_EQ(std::string(buffer), current) << "after the open dialog";
    // Puts the folder back even if the check above failed, so one dialog's failure does not spill
    // into the next check.
    SetCurrentDirectoryA(current.c_str());

    TSaveDialog save(nullptr);
    save.SetFilter("All|*.*");
    chooseFile(elsewhere + "\\new.bin");
    EXPECT_TRUE(save.Execute());
    EXPECT_TRUE(SameText(save.FileName(), elsewhere + "\\new.bin")) << save.FileName();
    GetCurrentDirectoryA(MAX_PATH, buffer);
    EXPECT_EQ(std::string(buffer), current) << "after the save dialog";
    SetCurrentDirectoryA(current.c_str());

    answers.Next([&](HWND dlg) {
        // TRUE says that lParam is a path and not an item list. Sending it completes the selection
        // before the OK posted next.
        SendMessageA(dlg, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(elsewhere.c_str()));
        PostMessageA(dlg, WM_COMMAND, IDOK, 0);
    });
    std::string chosen;
    EXPECT_TRUE(SelectDirectory("Select distanation folder", "", chosen));
    EXPECT_TRUE(SameText(chosen, elsewhere)) << chosen;
    GetCurrentDirectoryA(MAX_PATH, buffer);
    EXPECT_EQ(std::string(buffer), current) << "after the folder browser";
    SetCurrentDirectoryA(current.c_str());

    // The file goes first, since RemoveDirectoryA removes empty folders only.
    DeleteFileA(existing.c_str());
    RemoveDirectoryA(elsewhere.c_str());
}

// A folder whose name has a letter the code page lacks, beside the folder
// named with that letter's nearest fit, in a folder of their own.
class NearestFitFolders {
public:
    explicit NearestFitFolders(const std::wstring& tag) {
        wchar_t buffer[MAX_PATH];
        GetTempPathW(MAX_PATH, buffer);
        parent_ = std::wstring(buffer) + tag + L" " + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(parent_.c_str(), nullptr);
        CreateDirectoryW(Accented().c_str(), nullptr);
        CreateDirectoryW(Fit().c_str(), nullptr);
    }
    ~NearestFitFolders() {
        // Both subfolders go before the parent, which must be empty to be removed.
        RemoveDirectoryW(Accented().c_str());
        RemoveDirectoryW(Fit().c_str());
        RemoveDirectoryW(parent_.c_str());
    }
    // Converts U+0151 with flags 0, which allows a best fit, and checks for a plain "o". A code
    // page that has the letter gives another byte, and one without a fit gives the default
    // character; the tests are skipped in both cases.
    static bool CodePageHasTheFit() {
        char fit[8] = {};
        WideCharToMultiByte(CP_ACP, 0, L"\u0151", -1, fit, sizeof fit, nullptr, nullptr);
        return std::string(fit) == "o";
    }
    std::wstring Accented() const { return parent_ + L"\\\u0151"; }
    std::wstring Fit() const { return parent_ + L"\\o"; }
    // What a path below the accented folder says after the parent.
    std::string Below(const std::string& path) const {
        const std::string parent = WideToAnsi(parent_.c_str()) + "\\";
        EXPECT_TRUE(SameText(path.substr(0, parent.size()), parent)) << path;
        // substr throws when its start lies beyond the end, so the start is limited to the path's
        // length. An empty path gives an empty rest.
        return path.substr(std::min(path.size(), parent.size()));
    }

private:
    std::wstring parent_;
};

// The folder browser must not answer with the other folder, where the
// downloads would then go.
TEST(Dialogs, RealFolderBrowserGivesNoNearestFitFolder) {
    if (!NearestFitFolders::CodePageHasTheFit()) GTEST_SKIP() << "this code page has no nearest fit for it";
    NearestFitFolders folders(L"qd fit");
    DialogAnswer answers;
    answers.Next(
        [&](HWND dlg) {
            // Sent as the wide message: in the ANSI one the letter would turn into "o" before it
            // reached the browser, and the test would select the wrong folder itself.
            SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folders.Accented().c_str()));
            PostMessageA(dlg, WM_COMMAND, IDOK, 0);
        },
        5);
    std::string chosen;
    SelectDirectory("Select distanation folder", "", chosen);
    // Pins what the answer must not be and leaves open which form it takes for a name the code
    // page cannot express.
    EXPECT_NE(folders.Below(chosen), "o") << "the folder beside the chosen one";
}

// Nor the save dialog given a path into it: the download would land beside.
TEST(Dialogs, RealSaveDialogGivesNoNearestFitPath) {
    if (!NearestFitFolders::CodePageHasTheFit()) GTEST_SKIP() << "this code page has no nearest fit for it";
    NearestFitFolders folders(L"qd save fit");
    DialogAnswer answers;
    // The wide path keeps the letter intact up to the dialog, so a nearest fit could arise only on
    // the way back into FileName.
    answers.Next([&](HWND dlg) { TypeFileName(dlg, folders.Accented() + L"\\r.dat"); });
    TSaveDialog save(nullptr);
    save.SetFileName("r.dat");
    ASSERT_TRUE(save.Execute());
    EXPECT_FALSE(SameText(folders.Below(save.FileName()), "o\\r.dat")) << "the file beside the chosen one";
}

TEST(Dialogs, FileDialogsAndFolderBrowserThroughTheResponder) {
    TDialogRecorder rec;
    TOpenDialog open(nullptr);
    open.SetFilter("ZEL FTP files (*.ftp)|*.ftp");
    open.SetOptions(ofHideReadOnly | ofFileMustExist | ofEnableSizing);
    open.SetInitialDir("C:\\prog\\");
    open.SetFileName("C:\\last.ftp");
    rec.PushFile("C:\\site.ftp");
    EXPECT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "C:\\site.ftp");
    rec.PushCancel();
    EXPECT_FALSE(open.Execute());
    // A cancelled dialog keeps the name from the earlier successful run.
    EXPECT_EQ(open.FileName(), "C:\\site.ftp");
    std::string dir = "unchanged";
    // Nothing is queued for this call, which counts as a cancel: it returns false and leaves dir
    // alone.
    EXPECT_FALSE(SelectDirectory("Select distanation folder", "", dir));
    EXPECT_EQ(dir, "unchanged");
    ASSERT_EQ(rec.requests.size(), 3u);
    EXPECT_EQ(rec.requests[0].Kind, TDialogKind::OpenFile);
    // The request holds the name set before the call, last.ftp, and not the answer site.ftp that
    // replaced it afterwards.
    EXPECT_EQ(rec.requests[0].FileName, "C:\\last.ftp");
    EXPECT_EQ(rec.requests[0].InitialDir, "C:\\prog\\");
    EXPECT_EQ(rec.requests[0].Filter, "ZEL FTP files (*.ftp)|*.ftp");
    EXPECT_EQ(rec.requests[2].Kind, TDialogKind::BrowseFolder);
    EXPECT_EQ(rec.requests[2].Text, "Select distanation folder");
}

}  // namespace
}  // namespace qd

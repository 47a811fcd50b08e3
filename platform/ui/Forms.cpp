/*
 * Runs the program's top-level windows: it shows, closes and frees them, pumps messages and keeps
 * the cursor table. Application holds the loop and the main form, Screen the list of forms, and
 * g_finalizer deletes both at exit. A message passes from HandleMessage to ProcessMessage, where
 * IsKeyMsg offers keys to the form's OnKeyDown, shortcuts and dialog keys before normal dispatch
 * to a window procedure. ShowModal nests the same loop inside a handler, and the shared
 * terminated_ flag ends inner and outer loops alike.
 */
#include "platform/ui/Forms.h"

#include <algorithm>

#include "platform/ui/ActnList.h"
#include "platform/ui/DialogResponder.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

namespace {
// The controls' way up to the application object and the screen.
class ApplicationLink final : public TApplicationLink {
public:
    // Application and Screen are null before their initialisation and after the finalizer. A call
    // at such a time does nothing here, and the cursor queries below fall back to the defaults.
    void HandleException(TComponent* sender) noexcept override {
        if (Application) Application->HandleException(sender);
    }
    TCursor ScreenCursor() const override { return Screen ? Screen->Cursor() : crDefault; }
    HCURSOR Cursors(TCursor cursor) override { return Screen ? Screen->Cursors(cursor) : SystemCursor(cursor); }
};
ApplicationLink g_applicationLink;
}  // namespace

// Globals of one source file are initialised from top to bottom, so g_applicationLink exists by
// now. The comma operator installs the link before the TApplication constructor runs.
TApplication* Application = (SetApplicationLink(&g_applicationLink), new TApplication);
TScreen* Screen = new TScreen;

namespace {
const char* const kFormClass = "QDForm";

void RegisterFormClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterWindowClasses();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS Windows sends no double-click messages to the form.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TWinControl::OwnClassProc;
    wc.hInstance = MainInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    wc.hIcon = Application ? Application->Icon() : nullptr;
    wc.lpszClassName = kFormClass;
    RegisterClassExA(&wc);
}

// Statics are destroyed in reverse order, so this runs while g_applicationLink still exists.
// Application goes first, because the destructors of the forms it owns still take themselves out
// of Screen's list and read Application->MainForm().
struct Finalizer {
    ~Finalizer() {
        delete Application;
        Application = nullptr;
        delete Screen;
        Screen = nullptr;
    }
} g_finalizer;

const UINT kReleaseMessage = WM_APP + 0x3A0;

// Compares addresses and does not dereference f, so it can be asked about a form that was deleted
// while its release message was still queued.
bool FormAlive(TCustomForm* f) {
    if (!Screen) return false;
    for (int i = 0; i < Screen->FormCount(); ++i)
        if (Screen->Forms(i) == f) return true;
    return false;
}

// Frees released forms once the messages before the release are handled.
HWND ReleaseWindow() {
    static HWND wnd = nullptr;
    if (!wnd) {
        wnd = AllocateHWnd([](TMessage& m) {
            if (m.Msg == kReleaseMessage) {
                auto* f = reinterpret_cast<TCustomForm*>(m.WParam);
                if (FormAlive(f)) delete f;
                return;
            }
            m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
        });
    }
    return wnd;
}
}  // namespace

// Joining Screen's list is what lets FormAlive, ShowModal and ActiveForm find the form. It starts
// hidden, and SetVisible does the rest.
TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
    visible_ = false;
    width_ = 320;
    height_ = 240;
    if (Screen) Screen->forms_.push_back(this);
}

// The order matters: OnDestroy runs while all components are still there, and its exceptions are
// caught because none may leave a destructor. The component loop ends only because each component
// leaves the owner's list as it is deleted. The form stays in Screen's list until its components
// are gone.
TCustomForm::~TCustomForm() {
    destroying_ = true;
    if (OnDestroy) {
        try {
            OnDestroy(this);
        } catch (...) {
            Application->HandleException(this);
        }
    }
    if (menu_) menu_->Detach();
    // Components first, while the window still exists.
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
    if (Screen) {
        auto& forms = Screen->forms_;
        forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
    }
    if (Application && Application->MainForm() == this) Application->SetMainForm(nullptr);
}

// Clears the form's own pointers to the component being removed, so that menu_ and activeControl_
// don't dangle, then lets the remaining controls drop theirs.
void TCustomForm::Notification(TComponent* component, bool removing) {
    TWinControl::Notification(component, removing);
    if (!removing) return;
    if (component == menu_) menu_ = nullptr;
    if (component == activeControl_) activeControl_ = nullptr;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(Components(i)))
            if (c != component) c->ComponentRemoved(component);
}

void TCustomForm::DoCreate() {
    if (created_) return;
    // Set before the handler runs, so an OnCreate that calls Show does not start OnCreate a second
    // time.
    created_ = true;
    if (OnCreate) OnCreate(this);
}

// Parents are aligned before their children, since aligning a parent can change the size the
// children are aligned in.
static void RealignTree(TWinControl* w) {
    w->Realign();
    for (int i = 0; i < w->ControlCount(); ++i)
        if (auto* c = dynamic_cast<TWinControl*>(w->Controls(i))) RealignTree(c);
}

void TCustomForm::FinishLoading() {
    if (Loading()) Loaded();
    for (int i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Components(i);
        if (c->Loading()) c->Loaded();
    }
    // Alignment waited for the described positions of every control.
    RealignTree(this);
}

DWORD TCustomForm::FormStyleBits() const {
    DWORD s = WS_CLIPCHILDREN;
    bool sys = (borderIcons_ & biSystemMenu) != 0;
    switch (borderStyle_) {
    case bsNone: s |= WS_POPUP; break;
    case bsSingle:
    case bsSizeable:
        s |= WS_CAPTION | (borderStyle_ == bsSizeable ? WS_THICKFRAME : WS_BORDER);
        // The minimize and maximize boxes depend on the system menu: with biMinimize set but
        // biSystemMenu clear, a bsSingle form gets a caption and border but no buttons.
        if (sys) {
            s |= WS_SYSMENU;
            if (borderIcons_ & biMinimize) s |= WS_MINIMIZEBOX;
            if (borderIcons_ & biMaximize) s |= WS_MAXIMIZEBOX;
        }
        break;
    case bsDialog: s |= WS_CAPTION | DS_MODALFRAME | (sys ? WS_SYSMENU : 0); break;
    case bsToolWindow: s |= WS_CAPTION | (sys ? WS_SYSMENU : 0); break;
    case bsSizeToolWin: s |= WS_CAPTION | WS_THICKFRAME | (sys ? WS_SYSMENU : 0); break;
    }
    return s;
}

DWORD TCustomForm::FormExStyleBits() const {
    switch (borderStyle_) {
    case bsDialog: return WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
    case bsToolWindow:
    case bsSizeToolWin: return WS_EX_TOOLWINDOW;
    default: return WS_EX_WINDOWEDGE;
    }
}

void TCustomForm::CreateParams(TCreateParams& p) {
    RegisterFormClass();
    p.WinClassName = kFormClass;
    p.OwnClass = true;
    p.Style = FormStyleBits();
    if (!enabled_) p.Style |= WS_DISABLED;
    p.ExStyle = FormExStyleBits();
    p.Caption = text_;
    p.X = left_;
    p.Y = top_;
    p.Width = width_;
    p.Height = height_;
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    // Other forms stay above the main window and share its taskbar button.
    if (main && main != this && main->HandleAllocated()) p.WndParent = main->handle_;
}

void TCustomForm::CreateWnd() {
    TWinControl::CreateWnd();
    if (menu_) menu_->AttachTo(this);
}

// Before the window exists there is nothing to update, as CreateParams reads the same fields
// later.
void TCustomForm::UpdateFormStyle() {
    if (!handle_) return;
    // The visible, disabled, maximized and minimized bits belong to the live window and are
    // carried over; the rest is rebuilt from the fields. SWP_FRAMECHANGED below makes Windows
    // recalculate the frame, which a style change alone does not do.
    SetWindowLongA(handle_, GWL_STYLE,
                   LONG((GetWindowLongA(handle_, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED | WS_MAXIMIZE | WS_MINIMIZE)) |
                        FormStyleBits()));
    SetWindowLongA(handle_, GWL_EXSTYLE, LONG(FormExStyleBits()));
    SetWindowPos(handle_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
    borderStyle_ = v;
    UpdateFormStyle();
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
    borderIcons_ = v;
    UpdateFormStyle();
}

// Gives the difference between outer and client size. A client rectangle starts at 0,0, so its
// right and bottom are its width and height: a window 336 wide with a client width of 320 gives dx
// = 16.
void TCustomForm::FrameSize(int& dx, int& dy) const {
    if (handle_) {
        RECT w, c;
        GetWindowRect(handle_, &w);
        GetClientRect(handle_, &c);
        dx = (w.right - w.left) - c.right;
        dy = (w.bottom - w.top) - c.bottom;
        return;
    }
    // With no window to measure, an empty client area is grown to its outer frame. A result of
    // {-8, -31, 8, 8} would mean dx = 16 and dy = 39. The menu flag adds room for one line of menu
    // bar.
    RECT r{0, 0, 0, 0};
    AdjustWindowRectEx(&r, FormStyleBits(), menu_ != nullptr, FormExStyleBits());
    dx = r.right - r.left;
    dy = r.bottom - r.top;
}

int TCustomForm::ClientWidth() const {
    if (handle_) {
        RECT c;
        GetClientRect(handle_, &c);
        return c.right;
    }
    int dx, dy;
    FrameSize(dx, dy);
    return width_ - dx;
}

int TCustomForm::ClientHeight() const {
    if (handle_) {
        RECT c;
        GetClientRect(handle_, &c);
        return c.bottom;
    }
    int dx, dy;
    FrameSize(dx, dy);
    return height_ - dy;
}

void TCustomForm::SetClientWidth(int v) {
    int dx, dy;
    FrameSize(dx, dy);
    SetWidth(v + dx);
}

void TCustomForm::SetClientHeight(int v) {
    int dx, dy;
    FrameSize(dx, dy);
    SetHeight(v + dy);
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
    TWinControl::SetBounds(left, top, width, height);
}

void TCustomForm::CenterOnScreen() {
    int l, t;
    TCustomForm* main = Application ? Application->MainForm() : nullptr;
    // The main form itself, or any form while there is no main form, is centred on the screen
    // instead. On a screen 1920 wide, a form 320 wide gets left = (1920 - 320) / 2 = 800.
    if (position_ == poMainFormCenter && main && main != this) {
        l = main->left_ + (main->width_ - width_) / 2;
        t = main->top_ + (main->height_ - height_) / 2;
    } else {
        l = (Screen->Width() - width_) / 2;
        t = (Screen->Height() - height_) / 2;
    }
    SetBounds(l, t, width_, height_);
}

// Centres with the size known at this moment; SetVisible repeats it, so a size set later is still
// taken into account.
void TCustomForm::SetPosition(TPosition v) {
    position_ = v;
    if (v == poScreenCenter || v == poDesktopCenter || v == poMainFormCenter) CenterOnScreen();
}

// For a hidden form the state is only recorded, and SetVisible turns it into the matching show
// command.
void TCustomForm::SetWindowState(TWindowState v) {
    windowState_ = v;
    if (handle_ && IsWindowVisible(handle_))
        ShowWindow(handle_, v == wsMaximized ? SW_MAXIMIZE : v == wsMinimized ? SW_MINIMIZE : SW_RESTORE);
}

void TCustomForm::Resizing(TWindowState state) {
    windowState_ = state;
    AlignControls();
}

// The old menu is detached before the new one takes its place. Without a window the menu is only
// stored, and CreateWnd attaches it.
void TCustomForm::SetMenu(TMainMenu* menu) {
    if (menu == menu_) return;
    if (menu_) menu_->Detach();
    menu_ = menu;
    if (menu_ && handle_) menu_->AttachTo(this);
}

void TCustomForm::ControlFocused(TWinControl* control) {
    if (control != this) activeControl_ = control;
}

// An inactive form only remembers the control; the WM_ACTIVATE handling can give it the focus
// later.
void TCustomForm::SetActiveControl(TWinControl* c) {
    activeControl_ = c;
    if (c && handle_ && active_ && c->HandleAllocated()) c->SetFocus();
}

void TCustomForm::SetVisible(bool v) {
    if (v) {
        if (visible_ && handle_ && IsWindowVisible(handle_)) return;
        if (!created_) DoCreate();
        HandleNeeded();
        // Centred forms are centred each time they are shown.
        if (position_ == poScreenCenter || position_ == poDesktopCenter || position_ == poMainFormCenter)
            CenterOnScreen();
        // OnShow runs before the window appears and before cmd is worked out, so the handler can
        // still change the window state. Visible_ is not yet set by this call while it runs.
        if (OnShow) OnShow(this);
        visible_ = true;
        int cmd = windowState_ == wsMaximized   ? SW_SHOWMAXIMIZED
                  : windowState_ == wsMinimized ? SW_SHOWMINIMIZED
                                                : SW_SHOWNORMAL;
        ShowWindow(handle_, cmd);
        shownOnce_ = true;
        SetForegroundWindow(handle_);
        // The chosen control gets the focus if it can take it. Otherwise the first tab stop does,
        // unless the focus is already accepted by Focused().
        if (activeControl_ && activeControl_->CanFocus() && activeControl_->HandleAllocated())
            ::SetFocus(activeControl_->Handle());
        else if (!Focused())
            SelectNext(nullptr, true);
    } else {
        if (!visible_) return;
        // Cleared before OnHide, so a Hide called from the handler returns at once.
        visible_ = false;
        if (OnHide) OnHide(this);
        if (handle_) ShowWindow(handle_, SW_HIDE);
    }
}

void TCustomForm::Show() {
    SetVisible(true);
    BringToFront();
}

void TCustomForm::BringToFront() {
    if (handle_) SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void TCustomForm::SetFocus() {
    if (handle_) {
        SetForegroundWindow(handle_);
        SetActiveWindow(handle_);
    }
}

bool TCustomForm::CloseQuery() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
    if (OnClose) OnClose(this, action);
}

void TCustomForm::Close() {
    // A modal form only records mrCancel here. The loop in ShowModal then sees the result and asks
    // CloseQuery and OnClose itself, so they are not asked twice.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    DoClose(action);
    if (action == caNone) return;
    // For the main form, each action but caNone ends the program. For other forms, caFree is what
    // reaches the Release branch.
    if (Application->MainForm() == this) {
        Hide();
        Application->Terminate();
    } else if (action == caHide) {
        Hide();
    } else if (action == caMinimize) {
        SetWindowState(wsMinimized);
    } else {
        Release();
    }
}

// Deletion is posted rather than done here, because the caller may be one of the form's own
// handlers and still needs the object. The flag keeps repeated calls from posting more than one
// message.
void TCustomForm::Release() {
    if (releasing_) return;
    releasing_ = true;
    PostMessageA(ReleaseWindow(), kReleaseMessage, WPARAM(this), 0);
}

// Disables the program's other visible windows, shows the form and pumps messages until a result
// is set and accepted. It returns only then, so the form must still exist when the loop ends.
TModalResult TCustomForm::ShowModal() {
    if (visible_ && handle_ && IsWindowVisible(handle_)) throw Exception("Cannot make a visible window modal");
    if (!created_) DoCreate();
    HWND previous = GetActiveWindow();
    // Holds just the windows this call disabled, so nested modal forms undo only their own work.
    // If A disabled the main form and then opens B, B finds only A enabled; closing B re-enables A
    // and leaves the main form disabled.
    std::vector<HWND> disabled;
    for (int i = 0; i < Screen->FormCount(); ++i) {
        TCustomForm* f = Screen->Forms(i);
        if (f != this && f->handle_ && IsWindowVisible(f->handle_) && IsWindowEnabled(f->handle_)) {
            EnableWindow(f->handle_, FALSE);
            disabled.push_back(f->handle_);
        }
    }
    // Handles are checked again because a window may have been destroyed while the modal loop ran.
    auto restore = [&] {
        for (HWND w : disabled)
            if (IsWindow(w)) EnableWindow(w, TRUE);
        if (previous && IsWindow(previous)) SetActiveWindow(previous);
    };
    modal_ = true;
    modalResult_ = mrNone;
    try {
        Show();
        for (;;) {
            // The inner loop may have taken WM_QUIT off the queue, so the flag has to be tested.
            // Termination leaves without asking CloseQuery or OnClose, and gives mrCancel if no
            // result was set.
            if (Application->Terminated()) {
                if (modalResult_ == mrNone) modalResult_ = mrCancel;
                break;
            }
            // A set result is only a request to close. If CloseQuery refuses, or OnClose answers
            // caNone, it is reset to mrNone and the form stays open; without the reset the loop
            // would ask again forever.
            if (modalResult_ != mrNone) {
                bool canClose = CloseQuery();
                if (canClose) {
                    TCloseAction action = caHide;
                    DoClose(action);
                    if (action != caNone) break;
                }
                modalResult_ = mrNone;
                continue;
            }
            Application->HandleMessage();
        }
    } catch (...) {
        // The other windows must be usable again before the exception travels on, or the program
        // would be left with its windows disabled.
        modal_ = false;
        Hide();
        restore();
        throw;
    }
    modal_ = false;
    // Copied before Hide, whose OnHide handler could change modalResult_.
    TModalResult result = modalResult_;
    // Re-enable the others before hiding, so the activation goes back to them.
    for (HWND w : disabled)
        if (IsWindow(w)) EnableWindow(w, TRUE);
    // Emptied so that restore only has to reactivate the previous window.
    disabled.clear();
    Hide();
    restore();
    return result;
}

// Collects in depth-first order, a control before its children. A hidden, disabled or windowless
// parent is skipped with everything inside it.
static void CollectTabStops(TWinControl* parent, std::vector<TWinControl*>& out) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
        if (!w || !w->Visible() || !w->Enabled() || !w->HandleAllocated()) continue;
        if (w->TabStop()) out.push_back(w);
        CollectTabStops(w, out);
    }
}

void TCustomForm::SelectNext(TWinControl* current, bool forward) {
    std::vector<TWinControl*> list;
    CollectTabStops(this, list);
    if (list.empty()) return;
    int index = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == current) index = int(i);
    int n = int(list.size());
    // An unknown or null current starts at the first or last entry. Going back adds n - 1 instead
    // of subtracting 1, so the value stays non-negative: with n = 3, index 0 backward gives (0 +
    // 2) % 3 = 2.
    int next = index < 0 ? (forward ? 0 : n - 1) : (index + (forward ? 1 : n - 1)) % n;
    TWinControl* c = list[size_t(next)];
    c->SetFocus();
    // Moving into a single-line edit selects its text, so typing replaces it; memos keep their
    // selection.
    if (auto* e = dynamic_cast<TCustomEdit*>(c))
        if (!dynamic_cast<TCustomMemo*>(c)) e->SelectAll();
}

static TWinControl* FindButton(TWinControl* parent, bool wantDefault) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
        if (!w) continue;
        if (auto* b = dynamic_cast<TButton*>(w)) {
            // CanFocus decides whether a button qualifies, so one that can't take the focus is
            // passed over and the search goes on.
            if ((wantDefault ? b->Default() : b->Cancel()) && b->CanFocus()) return b;
        }
        if (TWinControl* inner = FindButton(w, wantDefault)) return inner;
    }
    return nullptr;
}

TWinControl* TCustomForm::DefaultButton() { return FindButton(this, true); }
TWinControl* TCustomForm::CancelButton() { return FindButton(this, false); }

// False hands the key back for normal dispatch. Combinations with Ctrl or Alt are left alone, for
// a negative GetKeyState means the key is down.
bool TCustomForm::DialogKey(MSG& msg, TWinControl* target) {
    WORD vk = WORD(msg.wParam);
    if (vk != VK_TAB && vk != VK_RETURN && vk != VK_ESCAPE) return false;
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
    // The focused window states which keys it wants for itself. One that asks for all keys or for
    // this message keeps it, and one that wants tabs keeps Tab.
    LRESULT code = SendMessageA(msg.hwnd, WM_GETDLGCODE, vk, LPARAM(&msg));
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return false;
    if (vk == VK_TAB) {
        if (code & DLGC_WANTTAB) return false;
        SelectNext(target, GetKeyState(VK_SHIFT) >= 0);
        return true;
    }
    TWinControl* button = nullptr;
    if (vk == VK_RETURN) {
        // A focused button takes Enter itself, ahead of the default button.
        button = dynamic_cast<TButton*>(target) ? target : DefaultButton();
    } else {
        button = CancelButton();
    }
    if (!button || !button->CanFocus()) return false;
    button->Click();
    return true;
}

// Upper case as the ANSI code page has it, so that Cyrillic mnemonics match
// whichever case the key arrives in.
static char AnsiUpperChar(char c) {
    // CharUpperA takes a single character in the low word of its argument.
    LPSTR one = reinterpret_cast<LPSTR>(uintptr_t(static_cast<unsigned char>(c)));
    // CharUpperA treats a value with a zero high word as a character, not as a pointer. The
    // unsigned cast above ensures that: a char such as 0xE0 would otherwise be sign-extended and
    // read as an address.
    return char(reinterpret_cast<uintptr_t>(CharUpperA(one)));
}

// A doubled ampersand is a literal one and is skipped as a pair, so "A&&B &Open" gives 'O'. A lone
// ampersand at the end marks nothing, and 0 means no mnemonic.
static char MnemonicOf(const std::string& caption) {
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return AnsiUpperChar(caption[i + 1]);
    }
    return 0;
}

static TWinControl* FindMnemonic(TWinControl* parent, char ch) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
        auto* w = dynamic_cast<TWinControl*>(parent->Controls(i));
        if (!w || !w->Visible() || !w->Enabled()) continue;
        if (dynamic_cast<TButtonControl*>(w) && MnemonicOf(w->Caption()) == ch) return w;
        if (TWinControl* inner = FindMnemonic(w, ch)) return inner;
    }
    return nullptr;
}

// The zero test matters because MnemonicOf also returns 0, so a zero character would match a
// button without a mnemonic.
bool TCustomForm::DialogChar(char ch) {
    ch = AnsiUpperChar(ch);
    if (!ch) return false;
    // Returning false lets the WM_SYSCHAR go on to the window procedure, where the menu bar can
    // respond to it.
    if (menu_) {
        TMenuItem* root = menu_->Items();
        for (int i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Visible() && MnemonicOf(root->Items(i)->Caption()) == ch) return false;
    }
    TWinControl* c = FindMnemonic(this, ch);
    if (!c) return false;
    // Push buttons are clicked without taking the focus. Check boxes are toggled through
    // SetChecked, and the other button controls get a Click.
    if (c->CanFocus() && !dynamic_cast<TButton*>(c)) c->SetFocus();
    if (auto* check = dynamic_cast<TCheckBox*>(c))
        check->SetChecked(!check->Checked());
    else
        c->Click();
    return true;
}

// The menu is asked first, then the action lists in component order; the first to accept the
// shortcut stops the search.
bool TCustomForm::IsShortCut(TShortCut shortCut) {
    if (menu_ && menu_->IsShortCut(shortCut)) return true;
    for (int i = 0; i < ComponentCount(); ++i)
        if (auto* list = dynamic_cast<TActionList*>(Components(i)))
            if (list->IsShortCut(shortCut)) return true;
    return false;
}

void TCustomForm::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_CLOSE: Close(); return;
    case WM_ACTIVATE:
        if (LOWORD(m.WParam) != WA_INACTIVE) {
            active_ = true;
            // The high word is non-zero when the window is minimized, and then the focus is left
            // alone. Otherwise the focus goes to the window that last had it, then the active
            // control, then the first tab stop, and finally the form itself.
            if (!HIWORD(m.WParam)) {
                if (lastFocus_ && IsWindow(lastFocus_) && IsChild(handle_, lastFocus_))
                    ::SetFocus(lastFocus_);
                else if (activeControl_ && activeControl_->HandleAllocated() && activeControl_->CanFocus())
                    ::SetFocus(activeControl_->Handle());
                else if (!Focused())
                    SelectNext(nullptr, true);
                if (GetFocus() != handle_ && !Focused()) ::SetFocus(handle_);
            }
            if (OnActivate) OnActivate(this);
        } else {
            // Remembered for the next activation, but only if the focus was inside this form.
            HWND f = GetFocus();
            if (f && IsChild(handle_, f)) lastFocus_ = f;
            active_ = false;
            if (OnDeactivate) OnDeactivate(this);
        }
        m.Result = 0;
        return;
    case WM_SYSCOLORCHANGE: {
        // Only top-level windows hear of it; the common controls need it too.
        DefaultHandler(m);
        EnumChildWindows(
            handle_,
            [](HWND child, LPARAM msg) -> BOOL {
                auto* p = reinterpret_cast<TMessage*>(msg);
                SendMessageA(child, WM_SYSCOLORCHANGE, p->WParam, p->LParam);
                return TRUE;
            },
            LPARAM(&m));
        return;
    }
    case WM_GETMINMAXINFO: {
        DefaultHandler(m);
        auto* info = reinterpret_cast<MINMAXINFO*>(m.LParam);
        // The constraint is a starting value that the aligned controls can raise. With MinWidth
        // 200, controls needing 250 and a frame of 16, the limit becomes max(200, 266) = 266.
        if (constraints_.MinWidth > 0) info->ptMinTrackSize.x = constraints_.MinWidth;
        if (constraints_.MinHeight > 0) info->ptMinTrackSize.y = constraints_.MinHeight;
        // Never so small that aligned panels overlap. The frame comes from the
        // window: during a resize the stored size is already the new one.
        int w, h, dx, dy;
        AlignedChildrenMinimum(w, h);
        FrameSize(dx, dy);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, w + dx);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, h + dy);
        if (constraints_.MaxWidth > 0) info->ptMaxTrackSize.x = constraints_.MaxWidth;
        if (constraints_.MaxHeight > 0) info->ptMaxTrackSize.y = constraints_.MaxHeight;
        return;
    }
    case WM_SIZE:
        // A window can report SIZE_RESTORED while still hidden, which would overwrite a
        // wsMaximized that is waiting for SetVisible.
        if (IsWindowVisible(handle_)) {
            if (m.WParam == SIZE_MAXIMIZED)
                windowState_ = wsMaximized;
            else if (m.WParam == SIZE_MINIMIZED)
                windowState_ = wsMinimized;
            else if (m.WParam == SIZE_RESTORED)
                windowState_ = wsNormal;
        }
        break;
    default: break;
    }
    TWinControl::WndProc(m);
}

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
    // Forms go first (last created first), while the library still works.
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
}

void TApplication::Initialize() {
    if (initialized_) return;
    initialized_ = true;
    RegisterFormClass();
}

std::string ModuleFileName() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // A return value equal to the buffer size means the path was cut off. A path of 300
        // characters fills the first 260, the buffer doubles to 520, and the second call returns
        // 300. On failure the count is 0 and the result is empty.
        DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string TApplication::ExeName() const { return ModuleFileName(); }

// Looked up once and kept: first the named resource, then the one numbered 1, then the system's
// standard icon.
HICON TApplication::Icon() {
    if (!icon_) {
        icon_ = LoadIconA(MainInstance(), "MAINICON");
        if (!icon_) icon_ = LoadIconA(MainInstance(), MAKEINTRESOURCEA(1));
        if (!icon_) icon_ = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
    }
    return icon_;
}

void TApplication::Run() {
    Initialize();
    if (mainForm_) mainForm_->Show();
    while (!terminated_) HandleMessage();
}

void TApplication::Terminate() {
    // The posted WM_QUIT wakes a GetMessageA that is waiting; the flag alone would not be seen
    // until another message came.
    if (!terminated_) PostQuitMessage(0);
    terminated_ = true;
}

void TApplication::ResetTerminated() {
    terminated_ = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

void TApplication::HandleMessage() {
    MSG msg;
    BOOL r = GetMessageA(&msg, nullptr, 0, 0);
    // GetMessageA returns 0 for WM_QUIT and -1 on an error, and both end the loop.
    if (r <= 0) {
        terminated_ = true;
        return;
    }
    ProcessMessage(msg);
}

void TApplication::ProcessMessages() {
    MSG msg;
    // Empties the queue without waiting, so a long task can call it to keep the windows
    // responding. Handlers run inside this call.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        ProcessMessage(msg);
    }
}

bool TApplication::ProcessMessage(MSG& msg) {
    if (msg.message == WM_QUIT) {
        terminated_ = true;
        return false;
    }
    // A key consumed by IsKeyMsg is neither translated nor dispatched, so no character message
    // follows it. Exceptions that arrive here are reported, and the loop carries on.
    try {
        if (!IsKeyMsg(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    } catch (...) {
        HandleException(nullptr);
    }
    return true;
}

bool TApplication::IsKeyMsg(MSG& msg) {
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN && msg.message != WM_SYSCHAR) return false;
    TWinControl* target = TWinControl::FindControlOrParent(msg.hwnd);
    TCustomForm* form = target ? target->ParentForm() : nullptr;
    // If no control is found for the window, the form is looked up through its top-level ancestor.
    if (!form) form = dynamic_cast<TCustomForm*>(TWinControl::FindControl(GetAncestor(msg.hwnd, GA_ROOT)));
    if (!form) return false;
    if (msg.message == WM_SYSCHAR) return form->DialogChar(char(msg.wParam));
    TShiftState shift = KeyboardShiftState();
    // Bit 29 of lParam is set while Alt is held down.
    if (msg.message == WM_SYSKEYDOWN || (msg.lParam & (1 << 29))) shift |= ssAlt;
    if (form->KeyPreview() && form->OnKeyDown) {
        // The handler may set the key to 0 to swallow it or replace it with another. The
        // replacement is stored in the message, so the shortcut test, the dialog keys and the
        // dispatch all see it.
        WORD key = WORD(msg.wParam);
        form->OnKeyDown(form, key, shift);
        if (key == 0) return true;
        msg.wParam = key;
    }
    WORD vk = WORD(msg.wParam);
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) {
        TShortCut sc = ShortCut(vk, shift);
        if (form->IsShortCut(sc)) return true;
        // The main form's shortcuts also work from other forms, but not while a modal form has the
        // keyboard.
        if (!form->IsModal() && mainForm_ && mainForm_ != form && mainForm_->IsShortCut(sc)) return true;
    }
    if (msg.message == WM_KEYDOWN) return form->DialogKey(msg, target);
    return false;
}

std::string TApplication::ErrorBoxText(const std::string& message) {
    std::string text = message;
    // "Failed" becomes "Failed.", while "Failed!" stays as it is, because '!' is 33 and '.' is 46.
    // The unsigned cast makes letters above 127 count as higher, not as negative.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    return text;
}

void TApplication::HandleException(TComponent* sender) noexcept {
    try {
        // Outside a catch block there is no current exception, and the call does nothing. An
        // OnException handler replaces the message box, and whatever it throws is swallowed by the
        // outer catch.
        std::exception_ptr p = std::current_exception();
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            if (IsSilentException(e)) return;
            if (OnException) {
                OnException(sender, e);
                return;
            }
            const auto* qe = dynamic_cast<const Exception*>(&e);
            ShowException(qe ? qe->Message() : std::string(e.what()));
        } catch (...) {
            ShowException("Unknown exception");
        }
    } catch (...) {
        // Nothing may escape the error handling itself.
    }
}

void TApplication::ShowException(const std::string& message) noexcept {
    try {
        std::string text = ErrorBoxText(message);
        // An installed responder receives the request in place of the box, so nothing waits for a
        // user.
        if (const TDialogResponder& r = DialogResponder()) {
            TDialogRequest q;
            q.Kind = TDialogKind::ErrorBox;
            q.Text = text;
            q.Title = title_;
            q.Flags = MB_OK | MB_ICONERROR;
            r(q);
            return;
        }
        ::MessageBoxA(GetActiveWindow(), text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
    } catch (...) {}
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    if (const TDialogResponder& r = DialogResponder()) {
        TDialogRequest q;
        q.Kind = TDialogKind::MessageBox;
        q.Text = text;
        q.Title = caption;
        q.Flags = flags;
        TDialogReply a = r(q);
        // A result of 0 leaves the choice to the button set. The mask drops the icon bits, so
        // MB_YESNO | MB_ICONQUESTION still answers IDYES.
        if (a.Result) return a.Result;
        UINT type = flags & MB_TYPEMASK;
        return type == MB_YESNO || type == MB_YESNOCANCEL ? IDYES : type == MB_ABORTRETRYIGNORE ? IDABORT : IDOK;
    }
    return ::MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), flags);
}

TScreen::TScreen() = default;

TScreen::~TScreen() {
    for (auto& [index, cursor] : owned_) DestroyCursor(cursor);
}

HCURSOR TScreen::Cursors(TCursor index) {
    auto it = cursors_.find(index);
    if (it != cursors_.end()) return it->second;
    return SystemCursor(index);
}

// The screen takes over the handle and destroys the one it replaces, unless both are the same. A
// null cursor removes the entry, and Cursors then falls back to the system cursor for that index.
void TScreen::SetCursors(TCursor index, HCURSOR cursor) {
    auto old = owned_.find(index);
    if (old != owned_.end()) {
        if (old->second != cursor) DestroyCursor(old->second);
        owned_.erase(old);
    }
    if (cursor) {
        cursors_[index] = cursor;
        owned_[index] = cursor;
    } else {
        cursors_.erase(index);
    }
}

void TScreen::SetCursor(TCursor v) {
    cursor_ = v;
    POINT pt;
    GetCursorPos(&pt);
    HWND w = WindowFromPoint(pt);
    // The window under the pointer is asked to choose its cursor again, with the hit-test result
    // it would get on a mouse move; otherwise the old shape would stay until the mouse moved.
    // Windows of other threads are not asked, and the arrow is set instead.
    if (v == crDefault) {
        if (w && GetWindowThreadProcessId(w, nullptr) == GetCurrentThreadId()) {
            LRESULT hit = SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
            SendMessageA(w, WM_SETCURSOR, WPARAM(w), MAKELPARAM(hit, WM_MOUSEMOVE));
        } else {
            ::SetCursor(Cursors(crArrow));
        }
    } else {
        ::SetCursor(Cursors(v));
    }
}

int TScreen::Width() const { return GetSystemMetrics(SM_CXSCREEN); }
int TScreen::Height() const { return GetSystemMetrics(SM_CYSCREEN); }

TCustomForm* TScreen::ActiveForm() const {
    HWND a = GetActiveWindow();
    for (TCustomForm* f : forms_)
        if (f->HandleAllocated() && f->Handle() == a) return f;
    return nullptr;
}

}  // namespace qd

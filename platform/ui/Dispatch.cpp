/*
 * Brings window messages to their controls and gives them their common behaviour. A window
 * procedure finds the control, by user data for the library's own classes or by the window map for
 * standard ones, and Dispatch runs its WndProc behind an exception barrier. WndProc offers the
 * message to a running drag, then to the child that a notification came from, and then to the
 * event handlers; what none of them finishes goes to DefaultHandler. The application and the menus
 * are reached through two links that may be null, so their users here test them first.
 */
#include "platform/ui/Controls.h"

#include <windowsx.h>

#include <unordered_map>

#include "platform/ui/ControlsInternal.h"

namespace qd {

// Every window of a control, for finding the control of a window in the
// process (a window property would cost a server round trip under Wine).
// Entries go when the window gets WM_NCDESTROY; a lookup also checks that the
// control still has that window.
static std::unordered_map<HWND, TWinControl*>& ControlMap() {
    static auto* map = new std::unordered_map<HWND, TWinControl*>;
    return *map;
}

// Assignment replaces an old entry, as the system may give a new window the handle of a destroyed
// one.
void RememberControlWindow(HWND wnd, TWinControl* control) { ControlMap()[wnd] = control; }

// Removes the entry only if it still belongs to this control; a newer control that got the same
// handle keeps its own.
void ForgetControlWindow(HWND wnd, TWinControl* control) {
    auto& map = ControlMap();
    auto it = map.find(wnd);
    if (it != map.end() && it->second == control) map.erase(it);
}

TWinControl* TWinControl::FindControl(HWND wnd) {
    if (!wnd) return nullptr;
    const auto& map = ControlMap();
    auto it = map.find(wnd);
    // The stored pointer is followed here, so an entry must be gone before its control is freed.
    return it != map.end() && it->second->handle_ == wnd ? it->second : nullptr;
}

TWinControl* TWinControl::FindControlOrParent(HWND wnd) {
    while (wnd) {
        if (TWinControl* c = FindControl(wnd)) return c;
        // Only a child window's GetParent is its container. For a popup it would be the owner, so
        // the climb stops at the first window that is no child.
        if (!(GetWindowLongA(wnd, GWL_STYLE) & WS_CHILD)) break;
        wnd = GetParent(wnd);
    }
    return nullptr;
}

// Installed by the layers above; until then a control has no error box, no
// menus and the system's cursors.
static TApplicationLink* g_application = nullptr;
static TMenuLink* g_menus = nullptr;

void SetApplicationLink(TApplicationLink* link) { g_application = link; }
void SetMenuLink(TMenuLink* link) { g_menus = link; }

// Called from the catch block of Dispatch. It is noexcept, so an exception that leaves the link's
// handler ends the process; without a link the exception is dropped.
void ApplicationHandleException(TComponent* sender) noexcept {
    if (g_application) g_application->HandleException(sender);
}

TCursor ScreenCursor() { return g_application ? g_application->ScreenCursor() : crDefault; }
HCURSOR ScreenCursors(TCursor cursor) { return g_application ? g_application->Cursors(cursor) : SystemCursor(cursor); }

TComponent* PopupMenuComponent(TPopupMenu* menu) { return g_menus ? g_menus->MenuComponent(menu) : nullptr; }

static LPCSTR SystemCursorName(TCursor c) {
    switch (c) {
    // A null name makes SystemCursor return null, which hides the pointer when set; unknown values
    // fall through to the arrow.
    case crNone: return nullptr;
    case crCross: return MAKEINTRESOURCEA(32515);     // IDC_CROSS
    case crIBeam: return MAKEINTRESOURCEA(32513);     // IDC_IBEAM
    case crSizeNESW: return MAKEINTRESOURCEA(32643);  // IDC_SIZENESW
    case crSizeNS:
    case crVSplit: return MAKEINTRESOURCEA(32645);    // IDC_SIZENS
    case crSizeNWSE: return MAKEINTRESOURCEA(32642);  // IDC_SIZENWSE
    case crSizeWE:
    case crHSplit: return MAKEINTRESOURCEA(32644);   // IDC_SIZEWE
    case crUpArrow: return MAKEINTRESOURCEA(32516);  // IDC_UPARROW
    case crHourGlass:
    case crSQLWait: return MAKEINTRESOURCEA(32514);  // IDC_WAIT
    case crNoDrop:
    case crNo: return MAKEINTRESOURCEA(32648);         // IDC_NO
    case crAppStart: return MAKEINTRESOURCEA(32650);   // IDC_APPSTARTING
    case crHelp: return MAKEINTRESOURCEA(32651);       // IDC_HELP
    case crHandPoint: return MAKEINTRESOURCEA(32649);  // IDC_HAND
    case crSizeAll: return MAKEINTRESOURCEA(32646);    // IDC_SIZEALL
    default: return MAKEINTRESOURCEA(32512);           // IDC_ARROW
    }
}

HCURSOR SystemCursor(TCursor cursor) {
    LPCSTR id = SystemCursorName(cursor);
    return id ? LoadCursorA(nullptr, id) : nullptr;
}

// GetKeyState is negative while a key is down. It reports the state as of the message being
// handled, not of the physical keyboard at this moment.
TShiftState KeyboardShiftState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

LRESULT CALLBACK TWinControl::OwnClassProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    TWinControl* c;
    // The creation call passes the control as its parameter. Storing handle_ here lets handlers
    // use it before CreateWindowEx has returned. Messages that arrive earlier find no user data
    // and get the system's default handling.
    if (msg == WM_NCCREATE) {
        c = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
        if (c) {
            c->handle_ = wnd;
            SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
            RememberControlWindow(wnd, c);
        }
    } else {
        c = reinterpret_cast<TWinControl*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    }
    if (!c) return DefWindowProcA(wnd, msg, w, l);
    return Dispatch(c, msg, w, l);
}

LRESULT CALLBACK TWinControl::StdClassProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    TWinControl* c = FindControl(wnd);
    // Not reached while the procedure goes with the control; the class's own
    // procedure is the one under ours.
    if (!c) return CallWindowProcA(reinterpret_cast<WNDPROC>(GetClassLongPtrA(wnd, GCLP_WNDPROC)), wnd, msg, w, l);
    return Dispatch(c, msg, w, l);
}

LRESULT TWinControl::Dispatch(TWinControl* c, UINT msg, WPARAM w, LPARAM l) {
    // Result starts at 0, which is what the sender gets if WndProc throws before setting it.
    TMessage m{msg, w, l, 0, c->handle_};
    // The range covers moves and the left, right and middle buttons, but not the wheel.
    if (c->tipRegistered_ && ((msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONUP) || msg == WM_MOUSELEAVE))
        RelayToTooltip(c->handle_, msg, w, l);
    if (msg == WM_NCDESTROY) c->inNcDestroy_ = true;
    // An exception must not unwind through the system's code that called the window procedure, so
    // it is reported here and goes no further.
    try {
        c->WndProc(m);
    } catch (...) {
        ApplicationHandleException(c);
    }
    // WM_NCDESTROY is a window's last message. The clean-up waits until WndProc is done, so that
    // handlers still have a valid handle_; the control itself must still exist at this point.
    if (msg == WM_NCDESTROY) {
        c->WindowDestroyed();
        c->inNcDestroy_ = false;
    }
    return m.Result;
}

void TWinControl::DefaultHandler(TMessage& m) {
    if (!handle_) return;
    // A standard control has its own behaviour in the class procedure under ours; DefWindowProc
    // would skip it.
    if (ownClass_)
        m.Result = DefWindowProcA(handle_, m.Msg, m.WParam, m.LParam);
    else
        m.Result = CallWindowProcA(classProc_, handle_, m.Msg, m.WParam, m.LParam);
}

bool TWinControl::HandleSetCursor(TMessage& m) {
    TCursor screen = ScreenCursor();
    if (HWND(m.WParam) != handle_) {
        // A child not of ours (the edit of a label edit, a header): the screen cursor still wins.
        if (screen == crDefault) return false;
    }
    // Borders and caption keep the cursors that the system shows there, such as the sizing arrows.
    if (LOWORD(m.LParam) != HTCLIENT) return false;
    // A cursor set for the whole screen beats the control's own: with crHourGlass on the screen, a
    // control with crIBeam shows the hourglass. If both are crDefault, default handling picks the
    // cursor.
    TCursor cur = screen != crDefault ? screen : cursor_;
    if (cur == crDefault) return false;
    ::SetCursor(ScreenCursors(cur));
    m.Result = TRUE;
    return true;
}

void TWinControl::HandleMouse(TMessage& m) {
    // The coordinates are signed: with the mouse captured, a point left of the window arrives as
    // 0xFFFF and must read as -1.
    int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
    TShiftState shift = 0;
    if (m.WParam & MK_SHIFT) shift |= ssShift;
    if (m.WParam & MK_CONTROL) shift |= ssCtrl;
    if (m.WParam & MK_LBUTTON) shift |= ssLeft;
    if (m.WParam & MK_RBUTTON) shift |= ssRight;
    // The message's key flags have no bit for Alt, so it is asked for separately.
    if (GetKeyState(VK_MENU) < 0) shift |= ssAlt;
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(this, mbLeft, shift, x, y);
        break;
    case WM_RBUTTONDOWN:
        if (OnMouseDown) OnMouseDown(this, mbRight, shift, x, y);
        break;
    case WM_LBUTTONUP:
        if (OnMouseUp) OnMouseUp(this, mbLeft, shift, x, y);
        break;
    case WM_RBUTTONUP:
        if (OnMouseUp) OnMouseUp(this, mbRight, shift, x, y);
        break;
    case WM_MOUSEMOVE:
        if (OnMouseMove) OnMouseMove(this, shift, x, y);
        break;
    default: break;
    }
}

// Standard controls report to their parent window; this hands the report back to the control it is
// about. True means that the message is finished. A message naming self is left alone, as it has
// no child to go to.
bool TWinControl::ReflectToChild(TWinControl* self, TMessage& m) {
    switch (m.Msg) {
    case WM_COMMAND:
        // Commands from menus and accelerators have no sender window and stay with WndProc.
        if (m.LParam) {
            TWinControl* child = FindControl(HWND(m.LParam));
            if (child && child != self) {
                child->CNCommand(HIWORD(m.WParam));
                return true;
            }
        }
        break;
    case WM_NOTIFY: {
        auto* h = reinterpret_cast<NMHDR*>(m.LParam);
        TWinControl* child = FindControl(h->hwndFrom);
        if (child && child != self) {
            child->CNNotify(h, m.Result);
            return true;
        }
        break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX: {
        TWinControl* child = FindControl(HWND(m.LParam));
        if (child && child != self) {
            // A null brush means the child has no colour of its own, and default handling then
            // colours it.
            if (HBRUSH b = child->CNCtlColor(HDC(m.WParam))) {
                m.Result = LRESULT(b);
                return true;
            }
        }
        break;
    }
    default: break;
    }
    return false;
}

// The control a context-menu request is about while that control and then
// its parents handle it; a parent does not hand it back down then.
static HWND g_contextMenuFrom = nullptr;

namespace {
// Saves the outer value, so nested requests unwind correctly, even when a handler throws.
struct ContextMenuFrom {
    HWND saved;
    explicit ContextMenuFrom(HWND from) : saved(g_contextMenuFrom) { g_contextMenuFrom = from; }
    ~ContextMenuFrom() { g_contextMenuFrom = saved; }
    ContextMenuFrom(const ContextMenuFrom&) = delete;
    ContextMenuFrom& operator=(const ContextMenuFrom&) = delete;
};

// Shift+F10 (a system key without Alt) or the menu key, without Ctrl.
bool IsContextMenuKey(const TMessage& m) {
    // Bit 29 is set while Alt is down. F10 alone also comes as a system key, but with that bit
    // clear.
    if (GetKeyState(VK_CONTROL) < 0 || (m.LParam & (1 << 29))) return false;
    if (m.WParam == VK_APPS) return m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP;
    return m.WParam == VK_F10 && GetKeyState(VK_SHIFT) < 0;
}
}  // namespace

// In the switch, return means the message is done, while break passes it on to DefaultHandler at
// the end.
void TWinControl::WndProc(TMessage& m) {
    // A drag run by this control sees the captured mouse first.
    if (DragMessage(this, m)) return;

    if (ReflectToChild(this, m)) return;
    switch (m.Msg) {
    case WM_COMMAND:
        // A high word of 0 marks a menu item; an accelerator would have 1.
        if (!m.LParam && HIWORD(m.WParam) == 0 && g_menus && g_menus->MenuCommand(LOWORD(m.WParam))) return;
        break;
    case WM_SETCURSOR:
        if (HandleSetCursor(m)) return;
        break;
    case WM_ERASEBKGND:
        // The result 1 tells the system that the background is already erased.
        if (ownClass_ && color_ != clBtnFace) {
            RECT r;
            GetClientRect(handle_, &r);
            FillRect(HDC(m.WParam), &r, BackgroundBrush());
            m.Result = 1;
            return;
        }
        break;
    case WM_LBUTTONDOWN:
        HandleMouse(m);
        // Dragging starts after OnMouseDown has run, so the handler sees the press first.
        if (dragMode_ == dmAutomatic && ownClass_) BeginDrag(false);
        break;
    case WM_LBUTTONUP:
        HandleMouse(m);
        if (ownClass_) {
            POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            RECT r;
            GetClientRect(handle_, &r);
            // Releasing the button outside the control is not a click. Default handling runs
            // before Click, and the return keeps it from running twice.
            if (PtInRect(&r, pt)) {
                DefaultHandler(m);
                Click();
                return;
            }
        }
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MOUSEMOVE: HandleMouse(m); break;
    case WM_LBUTTONDBLCLK:
        DefaultHandler(m);
        DblClick();
        return;
    case WM_CONTEXTMENU: {
        HWND from = HWND(m.WParam);
        // A right click in a tree view reaches the parent first, which sends it down to the tree.
        // The tree notes itself in g_contextMenuFrom and, without a popup of its own, its default
        // handling sends the request up again. Now from equals g_contextMenuFrom, so the parent
        // answers it; without that test the two would pass it back and forth forever.
        if (from != handle_ && from != g_contextMenuFrom && IsChild(handle_, from)) {
            // The tree view reports a right click to its parent, naming
            // itself: the control answers first, and its default handling
            // passes the request up again.
            if (FindControl(from)) {
                m.Result = SendMessageA(from, WM_CONTEXTMENU, m.WParam, m.LParam);
                return;
            }
        }
        ContextMenuFrom going(from);
        if (popupMenu_ && g_menus && g_menus->AutoPopup(popupMenu_)) {
            POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            // A position of -1 means the keyboard asked, so the menu opens at the client area's
            // top left corner.
            if (m.LParam == -1) {
                pt = {0, 0};
                ::ClientToScreen(handle_, &pt);
            }
            g_menus->Popup(popupMenu_, this, pt.x, pt.y);
            m.Result = 0;
        } else {
            // For a child window the default handling passes the request to the parent, which may
            // have a menu.
            DefaultHandler(m);
        }
        return;
    }
    case WM_SETFOCUS:
        // The form learns of the focus before OnEnter runs.
        if (TFormSite* f = ParentFormSite()) f->ControlFocused(this);
        DefaultHandler(m);
        if (OnEnter) OnEnter(this);
        return;
    case WM_KILLFOCUS:
        DefaultHandler(m);
        if (OnExit) OnExit(this);
        return;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (OnKeyDown) {
            WORD key = WORD(m.WParam);
            OnKeyDown(this, key, KeyboardShiftState());
            // The handler may change the key: 0 swallows it, and another value replaces it for all
            // that follows, including the menu key test.
            if (key == 0) return;
            m.WParam = key;
        }
        if (IsContextMenuKey(m)) {
            // Not every control passes these keys on (the tree view keeps
            // Shift+F10), nor does every system make a request of the menu
            // key: the request is ours, once, at the key's press.
            SendMessageA(handle_, WM_CONTEXTMENU, WPARAM(handle_), LPARAM(-1));
            m.Result = 0;
            return;
        }
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (OnKeyUp) {
            WORD key = WORD(m.WParam);
            OnKeyUp(this, key, KeyboardShiftState());
            if (key == 0) return;
            m.WParam = key;
        }
        // The press has already made the request; default handling of the release could make a
        // second one.
        if (IsContextMenuKey(m)) {
            m.Result = 0;
            return;
        }
        break;
    case WM_CHAR:
        if (OnKeyPress) {
            char ch = char(m.WParam);
            OnKeyPress(this, ch);
            if (ch == 0) return;
            // Goes through unsigned char because a char may be signed: 0xE4 would otherwise be
            // extended to a huge value instead of 228.
            m.WParam = WPARAM(static_cast<unsigned char>(ch));
        }
        break;
    case WM_SIZE:
        // The order matters: the stored bounds must match the window before the children are
        // aligned to them, and Resize comes last, when the layout is done.
        DefaultHandler(m);
        UpdateBoundsFromWindow();
        AlignControls();
        Resize();
        return;
    case WM_MOVE:
        DefaultHandler(m);
        // A move leaves the size alone, so the children need no new alignment.
        UpdateBoundsFromWindow();
        return;
    default: break;
    }
    DefaultHandler(m);
}

}  // namespace qd

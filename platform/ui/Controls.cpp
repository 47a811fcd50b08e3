#include "platform/ui/Controls.h"

#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "platform/ui/ActnList.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"

namespace qd {

const char* const kFormClass = "QDForm";
const char* const kControlClass = "QDControl";
static const char* const kUtilityClass = "QDUtility";

// Every window of a control, for finding the control of a window in the
// process (a window property would cost a server round trip under Wine).
// Entries go when the window gets WM_NCDESTROY; a lookup also checks that the
// control still has that window.
static std::unordered_map<HWND, TWinControl*>& ControlMap() {
    static auto* map = new std::unordered_map<HWND, TWinControl*>;
    return *map;
}

HINSTANCE MainInstance() { return GetModuleHandleA(nullptr); }

COLORREF ColorToRGB(TColor c) {
    if (c & clSystemColor) return GetSysColor(int(c & 0xFF));
    return COLORREF(c & 0xFFFFFF);
}

TShiftState KeyboardShiftState() {
    TShiftState s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
    return s;
}

static LRESULT CALLBACK UtilityProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);
static HWND TooltipWindow();

void RegisterWindowClasses() {
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_BAR_CLASSES |
                                              ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_PROGRESS_CLASS |
                                              ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = TWinControl::OwnClassProc;
    wc.hInstance = MainInstance();
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    wc.hIcon = Application ? Application->Icon() : nullptr;
    wc.lpszClassName = kFormClass;
    RegisterClassExA(&wc);

    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.hIcon = nullptr;
    wc.lpszClassName = kControlClass;
    RegisterClassExA(&wc);

    WNDCLASSEXA uc{};
    uc.cbSize = sizeof(uc);
    uc.lpfnWndProc = UtilityProc;
    uc.hInstance = MainInstance();
    uc.lpszClassName = kUtilityClass;
    RegisterClassExA(&uc);
}

// ---- fonts -----------------------------------------------------------------

static const char* const kDefaultFontName = "MS Shell Dlg";
static const int kDefaultFontHeight = -11;

HFONT DefaultGuiFont() {
    static HFONT font =
        CreateFontA(kDefaultFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kDefaultFontName);
    return font;
}

TFont::TFont() : name_(kDefaultFontName), height_(kDefaultFontHeight), color_(clWindowText) {}
TFont::~TFont() {
    if (handle_) DeleteObject(handle_);
}
void TFont::SetName(const std::string& v) {
    name_ = v;
    Changed();
}
void TFont::SetHeight(int v) {
    height_ = v;
    Changed();
}
int TFont::Size() const { return -MulDiv(height_, 72, 96); }
void TFont::SetSize(int points) { SetHeight(-MulDiv(points, 96, 72)); }
void TFont::SetColor(TColor v) {
    color_ = v;
    Changed();
}
void TFont::SetStyle(TFontStyles v) {
    style_ = v;
    Changed();
}
void TFont::Assign(const TFont& o) {
    name_ = o.name_;
    height_ = o.height_;
    color_ = o.color_;
    style_ = o.style_;
    Changed();
}
void TFont::Changed() {
    if (handle_) {
        DeleteObject(handle_);
        handle_ = nullptr;
    }
    if (OnChange) OnChange();
}
HFONT TFont::Handle() {
    if (!handle_)
        handle_ =
            CreateFontA(height_, 0, 0, 0, (style_ & fsBold) ? FW_BOLD : FW_NORMAL, (style_ & fsItalic) != 0,
                        (style_ & fsUnderline) != 0, (style_ & fsStrikeOut) != 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name_.c_str());
    return handle_;
}

// ---- TControl --------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    destroying_ = true;
    EndDrag(false);
    if (action_) action_->UnregisterClient(this);
    if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    if (parent) parent->InsertControl(this);
}

void TControl::ApplyConstraints(int& width, int& height) const {
    if (constraints_.MaxWidth > 0 && width > constraints_.MaxWidth) width = constraints_.MaxWidth;
    if (constraints_.MaxHeight > 0 && height > constraints_.MaxHeight) height = constraints_.MaxHeight;
    if (width < constraints_.MinWidth) width = constraints_.MinWidth;
    if (height < constraints_.MinHeight) height = constraints_.MinHeight;
}

void TControl::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    constraints_ = {minWidth, minHeight, maxWidth, maxHeight};
    SetBounds(left_, top_, width_, height_);
}

void TControl::MinimumSize(int& width, int& height) const {
    width = constraints_.MinWidth;
    height = constraints_.MinHeight;
}

void TControl::SetBoundsFields(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    ApplyConstraints(width, height);
    bool sized = width != width_ || height != height_;
    bool changed = sized || left != left_ || top != top_;
    SetBoundsFields(left, top, width, height);
    if (changed && align_ != alNone) RequestParentAlign();
    if (sized) Resize();
}

void TControl::RequestParentAlign() {
    if (!parent_) return;
    if (Loading() || parent_->Loading())
        parent_->alignPending_ = true;
    else
        parent_->Realign();
}

void TControl::Resize() {
    if (OnResize) OnResize(this);
}

TPoint TControl::ClientToScreen(TPoint p) const {
    if (parent_) {
        TPoint q = parent_->ClientToScreen({p.X + left_, p.Y + top_});
        return q;
    }
    return {p.X + left_, p.Y + top_};
}

TPoint TControl::ScreenToClient(TPoint p) const {
    TPoint origin = ClientToScreen({0, 0});
    return {p.X - origin.X, p.Y - origin.Y};
}

void TControl::SetAlign(TAlign v) {
    if (v == align_) return;
    align_ = v;
    RequestParentAlign();
}

void TControl::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    RequestParentAlign();
}

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void TControl::SetEnabled(bool v) { enabled_ = v; }
void TControl::SetText(const std::string& v) { text_ = v; }
void TControl::SetHint(const std::string& v) {
    hint_ = v;
    if (auto* w = dynamic_cast<TWinControl*>(this)) w->UpdateTooltip();
}
void TControl::SetShowHint(bool v) {
    showHint_ = v;
    if (auto* w = dynamic_cast<TWinControl*>(this)) w->UpdateTooltip();
}
void TControl::SetColor(TColor v) { color_ = v; }

TFont& TControl::Font() {
    if (!font_) {
        font_ = std::make_unique<TFont>();
        font_->OnChange = [this] { FontChanged(); };
    }
    return *font_;
}

void TControl::SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }

void TControl::Notification(TComponent* component, bool removing) {
    TComponent::Notification(component, removing);
    if (removing && component == popupMenu_) popupMenu_ = nullptr;
}

void TActionClient::LinkAction(TAction*& link, TAction* action) {
    if (action == link) return;
    if (link) link->UnregisterClient(this);
    link = action;
    if (link) {
        link->RegisterClient(this);
        ActionChange(link);
    }
}

void TControl::SetAction(TAction* action) { LinkAction(action_, action); }

void TControl::ActionChange(TAction* a) {
    // Only what differs: actions switch on every transfer, and setting a
    // button's text or tooltip again redraws it.
    if (HasCaptionProperty() && GetText() != a->Caption()) SetText(a->Caption());
    if (Hint() != a->Hint()) SetHint(a->Hint());
    SetEnabled(a->Enabled());
    SetVisible(a->Visible());
}

void TControl::ActionFreed(TAction* a) {
    if (action_ == a) action_ = nullptr;
}

void TControl::Click() {
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->Execute();
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

bool TControl::DragOver(TComponent* source, int x, int y, TDragState state) {
    bool accept = false;
    if (OnDragOver) {
        accept = true;
        OnDragOver(this, source, x, y, state, accept);
    }
    return accept;
}

void TControl::DragDrop(TComponent* source, int x, int y) {
    if (OnDragDrop) OnDragDrop(this, source, x, y);
}

bool TControl::SetStringProperty(const std::string& prop, const std::string& value) {
    if ((HasCaptionProperty() && SameText(prop, "Caption")) || (HasTextProperty() && SameText(prop, "Text"))) {
        SetText(value);
        return true;
    }
    if (SameText(prop, "Hint")) {
        SetHint(value);
        return true;
    }
    return TComponent::SetStringProperty(prop, value);
}

bool TControl::GetStringProperty(const std::string& prop, std::string& value) const {
    if ((HasCaptionProperty() && SameText(prop, "Caption")) || (HasTextProperty() && SameText(prop, "Text"))) {
        value = GetText();
        return true;
    }
    if (SameText(prop, "Hint")) {
        value = hint_;
        return true;
    }
    return TComponent::GetStringProperty(prop, value);
}

// ---- dragging ----------------------------------------------------------------

namespace {
struct DragRun {
    TDragInfo info;
    bool pending = false;  // waiting for the mouse to move past the threshold
    bool active = false;
    POINT start{};
    int threshold = 0;
};
DragRun g_drag;
}  // namespace

const TDragInfo* CurrentDrag() { return g_drag.active ? &g_drag.info : nullptr; }

bool TControl::Dragging() const { return (g_drag.active || g_drag.pending) && g_drag.info.Source == this; }

void TControl::BeginDrag(bool immediate, int threshold) {
    if (g_drag.active || g_drag.pending) return;
    auto* self = dynamic_cast<TWinControl*>(this);
    if (!self || !self->HandleAllocated()) return;
    g_drag = DragRun{};
    g_drag.info.Source = this;
    GetCursorPos(&g_drag.start);
    g_drag.threshold = threshold >= 0 ? threshold : GetSystemMetrics(SM_CXDRAG);
    g_drag.pending = !immediate;
    g_drag.active = immediate;
    SetCapture(self->Handle());
    if (immediate) ::SetCursor(Screen->Cursors(crNoDrop));
}

static TControl* ControlAtScreen(POINT pt) {
    HWND w = WindowFromPoint(pt);
    return TWinControl::FindControlOrParent(w);
}

static void DragMoveTo(POINT pt) {
    TControl* target = ControlAtScreen(pt);
    TControl* source = g_drag.info.Source;
    if (target != g_drag.info.Target) {
        if (TControl* old = g_drag.info.Target) {
            TPoint p = old->ScreenToClient({pt.x, pt.y});
            old->DragOver(source, p.X, p.Y, dsDragLeave);
        }
        g_drag.info.Target = target;
        g_drag.info.Accepted = false;
        if (target) {
            TPoint p = target->ScreenToClient({pt.x, pt.y});
            g_drag.info.Accepted = target->DragOver(source, p.X, p.Y, dsDragEnter);
        }
    } else if (target) {
        TPoint p = target->ScreenToClient({pt.x, pt.y});
        g_drag.info.Accepted = target->DragOver(source, p.X, p.Y, dsDragMove);
    }
    ::SetCursor(Screen->Cursors(g_drag.info.Accepted ? crDrag : crNoDrop));
}

void TControl::EndDrag(bool drop) {
    if (!(g_drag.active || g_drag.pending) || g_drag.info.Source != this) return;
    DragRun run = g_drag;
    g_drag = DragRun{};
    if (GetCapture()) ReleaseCapture();
    if (!run.active) return;
    POINT pt;
    GetCursorPos(&pt);
    TControl* target = run.info.Target;
    TPoint p = target ? target->ScreenToClient({pt.x, pt.y}) : TPoint{pt.x, pt.y};
    if (target && !drop) target->DragOver(this, p.X, p.Y, dsDragLeave);
    if (destroying_) return;
    bool dropped = drop && target && run.info.Accepted;
    if (dropped) target->DragDrop(this, p.X, p.Y);
    DoEndDrag(dropped ? target : nullptr, p.X, p.Y);
}

void TControl::DoEndDrag(TControl* target, int x, int y) {
    if (OnEndDrag) OnEndDrag(this, target, x, y);
}

// ---- TWinControl -------------------------------------------------------------

static std::atomic<unsigned> g_nextId{100};

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    destroying_ = true;
    // Children go with their parent, as in the classic library.
    while (!controls_.empty()) {
        TControl* c = controls_.back();
        controls_.pop_back();
        c->parent_ = nullptr;
        delete c;
    }
    if (handle_) {
        HWND h = handle_;
        DestroyWindow(h);
        if (handle_) WindowDestroyed();
    }
    if (brush_) DeleteObject(brush_);
}

TWinControl* TWinControl::FindControl(HWND wnd) {
    if (!wnd) return nullptr;
    const auto& map = ControlMap();
    auto it = map.find(wnd);
    return it != map.end() && it->second->handle_ == wnd ? it->second : nullptr;
}

TWinControl* TWinControl::FindControlOrParent(HWND wnd) {
    while (wnd) {
        if (TWinControl* c = FindControl(wnd)) return c;
        if (!(GetWindowLongA(wnd, GWL_STYLE) & WS_CHILD)) break;
        wnd = GetParent(wnd);
    }
    return nullptr;
}

TCustomForm* TWinControl::ParentForm() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (auto* f = dynamic_cast<const TCustomForm*>(c)) return const_cast<TCustomForm*>(f);
    return nullptr;
}

HWND TWinControl::Handle() {
    HandleNeeded();
    return handle_;
}

// Children without a parent window live under this hidden window.
static HWND ParkingWindow() {
    static HWND wnd = nullptr;
    if (!wnd) {
        RegisterWindowClasses();
        wnd = AllocateHWnd([](TMessage& m) {
            // Controls created here notify this window for good: hand the notices on.
            if (!TWinControl::ReflectToChild(nullptr, m))
                m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
        });
        SetWindowTextA(wnd, "QDParking");
    }
    return wnd;
}

void TWinControl::HandleNeeded() {
    if (handle_) return;
    if (parent_) parent_->HandleNeeded();
    if (!handle_) CreateWnd();
}

void TWinControl::CreateParams(TCreateParams& p) {
    p.WinClassName = kControlClass;
    p.OwnClass = true;
    p.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    if (visible_) p.Style |= WS_VISIBLE;
    if (!enabled_) p.Style |= WS_DISABLED;
    if (tabStop_) p.Style |= WS_TABSTOP;
    p.Caption = text_;
    p.X = left_;
    p.Y = top_;
    p.Width = width_;
    p.Height = height_;
}

void TWinControl::CreateWnd() {
    RegisterWindowClasses();
    TCreateParams p;
    CreateParams(p);
    bool child = (p.Style & WS_CHILD) != 0;
    if (child) p.WndParent = parent_ && parent_->handle_ ? parent_->handle_ : ParkingWindow();
    ownClass_ = p.OwnClass;
    HMENU id = child ? reinterpret_cast<HMENU>(uintptr_t(g_nextId++ % 0xF000 + 100)) : nullptr;
    HWND h = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width, p.Height,
                             p.WndParent, id, MainInstance(), this);
    if (!h) throw Exception(Format("Error creating window (%s, %lu)", p.WinClassName.c_str(), GetLastError()));
    if (!ownClass_) {
        // Subclassed by its window procedure: the common-controls subclass
        // chain costs a property lookup per message.
        handle_ = h;
        ControlMap()[h] = this;
        classProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinControl::StdClassProc)));
    }
    SendMessageA(h, WM_SETFONT, WPARAM(font_ ? font_->Handle() : DefaultGuiFont()), 0);
    if (child) SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InitWindowState();
    UpdateTooltip();
    CreateChildHandles();
    AlignControls();
}

void TWinControl::CreateChildHandles() {
    for (TControl* c : std::vector<TControl*>(controls_))
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (!w->handle_) w->CreateWnd();
}

void TWinControl::DestroyWnd() {
    if (!handle_) return;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyWnd();
    text_ = GetText();
    DestroyWindow(handle_);
    if (handle_) WindowDestroyed();
}

void TWinControl::RecreateWnd() {
    if (!handle_) return;
    recreating_ = true;
    try {
        DestroyWnd();
        CreateWnd();
    } catch (...) {
        recreating_ = false;
        throw;
    }
    recreating_ = false;
}

void TWinControl::WindowDestroyed() {
    if (!handle_) return;
    auto& map = ControlMap();
    auto it = map.find(handle_);
    if (it != map.end() && it->second == this) map.erase(it);
    if (ownClass_)
        SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    else if (!inNcDestroy_ && IsWindow(handle_))  // the window outlives us (DestroyWindow refused)
        SetWindowLongPtrA(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProc_));
    handle_ = nullptr;
    classProc_ = nullptr;
}

void TWinControl::InsertControl(TControl* c) {
    if (c->parent_ == this) return;
    if (c->parent_) c->parent_->RemoveControl(c);
    controls_.push_back(c);
    c->parent_ = this;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        if (handle_) {
            if (w->handle_)
                ::SetParent(w->handle_, handle_);
            else
                w->CreateWnd();
        }
    }
    if (c->align_ != alNone) c->RequestParentAlign();
}

void TWinControl::RemoveControl(TControl* c) {
    auto it = std::find(controls_.begin(), controls_.end(), c);
    if (it == controls_.end()) return;
    controls_.erase(it);
    c->parent_ = nullptr;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        if (w->handle_ && !w->destroying_) ::SetParent(w->handle_, ParkingWindow());
    }
    if (c->align_ != alNone && !destroying_) Realign();
}

void TWinControl::SetParent(TWinControl* parent) { TControl::SetParent(parent); }

void TWinControl::SetBounds(int left, int top, int width, int height) {
    ApplyConstraints(width, height);
    bool sized = width != width_ || height != height_;
    bool moved = left != left_ || top != top_;
    SetBoundsFields(left, top, width, height);
    if (!sized && !moved) return;
    if (handle_) {
        // The window reports back through WM_SIZE, which re-aligns.
        SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (sized) {
        AlignControls();
        Resize();
    }
    if (align_ != alNone) RequestParentAlign();
}

void TWinControl::UpdateBoundsFromWindow() {
    if (!handle_) return;
    RECT r;
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (IsIconic(handle_) && GetWindowPlacement(handle_, &wp)) {
        // A minimized window keeps the bounds it restores to: the icon's
        // spot (-32000 on Windows) would be saved and applied as a placement.
        // The normal position is in work-area coordinates.
        r = wp.rcNormalPosition;
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (!(GetWindowLongA(handle_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) &&
            GetMonitorInfoA(MonitorFromWindow(handle_, MONITOR_DEFAULTTONEAREST), &mi))
            OffsetRect(&r, mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top);
    } else {
        GetWindowRect(handle_, &r);
    }
    if (GetWindowLongA(handle_, GWL_STYLE) & WS_CHILD) {
        HWND p = GetParent(handle_);
        MapWindowPoints(HWND_DESKTOP, p, reinterpret_cast<POINT*>(&r), 2);
    }
    SetBoundsFields(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

TPoint TWinControl::ClientToScreen(TPoint p) const {
    if (handle_) {
        POINT q{p.X, p.Y};
        ::ClientToScreen(handle_, &q);
        return {q.x, q.y};
    }
    return TControl::ClientToScreen(p);
}

TPoint TWinControl::ScreenToClient(TPoint p) const {
    if (handle_) {
        POINT q{p.X, p.Y};
        ::ScreenToClient(handle_, &q);
        return {q.x, q.y};
    }
    return TControl::ScreenToClient(p);
}

void TWinControl::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    if (handle_) ShowWindow(handle_, v ? SW_SHOWNA : SW_HIDE);
    RequestParentAlign();
}

void TWinControl::SetEnabled(bool v) {
    enabled_ = v;
    if (handle_) EnableWindow(handle_, v);
}

std::string TWinControl::GetText() const {
    if (!handle_) return text_;
    int n = GetWindowTextLengthA(handle_);
    std::string s(size_t(n) + 1, '\0');
    n = GetWindowTextA(handle_, s.data(), n + 1);
    s.resize(size_t(std::max(n, 0)));
    return s;
}

void TWinControl::SetWindowTextRaw(const std::string& v) {
    text_ = v;
    if (handle_) SetWindowTextA(handle_, v.c_str());
}

void TWinControl::SetText(const std::string& v) { SetWindowTextRaw(v); }

void TWinControl::SetColor(TColor v) {
    color_ = v;
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}

HBRUSH TWinControl::BackgroundBrush() {
    if (!brush_ || brushColor_ != color_) {
        if (brush_) DeleteObject(brush_);
        brush_ = CreateSolidBrush(ColorToRGB(color_));
        brushColor_ = color_;
    }
    return brush_;
}

void TWinControl::FontChanged() {
    if (handle_ && font_) {
        SendMessageA(handle_, WM_SETFONT, WPARAM(font_->Handle()), TRUE);
        InvalidateRect(handle_, nullptr, TRUE);
    }
}

HBRUSH TWinControl::CNCtlColor(HDC dc) {
    if (!font_ && color_ == defaultColor_) return nullptr;
    if (font_) SetTextColor(dc, ColorToRGB(font_->Color()));
    SetBkColor(dc, ColorToRGB(color_));
    return BackgroundBrush();
}

int TWinControl::TabOrder() const {
    if (!parent_) return -1;
    int i = 0;
    for (TControl* c : parent_->controls_) {
        if (c == this) return i;
        if (dynamic_cast<TWinControl*>(c)) ++i;
    }
    return -1;
}

void TWinControl::SetTabOrder(int v) {
    if (!parent_) return;
    auto& list = parent_->controls_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it == list.end()) return;
    list.erase(it);
    // Position v among the windowed siblings.
    int i = 0;
    auto pos = list.begin();
    for (; pos != list.end(); ++pos) {
        if (!dynamic_cast<TWinControl*>(*pos)) continue;
        if (i == v) break;
        ++i;
    }
    list.insert(pos, this);
    tabOrder_ = v;
}

void TWinControl::SetTabStop(bool v) {
    tabStop_ = v;
    if (handle_) {
        LONG s = GetWindowLongA(handle_, GWL_STYLE);
        SetWindowLongA(handle_, GWL_STYLE, v ? (s | WS_TABSTOP) : (s & ~WS_TABSTOP));
    }
}

bool TWinControl::Focused() const {
    HWND f = GetFocus();
    return handle_ && (f == handle_ || IsChild(handle_, f));
}

bool TWinControl::CanFocus() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::SetFocus() {
    if (TCustomForm* f = ParentForm()) {
        if (f != this) f->activeControl_ = this;
    }
    if (handle_) ::SetFocus(handle_);
}

void TWinControl::EnableAlign() {
    if (--alignDisabled_ == 0 && alignPending_) {
        alignPending_ = false;
        AlignControls();
    }
}

LRESULT TWinControl::Perform(UINT msg, WPARAM w, LPARAM l) { return SendMessageA(Handle(), msg, w, l); }

void TWinControl::Invalidate() {
    if (handle_) InvalidateRect(handle_, nullptr, TRUE);
}
void TWinControl::Update() {
    if (handle_) UpdateWindow(handle_);
}
void TWinControl::Repaint() {
    if (handle_) RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

TRect TWinControl::AlignRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

// The classic order: top, bottom, left, right, then the client control gets
// what is left. Within one alignment the controls keep their current order
// on screen (top to bottom for alTop, outside in for alBottom and alRight).
void TWinControl::Loaded() {
    TControl::Loaded();
    if (alignPending_ && alignDisabled_ == 0) {
        alignPending_ = false;
        AlignControls();
    }
}

void TWinControl::AlignControls() {
    if (aligning_) return;
    if (alignDisabled_ > 0 || Loading()) {
        alignPending_ = true;
        return;
    }
    aligning_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{aligning_};
    TRect r = AlignRect();
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->align_ == a && c->visible_) list.push_back(c);
        std::stable_sort(list.begin(), list.end(), [a](TControl* x, TControl* y) {
            switch (a) {
            case alTop: return x->top_ < y->top_;
            case alBottom: return x->top_ + x->height_ > y->top_ + y->height_;
            case alLeft: return x->left_ < y->left_;
            case alRight: return x->left_ + x->width_ > y->left_ + y->width_;
            default: return false;
            }
        });
        for (TControl* c : list) {
            int w = c->width_, h = c->height_;
            switch (a) {
            case alTop:
                w = r.Width();
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Top, w, h);
                r.Top += c->height_;
                break;
            case alBottom:
                w = r.Width();
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Bottom - h, w, h);
                r.Bottom -= c->height_;
                break;
            case alLeft:
                h = r.Height();
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Top, w, h);
                r.Left += c->width_;
                break;
            case alRight:
                h = r.Height();
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Right - w, r.Top, w, h);
                r.Right -= c->width_;
                break;
            case alClient:
                w = r.Width();
                h = r.Height();
                c->SetBounds(r.Left, r.Top, std::max(w, 0), std::max(h, 0));
                break;
            default: break;
            }
        }
    }
}

// Follows AlignControls from the inside out: the client control needs its
// minimum; a control at an edge keeps its extent along that edge (the
// alignment never changes it) and needs its minimum across it.
void TWinControl::AlignedChildrenMinimum(int& width, int& height) const {
    width = height = 0;
    for (TAlign a : {alClient, alLeft, alRight, alTop, alBottom}) {
        for (const TControl* c : controls_) {
            if (c->align_ != a || !c->visible_) continue;
            int w, h;
            c->MinimumSize(w, h);
            switch (a) {
            case alClient:
                width = std::max(width, w);
                height = std::max(height, h);
                break;
            case alLeft:
            case alRight:
                width += std::max(c->width_, w);
                height = std::max(height, h);
                break;
            default:
                height += std::max(c->height_, h);
                width = std::max(width, w);
                break;
            }
        }
    }
}

void TWinControl::MinimumSize(int& width, int& height) const {
    AlignedChildrenMinimum(width, height);
    TRect r = AlignRect();
    width = std::max(constraints_.MinWidth, width + width_ - r.Width());
    height = std::max(constraints_.MinHeight, height + height_ - r.Height());
}

// ---- tooltips (hints) --------------------------------------------------------

static HWND TooltipWindow() {
    static HWND tip = nullptr;
    if (!tip) {
        RegisterWindowClasses();
        tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              MainInstance(), nullptr);
    }
    return tip;
}

static bool g_tooltipMade = false;

void TWinControl::UpdateTooltip() {
    if (!handle_) return;
    bool want = showHint_ && !hint_.empty();
    if (!want && !g_tooltipMade) return;
    HWND tip = TooltipWindow();
    g_tooltipMade = true;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_IDISHWND;  // Dispatch relays the mouse messages
    ti.hwnd = handle_;
    ti.uId = reinterpret_cast<UINT_PTR>(handle_);
    SendMessageA(tip, TTM_DELTOOLA, 0, LPARAM(&ti));
    tipRegistered_ = false;
    if (!want) return;
    std::string text = hint_;
    ti.lpszText = text.data();
    tipRegistered_ = SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti)) != FALSE;
}

// ---- message dispatch: the exception boundary --------------------------------

LRESULT CALLBACK TWinControl::OwnClassProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    TWinControl* c;
    if (msg == WM_NCCREATE) {
        c = static_cast<TWinControl*>(reinterpret_cast<CREATESTRUCTA*>(l)->lpCreateParams);
        if (c) {
            c->handle_ = wnd;
            SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
            ControlMap()[wnd] = c;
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
    TMessage m{msg, w, l, 0, c->handle_};
    if (c->tipRegistered_ && ((msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONUP) || msg == WM_MOUSELEAVE)) {
        // The tooltip learns of the mouse from us, not from a subclass of its own.
        MSG relay{c->handle_, msg, w, l, 0, {}};
        SendMessageA(TooltipWindow(), TTM_RELAYEVENT, 0, LPARAM(&relay));
    }
    if (msg == WM_NCDESTROY) c->inNcDestroy_ = true;
    try {
        c->WndProc(m);
    } catch (...) {
        Application->HandleException(c);
    }
    if (msg == WM_NCDESTROY) {
        c->WindowDestroyed();
        c->inNcDestroy_ = false;
    }
    return m.Result;
}

void TWinControl::DefaultHandler(TMessage& m) {
    if (!handle_) return;
    if (ownClass_)
        m.Result = DefWindowProcA(handle_, m.Msg, m.WParam, m.LParam);
    else
        m.Result = CallWindowProcA(classProc_, handle_, m.Msg, m.WParam, m.LParam);
}

bool TWinControl::HandleSetCursor(TMessage& m) {
    if (HWND(m.WParam) != handle_) {
        // A child not of ours (the edit of a label edit, a header): the screen cursor still wins.
        if (Screen->Cursor() == crDefault) return false;
    }
    if (LOWORD(m.LParam) != HTCLIENT) return false;
    TCursor cur = Screen->Cursor() != crDefault ? Screen->Cursor() : cursor_;
    if (cur == crDefault) return false;
    ::SetCursor(Screen->Cursors(cur));
    m.Result = TRUE;
    return true;
}

void TWinControl::HandleMouse(TMessage& m) {
    int x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
    TShiftState shift = 0;
    if (m.WParam & MK_SHIFT) shift |= ssShift;
    if (m.WParam & MK_CONTROL) shift |= ssCtrl;
    if (m.WParam & MK_LBUTTON) shift |= ssLeft;
    if (m.WParam & MK_RBUTTON) shift |= ssRight;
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

bool TWinControl::ReflectToChild(TWinControl* self, TMessage& m) {
    switch (m.Msg) {
    case WM_COMMAND:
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
struct ContextMenuFrom {
    HWND saved;
    explicit ContextMenuFrom(HWND from) : saved(g_contextMenuFrom) { g_contextMenuFrom = from; }
    ~ContextMenuFrom() { g_contextMenuFrom = saved; }
    ContextMenuFrom(const ContextMenuFrom&) = delete;
    ContextMenuFrom& operator=(const ContextMenuFrom&) = delete;
};

// Shift+F10 (a system key without Alt) or the menu key, without Ctrl.
bool IsContextMenuKey(const TMessage& m) {
    if (GetKeyState(VK_CONTROL) < 0 || (m.LParam & (1 << 29))) return false;
    if (m.WParam == VK_APPS) return m.Msg == WM_KEYDOWN || m.Msg == WM_KEYUP;
    return m.WParam == VK_F10 && GetKeyState(VK_SHIFT) < 0;
}
}  // namespace

void TWinControl::WndProc(TMessage& m) {
    // A drag run by this control sees the captured mouse first.
    if ((g_drag.active || g_drag.pending) && g_drag.info.Source == this) {
        switch (m.Msg) {
        case WM_MOUSEMOVE: {
            POINT pt;
            GetCursorPos(&pt);
            if (g_drag.pending &&
                (abs(pt.x - g_drag.start.x) >= g_drag.threshold || abs(pt.y - g_drag.start.y) >= g_drag.threshold)) {
                g_drag.pending = false;
                g_drag.active = true;
            }
            if (g_drag.active) {
                DragMoveTo(pt);
                return;
            }
            break;
        }
        case WM_LBUTTONUP:
            if (g_drag.active) {
                EndDrag(true);
                return;
            }
            EndDrag(false);
            break;
        case WM_RBUTTONDOWN: EndDrag(false); return;
        case WM_KEYDOWN:
            if (m.WParam == VK_ESCAPE) {
                EndDrag(false);
                return;
            }
            break;
        case WM_CAPTURECHANGED:
            if (HWND(m.LParam) != handle_) EndDrag(false);
            break;
        default: break;
        }
    }

    if (ReflectToChild(this, m)) return;
    switch (m.Msg) {
    case WM_COMMAND:
        if (!m.LParam && HIWORD(m.WParam) == 0) {
            if (TMenuItem* item = TMenuItem::FindByCommand(LOWORD(m.WParam))) {
                item->Click();
                return;
            }
        }
        break;
    case WM_SETCURSOR:
        if (HandleSetCursor(m)) return;
        break;
    case WM_ERASEBKGND:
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
        if (dragMode_ == dmAutomatic && ownClass_) BeginDrag(false);
        break;
    case WM_LBUTTONUP:
        HandleMouse(m);
        if (ownClass_) {
            POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            RECT r;
            GetClientRect(handle_, &r);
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
        if (popupMenu_ && popupMenu_->AutoPopup()) {
            POINT pt{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
            if (m.LParam == -1) {
                pt = {0, 0};
                ::ClientToScreen(handle_, &pt);
            }
            popupMenu_->SetPopupComponent(this);
            popupMenu_->Popup(pt.x, pt.y);
            m.Result = 0;
        } else {
            DefaultHandler(m);
        }
        return;
    }
    case WM_SETFOCUS:
        if (TCustomForm* f = ParentForm())
            if (f != this) f->activeControl_ = this;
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
            m.WParam = WPARAM(static_cast<unsigned char>(ch));
        }
        break;
    case WM_SIZE:
        DefaultHandler(m);
        UpdateBoundsFromWindow();
        AlignControls();
        Resize();
        return;
    case WM_MOVE:
        DefaultHandler(m);
        UpdateBoundsFromWindow();
        return;
    default: break;
    }
    DefaultHandler(m);
}

// ---- utility windows -----------------------------------------------------------

static LRESULT CALLBACK UtilityProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    auto* method = reinterpret_cast<TWndMethod*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!method || !*method) return DefWindowProcA(wnd, msg, w, l);
    TMessage m{msg, w, l, 0, wnd};
    try {
        (*method)(m);
    } catch (...) {
        Application->HandleException(nullptr);
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        delete method;
    }
    return m.Result;
}

HWND AllocateHWnd(TWndMethod method) {
    RegisterWindowClasses();
    HWND wnd = CreateWindowExA(WS_EX_TOOLWINDOW, kUtilityClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               MainInstance(), nullptr);
    if (!wnd) throw Exception("Cannot create a utility window");
    SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new TWndMethod(std::move(method))));
    return wnd;
}

void DeallocateHWnd(HWND wnd) {
    if (wnd) DestroyWindow(wnd);
}

}  // namespace qd

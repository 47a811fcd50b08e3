/*
 * Implements the base control and its windowed descendant on top of Win32 windows. Fields hold
 * position, text and flags, so a control can be set up before it has a window; creation copies
 * them into the window, and from then on text is read back from it. A change of bounds, visibility
 * or alignment is stored first and then passed to the parent, whose AlignControls places the
 * aligned children through their SetBounds. While loading runs, or alignment is disabled, that
 * pass is only marked as pending and is caught up later. A parent deletes the children still in
 * its list, and parent_ and controls_ are changed together by InsertControl and RemoveControl.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/ControlsInternal.h"

namespace qd {

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    destroying_ = true;
    EndDrag(false);
    if (action_) action_->UnregisterClient(this);
    // The derived parts are already gone here, so the dynamic_cast in RemoveControl yields null
    // and no window is touched. Aligned siblings still close the gap, unless the parent is being
    // destroyed too.
    if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) parent_->RemoveControl(this);
    if (parent) parent->InsertControl(this);
}

// A maximum of 0 means no limit. The minimum is applied last and so wins a conflict: with MinWidth
// 80 and MaxWidth 50, a width of 60 drops to 50 and ends at 80.
void TControl::ApplyConstraints(int& width, int& height) const {
    if (constraints_.MaxWidth > 0 && width > constraints_.MaxWidth) width = constraints_.MaxWidth;
    if (constraints_.MaxHeight > 0 && height > constraints_.MaxHeight) height = constraints_.MaxHeight;
    if (width < constraints_.MinWidth) width = constraints_.MinWidth;
    if (height < constraints_.MinHeight) height = constraints_.MinHeight;
}

void TControl::SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    constraints_ = {minWidth, minHeight, maxWidth, maxHeight};
    // Passes the current bounds through SetBounds again, so that a control outside the new limits
    // is resized at once.
    SetBounds(left_, top_, width_, height_);
}

void TControl::MinimumSize(int& width, int& height) const {
    width = constraints_.MinWidth;
    height = constraints_.MinHeight;
}

// Only stores the numbers: no limits, no alignment, no resize event. Callers that need those do
// them themselves.
void TControl::SetBoundsFields(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    ApplyConstraints(width, height);
    // Compared after the limits are applied, so a request that is cut back to the present size
    // raises no resize event.
    bool sized = width != width_ || height != height_;
    bool changed = sized || left != left_ || top != top_;
    SetBoundsFields(left, top, width, height);
    if (changed && align_ != alNone) RequestParentAlign();
    if (sized) Resize();
}

// While the control or its parent is loading, the parent is only marked, and its Loaded makes one
// pass instead of one for each property that is read.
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

// Without a window of its own the control adds its offset and lets the parent go on. With a
// windowless parent at (100, 50) and this control at (10, 5), the point (0, 0) becomes (110, 55).
TPoint TControl::ClientToScreen(TPoint p) const {
    if (parent_) {
        TPoint q = parent_->ClientToScreen({p.X + left_, p.Y + top_});
        return q;
    }
    return {p.X + left_, p.Y + top_};
}

TPoint TControl::ScreenToClient(TPoint p) const {
    // The mapping only shifts points, so subtracting the screen position of the client origin
    // reverses it.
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

// Goes by the visible flags of the control and its ancestors; no window is asked, so the answer
// also holds before windows exist.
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

// Creates the font on first use, so a null font_ means that the default font applies. Even a call
// that only reads the font creates it, after which CNCtlColor no longer returns null for this
// control.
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
    // The menu pointer is borrowed. It is dropped when the menu goes away, so that it does not
    // dangle.
    if (removing && popupMenu_ && PopupMenuComponent(popupMenu_) == component) popupMenu_ = nullptr;
}

void TBasicAction::RegisterClient(TActionClient* client) {
    // Registering twice keeps one entry, so a single UnregisterClient is always enough.
    if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) clients_.push_back(client);
}

void TBasicAction::UnregisterClient(TActionClient* client) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

// Here link is a reference to the client's own field. It is switched before ActionChange runs, so
// code called from there already sees the new action. A null action only unlinks: the caption,
// hint and flags taken from the old one stay.
void TActionClient::LinkAction(TBasicAction*& link, TBasicAction* action) {
    if (action == link) return;
    if (link) link->UnregisterClient(this);
    link = action;
    if (link) {
        link->RegisterClient(this);
        ActionChange(link);
    }
}

void TControl::SetAction(TBasicAction* action) { LinkAction(action_, action); }

void TControl::ActionChange(TBasicAction* a) {
    // Only what differs: actions switch on every transfer, and setting a
    // button's text or tooltip again redraws it.
    if (HasCaptionProperty() && GetText() != a->Caption()) SetText(a->Caption());
    if (Hint() != a->Hint()) SetHint(a->Hint());
    SetEnabled(a->Enabled());
    SetVisible(a->Visible());
}

void TControl::ActionFreed(TBasicAction* a) {
    // The comparison keeps a link that has meanwhile moved to another action.
    if (action_ == a) action_ = nullptr;
}

// A handler in OnClick replaces the action's Execute; the two do not both run from here.
void TControl::Click() {
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->Execute();
}

void TControl::DblClick() {
    if (OnDblClick) OnDblClick(this);
}

// Caption and Text are two names for the same string; the third function of an entry tells whether
// this control has the property under that name. The table is static, so the returned span stays
// valid.
std::span<const TStringProperty> TControl::StringProperties() const {
    using C = TControl;
    static const TStringProperty properties[] = {
        {"Caption", [](const TComponent& c) { return static_cast<const C&>(c).GetText(); },
         [](TComponent& c, const std::string& v) { static_cast<C&>(c).SetText(v); },
         [](const TComponent& c) { return static_cast<const C&>(c).HasCaptionProperty(); }},
        {"Text", [](const TComponent& c) { return static_cast<const C&>(c).GetText(); },
         [](TComponent& c, const std::string& v) { static_cast<C&>(c).SetText(v); },
         [](const TComponent& c) { return static_cast<const C&>(c).HasTextProperty(); }},
        {"Hint", [](const TComponent& c) { return static_cast<const C&>(c).hint_; },
         [](TComponent& c, const std::string& v) { static_cast<C&>(c).SetHint(v); }},
    };
    return properties;
}

static std::atomic<unsigned> g_nextId{100};

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    destroying_ = true;
    // Children go with their parent, as in the classic library.
    while (!controls_.empty()) {
        // The child is taken off the list and loses its parent_ before the delete, so its
        // destructor does not call RemoveControl on this half-destroyed parent. Reading back()
        // afresh each round also copes with a child whose destruction removes siblings.
        TControl* c = controls_.back();
        controls_.pop_back();
        c->parent_ = nullptr;
        delete c;
    }
    if (handle_) {
        HWND h = handle_;
        DestroyWindow(h);
        // If handle_ is still set after DestroyWindow, the link between window and object is cut
        // here, before the object's memory goes.
        if (handle_) WindowDestroyed();
    }
    if (brush_) DeleteObject(brush_);
}

TFormSite* TWinControl::ParentFormSite() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (auto* f = dynamic_cast<const TFormSite*>(c)) return const_cast<TFormSite*>(f);
    return nullptr;
}

TCustomForm* TWinControl::ParentForm() const {
    TFormSite* site = ParentFormSite();
    return site ? site->Form() : nullptr;
}

// Creates the window, and those of the parents, when there is none yet. Code that only wants to
// know whether a window exists must test handle_ instead.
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
    // Checked again because creating the parent's window runs CreateChildHandles, which may just
    // have created this one. Without the test the control would get a second window.
    if (!handle_) CreateWnd();
}

// Turns the fields into creation parameters, so what was set before the window existed takes
// effect with it. CreateWnd goes by the final Style: without WS_CHILD the window gets neither the
// hidden parent nor a child id.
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
    // A WS_CHILD window cannot be created without a parent, so the hidden window stands in when
    // the parent has none.
    if (child) p.WndParent = parent_ && parent_->handle_ ? parent_->handle_ : ParkingWindow();
    ownClass_ = p.OwnClass;
    // Ids run from 100 to 61539 and therefore fit the 16 bits that WM_COMMAND has for them. The
    // first one is 100 % 61440 + 100 = 200; after a wrap they repeat, so an id does not identify a
    // control for good.
    HMENU id = child ? reinterpret_cast<HMENU>(uintptr_t(g_nextId++ % 0xF000 + 100)) : nullptr;
    HWND h = CreateWindowExA(p.ExStyle, p.WinClassName.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width, p.Height,
                             p.WndParent, id, MainInstance(), this);
    if (!h) throw Exception(Format("Error creating window (%s, %lu)", p.WinClassName.c_str(), GetLastError()));
    if (!ownClass_) {
        // Subclassed by its window procedure: the common-controls subclass
        // chain costs a property lookup per message.
        handle_ = h;
        // Handle and lookup entry are in place before the procedure is swapped, because messages
        // go to StdClassProc from that moment. The class's own procedure is kept in classProc_ for
        // WindowDestroyed to put back.
        RememberControlWindow(h, this);
        classProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinControl::StdClassProc)));
    }
    SendMessageA(h, WM_SETFONT, WPARAM(font_ ? font_->Handle() : DefaultGuiFont()), 0);
    // Puts the new child above the siblings created before it, so the Z order follows the order of
    // creation.
    if (child) SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InitWindowState();
    UpdateTooltip();
    CreateChildHandles();
    // Comes last, when the window's client area and the child windows exist.
    AlignControls();
}

// Walks a copy of the list, since creating a window can run code that changes controls_ and would
// invalidate the iterator.
void TWinControl::CreateChildHandles() {
    for (TControl* c : std::vector<TControl*>(controls_))
        if (auto* w = dynamic_cast<TWinControl*>(c))
            if (!w->handle_) w->CreateWnd();
}

// Children go first: destroying this window would take theirs along before their text could be
// saved.
void TWinControl::DestroyWnd() {
    if (!handle_) return;
    for (TControl* c : controls_)
        if (auto* w = dynamic_cast<TWinControl*>(c)) w->DestroyWnd();
    // What the user typed lives only in the window, so it is fetched now for the next CreateWnd to
    // use as the caption.
    text_ = GetText();
    DestroyWindow(handle_);
    if (handle_) WindowDestroyed();
}

void TWinControl::RecreateWnd() {
    if (!handle_) return;
    // The flag spans both halves and is also cleared when CreateWnd throws; otherwise the control
    // would count as being recreated for good.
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
    // A second call finds handle_ null and does nothing, so both the window's own end and the
    // check after DestroyWindow may lead here.
    if (!handle_) return;
    ForgetControlWindow(handle_, this);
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
    // Must be set before CreateWnd, which takes the parent window from it.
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
        // The window is parked rather than destroyed, so it keeps its contents and survives the
        // end of the old parent's window. The control itself is not deleted; it now belongs to
        // whoever removed it.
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
        // Children are aligned before the event, so an OnResize handler sees them in their new
        // places.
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
        // Work-area coordinates start beside a taskbar at the top or left. With one 40 pixels high
        // at the top, a stored top of 100 means 140 on the screen. Tool windows already use screen
        // coordinates and are left out.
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
        // A child's bounds are relative to its parent's client area. The rectangle is converted as
        // two points, its top-left and bottom-right corners.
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
    // SW_SHOWNA shows the window without activating it, so the focus stays where it is.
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
    // One byte more for the terminating null. The reported length may be larger than the text, so
    // the string is cut to the count actually copied.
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

// The brush is cached until the colour changes and belongs to the control: callers must not delete
// it, nor keep it past a colour change.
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
    // Null means that the control has neither a font nor a colour of its own.
    if (!font_ && color_ == defaultColor_) return nullptr;
    if (font_) SetTextColor(dc, ColorToRGB(font_->Color()));
    SetBkColor(dc, ColorToRGB(color_));
    return BackgroundBrush();
}

// The tab order is the position among the windowed controls of the parent's list, not the stored
// tabOrder_. With a windowless label, an edit and a button in the list, the button has 1.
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
    // Taken after the erase, so v counts the other siblings only. Moving A to 1 in A, B, C leaves
    // B, C, stops at C and gives B, A, C. A v that is negative or too large puts the control at
    // the end.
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

// Follows the flags up the parents, as a hidden or disabled ancestor keeps the focus away from the
// controls inside it.
bool TWinControl::CanFocus() const {
    for (const TControl* c = this; c; c = c->Parent())
        if (!c->Visible() || !c->Enabled()) return false;
    return true;
}

void TWinControl::SetFocus() {
    // The form is told even if there is no window yet; SetFocus does not create one.
    if (TFormSite* f = ParentFormSite()) f->ControlFocused(this);
    if (handle_) ::SetFocus(handle_);
}

void TWinControl::EnableAlign() {
    // Disabling nests: after two disables the first call here leaves 1 and does nothing, and the
    // second reaches 0 and makes the pass, if one was asked for meanwhile.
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
    // The base class goes first, because AlignControls only sets alignPending_ again while
    // Loading() holds.
    TControl::Loaded();
    if (alignPending_ && alignDisabled_ == 0) {
        alignPending_ = false;
        AlignControls();
    }
}

// A control at an edge with a minimum of its own along its extent (a panel
// that a splitter sizes) gives way down to it when the room is short, as
// after a restore from a maximized window; any other keeps its extent.
int TWinControl::EdgeMinimum(const TControl* c, bool across) {
    // With a width of 200 and a minimum of 80 the answer is 80, provided its contents need no
    // more; without a MinWidth it is at least 200.
    int w, h;
    c->MinimumSize(w, h);
    if (across) return c->constraints_.MinWidth > 0 ? w : std::max(c->width_, w);
    return c->constraints_.MinHeight > 0 ? h : std::max(c->height_, h);
}

// The extent c takes of room (across: in width): what the controls aligned
// after it need is asked only of a control that can give way.
int TWinControl::Fitting(const TControl* c, int extent, int room, bool across) const {
    const bool shrinks = across ? c->constraints_.MinWidth > 0 : c->constraints_.MinHeight > 0;
    // With an extent of 300, a room of 400 and 150 needed by later controls, the result is 250;
    // with a room of 500 it stays 300. It may fall below the control's own minimum, which
    // ApplyConstraints then restores.
    return shrinks ? std::max(std::min(extent, room - RoomAfter(c, across)), 0) : extent;
}

// What the controls aligned after c need (across: in width), in the order of
// AlignControls.
int TWinControl::RoomAfter(const TControl* c, bool across) const {
    // This order and the comparisons below repeat those of AlignControls and must change together
    // with them.
    auto order = [](TAlign a) { return a == alTop ? 0 : a == alBottom ? 1 : a == alLeft ? 2 : a == alRight ? 3 : 4; };
    auto before = [&](const TControl* x, const TControl* y) {
        if (order(x->align_) != order(y->align_)) return order(x->align_) < order(y->align_);
        switch (x->align_) {
        case alTop: return x->top_ < y->top_;
        case alBottom: return x->top_ + x->height_ > y->top_ + y->height_;
        case alLeft: return x->left_ < y->left_;
        default: return x->left_ + x->width_ > y->left_ + y->width_;
        }
    };
    // Controls that follow each other along the measured direction add up; those that share the
    // remaining strip need only the largest. Two edge controls of 100 and 50 and a client minimum
    // of 60 give 150 + 60 = 210.
    int sum = 0, most = 0;
    for (const TControl* x : controls_) {
        if (x == c || !x->visible_ || x->align_ == alNone) continue;
        if (x->align_ != alClient && !before(c, x)) continue;
        const bool stacks =
            across ? (x->align_ == alLeft || x->align_ == alRight) : (x->align_ == alTop || x->align_ == alBottom);
        if (stacks) {
            sum += EdgeMinimum(x, across);
        } else {
            int w, h;
            x->MinimumSize(w, h);
            most = std::max(most, across ? w : h);
        }
    }
    return sum + most;
}

void TWinControl::AlignControls() {
    // Each SetBounds below can ask this parent to align again; such nested requests are dropped,
    // or the pass would recurse.
    if (aligning_) return;
    if (alignDisabled_ > 0 || Loading()) {
        alignPending_ = true;
        return;
    }
    aligning_ = true;
    // Clears the flag on every way out, including an exception from a resize handler, which would
    // otherwise block alignment for good.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{aligning_};
    TRect r = AlignRect();
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
        std::vector<TControl*> list;
        for (TControl* c : controls_)
            if (c->align_ == a && c->visible_) list.push_back(c);
        // Stable, so controls at the same position keep their order in controls_.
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
                h = Fitting(c, h, r.Height(), false);
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Top, w, h);
                // The next control starts where this one really ends. In a 400 by 300 area a top
                // control 40 high gets the full width, and the rest begins at 40.
                r.Top += c->height_;
                break;
            case alBottom:
                w = r.Width();
                h = Fitting(c, h, r.Height(), false);
                // The limits are needed before placing, since the top is worked out from the
                // height. With the bottom at 300, a height of 20 and a minimum of 30, the top must
                // be 270, not 280.
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Bottom - h, w, h);
                r.Bottom -= c->height_;
                break;
            case alLeft:
                h = r.Height();
                w = Fitting(c, w, r.Width(), true);
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Left, r.Top, w, h);
                r.Left += c->width_;
                break;
            case alRight:
                h = r.Height();
                w = Fitting(c, w, r.Width(), true);
                c->ApplyConstraints(w, h);
                c->SetBounds(r.Right - w, r.Top, w, h);
                r.Right -= c->width_;
                break;
            case alClient:
                w = r.Width();
                h = r.Height();
                // Edge controls can use up more than there is, which makes the rest negative,
                // hence the floor of 0. The area is not reduced afterwards, so several client
                // controls all get the same rectangle.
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
    // A client minimum of 100 by 50 with a left panel of 80 by 60 gives 180 by 60; a top bar 30
    // high that needs a width of 120 makes it 180 by 90.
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
                width += EdgeMinimum(c, true);
                height = std::max(height, h);
                break;
            default:
                height += EdgeMinimum(c, false);
                width = std::max(width, w);
                break;
            }
        }
    }
}

void TWinControl::MinimumSize(int& width, int& height) const {
    AlignedChildrenMinimum(width, height);
    TRect r = AlignRect();
    // The difference between the control's size and its alignment area is the frame, which comes
    // on top of what the children need. With a width of 210, an area of 200 and children needing
    // 180, the result is 190 unless MinWidth is larger.
    width = std::max(constraints_.MinWidth, width + width_ - r.Width());
    height = std::max(constraints_.MinHeight, height + height_ - r.Height());
}

}  // namespace qd

// Controls: the base of every visual component. Each control wraps one real
// Win32 window; its state is kept in fields while it has no window and is
// pushed to the window when one exists. Windows are created on demand: a
// control gets its window when its parent has one (HandleNeeded walks up).
// The base knows nothing of forms, menus or actions: it reaches them through
// the links below. Its files: Controls.cpp (controls and their windows),
// Dispatch.cpp (window procedures, the exception boundary, common messages),
// Drag.cpp, Hints.cpp, Fonts.cpp, UtilityWindows.cpp (window classes, hidden
// windows).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/classes.h"

namespace qd {

class TWinControl;
class TControl;
// Known here by name only: the base holds pointers to them and reaches them
// through the links below, which the layers above install.
class TCustomForm;
class TPopupMenu;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
    HWND Window = nullptr;  // the window the message was sent to
};

struct TPoint {
    int X = 0, Y = 0;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

using TCursor = int;
constexpr TCursor crDefault = 0, crNone = -1, crArrow = -2, crCross = -3, crIBeam = -4, crSizeNESW = -6, crSizeNS = -7,
                  crSizeNWSE = -8, crSizeWE = -9, crUpArrow = -10, crHourGlass = -11, crDrag = -12, crNoDrop = -13,
                  crHSplit = -14, crVSplit = -15, crMultiDrag = -16, crSQLWait = -17, crNo = -18, crAppStart = -19,
                  crHelp = -20, crHandPoint = -21, crSizeAll = -22;
// The system's cursor for a cursor number (the screen's table may replace it).
HCURSOR SystemCursor(TCursor cursor);

// Colours: plain RGB values, or a system colour with the high bit set.
using TColor = int32_t;
constexpr TColor clSystemColor = int32_t(0x80000000u);
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clBlue = 0xFF0000, clRed = 0x0000FF, clNavy = 0x800000,
                 clGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
COLORREF ColorToRGB(TColor c);

using TShiftState = unsigned;
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64;
TShiftState KeyboardShiftState();

enum TMouseButton { mbLeft, mbRight, mbMiddle };
enum TDragMode { dmManual, dmAutomatic };
enum TDragState { dsDragEnter, dsDragLeave, dsDragMove };

using TFontStyles = unsigned;
constexpr TFontStyles fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8;

// A logical font; the control that owns it re-applies it on every change.
class TFont {
public:
    TFont();
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& v);
    int Height() const { return height_; }  // negative: character height in pixels
    void SetHeight(int v);
    int Size() const;  // points at 96 dpi
    void SetSize(int points);
    TColor Color() const { return color_; }
    void SetColor(TColor v);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles v);
    void Assign(const TFont& other);

    HFONT Handle();  // owned by the font, rebuilt after a change
    std::function<void()> OnChange;

private:
    void Changed();
    std::string name_;
    int height_;
    TColor color_;
    TFontStyles style_ = 0;
    HFONT handle_ = nullptr;
};

// The font every control uses until it is given one of its own.
HFONT DefaultGuiFont();

struct TSizeConstraints {
    int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

enum TModalResultValues : int {
    mrNone = 0,
    mrOk = IDOK,
    mrCancel = IDCANCEL,
    mrAbort = IDABORT,
    mrRetry = IDRETRY,
    mrIgnore = IDIGNORE,
    mrYes = IDYES,
    mrNo = IDNO,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};
using TModalResult = int;
using TShortCut = WORD;

class TBasicAction;

// Something that follows an action's caption, shortcut and state.
class TActionClient {
public:
    virtual ~TActionClient() = default;
    virtual void ActionChange(TBasicAction* action) = 0;
    virtual void ActionFreed(TBasicAction* action) = 0;

protected:
    // Moves `link` from its action to `action`, then takes on the new action's state.
    void LinkAction(TBasicAction*& link, TBasicAction* action);
};

// An action as the controls and menu items bound to it see it: its state,
// its command and its clients. TAction (ActnList) is the one there is.
class TBasicAction : public TComponent {
public:
    explicit TBasicAction(TComponent* owner) : TComponent(owner) {}
    virtual const std::string& Caption() const = 0;
    virtual const std::string& Hint() const = 0;
    virtual bool Enabled() const = 0;
    virtual bool Visible() const = 0;
    virtual bool Checked() const = 0;
    virtual TShortCut ShortCut() const = 0;
    // Runs the command when the action is enabled; false when it did not run.
    virtual bool Execute() = 0;

    void RegisterClient(TActionClient* client);
    void UnregisterClient(TActionClient* client);

protected:
    std::vector<TActionClient*> clients_;
};

// A form as the controls on it see it. TCustomForm (Forms) is the one there is.
class TFormSite {
public:
    virtual TCustomForm* Form() = 0;
    // A control on the form took the focus: the form makes it its active control.
    virtual void ControlFocused(TWinControl* control) = 0;
    // A button with a modal result was clicked.
    virtual void SetModalResult(TModalResult result) = 0;

protected:
    ~TFormSite() = default;
};

// What the controls need of the application above them; Forms installs it.
class TApplicationLink {
public:
    // Inside a catch: the application's handling of what a handler raised.
    virtual void HandleException(TComponent* sender) noexcept = 0;
    // The application-wide cursor (crDefault while there is none) and the
    // screen's cursor table.
    virtual TCursor ScreenCursor() const = 0;
    virtual HCURSOR Cursors(TCursor cursor) = 0;

protected:
    ~TApplicationLink() = default;
};
void SetApplicationLink(TApplicationLink* link);
// The application's handling of the exception being handled (call inside a
// catch); the window procedures and utility windows are its boundary.
void ApplicationHandleException(TComponent* sender) noexcept;

// What the controls need of the menus; Menus installs it.
class TMenuLink {
public:
    // WM_COMMAND from a menu: true when an item took the command.
    virtual bool MenuCommand(UINT command) = 0;
    // A context-menu request on a control with this popup menu: whether the
    // menu opens by itself, then the menu shown at the screen point for the
    // control (it returns after the chosen item ran).
    virtual bool AutoPopup(TPopupMenu* menu) = 0;
    virtual void Popup(TPopupMenu* menu, TControl* control, int x, int y) = 0;
    // The menu as a component, to tell its removal.
    virtual TComponent* MenuComponent(TPopupMenu* menu) = 0;

protected:
    ~TMenuLink() = default;
};
void SetMenuLink(TMenuLink* link);

using TMouseEvent = std::function<void(TComponent* sender, TMouseButton button, TShiftState shift, int x, int y)>;
using TMouseMoveEvent = std::function<void(TComponent* sender, TShiftState shift, int x, int y)>;
using TKeyEvent = std::function<void(TComponent* sender, WORD& key, TShiftState shift)>;
using TKeyPressEvent = std::function<void(TComponent* sender, char& key)>;
using TDragOverEvent =
    std::function<void(TComponent* sender, TComponent* source, int x, int y, TDragState state, bool& accept)>;
using TDragDropEvent = std::function<void(TComponent* sender, TComponent* source, int x, int y)>;
using TEndDragEvent = std::function<void(TComponent* sender, TComponent* target, int x, int y)>;

struct TCreateParams {
    std::string WinClassName;  // a standard class ("BUTTON") or one of ours
    bool OwnClass = false;     // registered by the library: `this` arrives with WM_NCCREATE
    DWORD Style = 0;
    DWORD ExStyle = 0;
    std::string Caption;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
};

// The common base. Every concrete control of this library is a TWinControl;
// TControl holds the geometry, texts and events they share.
class TControl : public TComponent, public TActionClient {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    virtual void SetClientWidth(int v) { SetWidth(v); }
    virtual void SetClientHeight(int v) { SetHeight(v); }
    TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }
    virtual TPoint ClientToScreen(TPoint p) const;
    virtual TPoint ScreenToClient(TPoint p) const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign v);
    TSizeConstraints& Constraints() { return constraints_; }
    void SetConstraints(int minWidth, int minHeight, int maxWidth = 0, int maxHeight = 0);
    // The smallest outer size at which the control and its aligned children
    // fit without overlapping.
    virtual void MinimumSize(int& width, int& height) const;

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent visible.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);

    // Caption and Text are the same window text, as in the classic library.
    std::string Caption() const { return GetText(); }
    void SetCaption(const std::string& v) { SetText(v); }
    virtual std::string GetText() const { return text_; }
    virtual void SetText(const std::string& v);

    const std::string& Hint() const { return hint_; }
    virtual void SetHint(const std::string& v);
    bool ShowHint() const { return showHint_; }
    virtual void SetShowHint(bool v);
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor v) { cursor_ = v; }
    TColor Color() const { return color_; }
    virtual void SetColor(TColor v);
    TFont& Font();
    bool HasOwnFont() const { return font_ != nullptr; }
    TPopupMenu* PopupMenu() const { return popupMenu_; }
    virtual void SetPopupMenu(TPopupMenu* menu);
    intptr_t Tag() const { return tag_; }
    void SetTag(intptr_t v) { tag_ = v; }

    // Bound action: caption, hint, enabled and visible follow it; a click runs it.
    TBasicAction* Action() const { return action_; }
    void SetAction(TBasicAction* action);
    void ActionChange(TBasicAction* action) override;
    void ActionFreed(TBasicAction* action) override;

    // Dragging. dmAutomatic starts a drag when the mouse is dragged over the
    // control; the drop target's OnDragOver decides, OnDragDrop receives.
    TDragMode DragMode() const { return dragMode_; }
    virtual void SetDragMode(TDragMode v) { dragMode_ = v; }
    void BeginDrag(bool immediate, int threshold = -1);
    void EndDrag(bool drop);
    bool Dragging() const;
    // The target side, public so tests and owners can drive a drop.
    virtual bool DragOver(TComponent* source, int x, int y, TDragState state);
    virtual void DragDrop(TComponent* source, int x, int y);

    virtual void Click();
    virtual void DblClick();
    // The owner tells its controls that a component goes away, so references
    // to it (popup menu, image lists) are dropped.
    void ComponentRemoved(TComponent* component) { Notification(component, true); }

    // Caption (for captioned kinds), Text (for text kinds), Hint (all controls).
    std::span<const TStringProperty> StringProperties() const override;

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TDragOverEvent OnDragOver;
    TDragDropEvent OnDragDrop;
    TEndDragEvent OnEndDrag;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

protected:
    virtual bool HasCaptionProperty() const { return false; }
    virtual bool HasTextProperty() const { return false; }
    // Geometry change without touching the window (used by the window itself).
    void SetBoundsFields(int left, int top, int width, int height);
    void ApplyConstraints(int& width, int& height) const;
    // Asks the parent to re-align (or to do it after loading).
    void RequestParentAlign();
    virtual void FontChanged() {}
    virtual void Resize();
    void Notification(TComponent* component, bool removing) override;
    // The end of a drag this control ran; target is null when nothing took
    // the drop. Raises OnEndDrag.
    virtual void DoEndDrag(TControl* target, int x, int y);

    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    TSizeConstraints constraints_;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    std::string hint_;
    bool showHint_ = false;
    TCursor cursor_ = crDefault;
    TColor color_ = clBtnFace;
    std::unique_ptr<TFont> font_;
    TPopupMenu* popupMenu_ = nullptr;
    TBasicAction* action_ = nullptr;
    TDragMode dragMode_ = dmManual;
    intptr_t tag_ = 0;
    bool destroying_ = false;

    friend class TWinControl;
};

// A control with a window of its own, and the parent of other controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    // The window, created (with its parents') when missing.
    HWND Handle();
    bool HandleAllocated() const { return handle_ != nullptr; }
    void HandleNeeded();
    // Destroys and creates the window again (settings that need a new window).
    void RecreateWnd();

    int ControlCount() const { return int(controls_.size()); }
    TControl* Controls(int i) const { return controls_.at(size_t(i)); }
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);

    void SetBounds(int left, int top, int width, int height) override;
    void MinimumSize(int& width, int& height) const override;
    // The room the aligned children need inside AlignRect().
    void AlignedChildrenMinimum(int& width, int& height) const;
    static int EdgeMinimum(const TControl* c, bool across);
    int Fitting(const TControl* c, int extent, int room, bool across) const;
    int RoomAfter(const TControl* c, bool across) const;
    void SetVisible(bool v) override;
    void SetEnabled(bool v) override;
    std::string GetText() const override;
    void SetText(const std::string& v) override;
    void SetColor(TColor v) override;
    void SetParent(TWinControl* parent) override;
    TPoint ClientToScreen(TPoint p) const override;
    TPoint ScreenToClient(TPoint p) const override;

    // Keyboard order among the parent's windowed controls (creation order by default).
    int TabOrder() const;
    void SetTabOrder(int v);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v);
    bool Focused() const;
    bool CanFocus() const;
    virtual void SetFocus();

    // Re-runs the alignment of the children (the classic align algorithm).
    // While a form description is loading, alignment waits for its end, so
    // controls of one alignment keep the order of their described positions.
    void Realign() { AlignControls(); }
    void Loaded() override;
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();

    LRESULT Perform(UINT msg, WPARAM w = 0, LPARAM l = 0);
    void Invalidate();
    void Update();
    void Repaint();
    void Refresh() { Repaint(); }

    // The control that owns a window (or the nearest of its parents).
    static TWinControl* FindControl(HWND wnd);
    static TWinControl* FindControlOrParent(HWND wnd);
    // Hands WM_COMMAND, WM_NOTIFY and WM_CTLCOLOR* from a control's window to
    // that control (unless it is self); true when it took the message.
    static bool ReflectToChild(TWinControl* self, TMessage& m);
    // The form that contains this control (nullptr if none), and the same
    // form as its controls see it.
    TCustomForm* ParentForm() const;
    TFormSite* ParentFormSite() const;
    // Re-registers the hint with the tooltip window.
    void UpdateTooltip();

protected:
    virtual void CreateParams(TCreateParams& params);
    // Creates the window (override to act after creation: call the base first).
    virtual void CreateWnd();
    // Destroys the window (override to act before: call the base last).
    virtual void DestroyWnd();
    // Every message of the window arrives here; the base handles the common
    // ones and passes the rest to DefaultHandler (the window class's procedure).
    virtual void WndProc(TMessage& msg);
    void DefaultHandler(TMessage& msg);
    // Notifications reflected from the parent: WM_COMMAND's code, WM_NOTIFY.
    virtual void CNCommand(WORD code) { (void)code; }
    virtual void CNNotify(NMHDR* header, LRESULT& result) {
        (void)header;
        (void)result;
    }
    // WM_CTLCOLOR* reflected from the parent; return a brush or nullptr for default.
    virtual HBRUSH CNCtlColor(HDC dc);
    // The control's own font changed: the window takes it.
    void FontChanged() override;
    // The rectangle the children are aligned in (client rect minus borders).
    virtual TRect AlignRect() const;
    virtual void AlignControls();
    // After the window exists: push the stored state into it.
    virtual void InitWindowState() {}
    // Text pushed to the window without running change notifications.
    void SetWindowTextRaw(const std::string& v);
    void UpdateBoundsFromWindow();
    void CreateChildHandles();
    bool IsOwnClass() const { return ownClass_; }
    HBRUSH BackgroundBrush();

    HWND handle_ = nullptr;
    std::vector<TControl*> controls_;
    bool tabStop_ = false;
    int tabOrder_ = -1;  // fixed by SetTabOrder; -1 = creation order
    int alignDisabled_ = 0;
    bool alignPending_ = false;
    bool aligning_ = false;
    bool ownClass_ = false;
    bool recreating_ = false;
    bool inNcDestroy_ = false;
    bool tipRegistered_ = false;
    WNDPROC classProc_ = nullptr;  // a standard class's procedure, under ours
    HBRUSH brush_ = nullptr;
    TColor brushColor_ = clNone;
    TColor defaultColor_ = clBtnFace;  // the colour the window class paints by itself

public:
    // The procedure of the library's own window classes.
    static LRESULT CALLBACK OwnClassProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);

private:
    static LRESULT CALLBACK StdClassProc(HWND wnd, UINT msg, WPARAM w, LPARAM l);
    static LRESULT Dispatch(TWinControl* control, UINT msg, WPARAM w, LPARAM l);

    friend class TControl;
    void HandleMouse(TMessage& msg);
    bool HandleSetCursor(TMessage& msg);
    void WindowDestroyed();
};

// Window class names registered by the library.
extern const char* const kControlClass;  // our own painted controls (panels, splitters...)
void RegisterWindowClasses();
HINSTANCE MainInstance();

// A hidden window whose messages go to a function (timers, monitors).
// The function answers every message (call DefWindowProcA(msg.Window, ...)
// for the ones it leaves alone) and runs behind the same exception boundary
// as every control.
using TWndMethod = std::function<void(TMessage& msg)>;
HWND AllocateHWnd(TWndMethod method);
void DeallocateHWnd(HWND wnd);

// Mouse-capture dragging between controls, run by the source control.
struct TDragInfo {
    TControl* Source = nullptr;
    TControl* Target = nullptr;
    bool Accepted = false;
};
const TDragInfo* CurrentDrag();

}  // namespace qd

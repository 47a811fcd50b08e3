// Forms, the application object and the screen.
#pragma once

#include <exception>
#include <map>

#include "platform/ui/Controls.h"

namespace qd {

class TMainMenu;

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderIcons = unsigned;
constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4;
enum TPosition { poDesigned, poDefault, poScreenCenter, poDesktopCenter, poMainFormCenter };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TComponent* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TComponent* sender, bool& canClose)>;

// The program file's full path, however long.
std::string ModuleFileName();

// One component of a form description: created owned by the form, marked as
// loading, named, placed on its parent and given its bounds.
template <class T>
T* CreateDescribed(TComponent* form, TWinControl* parent, const char* name, int x, int y, int width, int height) {
    T* c = new T(form);
    c->BeginLoading();
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(x, y, width, height);
    return c;
}

// A top-level window built from a form description: the constructor of a
// form class creates its components (owner = the form) in description order,
// calls BeginLoading on each before setting its properties, and ends with
// FinishLoading(), which runs every owned component's Loaded() in creation
// order. OnCreate runs in DoCreate(), after the form's global is assigned
// (Application->CreateForm and CreateFormInstance do both in that order).
class TCustomForm : public TWinControl, public TFormSite {
public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;
    std::string ClassName() const override { return "TCustomForm"; }

    // Runs OnCreate once; Show and ShowModal run it too when nobody did.
    void DoCreate();
    bool Created() const { return created_; }

    int ClientWidth() const override;
    int ClientHeight() const override;
    void SetClientWidth(int v) override;
    void SetClientHeight(int v) override;
    void SetBounds(int left, int top, int width, int height) override;

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle v);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons v);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition v);
    // The recorded window state: maximized/minimized/normal as last reported
    // by the window (or set), see Resizing.
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState v);
    // The resizing notification: records the state and re-aligns the controls.
    void Resizing(TWindowState state);

    TMainMenu* Menu() const { return menu_; }
    void SetMenu(TMainMenu* menu);
    TWinControl* ActiveControl() const { return activeControl_; }
    void SetActiveControl(TWinControl* c);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v) { keyPreview_ = v; }

    void SetVisible(bool v) override;
    void Show();
    void Hide() { SetVisible(false); }
    // Shows the form modally; returns its ModalResult once it is set (a
    // button with a ModalResult, Close, or the close box) and the form closed.
    TModalResult ShowModal();
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult v) override { modalResult_ = v; }
    bool IsModal() const { return modal_; }
    // Asks OnCloseQuery, runs OnClose, then hides / frees / ends the
    // application as the close action says (the main form ends it).
    void Close();
    bool CloseQuery();
    // Frees the form once the pending messages have been handled.
    void Release();
    void BringToFront();
    void SetFocus() override;
    bool Active() const { return active_; }

    // Shortcut dispatch: the form's action lists and menu items.
    virtual bool IsShortCut(TShortCut shortCut);
    // Tab, Enter and Esc as dialogs handle them; true when consumed.
    bool DialogKey(MSG& msg, TWinControl* target);
    // Alt+letter: the button or check box whose caption marks that letter
    // with "&" is clicked, unless the menu bar has an item for it.
    bool DialogChar(char ch);
    void SelectNext(TWinControl* current, bool forward);
    TWinControl* DefaultButton();
    TWinControl* CancelButton();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseQueryEvent OnCloseQuery;
    TCloseEvent OnClose;
    TNotifyEvent OnDestroy;

protected:
    bool HasCaptionProperty() const override { return true; }
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& msg) override;
    // Passes the removal of an owned component on to every owned control.
    void Notification(TComponent* component, bool removing) override;
    void FinishLoading();
    DWORD FormStyleBits() const;
    DWORD FormExStyleBits() const;
    void UpdateFormStyle();
    void FrameSize(int& dx, int& dy) const;
    void CenterOnScreen();
    void DoClose(TCloseAction& action);

    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    TMainMenu* menu_ = nullptr;
    TWinControl* activeControl_ = nullptr;
    HWND lastFocus_ = nullptr;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    bool created_ = false;
    bool shownOnce_ = false;
    bool active_ = false;
    bool keyPreview_ = false;
    bool releasing_ = false;

private:
    // Its controls reach it as their form site.
    TCustomForm* Form() override { return this; }
    void ControlFocused(TWinControl* control) override;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
    std::string ClassName() const override { return "TForm"; }
};

// new T(owner), *ref = the form, then its OnCreate: the global of a form is
// assigned before the form's own creation handler runs.
template <class T>
T* CreateFormInstance(TComponent* owner, T** ref = nullptr) {
    T* form = new T(owner);
    if (ref) *ref = form;
    form->DoCreate();
    return form;
}

using TExceptionEvent = std::function<void(TComponent* sender, const std::exception& e)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    std::string ClassName() const override { return "TApplication"; }

    // Common controls, window classes.
    void Initialize();
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& v) { title_ = v; }
    TCustomForm* MainForm() const { return mainForm_; }
    void SetMainForm(TCustomForm* f) { mainForm_ = f; }
    // The first form created this way becomes the main form.
    template <class T>
    void CreateForm(T*& ref) {
        T* form = new T(this);
        ref = form;
        if (!mainForm_) mainForm_ = form;
        form->DoCreate();
    }
    // Shows the main form and runs the message loop until Terminate.
    void Run();
    void ProcessMessages();
    // Waits for and handles one message.
    void HandleMessage();
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Clears Terminated and drops a pending WM_QUIT (tests run several loops).
    void ResetTerminated();

    // The error box for the exception being handled (call inside a catch):
    // silent exceptions are dropped, others shown by ShowException.
    void HandleException(TComponent* sender) noexcept;
    // Message box titled Title with the error icon; a full stop is appended
    // when the text's last character has a higher code than '.'.
    void ShowException(const std::string& message) noexcept;
    static std::string ErrorBoxText(const std::string& message);
    int MessageBox(const std::string& text, const std::string& caption, UINT flags = MB_OK);

    std::string ExeName() const;  // ModuleFileName()
    HICON Icon();
    TExceptionEvent OnException;

    // Processes one message with the library's key handling; false on WM_QUIT.
    bool ProcessMessage(MSG& msg);

private:
    bool IsKeyMsg(MSG& msg);
    std::string title_;
    TCustomForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool initialized_ = false;
    HICON icon_ = nullptr;
};

// Cursors and the application-wide cursor.
class TScreen {
public:
    TScreen();
    ~TScreen();
    // While not crDefault, every window of the program shows this cursor.
    TCursor Cursor() const { return cursor_; }
    void SetCursor(TCursor v);
    // The cursor table: the library's cursors by number; setting one (from a
    // loaded HCURSOR) replaces it, and the screen then owns that cursor.
    HCURSOR Cursors(TCursor index);
    void SetCursors(TCursor index, HCURSOR cursor);
    int Width() const;
    int Height() const;
    TCustomForm* ActiveForm() const;
    int FormCount() const { return int(forms_.size()); }
    TCustomForm* Forms(int i) const { return forms_.at(size_t(i)); }

private:
    friend class TCustomForm;
    TCursor cursor_ = crDefault;
    std::map<TCursor, HCURSOR> cursors_;
    std::map<TCursor, HCURSOR> owned_;
    std::vector<TCustomForm*> forms_;
};

extern TApplication* Application;
extern TScreen* Screen;

}  // namespace qd

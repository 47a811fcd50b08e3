/*
 * Puts questions to the user as message boxes, file dialogs or a folder browser, offering each one
 * to the dialog responder first. With a responder set, the call fills a TDialogRequest and the
 * reply stands in for the user's answer. Without one, it shows a form built from kButtons, a plain
 * MessageBoxA, the wide common dialogs or the shell's browser. The file and folder dialogs run
 * under TKeepCurrentFolder, and the chosen path is converted back from wide text only at the end.
 */
#include "platform/ui/Dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

std::string MsgDlgTitle(TMsgDlgType type) {
    switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return Application ? Application->Title() : std::string();
    }
}

namespace {
struct ButtonInfo {
    TMsgDlgButtons bit;
    const char* caption;
    int result;
};
// The order here is the order of the buttons on the form and of the captions in a request.
// RunMessageForm takes OK by its index 2, so an entry added above it must move that index too.
const ButtonInfo kButtons[] = {
    {mbYes, "&Yes", mrYes},
    {mbNo, "&No", mrNo},
    {mbOK, "OK", mrOk},
    {mbCancel, "Cancel", mrCancel},
    {mbAbort, "&Abort", mrAbort},
    {mbRetry, "&Retry", mrRetry},
    {mbIgnore, "&Ignore", mrIgnore},
    {mbAll, "&All", mrAll},
    {mbNoToAll, "N&o to All", mrNoToAll},
    {mbYesToAll, "Yes to &All", mrYesToAll},
    {mbHelp, "&Help", mrNone},
};

// OK wins over Yes, and without either the first table entry in the set decides: mbNo | mbCancel
// gives mrNo. An empty set gives mrOk, which matches the lone OK button that RunMessageForm shows
// for it.
int DefaultResult(TMsgDlgButtons buttons) {
    if (buttons & mbOK) return mrOk;
    if (buttons & mbYes) return mrYes;
    for (const auto& b : kButtons)
        if (buttons & b.bit) return b.result;
    return mrOk;
}

// An icon of the system's set, shown by a STATIC.
class TIconImage : public TWinControl {
public:
    TIconImage(TComponent* owner, HICON icon) : TWinControl(owner), icon_(icon) {
        width_ = 32;
        height_ = 32;
    }

protected:
    // The base fills the parameters first; the changes then turn the window into a system STATIC
    // that draws an icon instead of text.
    void CreateParams(TCreateParams& p) override {
        TWinControl::CreateParams(p);
        p.WinClassName = "STATIC";
        p.OwnClass = false;
        p.Style |= SS_ICON;
    }
    // STM_SETICON needs an existing window, so the handle waits in icon_ until then. System icons
    // loaded with a null instance are shared and need no freeing.
    void InitWindowState() override { SendMessageA(handle_, STM_SETICON, WPARAM(icon_), 0); }
    HICON icon_;
};

// Measures the text first, since the label, the button row and the client size all follow from it.
// The form lives on the stack and owns the controls made here, so they go with it after ShowModal
// returns.
int RunMessageForm(const std::string& text, const std::string& title, TMsgDlgType type, TMsgDlgButtons buttons) {
    TForm form(nullptr);
    form.SetBorderStyle(bsDialog);
    form.SetBorderIcons(biSystemMenu);
    form.SetCaption(title);
    HICON icon = nullptr;
    switch (type) {
    case mtWarning: icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32515)); break;       // IDI_EXCLAMATION
    case mtError: icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32513)); break;         // IDI_HAND
    case mtInformation: icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32516)); break;   // IDI_ASTERISK
    case mtConfirmation: icon = LoadIconA(nullptr, MAKEINTRESOURCEA(32514)); break;  // IDI_QUESTION
    default: break;
    }
    const int margin = 11, buttonW = 75, buttonH = 25, gap = 6;
    int textLeft = margin;
    if (icon) {
        auto* img = new TIconImage(&form, icon);
        img->SetBounds(margin, margin, 32, 32);
        img->SetParent(&form);
        textLeft = margin + 32 + margin;
    }
    // Measured on the screen's DC, with no need for a window of the form. DT_CALCRECT draws
    // nothing and writes the text's size into r; lines wrap at half the screen width, but not
    // below 200 pixels. The old font goes back in before the DC is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, DefaultGuiFont());
    RECT r{0, 0, std::max(GetSystemMetrics(SM_CXSCREEN) / 2, 200), 0};
    DrawTextA(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    auto* label = new TLabel(&form);
    label->SetAutoSize(false);
    label->SetWordWrap(true);
    // Text lower than the icon is centred beside it: a height of 13 gives (32 - 13) / 2 = 9, so
    // the label starts at 11 + 9 = 20.
    label->SetBounds(textLeft, margin + (icon && r.bottom < 32 ? (32 - r.bottom) / 2 : 0), r.right + 2, r.bottom);
    label->SetCaption(text);
    label->SetParent(&form);

    std::vector<const ButtonInfo*> list;
    for (const auto& b : kButtons)
        if (buttons & b.bit) list.push_back(&b);
    if (list.empty()) list.push_back(&kButtons[2]);
    // Three buttons take 3 * 75 + 2 * 6 = 237 pixels, so the client area is at least 237 + 22 =
    // 259 wide even for a short text.
    int buttonsW = int(list.size()) * buttonW + (int(list.size()) - 1) * gap;
    int clientW = std::max(textLeft + int(r.right) + margin, buttonsW + 2 * margin);
    // The row starts 16 pixels below the lower edge of text or icon: a 13 pixel text with an icon
    // gives max(24, 43) + 16 = 59.
    int top = std::max(margin + int(r.bottom), icon ? margin + 32 : 0) + 16;
    int defaultResult = DefaultResult(buttons);
    // The button that stands for cancelling is Cancel, else No, else OK. A set such as Abort,
    // Retry and Ignore has none of them and gets mrNone; the test in the loop then keeps Help,
    // whose result is also mrNone, from becoming the cancel button.
    int cancelResult = (buttons & mbCancel) ? mrCancel : (buttons & mbNo) ? mrNo : (buttons & mbOK) ? mrOk : mrNone;
    int x = (clientW - buttonsW) / 2;
    for (const ButtonInfo* b : list) {
        auto* button = new TButton(&form);
        button->SetCaption(b->caption);
        button->SetModalResult(b->result);
        button->SetBounds(x, top, buttonW, buttonH);
        if (b->result == defaultResult) {
            button->SetDefault(true);
            form.SetActiveControl(button);
        }
        if (b->result == cancelResult && cancelResult != mrNone) button->SetCancel(true);
        button->SetParent(&form);
        x += buttonW + gap;
    }
    form.SetClientWidth(clientW);
    form.SetClientHeight(top + buttonH + margin);
    form.SetPosition(poScreenCenter);
    MessageBeep(type == mtError ? MB_ICONERROR : type == mtWarning ? MB_ICONWARNING : MB_OK);
    return form.ShowModal();
}
}  // namespace

std::vector<std::string> MsgDlgButtonCaptions(TMsgDlgButtons buttons) {
    std::vector<std::string> out;
    for (const auto& b : kButtons)
        if (buttons & b.bit) out.emplace_back(b.caption);
    return out;
}

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    std::string title = MsgDlgTitle(type);
    if (const TDialogResponder& r = DialogResponder()) {
        TDialogRequest q;
        q.Kind = TDialogKind::MessageDlg;
        q.Text = text;
        q.Title = title;
        q.DlgType = type;
        q.Buttons = buttons;
        q.ButtonCaptions = MsgDlgButtonCaptions(buttons);
        TDialogReply a = r(q);
        // A reply of 0 means the default answer, the same one whose button RunMessageForm makes
        // the default.
        return a.Result ? a.Result : DefaultResult(buttons);
    }
    return RunMessageForm(text, title, type, buttons);
}

void ShowMessage(const std::string& text) {
    std::string title = Application ? Application->Title() : std::string();
    if (const TDialogResponder& r = DialogResponder()) {
        TDialogRequest q;
        q.Kind = TDialogKind::ShowMessage;
        q.Text = text;
        q.Title = title;
        q.Flags = MB_OK;
        q.ButtonCaptions = {"OK"};
        // The reply is dropped, since a box with one button has only one answer.
        r(q);
        return;
    }
    ::MessageBoxA(GetActiveWindow(), text.c_str(), title.c_str(), MB_OK);
}

namespace {

// The dialogs, and the shell code they host, may move the process's current
// folder to wherever the user went; the program search looks there first, so
// a file saved there could be started in place of a program.
class TKeepCurrentFolder {
public:
    // The first call returns the size with the terminating null, the second the length without it:
    // for a path of 7 characters, 8 and then 7. A second result of n or more means the folder's
    // name grew in between; folder_ is then emptied and the destructor restores nothing.
    TKeepCurrentFolder() {
        const DWORD n = GetCurrentDirectoryA(0, nullptr);
        folder_.resize(n);
        if (n == 0 || GetCurrentDirectoryA(n, folder_.data()) >= n)
            folder_.clear();
        else
            folder_.resize(n - 1);
    }
    ~TKeepCurrentFolder() {
        if (!folder_.empty()) SetCurrentDirectoryA(folder_.c_str());
    }
    TKeepCurrentFolder(const TKeepCurrentFolder&) = delete;
    TKeepCurrentFolder& operator=(const TKeepCurrentFolder&) = delete;

private:
    std::string folder_;
};

}  // namespace

bool TOpenDialog::Execute() { return Run(false); }
bool TSaveDialog::Execute() { return Run(true); }

bool TOpenDialog::Run(bool save) {
    if (const TDialogResponder& r = DialogResponder()) {
        TDialogRequest q;
        q.Kind = save ? TDialogKind::SaveFile : TDialogKind::OpenFile;
        q.Title = title_;
        q.FileName = fileName_;
        q.Filter = filter_;
        q.InitialDir = initialDir_;
        q.DefaultExt = defaultExt_;
        q.Options = options_;
        TDialogReply a = r(q);
        // A cancelled reply leaves the file name as it was, just as a cancelled real dialog does.
        if (a.Accepted) fileName_ = a.FileName;
        return a.Accepted;
    }
    // The wide dialog: the ANSI one gives a letter that the code page lacks
    // its nearest fit, and the chosen path then names another file.
    std::wstring filter = AnsiToWide(filter_);
    // The dialog wants null-separated strings with an empty one at the end: "All|*.*" becomes
    // "All", null, "*.*" and two nulls.
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    filter.append(2, L'\0');
    const std::wstring initialDir = AnsiToWide(initialDir_), title = AnsiToWide(title_),
                       defaultExt = AnsiToWide(defaultExt_), fileName = AnsiToWide(fileName_);
    // One buffer carries the proposed name in and the chosen path out. It starts zeroed and at
    // most size - 1 characters are copied, so a name that is too long is cut but still ends in a
    // null.
    std::vector<wchar_t> file(32768, L'\0');
    fileName.copy(file.data(), std::min(fileName.size(), file.size() - 1));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = GetActiveWindow();
    // A null pointer, unlike an empty string, tells the dialog that the field is not given, so it
    // uses its own default.
    ofn.lpstrFilter = filter_.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = DWORD(filterIndex_);
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
    ofn.Flags = OFN_EXPLORER;
    if (options_ & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (options_ & ofFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
    if (options_ & ofPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
    if (options_ & ofOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
    if (options_ & ofEnableSizing) ofn.Flags |= OFN_ENABLESIZING;
    if (options_ & ofNoChangeDir) ofn.Flags |= OFN_NOCHANGEDIR;
    if (options_ & ofCreatePrompt) ofn.Flags |= OFN_CREATEPROMPT;
    if (options_ & ofNoReadOnlyReturn) ofn.Flags |= OFN_NOREADONLYRETURN;
    // Declared right before the dialog, so the folder is restored on both the cancelled and the
    // accepted return.
    TKeepCurrentFolder keep;
    BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    // Cancelling and a failure of the dialog both end here, with fileName_ and filterIndex_
    // unchanged.
    if (!ok) return false;
    fileName_ = WideToAnsi(file.data(), true);
    // The index counts from 1 and comes back as the user left it, so the next Execute starts with
    // the same filter.
    filterIndex_ = int(ofn.nFilterIndex);
    return true;
}

bool SelectDirectory(const std::string& caption, const std::string& root, std::string& directory) {
    if (const TDialogResponder& r = DialogResponder()) {
        TDialogRequest q;
        q.Kind = TDialogKind::BrowseFolder;
        q.Text = caption;
        q.InitialDir = root;
        TDialogReply a = r(q);
        if (a.Accepted) directory = a.FileName;
        return a.Accepted;
    }
    // The shell's browser needs COM on this thread. S_FALSE means it was already initialized, but
    // that call still counts and must be balanced; a failed call, as on a thread with another
    // threading model, must not be, hence the test at the end.
    HRESULT co = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string title = caption;
    BROWSEINFOA bi{};
    bi.hwndOwner = GetActiveWindow();
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST rootList = nullptr;
    if (!root.empty()) {
        const std::wstring wide = AnsiToWide(root);
        // A root that cannot be parsed leaves pidlRoot null, and the browser then starts from the
        // desktop. The list must live until the browser returns, so it is freed only at the end.
        if (SUCCEEDED(SHParseDisplayName(wide.c_str(), nullptr, &rootList, 0, nullptr))) bi.pidlRoot = rootList;
    }
    TKeepCurrentFolder keep;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&bi);
    bool ok = false;
    if (chosen) {
        // Not the ANSI call: it gives a letter that the code page lacks its
        // nearest fit, which names another folder. Without the fit such a
        // letter becomes "?", and the first file saved there fails with its
        // name.
        wchar_t wide[MAX_PATH];
        if (SHGetPathFromIDListW(chosen, wide)) {
            directory = WideToAnsi(wide, true);
            ok = !directory.empty();
        }
        // The shell hands over ownership of the returned list, whether or not it could be turned
        // into a path.
        CoTaskMemFree(chosen);
    }
    if (rootList) CoTaskMemFree(rootList);
    if (co == S_OK || co == S_FALSE) CoUninitialize();
    return ok;
}

}  // namespace qd

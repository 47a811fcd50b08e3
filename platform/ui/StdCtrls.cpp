/*
 * Wraps the system's static, button, edit and combo box controls as classes whose settings outlive
 * their windows. CreateParams turns the fields into a window class and styles, InitWindowState
 * sends the rest to a new window, and setters either send a message or rebuild the window when a
 * style is fixed at creation. Notifications come back through CNCommand, which updates the cached
 * state and raises the events. Memo lines and combo items are string lists that read and write the
 * control itself; the combo box keeps its items in pending_ until it has a window.
 */
#include "platform/ui/StdCtrls.h"

#include <algorithm>
#include <iterator>

namespace qd {

int TStrings::Add(const std::string& s) {
    int n = Count();
    Insert(n, s);
    return n;
}

std::string TStrings::Text() const {
    std::string out;
    for (int i = 0, n = Count(); i < n; ++i) {
        out += Get(i);
        out += "\r\n";
    }
    return out;
}

// The text is split into lines by a temporary TStringList, and the result is then added line by
// line through this list's own Clear and Add.
void TStrings::SetText(const std::string& text) {
    TStringList list;
    list.SetText(text);
    Clear();
    for (const auto& s : list) Add(s);
}

int TStrings::IndexOf(const std::string& s) const {
    for (int i = 0, n = Count(); i < n; ++i)
        if (SameText(Get(i), s)) return i;
    return -1;
}

void TStrings::Assign(const std::vector<std::string>& items) {
    Clear();
    for (const auto& s : items) Add(s);
}

TLabel::TLabel(TComponent* owner) : TWinControl(owner) {
    width_ = 65;
    height_ = 13;
}

void TLabel::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = "STATIC";
    p.OwnClass = false;
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
    // Without SS_NOTIFY a static control reports no clicks, and CNCommand would never see
    // STN_CLICKED.
    p.Style |= SS_NOTIFY;
    switch (alignment_) {
    // SS_LEFT wraps at the control's width, while SS_LEFTNOWORDWRAP cuts long lines off, so the
    // wrap setting picks between them.
    case taLeftJustify: p.Style |= wordWrap_ ? SS_LEFT : SS_LEFTNOWORDWRAP; break;
    case taCenter: p.Style |= SS_CENTER; break;
    case taRightJustify: p.Style |= SS_RIGHT; break;
    }
}

void TLabel::SetAlignment(TAlignment v) {
    alignment_ = v;
    RecreateWnd();
}

void TLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
    RecreateWnd();
    AdjustSize();
}

void TLabel::SetAutoSize(bool v) {
    autoSize_ = v;
    AdjustSize();
}

void TLabel::SetTransparent(bool v) {
    transparent_ = v;
    Invalidate();
}

void TLabel::SetText(const std::string& v) {
    TWinControl::SetText(v);
    AdjustSize();
}

void TLabel::FontChanged() {
    TWinControl::FontChanged();
    AdjustSize();
}

// Measures the text on a screen device context, so it works before the label has a window. With
// word wrap the width is kept and the height follows from it; without, both come from the text.
void TLabel::AdjustSize() {
    if (!autoSize_) return;
    std::string text = GetText();
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font_ ? font_->Handle() : DefaultGuiFont());
    RECT r{0, 0, wordWrap_ ? width_ : 0, 0};
    // Empty text is measured as one space, which gives the height of a line; the width is then
    // left as it was.
    DrawTextA(dc, text.empty() ? " " : text.c_str(), -1, &r, DT_CALCRECT | (wordWrap_ ? DT_WORDBREAK : 0));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int w = wordWrap_ ? width_ : (text.empty() ? width_ : int(r.right));
    int h = int(r.bottom);
    if (alignment_ == taRightJustify && !wordWrap_) {
        // Keeps the right edge in place: a label at left 100 and 65 wide that shrinks to 40 moves
        // to left 125.
        SetBounds(left_ + width_ - w, top_, w, h);
    } else {
        SetBounds(left_, top_, w, h);
    }
}

void TLabel::CNCommand(WORD code) {
    if (code == STN_CLICKED) {
        Click();
        if (focusControl_ && focusControl_->CanFocus()) focusControl_->SetFocus();
    }
}

HBRUSH TLabel::CNCtlColor(HDC dc) {
    if (transparent_) {
        if (font_) SetTextColor(dc, ColorToRGB(font_->Color()));
        SetBkMode(dc, TRANSPARENT);
        // The null brush leaves the background unpainted, and the transparent mode keeps the text
        // from filling the area behind its letters.
        return HBRUSH(GetStockObject(NULL_BRUSH));
    }
    return TWinControl::CNCtlColor(dc);
}

TButtonControl::TButtonControl(TComponent* owner) : TWinControl(owner) { tabStop_ = true; }

namespace {

// Push buttons, check boxes and radio buttons are the system's BUTTON class in one style or another.
void ButtonParams(TCreateParams& p, DWORD style) {
    p.WinClassName = "BUTTON";
    p.OwnClass = false;
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
    p.Style |= style;
}

bool WindowChecked(HWND h) { return SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetWindowChecked(HWND h, bool v) { SendMessageA(h, BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0); }

}  // namespace

TButton::TButton(TComponent* owner) : TButtonControl(owner) {
    width_ = 75;
    height_ = 25;
}

void TButton::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    ButtonParams(p, default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

void TButton::SetDefault(bool v) {
    default_ = v;
    if (handle_) SendMessageA(handle_, BM_SETSTYLE, v ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() {
    // The form gets its modal result before the inherited Click runs, so anything that Click does
    // comes after it and finds the result already set.
    if (modalResult_ != mrNone)
        if (TFormSite* f = ParentFormSite()) f->SetModalResult(modalResult_);
    TButtonControl::Click();
}

void TButton::CNCommand(WORD code) {
    if (code == BN_CLICKED && enabled_) Click();
}

TBitBtn::TBitBtn(TComponent* owner) : TButton(owner) {}

namespace {

// The check mark of OK buttons, drawn once for the program's run.
HIMAGELIST OkGlyph() {
    // A function-local static: the lambda runs at the first call and later calls return the same
    // list, so buttons share it and must not destroy it.
    static HIMAGELIST list = [] {
        const int size = 16;
        const COLORREF key = RGB(255, 0, 255);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, size, size);
        HGDIOBJ oldBmp = SelectObject(dc, bmp);
        HBRUSH back = CreateSolidBrush(key);
        RECT r{0, 0, size, size};
        FillRect(dc, &r, back);
        DeleteObject(back);
        HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 128, 0));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        POINT tick[] = {{3, 8}, {6, 11}, {12, 4}};
        Polyline(dc, tick, 3);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        // The bitmap has to leave the device context before the image list can read it. The same
        // order holds for the pen above, which must be deselected before it is deleted.
        SelectObject(dc, oldBmp);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        HIMAGELIST l = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0);
        // Pixels in the key colour become the transparent part of the mask. The list takes a copy,
        // so the bitmap can be deleted right after.
        ImageList_AddMasked(l, bmp, key);
        DeleteObject(bmp);
        return l;
    }();
    return list;
}

}  // namespace

void TBitBtn::InitWindowState() {
    TButton::InitWindowState();
    if (kind_ != bkOK) return;
    BUTTON_IMAGELIST image{};
    image.himl = OkGlyph();
    image.margin = RECT{4, 0, 0, 0};
    image.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageA(handle_, BCM_SETIMAGELIST, 0, LPARAM(&image));
}

void TBitBtn::SetKind(TBitBtnKind v) {
    kind_ = v;
    switch (v) {
    case bkOK:
        SetText("OK");
        modalResult_ = mrOk;
        SetDefault(true);
        // Puts the image on a window that already exists. If there is none yet, InitWindowState
        // adds it when the window is set up, since kind_ is stored by then.
        if (handle_) InitWindowState();
        break;
    case bkCancel:
        SetText("Cancel");
        modalResult_ = mrCancel;
        cancel_ = true;
        break;
    case bkYes:
        SetText("&Yes");
        modalResult_ = mrYes;
        SetDefault(true);
        break;
    case bkNo:
        SetText("&No");
        modalResult_ = mrNo;
        cancel_ = true;
        break;
    case bkClose: SetText("&Close"); break;
    case bkAbort:
        SetText("Abort");
        modalResult_ = mrAbort;
        break;
    case bkCustom: break;
    }
}

TCheckBox::TCheckBox(TComponent* owner) : TButtonControl(owner) {
    width_ = 97;
    height_ = 17;
}

void TCheckBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    ButtonParams(p, BS_AUTOCHECKBOX);
}

void TCheckBox::InitWindowState() { SetWindowChecked(handle_, checked_); }

bool TCheckBox::Checked() const {
    // The control holds the true state while it has a window. Reading it also refreshes checked_,
    // so the last state read is there for InitWindowState to restore in a new window.
    if (handle_) checked_ = WindowChecked(handle_);
    return checked_;
}

void TCheckBox::SetChecked(bool v) {
    if (v == Checked()) return;
    checked_ = v;
    if (handle_) SetWindowChecked(handle_, v);
    // BM_SETCHECK sends no BN_CLICKED, so the click is raised here. Setting the state the box
    // already has returns earlier and raises nothing.
    Click();
}

void TCheckBox::CNCommand(WORD code) {
    if (code == BN_CLICKED) {
        // The automatic style has already flipped the box when the notification arrives; this call
        // is made to copy the new state into checked_ before Click.
        Checked();
        Click();
    }
}

TRadioButton::TRadioButton(TComponent* owner) : TButtonControl(owner) {
    width_ = 113;
    height_ = 17;
}

void TRadioButton::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    ButtonParams(p, BS_AUTORADIOBUTTON);
}

void TRadioButton::InitWindowState() { SetWindowChecked(handle_, checked_); }

bool TRadioButton::Checked() const {
    if (handle_) checked_ = WindowChecked(handle_);
    return checked_;
}

void TRadioButton::SetChecked(bool v) {
    if (v == Checked()) return;
    checked_ = v;
    if (handle_) SetWindowChecked(handle_, v);
    // The automatic style clears the other buttons only for the user's clicks, not for
    // BM_SETCHECK, so a change from the program does it here. The siblings are cleared without a
    // Click of their own; only this button raises one.
    if (v && parent_) {
        // Siblings in the same parent form one group.
        for (int i = 0; i < parent_->ControlCount(); ++i)
            if (auto* r = dynamic_cast<TRadioButton*>(parent_->Controls(i)))
                if (r != this && r->Checked()) {
                    r->checked_ = false;
                    if (r->handle_) SetWindowChecked(r->handle_, false);
                }
    }
    Click();
}

void TRadioButton::CNCommand(WORD code) {
    if (code == BN_CLICKED) {
        Checked();
        Click();
    }
}

TCustomEdit::TCustomEdit(TComponent* owner) : TWinControl(owner) {
    width_ = 121;
    height_ = 21;
    tabStop_ = true;
    color_ = clWindow;
    defaultColor_ = clWindow;
}

void TCustomEdit::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = "EDIT";
    p.OwnClass = false;
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
    p.Style |= ES_AUTOHSCROLL;
    if (readOnly_) p.Style |= ES_READONLY;
    if (passwordChar_) p.Style |= ES_PASSWORD;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::InitWindowState() {
    if (passwordChar_) SendMessageA(handle_, EM_SETPASSWORDCHAR, WPARAM(static_cast<unsigned char>(passwordChar_)), 0);
    // A limit of 0 asks the edit control for its own largest size; it does not forbid typing.
    SendMessageA(handle_, EM_LIMITTEXT, WPARAM(maxLength_), 0);
}

void TCustomEdit::SetText(const std::string& v) {
    {
        // While the guard lives, EN_CHANGE from the control is ignored by CNCommand. The inner
        // block ends it before Change runs, so a program change raises OnChange once and does not
        // set modified_.
        ProgramChange guard(this);
        SetWindowTextRaw(v);
    }
    Change();
}

void TCustomEdit::Change() {
    if (OnChange) OnChange(this);
}

void TCustomEdit::CNCommand(WORD code) {
    if (code == EN_CHANGE && programChange_ == 0) {
        modified_ = true;
        Change();
    }
}

void TCustomEdit::SetMaxLength(int v) {
    maxLength_ = v;
    if (handle_) SendMessageA(handle_, EM_LIMITTEXT, WPARAM(v), 0);
}

void TCustomEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    if (handle_) SendMessageA(handle_, EM_SETREADONLY, v, 0);
}

void TCustomEdit::SetPasswordChar(char v) {
    passwordChar_ = v;
    if (handle_) {
        SendMessageA(handle_, EM_SETPASSWORDCHAR, WPARAM(static_cast<unsigned char>(v)), 0);
        InvalidateRect(handle_, nullptr, TRUE);
    }
}

void TCustomEdit::SelectAll() {
    if (handle_) SendMessageA(handle_, EM_SETSEL, 0, -1);
}

int TCustomEdit::SelStart() const {
    DWORD start = 0;
    if (handle_) SendMessageA(handle_, EM_GETSEL, WPARAM(&start), 0);
    return int(start);
}

int TCustomEdit::SelLength() const {
    DWORD start = 0, end = 0;
    if (handle_) SendMessageA(handle_, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    return int(end - start);
}

void TCustomEdit::SetSelStart(int v) {
    if (handle_) SendMessageA(handle_, EM_SETSEL, WPARAM(v), LPARAM(v));
}

void TCustomEdit::SetSelLength(int v) {
    // The start stays and the end moves: a start of 3 with a length of 4 selects from 3 to 7.
    // Without a window nothing happens.
    int s = SelStart();
    if (handle_) SendMessageA(handle_, EM_SETSEL, WPARAM(s), LPARAM(s + v));
}

TCustomMemo::TCustomMemo(TComponent* owner) : TCustomEdit(owner), lines_(this) {
    width_ = 185;
    height_ = 89;
}

void TCustomMemo::CreateParams(TCreateParams& p) {
    TCustomEdit::CreateParams(p);
    // A multiline edit wraps only without ES_AUTOHSCROLL, which the base class has set. It is
    // taken off here and put back below when wrapping is off; a horizontal bar is likewise given
    // only to unwrapped text.
    p.Style &= ~DWORD(ES_AUTOHSCROLL);
    p.Style |= ES_MULTILINE | ES_AUTOVSCROLL;
    if (wantReturns_) p.Style |= ES_WANTRETURN;
    if (!wordWrap_) p.Style |= ES_AUTOHSCROLL;
    if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) p.Style |= WS_VSCROLL;
    if (!wordWrap_ && (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)) p.Style |= WS_HSCROLL;
}

void TCustomMemo::SetScrollBars(TScrollStyle v) {
    scrollBars_ = v;
    // The edit control reads these styles when it is created, so the setting takes effect through
    // a new window.
    RecreateWnd();
}

void TCustomMemo::SetWordWrap(bool v) {
    wordWrap_ = v;
    RecreateWnd();
}

void TCustomMemo::SetWantReturns(bool v) {
    wantReturns_ = v;
    RecreateWnd();
}

// Wider, wrapped text takes fewer lines, but the edit control keeps its first
// shown line: scrolled near the end, it would show nothing below its last
// line until the caret moves. A caret at the end (where added lines leave it)
// stays in view; otherwise the view scrolls back only as far as it must.
void TCustomMemo::Resize() {
    TCustomEdit::Resize();
    if (!handle_) return;
    DWORD selEnd = 0;
    SendMessageA(handle_, EM_GETSEL, 0, LPARAM(&selEnd));
    // The selection's end stands in for the caret. At or past the text's length, bringing the
    // caret into view is enough and the line arithmetic below is skipped.
    if (selEnd >= DWORD(GetWindowTextLengthA(handle_))) {
        SendMessageA(handle_, EM_SCROLLCARET, 0, 0);
        return;
    }
    const int first = int(SendMessageA(handle_, EM_GETFIRSTVISIBLELINE, 0, 0));
    if (first <= 0) return;
    RECT r{};
    SendMessageA(handle_, EM_GETRECT, 0, LPARAM(&r));
    HDC dc = GetDC(handle_);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(handle_, WM_GETFONT, 0, 0)));
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    if (tm.tmHeight <= 0) return;
    // Whole lines that fit the text rectangle, at least one: a height of 150 with a 15-pixel font
    // shows 10.
    const int shown = std::max(1, int(r.bottom - r.top) / int(tm.tmHeight));
    // The highest first line that still fills the view. With 100 lines and 10 shown it is 90, so a
    // view starting at 95 is scrolled by -5, while one starting at 80 is left alone.
    const int lastFirst = std::max(0, int(SendMessageA(handle_, EM_GETLINECOUNT, 0, 0)) - shown);
    if (first > lastFirst) SendMessageA(handle_, EM_LINESCROLL, 0, LPARAM(lastFirst - first));
}

namespace {

// A program change of a memo's text with the control's drawing off. The
// control otherwise redraws its scroll bar on the spot at every change, which
// under Wine costs milliseconds a line (WM_SETREDRAW does not stop it there);
// clearing the visible bit is what WM_SETREDRAW does on Windows. The control
// is then drawn when messages are next handled: its text always, its frame
// only when the scroll bar looks different. Showing it again leaves a frame
// paint pending, and the frame (the themed scroll bar under Wine) is most of
// the cost: about 4 of 5 ms, while a line added to a long log seldom moves the
// thumb by a pixel.
class TMemoQuietChange {
public:
    // A hidden window is stored as null, which turns both constructor and destructor into no-ops.
    // That matters because the destructor sets the visible bit and would otherwise show a window
    // that was hidden.
    explicit TMemoQuietChange(HWND h) : h_(IsWindowVisible(h) ? h : nullptr) {
        if (!h_) return;
        // A paint already owed may include the frame for reasons of its own.
        if (!GetUpdateRect(h_, nullptr, FALSE)) before_ = ScrollBarLook();
        SetWindowLongA(h_, GWL_STYLE, GetWindowLongA(h_, GWL_STYLE) & ~WS_VISIBLE);
    }
    ~TMemoQuietChange() {
        if (!h_) return;
        SetWindowLongA(h_, GWL_STYLE, GetWindowLongA(h_, GWL_STYLE) | WS_VISIBLE);
        if (before_.known && SameLook(before_, ScrollBarLook())) {
            // Validating with RDW_NOFRAME drops the pending paint together with its frame part;
            // the next call then asks for the client area alone. Swapping the two would cancel the
            // text's repaint as well.
            RedrawWindow(h_, nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME);
            RedrawWindow(h_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        } else {
            RedrawWindow(h_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        }
    }
    TMemoQuietChange(const TMemoQuietChange&) = delete;
    TMemoQuietChange& operator=(const TMemoQuietChange&) = delete;

private:
    struct TLook {
        bool known = false;
        DWORD bars = 0;
        SCROLLBARINFO vertical{};
    };
    // Only a vertical bar is compared; with a horizontal one the frame is
    // always drawn.
    TLook ScrollBarLook() const {
        TLook look;
        look.bars = DWORD(GetWindowLongA(h_, GWL_STYLE)) & (WS_VSCROLL | WS_HSCROLL);
        look.vertical.cbSize = sizeof look.vertical;
        look.known = !(look.bars & WS_HSCROLL) && GetScrollBarInfo(h_, OBJID_VSCROLL, &look.vertical);
        return look;
    }
    static bool SameLook(const TLook& a, const TLook& b) {
        const SCROLLBARINFO &x = a.vertical, &y = b.vertical;
        // The looks match only if the bar's place, both thumb edges and the states of its parts
        // are equal. An unknown look never matches, so in doubt the frame is drawn.
        return b.known && a.bars == b.bars && EqualRect(&x.rcScrollBar, &y.rcScrollBar) &&
               x.xyThumbTop == y.xyThumbTop && x.xyThumbBottom == y.xyThumbBottom &&
               std::equal(std::begin(x.rgstate), std::end(x.rgstate), std::begin(y.rgstate));
    }

    HWND h_;
    TLook before_;
};

}  // namespace

// The control counts an empty line after a final line break, and one line for empty text; neither
// is counted here. "a\r\nb\r\n" is 3 lines to the control and 2 here, and an empty memo has 0.
int TMemoLines::Count() const {
    HWND h = memo_->Handle();
    int n = int(SendMessageA(h, EM_GETLINECOUNT, 0, 0));
    if (n > 0) {
        LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(n - 1), 0);
        if (start >= 0 && SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0) == 0) --n;
    }
    return n;
}

std::string TMemoLines::Get(int index) const {
    HWND h = memo_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    if (start < 0) return {};
    int len = int(SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0));
    // EM_GETLINE expects the buffer's size in its first two bytes, so the buffer has room for them
    // even when the line is empty: a length of 0 still gives 3 bytes.
    std::string buf(size_t(std::max(len, 1)) + 2, '\0');
    *reinterpret_cast<WORD*>(buf.data()) = WORD(buf.size());
    int got = int(SendMessageA(h, EM_GETLINE, WPARAM(index), LPARAM(buf.data())));
    // EM_GETLINE adds no terminator, so the count it returns sets the length, held between 0 and
    // the line's own length.
    buf.resize(size_t(std::min(std::max(got, 0), len)));
    return buf;
}

void TMemoLines::Put(int index, const std::string& s) {
    HWND h = memo_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    if (start < 0) return;
    LRESULT len = SendMessageA(h, EM_LINELENGTH, WPARAM(start), 0);
    {
        TCustomMemo::ProgramChange guard(memo_);
        TMemoQuietChange quiet(h);
        // Selects the line's characters without its line break, so the replacement leaves the
        // lines around it separate.
        SendMessageA(h, EM_SETSEL, WPARAM(start), LPARAM(start + len));
        SendMessageA(h, EM_REPLACESEL, 0, LPARAM(s.c_str()));
    }
    memo_->Change();
}

void TMemoLines::Insert(int index, const std::string& s) { InsertAt(index, Count(), s); }

// Takes the line count from the caller, so that Add, which has just worked it out, need not ask
// the control again. An index at or past the count appends; a smaller one puts the new line and
// its break before the line at that index.
void TMemoLines::InsertAt(int index, int count, const std::string& s) {
    HWND h = memo_->Handle();
    std::string line;
    LRESULT at;
    if (index >= count) {
        at = GetWindowTextLengthA(h);
        // A new last line: after a line break, unless the text already ends in one.
        bool endsWithBreak = count < int(SendMessageA(h, EM_GETLINECOUNT, 0, 0));
        line = (at > 0 && !endsWithBreak) ? "\r\n" + s : s;
    } else {
        at = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
        if (at < 0) return;
        line = s + "\r\n";
    }
    {
        TCustomMemo::ProgramChange guard(memo_);
        TMemoQuietChange quiet(h);
        SendMessageA(h, EM_SETSEL, WPARAM(at), LPARAM(at));
        SendMessageA(h, EM_REPLACESEL, 0, LPARAM(line.c_str()));
        SendMessageA(h, EM_SCROLLCARET, 0, 0);
    }
    memo_->Change();
}

int TMemoLines::Add(const std::string& s) {
    const int count = Count();
    InsertAt(count, count, s);
    // Counted anew, because the added text may hold breaks or wrap over several lines; the result
    // is the index of the last line. Adding "x\r\ny" to an empty memo returns 1.
    return Count() - 1;
}

void TMemoLines::Delete(int index) {
    HWND h = memo_->Handle();
    LRESULT start = SendMessageA(h, EM_LINEINDEX, WPARAM(index), 0);
    if (start < 0) return;
    LRESULT next = SendMessageA(h, EM_LINEINDEX, WPARAM(index + 1), 0);
    if (next < 0) {
        next = GetWindowTextLengthA(h);
        // The last line takes the line break before it along.
        if (start >= 2) start -= 2;
    }
    {
        TCustomMemo::ProgramChange guard(memo_);
        TMemoQuietChange quiet(h);
        SendMessageA(h, EM_SETSEL, WPARAM(start), LPARAM(next));
        SendMessageA(h, EM_REPLACESEL, 0, LPARAM(""));
    }
    memo_->Change();
}

void TMemoLines::KeepLast(int count) {
    const int shown = Count();
    if (shown <= count) return;
    HWND h = memo_->Handle();
    const std::string text = memo_->GetText();
    size_t cut = text.size();
    const LRESULT keep = count > 0 ? SendMessageA(h, EM_LINEINDEX, WPARAM(shown - count), 0) : -1;
    if (keep >= 0 && size_t(keep) < text.size()) {
        cut = size_t(keep);
        // Lines are counted as shown, so with word wrap the cut may fall inside a longer line. It
        // then moves on past the next break, which keeps fewer lines but no torn one; with no
        // later break all the text goes.
        if (cut < 2 || text.compare(cut - 2, 2, "\r\n") != 0) {
            const size_t lineBreak = text.find("\r\n", cut);
            cut = lineBreak == std::string::npos ? text.size() : lineBreak + 2;
        }
    }
    DWORD selStart = 0, selEnd = 0;
    SendMessageA(h, EM_GETSEL, WPARAM(&selStart), LPARAM(&selEnd));
    // Moves the selection along with the text: with a cut at 20, position 30 becomes 10, and a
    // position inside the removed part becomes 0. It was read before the change, since removing
    // the text selects something else.
    auto shifted = [cut](DWORD at) { return WPARAM(at > cut ? at - cut : 0); };
    {
        TCustomMemo::ProgramChange guard(memo_);
        TMemoQuietChange quiet(h);
        SendMessageA(h, EM_SETSEL, 0, LPARAM(cut));
        SendMessageA(h, EM_REPLACESEL, 0, LPARAM(""));
        SendMessageA(h, EM_SETSEL, shifted(selStart), LPARAM(shifted(selEnd)));
        SendMessageA(h, EM_SCROLLCARET, 0, 0);
    }
    memo_->Change();
}

void TMemoLines::Clear() { memo_->SetText(""); }
std::string TMemoLines::Text() const { return memo_->GetText(); }
void TMemoLines::SetText(const std::string& text) { memo_->SetText(text); }

static const int kDropItemHeight = 16;

TCustomComboBox::TCustomComboBox(TComponent* owner) : TWinControl(owner), items_(this) {
    width_ = 145;
    height_ = 21;
    tabStop_ = true;
    color_ = clWindow;
    defaultColor_ = clWindow;
}

void TCustomComboBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = "COMBOBOX";
    p.OwnClass = false;
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
    p.Style |= WS_VSCROLL | CBS_AUTOHSCROLL;
    p.Style |= style_ == csDropDownList ? CBS_DROPDOWNLIST : style_ == csSimple ? CBS_SIMPLE : CBS_DROPDOWN;
    // The height given to a combo box window includes its drop-down list. A height of 21 with 8
    // rows asks for 21 + 8 * 16 = 149; the simple style has no separate drop-down part.
    if (style_ != csSimple) p.Height = height_ + dropDownCount_ * kDropItemHeight;
}

void TCustomComboBox::InitWindowState() {
    for (auto& [text, obj] : pending_) {
        LRESULT i = SendMessageA(handle_, CB_ADDSTRING, 0, LPARAM(text.c_str()));
        SendMessageA(handle_, CB_SETITEMDATA, WPARAM(i), LPARAM(obj));
    }
    // From here on the control alone holds the items. The selection is set after the loop because
    // an index has no meaning before its item exists.
    pending_.clear();
    SendMessageA(handle_, CB_SETCURSEL, WPARAM(itemIndex_), 0);
}

void TCustomComboBox::SetBounds(int left, int top, int width, int height) {
    ApplyConstraints(width, height);
    bool changed = left != left_ || top != top_ || width != width_ || height != height_;
    SetBoundsFields(left, top, width, height);
    if (changed && handle_) {
        // The comparison and the stored fields use the closed height; only the window is given the
        // drop-down part on top, by the same sum as in CreateParams.
        int h = style_ == csSimple ? height : height + dropDownCount_ * kDropItemHeight;
        SetWindowPos(handle_, nullptr, left, top, width, h, SWP_NOZORDER | SWP_NOACTIVATE);
        UpdateBoundsFromWindow();
    }
    if (changed && align_ != alNone) RequestParentAlign();
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
    if (v == style_) return;
    std::vector<std::pair<std::string, void*>> keep;
    // The index, texts and objects must be read before DestroyWnd, as they live in the control.
    // Put back into pending_ and itemIndex_, they fill the new window through InitWindowState.
    // Without a window, storing the style is enough.
    int index = ItemIndex();
    for (int i = 0; i < items_.Count(); ++i) keep.emplace_back(items_.Get(i), items_.Objects(i));
    style_ = v;
    if (handle_) {
        DestroyWnd();
        pending_ = keep;
        itemIndex_ = index;
        CreateWnd();
    }
}

int TCustomComboBox::ItemIndex() const {
    if (handle_) itemIndex_ = int(SendMessageA(handle_, CB_GETCURSEL, 0, 0));
    return itemIndex_;
}

void TCustomComboBox::SetItemIndex(int v) {
    // Windows clears the selection for an index out of range; Wine keeps it.
    if (v < -1 || v >= items_.Count()) v = -1;
    itemIndex_ = v;
    if (handle_) SendMessageA(handle_, CB_SETCURSEL, WPARAM(v), 0);
}

void TCustomComboBox::CNCommand(WORD code) {
    // A drop-down list has no edit field, so edit changes count for the other styles only.
    // CB_SETCURSEL sends no notification, so SetItemIndex raises no OnChange.
    if (code == CBN_SELCHANGE || (code == CBN_EDITCHANGE && style_ != csDropDownList))
        if (OnChange) OnChange(this);
}

int TComboItems::Count() const {
    // The item methods share this split: pending_ is the list while there is no window, and the
    // control is the list once there is one.
    if (!box_->handle_) return int(box_->pending_.size());
    return int(SendMessageA(box_->handle_, CB_GETCOUNT, 0, 0));
}

std::string TComboItems::Get(int index) const {
    if (!box_->handle_) return box_->pending_.at(size_t(index)).first;
    LRESULT len = SendMessageA(box_->handle_, CB_GETLBTEXTLEN, WPARAM(index), 0);
    // Both stores reject a bad index with an exception: at() throws for pending_, and the
    // control's negative answer is turned into one here.
    if (len < 0) throw Exception(Format("List index out of bounds (%d)", index));
    std::string s(size_t(len) + 1, '\0');
    SendMessageA(box_->handle_, CB_GETLBTEXT, WPARAM(index), LPARAM(s.data()));
    s.resize(size_t(len));
    return s;
}

void* TComboItems::Objects(int index) const {
    if (!box_->handle_) return box_->pending_.at(size_t(index)).second;
    return reinterpret_cast<void*>(SendMessageA(box_->handle_, CB_GETITEMDATA, WPARAM(index), 0));
}

void TComboItems::SetObjects(int index, void* object) {
    if (!box_->handle_) {
        box_->pending_.at(size_t(index)).second = object;
        return;
    }
    SendMessageA(box_->handle_, CB_SETITEMDATA, WPARAM(index), LPARAM(object));
}

void TComboItems::Put(int index, const std::string& s) {
    if (!box_->handle_) {
        box_->pending_.at(size_t(index)).first = s;
        return;
    }
    void* obj = Objects(index);
    // A combo box has no message to replace a text, so the item is deleted and inserted again. Its
    // object and the selection would be lost with it, so both are read first and restored after.
    int selected = box_->ItemIndex();
    SendMessageA(box_->handle_, CB_DELETESTRING, WPARAM(index), 0);
    SendMessageA(box_->handle_, CB_INSERTSTRING, WPARAM(index), LPARAM(s.c_str()));
    SendMessageA(box_->handle_, CB_SETITEMDATA, WPARAM(index), LPARAM(obj));
    if (selected == index) box_->SetItemIndex(index);
}

void TComboItems::Insert(int index, const std::string& s) {
    if (!box_->handle_) {
        box_->pending_.insert(box_->pending_.begin() + index, {s, nullptr});
        return;
    }
    SendMessageA(box_->handle_, CB_INSERTSTRING, WPARAM(index), LPARAM(s.c_str()));
}

int TComboItems::Add(const std::string& s) {
    int n = Count();
    Insert(n, s);
    return n;
}

void TComboItems::Delete(int index) {
    if (!box_->handle_) {
        box_->pending_.erase(box_->pending_.begin() + index);
        return;
    }
    SendMessageA(box_->handle_, CB_DELETESTRING, WPARAM(index), 0);
}

void TComboItems::Clear() {
    box_->pending_.clear();
    // Resets the cached index too, so that a window created later does not try to select an item
    // that is gone.
    box_->itemIndex_ = -1;
    if (box_->handle_) SendMessageA(box_->handle_, CB_RESETCONTENT, 0, 0);
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner) {
    width_ = 185;
    height_ = 105;
}

void TGroupBox::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = "BUTTON";
    p.OwnClass = false;
    p.Style |= BS_GROUPBOX;
    p.Style &= ~DWORD(WS_TABSTOP);
}

void TGroupBox::WndProc(TMessage& msg) {
    // A group box paints no background of its own, and its parent clips it out.
    if (msg.Msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(handle_, &r);
        // Uses the control's own background brush; the result of 1 tells Windows that the erasing
        // is done.
        FillRect(HDC(msg.WParam), &r, BackgroundBrush());
        msg.Result = 1;
        return;
    }
    TWinControl::WndProc(msg);
}

// The area left for aligned children: 15 pixels at the top for the caption and 2 at the other
// edges for the frame. A client area of 185 by 105 gives 2, 15, 183, 103.
TRect TGroupBox::AlignRect() const { return {2, 15, ClientWidth() - 2, ClientHeight() - 2}; }

}  // namespace qd

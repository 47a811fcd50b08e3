/*
 * Builds a number field from a container window with two children, a text edit and a pair of
 * arrows. The text is the value: it sits in text_ until the edit exists, is read from the edit
 * afterwards, and is copied back when the window is destroyed. An arrow press is turned into a new
 * number that passes through SetValue, Clamp and SetText, while typing reaches OnChange through
 * the container's WM_COMMAND.
 */
#include "platform/ui/Spin.h"

#include <climits>

namespace qd {

static const int kUpDownWidth = 16;

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner) {
    width_ = 121;
    height_ = 22;
    tabStop_ = true;
    text_.assign(1, '0');
}

void TSpinEdit::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    // The container shows no text itself; CreateWnd hands text_ to the edit instead.
    p.Caption.clear();
}

void TSpinEdit::CreateWnd() {
    TWinControl::CreateWnd();
    edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", text_.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                            std::max(width_ - kUpDownWidth, 0), height_, handle_, nullptr, MainInstance(), nullptr);
    updown_ = CreateWindowExA(0, UPDOWN_CLASSA, nullptr, WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS | UDS_NOTHOUSANDS,
                              std::max(width_ - kUpDownWidth, 0), 0, kUpDownWidth, height_, handle_, nullptr,
                              MainInstance(), nullptr);
    SetEditFont(font_ ? font_->Handle() : DefaultGuiFont());
    SendMessageA(edit_, EM_LIMITTEXT, WPARAM(maxLength_), 0);
    // The arrows change the value here; the control's own range is never used.
    SendMessageA(updown_, UDM_SETRANGE32, WPARAM(INT_MIN + 1), LPARAM(INT_MAX));
    SendMessageA(updown_, UDM_SETBUDDY, WPARAM(edit_), 0);
    LayoutParts();
}

// No margins: those the edit takes from the font leave the edit of a
// 57-pixel spin edit too little room for five digits in wider fonts. A new
// font resets them, so they follow every font change.
void TSpinEdit::SetEditFont(HFONT font) {
    SendMessageA(edit_, WM_SETFONT, WPARAM(font), TRUE);
    SendMessageA(edit_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(0, 0));
}

void TSpinEdit::LayoutParts() {
    // A size message can arrive while the container is being created, before the children exist;
    // CreateWnd calls this again once they do.
    if (!handle_ || !edit_) return;
    RECT r;
    GetClientRect(handle_, &r);
    int editW = std::max(int(r.right) - kUpDownWidth, 0);
    MoveWindow(edit_, 0, 0, editW, r.bottom, TRUE);
    MoveWindow(updown_, editW, 0, kUpDownWidth, r.bottom, TRUE);
}

HWND TSpinEdit::EditHandle() {
    HandleNeeded();
    return edit_;
}

HWND TSpinEdit::UpDownHandle() {
    HandleNeeded();
    return updown_;
}

std::string TSpinEdit::GetText() const {
    if (!edit_ || !handle_) return text_;
    int n = GetWindowTextLengthA(edit_);
    // One extra character for the terminator that GetWindowTextA writes; the resize below takes it
    // off again.
    std::string s(size_t(n) + 1, '\0');
    n = GetWindowTextA(edit_, s.data(), n + 1);
    s.resize(size_t(std::max(n, 0)));
    return s;
}

void TSpinEdit::SetText(const std::string& v) {
    text_ = v;
    if (handle_ && edit_) {
        // Setting the edit's text makes it send EN_CHANGE at once. The counter makes WndProc
        // ignore that one, so OnChange runs once, from the end of this method.
        ++programChange_;
        SetWindowTextA(edit_, v.c_str());
        --programChange_;
    }
    if (OnChange) OnChange(this);
}

int TSpinEdit::Clamp(int v) const {
    // Equal limits mean no limits. With 1 and 10, a value of 14 becomes 10; with 0 and 0 it stays
    // 14.
    if (maxValue_ != minValue_) {
        if (v < minValue_) v = minValue_;
        if (v > maxValue_) v = maxValue_;
    }
    return v;
}

int TSpinEdit::Value() const {
    int v;
    if (TryStrToInt(Trim(GetText()), v)) return v;
    return minValue_;
}

void TSpinEdit::SetValue(int v) { SetText(IntToStr(Clamp(v))); }

void TSpinEdit::SetMaxLength(int v) {
    maxLength_ = v;
    if (edit_ && handle_) SendMessageA(edit_, EM_LIMITTEXT, WPARAM(v), 0);
}

void TSpinEdit::SetFocus() {
    TWinControl::SetFocus();
    if (edit_ && handle_) {
        ::SetFocus(edit_);
        SendMessageA(edit_, EM_SETSEL, 0, -1);
    }
}

void TSpinEdit::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_COMMAND:
        if (HWND(m.LParam) == edit_ && edit_) {
            if (HIWORD(m.WParam) == EN_CHANGE && programChange_ == 0 && OnChange) OnChange(this);
            return;
        }
        break;
    case WM_NOTIFY: {
        auto* h = reinterpret_cast<NMHDR*>(m.LParam);
        if (h->hwndFrom == updown_ && updown_ && h->code == UDN_DELTAPOS) {
            auto* nm = reinterpret_cast<NMUPDOWN*>(h);
            // Added in 64 bits, so a step up from INT_MAX is cut back to INT_MAX rather than
            // overflowing. SetValue then applies the bounds: 9 plus 5 with a maximum of 10 gives
            // 10.
            long long next = (long long)Value() + (nm->iDelta > 0 ? increment_ : -increment_);
            if (next > INT_MAX) next = INT_MAX;
            if (next < INT_MIN) next = INT_MIN;
            SetValue(int(next));
            // A nonzero result stops the up-down control from changing its own position.
            m.Result = TRUE;
            return;
        }
        break;
    }
    case WM_SETFOCUS:
        if (edit_) {
            ::SetFocus(edit_);
            return;
        }
        break;
    case WM_SETFONT:
        // The control's font is the edit's.
        if (edit_) SetEditFont(HFONT(m.WParam));
        break;
    case WM_ENABLE:
        if (edit_) EnableWindow(edit_, BOOL(m.WParam));
        if (updown_) EnableWindow(updown_, BOOL(m.WParam));
        break;
    case WM_SIZE:
        TWinControl::WndProc(m);
        LayoutParts();
        return;
    case WM_DESTROY:
        // The parent gets WM_DESTROY before its children are destroyed, so the edit can still be
        // read here. The handles are cleared afterwards, which sends GetText back to text_.
        if (edit_) text_ = GetText();
        TWinControl::WndProc(m);
        edit_ = nullptr;
        updown_ = nullptr;
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

}  // namespace qd

/*
 * Turns colour values into COLORREFs and describes a GDI font whose handle is built on demand. The
 * setters and Assign store their values and call Changed, which deletes the cached HFONT and fires
 * OnChange; the next call of Handle builds a new one. A handle taken from Handle therefore lasts
 * only until the next change or the end of the TFont.
 */
#include "platform/ui/Controls.h"

namespace qd {

COLORREF ColorToRGB(TColor c) {
    if (c & clSystemColor) return GetSysColor(int(c & 0xFF));
    return COLORREF(c & 0xFFFFFF);
}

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
// Heights are negative, meaning character height in pixels at 96 to the inch. A height of -11 is
// 8.25 points, which MulDiv rounds to 8, and SetSize(8) leads back to -11.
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

}  // namespace qd

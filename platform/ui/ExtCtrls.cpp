/*
 * Implements controls that mostly paint themselves, plus a picture holder and a timer. Window
 * messages enter through each control's WndProc, which handles painting, sizing or mouse tracking
 * and passes the rest to TWinControl. Property setters store the value and then invalidate,
 * realign or rebuild what depends on it. TImage redraws when its TPicture reports a change, TTimer
 * receives its ticks through a window of its own, and TRadioGroup keeps a list of texts from which
 * its buttons are rebuilt.
 */
#include "platform/ui/ExtCtrls.h"

#include <ocidl.h>
#include <olectl.h>
#include <windowsx.h>

#include <algorithm>

namespace qd {

namespace {

// Answers WM_PAINT for the controls here that draw their whole client area themselves.
template <class Paint>
void PaintClient(HWND h, TMessage& m, Paint&& paint) {
    // BeginPaint also validates the dirty area; without it Windows would keep sending WM_PAINT.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    paint(dc);
    EndPaint(h, &ps);
    m.Result = 0;
}

}  // namespace

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {
    width_ = 185;
    height_ = 41;
}

void TPanel::CreateParams(TCreateParams& p) { TWinControl::CreateParams(p); }

static int BevelSize(TPanelBevel b, int width) { return b == bvNone ? 0 : width; }

// The inset adds up the same three bands that Paint draws. With both bevels on, a bevel width of 2
// and a border of 3, it is 2 + 3 + 2 = 7 pixels on each side.
TRect TPanel::AlignRect() const {
    int inset = BevelSize(bevelOuter_, bevelWidth_) + borderWidth_ + BevelSize(bevelInner_, bevelWidth_);
    return {inset, inset, ClientWidth() - inset, ClientHeight() - inset};
}

// The bevel is part of the inset in AlignRect, so aligned children must be laid out again as well
// as the panel redrawn.
void TPanel::SetBevelOuter(TPanelBevel v) {
    bevelOuter_ = v;
    Realign();
    Invalidate();
}
void TPanel::SetBevelInner(TPanelBevel v) {
    bevelInner_ = v;
    Realign();
    Invalidate();
}
void TPanel::SetBevelWidth(int v) {
    bevelWidth_ = v;
    Realign();
    Invalidate();
}
void TPanel::SetBorderWidth(int v) {
    borderWidth_ = v;
    Realign();
    Invalidate();
}
// Alignment moves only the caption, so no Realign is needed.
void TPanel::SetAlignment(TAlignment v) {
    alignment_ = v;
    Invalidate();
}
void TPanel::SetText(const std::string& v) {
    TWinControl::SetText(v);
    Invalidate();
}

// Draws one ring per pixel of width and shrinks r in place, so the caller goes on with the area
// inside the bevel. bvSpace takes up its width but draws nothing, while bvNone leaves r as it was,
// in step with BevelSize.
static void DrawBevel(HDC dc, RECT& r, TPanelBevel b, int width) {
    if (b == bvNone) return;
    for (int i = 0; i < width; ++i) {
        if (b == bvLowered)
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        else if (b == bvRaised)
            DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        InflateRect(&r, -1, -1);
    }
}

// Works from the outside in: outer bevel, border, inner bevel, then the caption in what is left of
// r. The order must match the sum in AlignRect.
void TPanel::Paint(HDC dc) {
    RECT r;
    GetClientRect(handle_, &r);
    DrawBevel(dc, r, bevelOuter_, bevelWidth_);
    InflateRect(&r, -borderWidth_, -borderWidth_);
    DrawBevel(dc, r, bevelInner_, bevelWidth_);
    std::string text = GetText();
    if (text.empty()) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(font_ ? font_->Color() : clBtnText));
    HGDIOBJ old = SelectObject(dc, font_ ? font_->Handle() : DefaultGuiFont());
    UINT align = alignment_ == taCenter ? DT_CENTER : alignment_ == taRightJustify ? DT_RIGHT : DT_LEFT;
    DrawTextA(dc, text.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE);
    // The font goes back out of the DC before the caller ends the paint, since this code does not
    // own the DC.
    SelectObject(dc, old);
}

void TPanel::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_PAINT: PaintClient(handle_, m, [this](HDC dc) { Paint(dc); }); return;
    case WM_SIZE:
        TWinControl::WndProc(m);
        // The right and bottom bevels and the caption move with the size, so the whole client area
        // is redrawn and not just the newly exposed strip.
        InvalidateRect(handle_, nullptr, TRUE);
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

TSplitter::TSplitter(TComponent* owner) : TWinControl(owner) {
    width_ = 3;
    height_ = 100;
    align_ = alLeft;
    cursor_ = crHSplit;
}

void TSplitter::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
}

// Probes a single point just outside the splitter, on the side it is aligned to and halfway along
// its length, and returns the first visible sibling that contains it. A splitter aligned left at x
// = 100 tests x = 99. Other alignments, or no parent, give null.
TControl* TSplitter::FindResizeControl() const {
    if (!parent_) return nullptr;
    int x = left_ + width_ / 2, y = top_ + height_ / 2;
    switch (align_) {
    case alLeft: x = left_ - 1; break;
    case alRight: x = left_ + width_; break;
    case alTop: y = top_ - 1; break;
    case alBottom: y = top_ + height_; break;
    default: return nullptr;
    }
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        TControl* c = parent_->Controls(i);
        if (c == this || !c->Visible()) continue;
        TRect r = c->BoundsRect();
        if (r.Width() == 0 && (align_ == alLeft || align_ == alRight)) --r.Left;
        if (r.Height() == 0 && (align_ == alTop || align_ == alBottom)) --r.Top;
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return c;
    }
    return nullptr;
}

// The room the resized control may take: the parent's width (or height) less
// the other controls aligned on that axis and the least the client control needs.
int TSplitter::ClampSize(TControl* control, int size) const {
    bool horizontal = align_ == alLeft || align_ == alRight;
    int room = horizontal ? parent_->ClientWidth() : parent_->ClientHeight();
    int clientMin = 0;
    for (int i = 0; i < parent_->ControlCount(); ++i) {
        TControl* c = parent_->Controls(i);
        // The splitter itself is not skipped, so its own thickness comes off the room too.
        if (c == control || !c->Visible()) continue;
        if (horizontal && (c->Align() == alLeft || c->Align() == alRight)) room -= c->Width();
        if (!horizontal && (c->Align() == alTop || c->Align() == alBottom)) room -= c->Height();
        if (c->Align() == alClient) clientMin = horizontal ? c->Constraints().MinWidth : c->Constraints().MinHeight;
    }
    // With a parent 400 wide, a splitter 3 wide, no other side-aligned control and a minimum of
    // 30, the limit is 400 - 3 - 30 = 367.
    int maxSize = room - std::max(minSize_, clientMin);
    int minSize = std::max(minSize_, horizontal ? control->Constraints().MinWidth : control->Constraints().MinHeight);
    if (size > maxSize) size = maxSize;
    // The minimum is applied last, so it wins when the parent is too small to satisfy both limits.
    if (size < minSize) size = minSize;
    return size;
}

// Finds the neighbour, turns delta into a new size, clamps it, then realigns the parent so the
// splitter and the other controls follow. OnMoved runs last and sees the finished layout. Returns
// -1 when there is nothing to resize.
int TSplitter::MoveBy(int delta) {
    TControl* c = FindResizeControl();
    if (!c) return -1;
    int size = 0;
    switch (align_) {
    case alLeft: size = c->Width() + delta; break;
    // A control on the right or bottom shrinks as the border moves right or down, hence the minus:
    // width 200 and delta 50 give 150.
    case alRight: size = c->Width() - delta; break;
    case alTop: size = c->Height() + delta; break;
    case alBottom: size = c->Height() - delta; break;
    default: return -1;
    }
    size = ClampSize(c, size);
    if (align_ == alLeft || align_ == alRight)
        c->SetWidth(size);
    else
        c->SetHeight(size);
    if (parent_) parent_->Realign();
    if (OnMoved) OnMoved(this);
    return size;
}

// Inverts the pixels under lineRect_, so a second call with the same rectangle restores them.
// Callers must erase the old line before they change lineRect_; lineShown_ flips with each drawing
// to record whether a line is on screen.
void TSplitter::DrawLine() {
    if (!parent_ || !parent_->HandleAllocated()) return;
    HWND p = parent_->Handle();
    // DCX_CLIPCHILDREN is not asked for, so the line also shows over the parent's child windows.
    HDC dc = GetDCEx(p, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS | DCX_LOCKWINDOWUPDATE);
    if (!dc) dc = GetDC(p);
    static const WORD pattern[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
    HBITMAP bmp = CreateBitmap(8, 8, 1, 1, pattern);
    HBRUSH brush = CreatePatternBrush(bmp);
    HGDIOBJ old = SelectObject(dc, brush);
    PatBlt(dc, lineRect_.Left, lineRect_.Top, lineRect_.Width(), lineRect_.Height(), PATINVERT);
    // The brush must be out of the DC before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(bmp);
    ReleaseDC(p, dc);
    lineShown_ = !lineShown_;
}

void TSplitter::WndProc(TMessage& m) {
    bool horizontal = align_ == alLeft || align_ == alRight;
    // Positions are taken in the parent's coordinates, because the splitter itself moves during an
    // rsUpdate drag and its own client coordinates would shift with it.
    auto posOf = [&](LPARAM l) {
        POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
        ::MapWindowPoints(handle_, parent_ ? parent_->Handle() : nullptr, &pt, 1);
        return horizontal ? int(pt.x) : int(pt.y);
    };
    // Turns a wished-for movement into the one the limits allow, keeping its sign. For a
    // left-aligned splitter, a neighbour 100 wide and a minimum of 30, a delta of -90 gives size
    // 30 and so returns -70.
    auto clampDelta = [&](int delta) {
        TControl* c = FindResizeControl();
        if (!c) return 0;
        int cur = horizontal ? c->Width() : c->Height();
        bool grows = align_ == alLeft || align_ == alTop;
        int size = ClampSize(c, grows ? cur + delta : cur - delta);
        return grows ? size - cur : cur - size;
    };
    auto placeLine = [&](int delta) {
        if (horizontal)
            lineRect_ = {left_ + delta, top_, left_ + delta + width_, top_ + height_};
        else
            lineRect_ = {left_, top_ + delta, left_ + width_, top_ + delta + height_};
    };
    switch (m.Msg) {
    case WM_LBUTTONDOWN:
        // With no neighbour to resize, the click gets the default handling and no tracking starts.
        if (!FindResizeControl() || !parent_) break;
        tracking_ = true;
        downPos_ = posOf(m.LParam);
        lastDelta_ = 0;
        SetCapture(handle_);
        if (resizeStyle_ == rsLine || resizeStyle_ == rsPattern) {
            placeLine(0);
            DrawLine();
        }
        m.Result = 0;
        return;
    case WM_MOUSEMOVE:
        if (tracking_) {
            int delta = clampDelta(posOf(m.LParam) - downPos_);
            if (delta != lastDelta_) {
                if (resizeStyle_ == rsUpdate) {
                    MoveBy(delta - lastDelta_);
                    // The neighbour has its new size already, so the start point moves along and
                    // the next delta counts from there. Pressed at 200 and moved to 210, the
                    // control changes by 10 and downPos_ becomes 210; a move to 215 then adds only
                    // 5.
                    downPos_ += delta - lastDelta_;
                    lastDelta_ = 0;
                } else {
                    // The old line has to go before placeLine overwrites the rectangle it was
                    // drawn with.
                    if (lineShown_) DrawLine();
                    placeLine(delta);
                    DrawLine();
                    lastDelta_ = delta;
                }
            }
            m.Result = 0;
            return;
        }
        break;
    case WM_LBUTTONUP:
        if (tracking_) {
            // Cleared before ReleaseCapture, so the WM_CAPTURECHANGED this causes is not taken for
            // a cancelled drag.
            tracking_ = false;
            if (lineShown_) DrawLine();
            ReleaseCapture();
            int delta = clampDelta(posOf(m.LParam) - downPos_);
            // In rsUpdate mode the moves have already resized the control; the other styles resize
            // it only here.
            if (resizeStyle_ != rsUpdate) MoveBy(delta);
            m.Result = 0;
            return;
        }
        break;
    case WM_CAPTURECHANGED:
        // Another window took the mouse: the line is erased and the pending move dropped.
        if (tracking_ && HWND(m.LParam) != handle_) {
            tracking_ = false;
            if (lineShown_) DrawLine();
        }
        break;
    case WM_KEYDOWN:
        // Escape drops a move that was only shown as a line. Steps already made in rsUpdate mode
        // stay.
        if (tracking_ && m.WParam == VK_ESCAPE) {
            tracking_ = false;
            if (lineShown_) DrawLine();
            ReleaseCapture();
            return;
        }
        break;
    default: break;
    }
    TWinControl::WndProc(m);
}

TBevel::TBevel(TComponent* owner) : TWinControl(owner) {
    width_ = 50;
    height_ = 50;
}

void TBevel::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
}

void TBevel::SetShape(TBevelShape v) {
    shape_ = v;
    Invalidate();
}

void TBevel::SetStyle(TBevelStyle v) {
    style_ = v;
    Invalidate();
}

void TBevel::WndProc(TMessage& m) {
    switch (m.Msg) {
    // Lets mouse input through to the window of the same thread that lies beneath, so the bevel
    // never takes clicks.
    case WM_NCHITTEST: m.Result = HTTRANSPARENT; return;
    case WM_PAINT:
        PaintClient(handle_, m, [this](HDC dc) {
            RECT r;
            GetClientRect(handle_, &r);
            // Frames and single lines use a two-tone edge, etched or raised; bsBox below uses a
            // thinner single edge instead.
            UINT edge = style_ == bsLowered ? EDGE_ETCHED : EDGE_BUMP;
            switch (shape_) {
            case bsBox: DrawEdge(dc, &r, style_ == bsLowered ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT); break;
            case bsFrame: DrawEdge(dc, &r, edge, BF_RECT); break;
            case bsTopLine: DrawEdge(dc, &r, edge, BF_TOP); break;
            case bsBottomLine: DrawEdge(dc, &r, edge, BF_BOTTOM); break;
            case bsLeftLine: DrawEdge(dc, &r, edge, BF_LEFT); break;
            case bsRightLine: DrawEdge(dc, &r, edge, BF_RIGHT); break;
            case bsSpacer: break;
            }
        });
        return;
    case WM_SIZE:
        TWinControl::WndProc(m);
        InvalidateRect(handle_, nullptr, TRUE);
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

TPicture::~TPicture() { Clear(); }

// Frees whatever is held and nulls the handles, so it can be called repeatedly and by the
// destructor. It does not call OnChange; the functions that load a picture do so once the new one
// is in place.
void TPicture::Clear() {
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = nullptr;
    if (picture_) picture_->Release();
    picture_ = nullptr;
    width_ = height_ = 0;
}

bool TPicture::Empty() const { return !bitmap_ && !picture_; }

void TPicture::SetBitmap(HBITMAP bitmap) {
    Clear();
    bitmap_ = bitmap;
    if (bitmap) {
        BITMAP info{};
        GetObjectA(bitmap, sizeof info, &info);
        width_ = info.bmWidth;
        // A bitmap's height may be given as negative, for rows stored top-down, so the sign is
        // dropped.
        height_ = std::abs(info.bmHeight);
    }
    // Also runs for a null bitmap, so listeners learn that the picture became empty.
    if (OnChange) OnChange();
}

void TPicture::LoadFromBytes(const void* data, size_t size) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!mem) throw EOutOfMemory();
    void* p = GlobalLock(mem);
    memcpy(p, data, size);
    GlobalUnlock(mem);
    IStream* stream = nullptr;
    // TRUE hands the memory to the stream, which frees it on its last Release. Only when no stream
    // was created must it be freed here.
    if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
        GlobalFree(mem);
        throw Exception("Cannot read the picture");
    }
    IPicture* pic = nullptr;
    HRESULT hr = OleLoadPicture(stream, LONG(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&pic));
    stream->Release();
    if (FAILED(hr) || !pic) throw Exception("Unknown picture file format");
    // The old picture goes only after the new one has loaded, so failed data leaves the current
    // picture untouched.
    Clear();
    picture_ = pic;
    OLE_XSIZE_HIMETRIC w = 0;
    OLE_YSIZE_HIMETRIC h = 0;
    pic->get_Width(&w);
    pic->get_Height(&h);
    // OLE sizes are in hundredths of a millimetre, 2540 to the inch, converted here at a fixed 96
    // pixels per inch: 1270 becomes 48.
    width_ = MulDiv(int(w), 96, 2540);
    height_ = MulDiv(int(h), 96, 2540);
    if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyNone);
    std::string data(size_t(f.Size()), '\0');
    f.ReadBuffer(data.data(), int64_t(data.size()));
    LoadFromBytes(data.data(), data.size());
}

void TPicture::LoadFromResourceName(HINSTANCE instance, const std::string& name, const char* type) {
    // RT_BITMAP is a small integer in pointer form, so comparing pointers is right and a string
    // comparison would read an invalid address. Such resources lack the bitmap file header that
    // the stream loader needs, so they go through LoadImageA.
    if (type == RT_BITMAP) {
        auto bmp = static_cast<HBITMAP>(LoadImageA(instance, name.c_str(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (!bmp) throw Exception(Format("Resource %s not found", name.c_str()));
        SetBitmap(bmp);
        return;
    }
    HRSRC res = FindResourceA(instance, name.c_str(), type);
    HGLOBAL g = res ? LoadResource(instance, res) : nullptr;
    const void* data = g ? LockResource(g) : nullptr;
    if (!data) throw Exception(Format("Resource %s not found", name.c_str()));
    LoadFromBytes(data, SizeofResource(instance, res));
}

// Scales the picture to fill r. The transparent flag affects only bitmaps, and an empty picture
// draws nothing.
void TPicture::Draw(HDC dc, const RECT& r, bool transparent) const {
    if (bitmap_) {
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, bitmap_);
        SetStretchBltMode(dc, COLORONCOLOR);
        // A transparent bitmap leaves out the colour of its bottom-left pixel.
        if (transparent && height_ > 0)
            TransparentBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, width_, height_,
                           GetPixel(mem, 0, height_ - 1));
        else
            StretchBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, 0, 0, width_, height_, SRCCOPY);
        // The bitmap has to leave the memory DC so that it can be selected again or deleted later.
        SelectObject(mem, old);
        DeleteDC(mem);
    } else if (picture_) {
        OLE_XSIZE_HIMETRIC w = 0;
        OLE_YSIZE_HIMETRIC h = 0;
        picture_->get_Width(&w);
        picture_->get_Height(&h);
        // OLE's vertical axis points up, so the source starts at h and runs for -h; otherwise the
        // image would be drawn upside down.
        picture_->Render(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, h, w, -h, nullptr);
    }
}

TImage::TImage(TComponent* owner) : TWinControl(owner) {
    width_ = 105;
    height_ = 105;
    // Set in the constructor, so any load or SetBitmap on the picture resizes and repaints the
    // control.
    picture_.OnChange = [this] { PictureChanged(); };
}

TImage::~TImage() { picture_.OnChange = nullptr; }

void TImage::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.Style &= ~DWORD(WS_CLIPCHILDREN);
}

void TImage::PictureChanged() {
    // An empty picture keeps the present bounds, so the control does not collapse to nothing.
    if (autoSize_ && !picture_.Empty()) SetBounds(left_, top_, picture_.Width(), picture_.Height());
    Invalidate();
}

void TImage::SetAutoSize(bool v) {
    autoSize_ = v;
    PictureChanged();
}
void TImage::SetStretch(bool v) {
    stretch_ = v;
    Invalidate();
}
void TImage::SetCenter(bool v) {
    center_ = v;
    Invalidate();
}
void TImage::SetTransparent(bool v) {
    transparent_ = v;
    Invalidate();
}

void TImage::WndProc(TMessage& m) {
    switch (m.Msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(handle_, &r);
        // The parent's colour is used so that the area around the picture, and its transparent
        // pixels, blend with the surroundings.
        TColor c = parent_ ? parent_->Color() : color_;
        HBRUSH b = CreateSolidBrush(ColorToRGB(c));
        FillRect(HDC(m.WParam), &r, b);
        DeleteObject(b);
        m.Result = 1;
        return;
    }
    case WM_PAINT:
        PaintClient(handle_, m, [this](HDC dc) {
            RECT c;
            GetClientRect(handle_, &c);
            RECT r = c;
            if (!stretch_) {
                int w = picture_.Width(), h = picture_.Height();
                // A picture larger than the control gets a negative offset and loses both sides
                // equally: (100 - 160) / 2 = -30.
                int x = center_ ? (c.right - w) / 2 : 0, y = center_ ? (c.bottom - h) / 2 : 0;
                r = {x, y, x + w, y + h};
            }
            picture_.Draw(dc, r, transparent_);
        });
        return;
    case WM_SIZE:
        TWinControl::WndProc(m);
        InvalidateRect(handle_, nullptr, TRUE);
        return;
    default: break;
    }
    TWinControl::WndProc(m);
}

TTimer::TTimer(TComponent* owner) : TComponent(owner) {
    // WM_TIMER needs a window to arrive at, and this component has none of its own, so it
    // allocates one. Ticks therefore depend on the thread's message loop running.
    window_ = AllocateHWnd([this](TMessage& m) {
        if (m.Msg == WM_TIMER) {
            Tick();
            return;
        }
        m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
    });
    UpdateTimer();
}

TTimer::~TTimer() {
    // The timer is stopped while its window still exists.
    if (running_) KillTimer(window_, 1);
    DeallocateHWnd(window_);
}

void TTimer::Tick() {
    if (OnTimer) OnTimer(this);
}

// Stops any running timer and starts a new one if all conditions hold, so each effective change
// begins a full new interval. running_ is true only if SetTimer succeeded.
void TTimer::UpdateTimer() {
    if (running_) KillTimer(window_, 1);
    running_ = false;
    if (enabled_ && interval_ > 0 && !Loading() && window_) running_ = SetTimer(window_, 1, interval_, nullptr) != 0;
}

void TTimer::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    UpdateTimer();
}

void TTimer::SetInterval(unsigned v) {
    if (v == interval_) return;
    interval_ = v;
    UpdateTimer();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    // UpdateTimer refuses to start during loading, so it is tried again once the base class has
    // finished.
    UpdateTimer();
}

TRadioGroup::TRadioGroup(TComponent* owner) : TWinControl(owner), items_(this) {
    width_ = 185;
    height_ = 105;
}

void TRadioGroup::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = "BUTTON";
    p.OwnClass = false;
    p.Style |= BS_GROUPBOX;
}

TRect TRadioGroup::AlignRect() const { return {8, 16, ClientWidth() - 8, ClientHeight() - 4}; }

// Throws away all buttons and makes new ones from texts_, keeping buttons_[i] in step with
// texts_[i]. Each handler captures its index, which is why inserting or deleting an item rebuilds
// the whole set.
void TRadioGroup::Rebuild() {
    for (TRadioButton* b : buttons_) delete b;
    buttons_.clear();
    for (size_t i = 0; i < texts_.size(); ++i) {
        auto* b = new TRadioButton(this);
        b->SetCaption(texts_[i]);
        // Set before OnClick is attached, so restoring the selection does not raise a click.
        b->SetChecked(int(i) == itemIndex_);
        b->OnClick = [this, i](TComponent*) {
            // Only the button that became checked, and only on a real change of index, updates the
            // group and raises its Click.
            if (buttons_.at(i)->Checked() && itemIndex_ != int(i)) {
                itemIndex_ = int(i);
                Click();
            }
        };
        b->SetParent(this);
        buttons_.push_back(b);
    }
    ArrangeButtons();
}

void TRadioGroup::ArrangeButtons() {
    if (buttons_.empty()) return;
    TRect r = AlignRect();
    int cols = std::max(columns_, 1);
    // Rounds up, and the buttons fill each column downwards: 5 buttons in 2 columns make 3 rows,
    // with button 3 at the top of the second column.
    int rows = (int(buttons_.size()) + cols - 1) / cols;
    int colW = r.Width() / cols;
    // Rows never get closer than the button height of 17; with many items they run past the bottom
    // instead of overlapping.
    int rowH = std::max(r.Height() / std::max(rows, 1), 17);
    for (size_t i = 0; i < buttons_.size(); ++i) {
        int col = int(i) / rows, row = int(i) % rows;
        buttons_[i]->SetBounds(r.Left + col * colW, r.Top + row * rowH, colW - 4, 17);
    }
}

int TRadioGroup::ItemIndex() const { return itemIndex_; }

// A value of -1 matches no button and so unchecks them all.
void TRadioGroup::SetItemIndex(int v) {
    itemIndex_ = v;
    // The buttons' handlers see itemIndex_ already set and stay quiet.
    for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->SetChecked(int(i) == v);
}

void TRadioGroup::SetColumns(int v) {
    columns_ = v;
    ArrangeButtons();
}

void TRadioGroup::WndProc(TMessage& m) {
    if (m.Msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(handle_, &r);
        FillRect(HDC(m.WParam), &r, BackgroundBrush());
        m.Result = 1;
        return;
    }
    TWinControl::WndProc(m);
    // Done after the base class has handled the new size, since AlignRect reads the client area.
    if (m.Msg == WM_SIZE) ArrangeButtons();
}

int TRadioItems::Count() const { return int(group_->texts_.size()); }
std::string TRadioItems::Get(int index) const { return group_->texts_.at(size_t(index)); }

// Changes the caption in place without a rebuild. An index out of range throws from the first
// at(), before anything is changed.
void TRadioItems::Put(int index, const std::string& s) {
    group_->texts_.at(size_t(index)) = s;
    group_->buttons_.at(size_t(index))->SetCaption(s);
}

void TRadioItems::Insert(int index, const std::string& s) {
    auto& t = group_->texts_;
    // The index is clamped, so a negative one inserts at the front and one that is too large
    // appends.
    t.insert(t.begin() + std::clamp(index, 0, int(t.size())), s);
    group_->Rebuild();
}

void TRadioItems::Delete(int index) {
    auto& t = group_->texts_;
    t.erase(t.begin() + index);
    // Keeps the index from pointing past the end: with three items and the last selected, deleting
    // it leaves two, and 2 >= 2 resets the index to -1.
    if (group_->itemIndex_ >= int(t.size())) group_->itemIndex_ = -1;
    group_->Rebuild();
}

void TRadioItems::Clear() {
    group_->texts_.clear();
    group_->itemIndex_ = -1;
    group_->Rebuild();
}

}  // namespace qd

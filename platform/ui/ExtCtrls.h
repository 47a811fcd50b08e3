// Panels, splitters, bevels, images, timers, radio groups.
#pragma once

#include "platform/ui/StdCtrls.h"

// Declared globally because TPicture holds just a pointer to it; the OLE headers are then needed
// only where it is used.
struct IPicture;

namespace qd {

// bvSpace reserves the bevel's width without drawing an edge, unlike bvNone, which takes no room.
enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

// A container with an outer bevel, a border and an inner bevel around its caption and aligned
// children. Whatever changes the width of these bands has to be followed by Realign.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }
    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel v);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    void SetText(const std::string& v) override;

protected:
    bool HasCaptionProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    TRect AlignRect() const override;
    // Draws into a DC supplied by the WM_PAINT handler and does not release it.
    void Paint(HDC dc);
    TPanelBevel bevelOuter_ = bvRaised;
    TPanelBevel bevelInner_ = bvNone;
    // Shared by both bevels; it counts only for those that are not bvNone.
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TAlignment alignment_ = taCenter;
};

// rsUpdate resizes the neighbour while the mouse moves; the other styles wait until the button is
// released. rsLine and rsPattern draw the same patterned line.
enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

// Moves the border of the control it sits against: the sibling on the side
// of its alignment (for alRight the control to its right, and so on).
class TSplitter : public TWinControl {
public:
    explicit TSplitter(TComponent* owner);
    std::string ClassName() const override { return "TSplitter"; }
    int MinSize() const { return minSize_; }
    // Takes effect at the next move; it does not resize anything by itself.
    void SetMinSize(int v) { minSize_ = v; }
    TResizeStyle ResizeStyle() const { return resizeStyle_; }
    void SetResizeStyle(TResizeStyle v) { resizeStyle_ = v; }
    // The control it resizes, found at the start of a move.
    TControl* FindResizeControl() const;
    // Moves the border by delta pixels (positive: right / down), as a mouse
    // drag does; returns the new size of the resized control.
    int MoveBy(int delta);

    TNotifyEvent OnMoved;

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    // Needs a parent, which its callers ensure by finding the control through FindResizeControl
    // first.
    int ClampSize(TControl* control, int size) const;
    void DrawLine();
    // Used on both sides of the border: the least size of the resized control, and the least room
    // left over for the rest.
    int minSize_ = 30;
    TResizeStyle resizeStyle_ = rsPattern;
    bool tracking_ = false;
    // Mouse position at the start of the drag, in the parent's coordinates along the axis of
    // movement.
    int downPos_ = 0;
    // The clamped movement last shown, so mouse messages that change nothing cause no redraw.
    int lastDelta_ = 0;
    bool lineShown_ = false;
    // Where the line was last placed, in the parent's client coordinates; DrawLine needs it
    // unchanged to erase the line.
    TRect lineRect_;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// A decorative edge that ignores the mouse. Its shape picks the sides to draw and its style picks
// lowered or raised.
class TBevel : public TWinControl {
public:
    explicit TBevel(TComponent* owner);
    std::string ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape v);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle v);

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

// A picture: a bitmap, icon or any format OLE can read (BMP, GIF, JPEG, ICO).
class TPicture {
public:
    TPicture() = default;
    ~TPicture();
    // Copying is barred because the object owns its handles and two copies would each free them.
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    void LoadFromFile(const std::string& fileName);  // EFOpenError / EInvalidGraphic
    // A BITMAP resource, or any raw resource of the given type holding a picture file.
    void LoadFromResourceName(HINSTANCE instance, const std::string& name, const char* type = RT_BITMAP);
    void SetBitmap(HBITMAP bitmap);  // takes ownership
    // Leaves the picture empty without calling OnChange.
    void Clear();
    bool Empty() const;
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Draw(HDC dc, const RECT& r, bool transparent = false) const;
    // Called after a new picture or bitmap is in place, with the new size already readable. It may
    // be left unset.
    std::function<void()> OnChange;

private:
    void LoadFromBytes(const void* data, size_t size);
    // At most one of bitmap_ and picture_ is set, since every load clears both first.
    HBITMAP bitmap_ = nullptr;
    ::IPicture* picture_ = nullptr;
    // Size in pixels, or 0 by 0 when empty.
    int width_ = 0, height_ = 0;
};

// Shows a TPicture over a background in the parent's colour. Stretch fills the control and makes
// Center irrelevant; otherwise the picture keeps its own size.
class TImage : public TWinControl {
public:
    explicit TImage(TComponent* owner);
    ~TImage() override;
    std::string ClassName() const override { return "TImage"; }
    // Changes made through this reference reach the control by way of the picture's OnChange.
    TPicture& Picture() { return picture_; }
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);

protected:
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    // Fits the bounds to the picture if autoSize_ is on, then repaints.
    void PictureChanged();
    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

// Calls OnTimer at a regular interval. It runs only while enabled, with an interval above 0 and
// not loading; a new timer is enabled from the start.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    std::string ClassName() const override { return "TTimer"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // Milliseconds; 0 stops the timer.
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned v);
    void Loaded() override;
    TNotifyEvent OnTimer;
    // Runs OnTimer as a tick would (tests).
    void Tick();

private:
    void UpdateTimer();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    HWND window_ = nullptr;
    // True while a system timer exists, so KillTimer is called only when there is one to stop.
    bool running_ = false;
};

class TRadioGroup;

// Presents the group's texts as a TStrings. It stores no strings itself; each change goes to the
// group's lists and then to its buttons.
class TRadioItems : public TStrings {
public:
    explicit TRadioItems(TRadioGroup* group) : group_(group) {}
    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;

private:
    // Not owned: the group contains this object and so outlives it.
    TRadioGroup* group_;
};

// A group box that makes one radio button per text and lays them out in columns. Clicking a button
// updates the index and raises the group's own Click.
class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* owner);
    std::string ClassName() const override { return "TRadioGroup"; }
    TStrings& Items() { return items_; }
    int ItemIndex() const;
    void SetItemIndex(int v);
    int Columns() const { return columns_; }
    void SetColumns(int v);

protected:
    bool HasCaptionProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    TRect AlignRect() const override;
    void Rebuild();
    void ArrangeButtons();
    TRadioItems items_;
    // The texts are the source, and buttons_ is rebuilt from them; both have the same length
    // outside Rebuild and the item edits.
    std::vector<std::string> texts_;
    std::vector<TRadioButton*> buttons_;
    // Zero-based position of the checked button, or -1 for none.
    int itemIndex_ = -1;
    // Values below 1 are kept as given but laid out as one column.
    int columns_ = 1;
    friend class TRadioItems;
};

}  // namespace qd

// Alignment and splitters on a form shaped like the main window.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

struct Layout : TForm {
    TSplitter* split;
    TPanel* bar;
    TPanel* left;
    TPanel* right;
    TSplitter* split2;
    TPanel* banner;
    TImage* image;
    TPanel* middle;
    TMemo* memo;
    TLabel* hidden;
    int moved = 0;

    // Built as a form description: each component loads, then all are loaded.
    template <class T>
    T* Make() {
        T* c = new T(this);
        c->BeginLoading();
        return c;
    }

    explicit Layout(TComponent* owner) : TForm(owner) {
        SetClientWidth(600);
        SetClientHeight(400);
        split = Make<TSplitter>();
        split->SetParent(this);
        split->SetLeft(290);
        split->SetWidth(3);
        split->SetAlign(alRight);
        split->SetResizeStyle(rsLine);
        split->OnMoved = [this](TComponent*) { ++moved; };
        bar = Make<TPanel>();
        bar->SetParent(this);
        bar->SetAlign(alTop);
        bar->SetHeight(28);
        left = Make<TPanel>();
        left->SetParent(this);
        left->SetAlign(alClient);
        left->SetConstraints(60, 0);
        hidden = Make<TLabel>();
        hidden->SetParent(left);
        hidden->SetCaption("never seen");
        hidden->SetVisible(false);
        right = Make<TPanel>();
        right->SetParent(this);
        right->SetBounds(293, 28, 300, 300);
        right->SetConstraints(300, 0);
        right->SetBevelOuter(bvNone);
        right->SetAlign(alRight);
        split2 = Make<TSplitter>();
        split2->SetParent(right);
        split2->SetTop(250);
        split2->SetHeight(3);
        split2->SetAlign(alBottom);
        banner = Make<TPanel>();
        banner->SetParent(right);
        banner->SetHeight(64);
        banner->SetBevelOuter(bvLowered);
        banner->SetAlign(alTop);
        image = Make<TImage>();
        image->SetParent(banner);
        image->SetAlign(alClient);
        middle = Make<TPanel>();
        middle->SetParent(right);
        middle->SetAlign(alClient);
        memo = Make<TMemo>();
        memo->SetParent(right);
        memo->SetTop(300);
        memo->SetHeight(75);
        memo->SetAlign(alBottom);
        FinishLoading();
    }
};

TRect WindowBounds(TWinControl* c) {
    RECT r;
    GetWindowRect(c->Handle(), &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(c->Handle()), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

void ExpectBounds(TWinControl* c, int l, int t, int w, int h) {
    EXPECT_EQ(c->Left(), l) << c->ClassName();
    EXPECT_EQ(c->Top(), t) << c->ClassName();
    EXPECT_EQ(c->Width(), w) << c->ClassName();
    EXPECT_EQ(c->Height(), h) << c->ClassName();
    TRect r = WindowBounds(c);
    EXPECT_EQ(r.Left, l);
    EXPECT_EQ(r.Top, t);
    EXPECT_EQ(r.Width(), w);
    EXPECT_EQ(r.Height(), h);
}

TEST(Layout, TopBarRightPanelAndClientFillTheRest) {
    Layout f(nullptr);
    f.Show();
    test::Pump();
    ASSERT_EQ(f.ClientWidth(), 600);
    ASSERT_EQ(f.ClientHeight(), 400);
    ExpectBounds(f.bar, 0, 0, 600, 28);
    ExpectBounds(f.right, 300, 28, 300, 372);
    ExpectBounds(f.split, 297, 28, 3, 372);
    ExpectBounds(f.left, 0, 28, 297, 372);
    // Inside the right panel: bottom memo, splitter above it, banner on top
    // (its lowered bevel insets the image by one pixel), the rest in the middle.
    ExpectBounds(f.memo, 0, 372 - 75, 300, 75);
    ExpectBounds(f.split2, 0, 372 - 78, 300, 3);
    ExpectBounds(f.banner, 0, 0, 300, 64);
    ExpectBounds(f.image, 1, 1, 298, 62);
    ExpectBounds(f.middle, 0, 64, 300, 372 - 78 - 64);

    // A wider window widens the client side; the right panel keeps its width.
    f.SetClientWidth(800);
    test::Pump();
    ExpectBounds(f.right, 500, 28, 300, 372);
    ExpectBounds(f.left, 0, 28, 497, 372);
    // A hidden control takes no room and stays a component with its caption.
    EXPECT_EQ(f.FindComponent(""), nullptr);
    EXPECT_EQ(f.hidden->Caption(), "never seen");
    EXPECT_FALSE(IsWindowVisible(f.hidden->Handle()));
}

// The window cannot be made smaller than its panels need: the left panel's
// 60, the splitter's 3 and the right panel's 300 across; the bar's 28 and the
// right panel's banner, splitter, memo and the middle panel's bevel
// (64 + 3 + 75 + 2) down.
TEST(Layout, TheWindowStaysLargeEnoughForItsPanels) {
    Layout f(nullptr);
    f.Show();
    test::Pump();
    RECT w, c;
    GetWindowRect(f.Handle(), &w);
    GetClientRect(f.Handle(), &c);
    const int dx = (w.right - w.left) - c.right, dy = (w.bottom - w.top) - c.bottom;
    MINMAXINFO info{};
    SendMessageA(f.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 363 + dx);
    EXPECT_EQ(info.ptMinTrackSize.y, 28 + 144 + dy);

    f.SetClientWidth(320);
    f.SetClientHeight(100);
    test::Pump();
    EXPECT_EQ(f.ClientWidth(), 363);
    EXPECT_EQ(f.ClientHeight(), 172);
    ExpectBounds(f.left, 0, 28, 60, 144);
    ExpectBounds(f.split, 60, 28, 3, 144);
    ExpectBounds(f.right, 63, 28, 300, 144);
    ExpectBounds(f.memo, 0, 144 - 75, 300, 75);
    ExpectBounds(f.split2, 0, 144 - 78, 300, 3);
    ExpectBounds(f.middle, 0, 64, 300, 2);

    // A wider right panel (the splitter moved) gives way to its minimum when
    // the window narrows: the minimum stays, nothing overlaps. It used to
    // raise the minimum, so a window maximized with the splitter moved came
    // back from the restore as wide as the screen.
    f.SetClientWidth(600);
    test::Pump();
    f.right->SetWidth(500);
    test::Pump();
    ExpectBounds(f.right, 100, 28, 500, 144);
    info = {};
    SendMessageA(f.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 363 + dx);
    f.SetClientWidth(400);
    test::Pump();
    ExpectBounds(f.left, 0, 28, 60, 144);
    ExpectBounds(f.split, 60, 28, 3, 144);
    ExpectBounds(f.right, 63, 28, 337, 144);
    f.SetClientWidth(200);
    test::Pump();
    EXPECT_EQ(f.ClientWidth(), 363);
    ExpectBounds(f.right, 63, 28, 300, 144);

    // So does a memo with a minimum that a splitter made taller; the banner
    // and the splitter, without one, keep their heights.
    f.memo->SetConstraints(0, 20);
    f.SetClientHeight(400);
    test::Pump();
    f.memo->SetHeight(300);
    test::Pump();
    info = {};
    SendMessageA(f.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.y, 28 + 89 + dy);
    f.SetClientHeight(50);
    test::Pump();
    EXPECT_EQ(f.ClientHeight(), 117);
    ExpectBounds(f.banner, 0, 0, 300, 64);
    ExpectBounds(f.memo, 0, 89 - 20, 300, 20);
    ExpectBounds(f.split2, 0, 89 - 23, 300, 3);
    ExpectBounds(f.middle, 0, 64, 300, 2);
}

void Drag(TSplitter* s, int dx, int dy) {
    HWND h = s->Handle();
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 10));
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1 + dx / 2, 10 + dy / 2));
    SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1 + dx, 10 + dy));
    SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(1 + dx, 10 + dy));
}

TEST(Layout, SplitterDragMovesTheBorderWithinLimits) {
    Layout f(nullptr);
    f.Show();
    test::Pump();
    Drag(f.split, -50, 0);
    EXPECT_EQ(f.moved, 1);
    EXPECT_EQ(f.right->Width(), 350);
    EXPECT_EQ(f.left->Width(), 247);
    EXPECT_EQ(f.split->Left(), 247);

    // Not below the right panel's minimum width...
    Drag(f.split, 200, 0);
    EXPECT_EQ(f.right->Width(), 300);
    // ...and not past the room the client panel needs (60).
    Drag(f.split, -1000, 0);
    EXPECT_EQ(f.right->Width(), 600 - 3 - 60);
    EXPECT_EQ(f.left->Width(), 60);
    EXPECT_EQ(f.moved, 3);

    // A bottom splitter resizes the control below it.
    Drag(f.split2, 0, -40);
    EXPECT_EQ(f.memo->Height(), 115);
    EXPECT_EQ(f.middle->Height(), 372 - 118 - 64);
}

TEST(Layout, AlignmentWorksBeforeTheWindowExists) {
    Layout f(nullptr);
    EXPECT_FALSE(f.HandleAllocated());
    EXPECT_EQ(f.bar->Width(), 600);
    EXPECT_EQ(f.right->Left(), 300);
    EXPECT_EQ(f.left->Width(), 297);
}

}  // namespace
}  // namespace qd

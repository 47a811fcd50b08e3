// The smaller controls, driven by their window messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

struct Host : TForm {
    explicit Host(TComponent* owner) : TForm(owner) {
        SetClientWidth(400);
        SetClientHeight(300);
    }
    template <class T>
    T* Add() {
        T* c = new T(this);
        c->SetParent(this);
        return c;
    }
};

// A small memo with a vertical scroll bar, as the log pane is, on screen.
TMemo* ShownLogLikeMemo(Host& f) {
    auto* memo = f.Add<TMemo>();
    memo->SetScrollBars(ssVertical);
    memo->SetBounds(0, 0, 200, 60);
    f.Show();
    test::Pump();
    return memo;
}

TEST(Memo, LinesCountAsShownWithWordWrap) {
    Host f(nullptr);
    auto* memo = f.Add<TMemo>();
    memo->SetScrollBars(ssVertical);
    memo->SetBounds(0, 0, 150, 200);
    memo->SetText("Log started >>");
    int changes = 0;
    memo->OnChange = [&](TComponent*) { ++changes; };
    EXPECT_EQ(memo->Lines().Count(), 1);
    memo->Lines().Add("short");
    EXPECT_EQ(memo->GetText(), "Log started >>\r\nshort");
    EXPECT_EQ(memo->Lines().Count(), 2);
    EXPECT_EQ(memo->Lines()[1], "short");
    EXPECT_EQ(changes, 1);
    // One long line wraps into several shown lines, and counts so.
    memo->Lines().Add(std::string(200, 'x').insert(100, " "));
    EXPECT_GT(memo->Lines().Count(), 4);
    // A final line break adds no line; typing one in does not either.
    memo->SetText("a\r\nb\r\n");
    EXPECT_EQ(memo->Lines().Count(), 2);
    memo->Lines().Add("c");
    EXPECT_EQ(memo->GetText(), "a\r\nb\r\nc");
    memo->Lines().Put(0, "A");
    EXPECT_EQ(memo->Lines()[0], "A");
    memo->Lines().Clear();
    EXPECT_EQ(memo->Lines().Count(), 0);
}

TEST(Memo, ClearingInsideOnChangeRunsTheCheckAgain) {
    Host f(nullptr);
    auto* memo = f.Add<TMemo>();
    memo->SetBounds(0, 0, 300, 200);
    std::vector<int> counts;
    memo->OnChange = [&](TComponent*) {
        counts.push_back(memo->Lines().Count());
        if (memo->Lines().Count() > 3) memo->Lines().Clear();
    };
    for (const char* s : {"1", "2", "3", "4", "5"}) memo->Lines().Add(s);
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(memo->GetText(), "5");
}

// A program change is drawn once, when messages are next handled: the memo
// keeps its shown state, is due for a repaint, and shows the new last line.
TEST(Memo, ChangesKeepItShownAndRedrawLater) {
    Host f(nullptr);
    TMemo* memo = ShownLogLikeMemo(f);
    const HWND h = memo->Handle();
    for (int i = 0; i < 30; ++i) memo->Lines().Add("line " + std::to_string(i));
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(GetUpdateRect(h, nullptr, FALSE));
    const int first = int(SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0));
    EXPECT_GT(first, 20);
    EXPECT_LT(first, 30);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &si));
    EXPECT_EQ(si.nPos, first);
    test::Pump();
    EXPECT_FALSE(GetUpdateRect(h, nullptr, FALSE));
    memo->Lines().Put(29, "last");
    memo->Lines().Delete(0);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_TRUE(GetUpdateRect(h, nullptr, FALSE));
    EXPECT_EQ(memo->Lines()[28], "last");

    memo->SetVisible(false);
    memo->Lines().Add("while hidden");
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(memo->Lines()[29], "while hidden");
}

// What a program change leaves on screen once painted: the same pixels as a
// full repaint of the memo, frame and scroll bar included, whether or not the
// change moved the thumb, and also when a frame paint was already owed.
TEST(Memo, ChangesPaintAsAFullRepaintDoes) {
    Host f(nullptr);
    TMemo* memo = ShownLogLikeMemo(f);
    const HWND h = memo->Handle();
    auto pixels = [&] {
        RECT r;
        GetWindowRect(h, &r);
        const int w = r.right - r.left, ht = r.bottom - r.top;
        HDC wdc = GetWindowDC(h);
        HDC mdc = CreateCompatibleDC(wdc);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -ht;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(mdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(mdc, bmp);
        BitBlt(mdc, 0, 0, w, ht, wdc, 0, 0, SRCCOPY);
        GdiFlush();
        std::string out(static_cast<const char*>(bits), size_t(w) * size_t(ht) * 4);
        SelectObject(mdc, old);
        DeleteObject(bmp);
        DeleteDC(mdc);
        ReleaseDC(h, wdc);
        return out;
    };
    auto fullRepaint = [&] {
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
        return pixels();
    };
    const std::vector<std::function<void()>> changes = {
        [&] { memo->Lines().Add("one"); },
        [&] {
            for (int i = 0; i < 150; ++i) memo->Lines().Add("line " + std::to_string(i));
        },
        [&] { memo->Lines().Add("one more"); },
        [&] { memo->Lines().Put(memo->Lines().Count() - 1, "changed"); },
        [&] { memo->Lines().KeepLast(100); },
        [&] { memo->Lines().KeepLast(2); },
        [&] {
            // Smudged and owed a frame paint before the change.
            HDC dc = GetWindowDC(h);
            RECT r{0, 0, 400, 400};
            FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
            ReleaseDC(h, dc);
            RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
            memo->Lines().Add("after a smudge");
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        changes[i]();
        test::Pump();
        const std::string shown = pixels();
        EXPECT_TRUE(shown == fullRepaint()) << "change " << i;
    }
}

TEST(Memo, KeepLastDropsWholeLinesFromTheTop) {
    Host f(nullptr);
    auto* memo = f.Add<TMemo>();
    memo->SetBounds(0, 0, 150, 200);
    const std::string wrapped = "long" + std::string(20, ' ') + std::string(150, 'w');
    memo->SetText("first\r\n" + wrapped + "\r\nthird\r\nfourth");
    const int wrappedLines = memo->Lines().Count() - 3;
    ASSERT_GT(wrappedLines, 1);
    int changes = 0;
    memo->OnChange = [&](TComponent*) { ++changes; };

    // The cut falls inside the wrapped line: it goes whole.
    SendMessageA(memo->Handle(), EM_SETSEL, 8, 30);
    memo->Lines().KeepLast(wrappedLines + 1);
    EXPECT_EQ(memo->GetText(), "third\r\nfourth");
    EXPECT_EQ(changes, 1);
    DWORD start = 99, end = 99;
    SendMessageA(memo->Handle(), EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);

    // The selection moves with its text; enough lines: nothing changes.
    SendMessageA(memo->Handle(), EM_SETSEL, 8, 10);
    memo->Lines().KeepLast(1);
    EXPECT_EQ(memo->GetText(), "fourth");
    SendMessageA(memo->Handle(), EM_GETSEL, WPARAM(&start), LPARAM(&end));
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(end, 3u);
    memo->Lines().KeepLast(1);
    EXPECT_EQ(changes, 2);
    memo->Lines().KeepLast(0);
    EXPECT_EQ(memo->GetText(), "");
}

// Widened while scrolled to its end, a memo of wrapped lines needs fewer
// lines: its view must come back to them, not stay below its last line.
TEST(Memo, ResizedItKeepsItsLinesInView) {
    Host f(nullptr);
    auto* memo = f.Add<TMemo>();
    memo->SetScrollBars(ssVertical);
    memo->SetBounds(0, 0, 120, 60);
    f.Show();
    std::string words;
    for (int i = 0; i < 12; ++i) words += " word";
    for (int i = 0; i < 40; ++i) memo->Lines().Add("line " + std::to_string(i) + words);
    test::Pump();
    const HWND h = memo->Handle();
    auto lineTop = [&](int line) {
        return int(short(HIWORD(SendMessageA(h, EM_POSFROMCHAR, SendMessageA(h, EM_LINEINDEX, line, 0), 0))));
    };
    auto clientBottom = [&] {
        RECT r;
        GetClientRect(h, &r);
        return int(r.bottom);
    };
    const auto lastLine = [&] { return int(SendMessageA(h, EM_GETLINECOUNT, 0, 0)) - 1; };
    auto lastLineShown = [&] { return lineTop(lastLine()) >= 0 && lineTop(lastLine()) < clientBottom(); };
    // With lines above the view there is no room left below the last one.
    auto viewFilled = [&] {
        const int first = int(SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0));
        if (first == 0) return true;
        const int lineHeight = lineTop(first + 1) - lineTop(first);
        return lineTop(lastLine()) + 2 * lineHeight > clientBottom();
    };
    // Lines were added last, so the caret is at the end: the end stays shown.
    for (int width : {390, 120, 250, 400}) {
        memo->SetWidth(width);
        EXPECT_TRUE(lastLineShown()) << width;
        EXPECT_GT(SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << width;
    }
    // With the caret elsewhere, the view moves only as far as it must.
    memo->SetWidth(120);
    SendMessageA(h, EM_SETSEL, 0, 0);
    SendMessageA(h, EM_LINESCROLL, 0, 1000);
    memo->SetWidth(400);
    EXPECT_TRUE(viewFilled());
    EXPECT_TRUE(lastLineShown());
    SendMessageA(h, EM_LINESCROLL, 0, -2);
    memo->SetWidth(390);
    EXPECT_TRUE(viewFilled());
    EXPECT_FALSE(lastLineShown());
    // Taller than its text: everything from the first line.
    memo->SetText("one\r\ntwo");
    memo->SetHeight(200);
    EXPECT_EQ(SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

TEST(Edit, ModifiedMarksUserChangesOnly) {
    Host f(nullptr);
    auto* edit = f.Add<TEdit>();
    auto* pass = f.Add<TEdit>();
    pass->SetPasswordChar('*');
    int changes = 0;
    edit->OnChange = [&](TComponent*) { ++changes; };
    edit->SetText("ftp.example.org");
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(changes, 1);
    SendMessageA(edit->Handle(), WM_CHAR, 'x', 0);
    EXPECT_TRUE(edit->Modified());
    EXPECT_EQ(edit->GetText(), "xftp.example.org");
    EXPECT_EQ(changes, 2);
    edit->SetText("other");  // the program's change leaves the mark
    EXPECT_TRUE(edit->Modified());
    edit->SetModified(false);
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(SendMessageA(pass->Handle(), EM_GETPASSWORDCHAR, 0, 0), '*');
    edit->SetMaxLength(5);
    edit->SetText("");
    for (char ch : std::string("1234567")) SendMessageA(edit->Handle(), WM_CHAR, WPARAM(ch), 0);
    EXPECT_EQ(edit->GetText(), "12345");
}

TEST(ComboBox, DropDownListItemsAndIndex) {
    Host f(nullptr);
    auto* box = f.Add<TComboBox>();
    box->SetStyle(csDropDownList);
    for (const char* s : {"No socks", "Socks4", "Socks4A", "Socks5"}) box->Items().Add(s);
    int tag = 7;
    box->ComboItems().SetObjects(2, &tag);
    EXPECT_EQ(box->ItemIndex(), -1);
    HWND h = box->Handle();
    EXPECT_EQ(GetWindowLongA(h, GWL_STYLE) & 3, CBS_DROPDOWNLIST);
    EXPECT_EQ(SendMessageA(h, CB_GETCOUNT, 0, 0), 4);
    int changes = 0;
    box->OnChange = [&](TComponent*) { ++changes; };
    box->SetItemIndex(3);
    EXPECT_EQ(box->ItemIndex(), 3);
    EXPECT_EQ(changes, 0);  // only the user's choice is a change
    box->Items().Put(2, "SOCKS 4A");
    EXPECT_EQ(box->Items()[2], "SOCKS 4A");
    EXPECT_EQ(box->ComboItems().Objects(2), &tag);
    box->SetItemIndex(7);
    EXPECT_EQ(box->ItemIndex(), -1);
}

TEST(SpinEdit, WholeNumberTextWithArrows) {
    Host f(nullptr);
    auto* spin = f.Add<TSpinEdit>();
    spin->SetMaxLength(5);
    spin->SetValue(21);
    EXPECT_EQ(spin->GetText(), "21");
    char buf[16];
    GetWindowTextA(spin->EditHandle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "21");
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = spin->UpDownHandle();
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = 1;
    SendMessageA(spin->Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    EXPECT_EQ(spin->Value(), 22);
    nm.iDelta = -1;
    SendMessageA(spin->Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    SendMessageA(spin->Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    EXPECT_EQ(spin->Value(), 20);
    // No bounds by default; text that is no whole number reads as 0.
    spin->SetValue(-5);
    EXPECT_EQ(spin->Value(), -5);
    spin->SetText("abc");
    EXPECT_EQ(spin->Value(), 0);
    spin->SetText(" 0x15");
    EXPECT_EQ(spin->Value(), 21);
}

TEST(Controls, CheckBoxesButtonsAndStringProperties) {
    Host f(nullptr);
    auto* check = f.Add<TCheckBox>();
    check->SetCaption("Binary mode");
    int clicks = 0;
    check->OnClick = [&](TComponent*) { ++clicks; };
    check->SetChecked(true);
    EXPECT_EQ(SendMessageA(check->Handle(), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageA(check->Handle(), BM_CLICK, 0, 0);
    EXPECT_FALSE(check->Checked());
    EXPECT_EQ(clicks, 2);

    auto* label = f.Add<TLabel>();
    auto* edit = f.Add<TEdit>();
    auto* panel = f.Add<TPanel>();
    auto* button = f.Add<TButton>();
    struct Case {
        TComponent* c;
        const char* prop;
        bool has;
    } cases[] = {
        {label, "Caption", true}, {button, "caption", true}, {panel, "Caption", true}, {check, "CAPTION", true},
        {&f, "Caption", true},    {edit, "Caption", false},  {edit, "Text", true},     {edit, "Hint", true},
        {label, "Text", false},   {button, "Width", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.c->SetStringProperty(c.prop, "Value"), c.has) << c.c->ClassName() << "." << c.prop;
        std::string v;
        if (c.has) {
            EXPECT_TRUE(c.c->GetStringProperty(c.prop, v));
            EXPECT_EQ(v, "Value");
        }
    }
    char buf[32];
    GetWindowTextA(button->Handle(), buf, sizeof buf);
    EXPECT_STREQ(buf, "Value");
}

TEST(Screen, CursorTableAndApplicationCursor) {
    HCURSOR busy = CreateCursor(MainInstance(), 0, 0, 32, 32, std::vector<BYTE>(128, 0xFF).data(),
                                std::vector<BYTE>(128, 0).data());
    ASSERT_NE(busy, nullptr);
    HCURSOR before = Screen->Cursors(crSQLWait);
    EXPECT_NE(before, nullptr);  // the library's own cursor of that number
    Screen->SetCursors(-17, busy);
    EXPECT_EQ(Screen->Cursors(-17), busy);

    Host f(nullptr);
    auto* panel = f.Add<TPanel>();
    panel->SetCursor(crHandPoint);
    f.Show();
    auto setCursor = [&] {
        return SendMessageA(panel->Handle(), WM_SETCURSOR, WPARAM(panel->Handle()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };
    EXPECT_TRUE(setCursor());
    EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
    Screen->SetCursor(-17);
    EXPECT_TRUE(setCursor());
    EXPECT_EQ(GetCursor(), busy);
    Screen->SetCursor(crDefault);
    EXPECT_TRUE(setCursor());
    EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
}

TEST(Controls, ProgressBarTimerAndPicture) {
    Host f(nullptr);
    auto* bar = f.Add<TProgressBar>();
    bar->SetMax(5000);
    bar->SetPosition(1200);
    PBRANGE range{};
    SendMessageA(bar->Handle(), PBM_GETRANGE, FALSE, LPARAM(&range));
    EXPECT_EQ(range.iHigh, 5000);
    EXPECT_EQ(bar->Position(), 1200);
    bar->SetMax(0);
    bar->SetPosition(0);
    SendMessageA(bar->Handle(), PBM_GETRANGE, FALSE, LPARAM(&range));
    EXPECT_EQ(range.iHigh, 0);

    TTimer timer(nullptr);
    int ticks = 0;
    timer.OnTimer = [&](TComponent*) {
        ++ticks;
        timer.SetInterval(0);  // stops it
    };
    timer.SetInterval(5);
    for (int i = 0; i < 2000 && ticks == 0; ++i) {
        Sleep(1);
        test::Pump();
    }
    EXPECT_EQ(ticks, 1);

    // A 2 x 3 BMP file read through the picture.
    const unsigned char bmp[] = {'B',  'M',  0x4E, 0,    0, 0, 0, 0,    0,    0, 0x36, 0,    0,    0, 0x28, 0, 0,
                                 0,    2,    0,    0,    0, 3, 0, 0,    0,    1, 0,    0x18, 0,    0, 0,    0, 0,
                                 0x18, 0,    0,    0,    0, 0, 0, 0,    0,    0, 0,    0,    0,    0, 0,    0, 0,
                                 0,    0,    0,    0xFF, 0, 0, 0, 0xFF, 0,    0, 0,    0,    0,    0, 0xFF, 0, 0,
                                 0,    0xFF, 0,    0,    0, 0, 0, 0,    0xFF, 0, 0,    0,    0xFF, 0, 0};
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    std::string file = std::string(path) + "qd_ui_test.bmp";
    FILE* out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(bmp, 1, sizeof bmp, out);
    fclose(out);
    auto* image = f.Add<TImage>();
    image->SetAutoSize(true);
    image->Picture().LoadFromFile(file);
    EXPECT_EQ(image->Width(), 2);
    EXPECT_EQ(image->Height(), 3);
    DeleteFileA(file.c_str());
    EXPECT_THROW(image->Picture().LoadFromFile(file), EFOpenError);

    // GIF pictures too (the about box's logo format).
    const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 3, 0, 2, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0,
                                 0,   0x2C, 0,   0,   0,   0,   3, 0, 2, 0, 0,    2, 3, 0x44, 0x1E, 0x05, 0, 0x3B};
    file = std::string(path) + "qd_ui_test.gif";
    out = fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(gif, 1, sizeof gif, out);
    fclose(out);
    image->Picture().LoadFromFile(file);
    EXPECT_EQ(image->Width(), 3);
    EXPECT_EQ(image->Height(), 2);
    DeleteFileA(file.c_str());
}

// Controls are found by their window through a map: only a live window of
// the control finds it, after a recreate, a window destroyed behind its back
// and the control's deletion, and a new window never finds an old control.
TEST(Dispatch, ControlFoundOnlyThroughItsLiveWindow) {
    Host f(nullptr);
    auto* button = f.Add<TButton>();
    int clicks = 0;
    button->OnClick = [&](TComponent*) { ++clicks; };
    auto click = [&](HWND from) {
        SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(from), BN_CLICKED), LPARAM(from));
    };
    HWND first = button->Handle();
    EXPECT_EQ(TWinControl::FindControl(first), button);
    SendMessageA(first, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1);

    button->SetCaption("Again");
    button->RecreateWnd();
    HWND second = button->Handle();
    ASSERT_NE(second, first);
    EXPECT_EQ(TWinControl::FindControl(first), nullptr);
    EXPECT_EQ(TWinControl::FindControl(second), button);
    SendMessageA(second, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 2);
    char text[16] = {};
    GetWindowTextA(second, text, sizeof text);
    EXPECT_STREQ(text, "Again");

    // Destroyed without the control's doing: the control lets go of it.
    DestroyWindow(second);
    EXPECT_FALSE(button->HandleAllocated());
    EXPECT_EQ(TWinControl::FindControl(second), nullptr);
    HWND foreign = CreateWindowExA(0, "BUTTON", "x", WS_CHILD, 0, 0, 10, 10, f.Handle(), nullptr, nullptr, nullptr);
    EXPECT_EQ(TWinControl::FindControl(foreign), nullptr);
    click(foreign);
    click(second);
    EXPECT_EQ(clicks, 2);
    DestroyWindow(foreign);
    // The control makes a new window when asked and works through it.
    HWND third = button->Handle();
    EXPECT_EQ(TWinControl::FindControl(third), button);
    SendMessageA(third, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 3);

    // A deleted control is not found through its old window, nor is anyone
    // else unless the new window is theirs.
    delete button;
    EXPECT_EQ(TWinControl::FindControl(third), nullptr);
    click(third);
    EXPECT_EQ(clicks, 3);
    for (int i = 0; i < 20; ++i) {
        auto* other = f.Add<TButton>();
        HWND h = other->Handle();
        EXPECT_EQ(TWinControl::FindControl(h), other);
        delete other;
        EXPECT_EQ(TWinControl::FindControl(h), nullptr);
    }
}

// Dragging from a list to a tree as the user does it: mouse down on an item,
// a move over the tree, the release there.
TEST(Drag, ListItemDroppedOnTheTree) {
    Host f(nullptr);
    auto* list = f.Add<TListView>();
    list->SetViewStyle(vsReport);
    list->Columns().Add()->SetWidth(150);
    list->SetBounds(0, 0, 200, 300);
    list->SetDragMode(dmAutomatic);
    auto* tree = f.Add<TTreeView>();
    tree->SetBounds(200, 0, 200, 300);
    TListItem* item = list->Items().Add();
    item->SetCaption("file.txt");
    std::vector<std::string> log;
    tree->OnDragOver = [&](TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
        accept = dynamic_cast<TListView*>(source) != nullptr;
    };
    tree->OnDragDrop = [&](TComponent*, TComponent* source, int, int) {
        log.push_back(source == list ? "dropped from list" : "dropped");
    };
    list->OnDragOver = [&](TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
        accept = dynamic_cast<TTreeView*>(source) != nullptr;
    };
    f.Show();
    test::Pump();
    // The drop side as a control sees it.
    EXPECT_TRUE(tree->DragOver(list, 5, 5, dsDragMove));
    EXPECT_FALSE(list->DragOver(list, 5, 5, dsDragMove));

    // The drag itself, started by the list's begin-drag notice.
    TRect r = item->DisplayRect();
    TPoint start = list->ClientToScreen({r.Left + 10, r.Top + 3});
    TPoint end = tree->ClientToScreen({50, 50});
    SetCursorPos(start.X, start.Y);
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = list->Handle();
    nm.hdr.code = LVN_BEGINDRAG;
    nm.iItem = 0;
    SendMessageA(f.Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    EXPECT_TRUE(list->Dragging());
    SetCursorPos(end.X, end.Y);
    SendMessageA(list->Handle(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    ASSERT_NE(CurrentDrag(), nullptr);
    EXPECT_EQ(CurrentDrag()->Target, tree);
    EXPECT_TRUE(CurrentDrag()->Accepted);
    SendMessageA(list->Handle(), WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(list->Dragging());
    EXPECT_EQ(log, (std::vector<std::string>{"dropped from list"}));
}

// The pair of panes the program drags between: a list of three rows and a
// tree of two nodes, each accepting drags from the other.
struct DragPanes : Host {
    TListView* list = Add<TListView>();
    TTreeView* tree = Add<TTreeView>();
    TTreeNode* one;
    TTreeNode* two;
    TTreeNode* three;
    std::vector<std::string> log;
    explicit DragPanes() : Host(nullptr) {
        list->SetViewStyle(vsReport);
        list->SetMultiSelect(true);
        list->Columns().Add()->SetWidth(150);
        list->SetBounds(0, 0, 200, 300);
        list->SetDragMode(dmAutomatic);
        for (const char* name : {"r0", "r1", "r2"}) list->Items().Add()->SetCaption(name);
        tree->SetBounds(200, 0, 200, 300);
        tree->SetDragMode(dmAutomatic);
        one = tree->Items().Add(nullptr, "one");
        two = tree->Items().Add(nullptr, "two");
        three = tree->Items().Add(nullptr, "three");
        one->SetSelected(true);
        tree->OnDragOver = [this](TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
            accept = source == list;
        };
        tree->OnDragDrop = [this](TComponent*, TComponent*, int x, int y) {
            TTreeNode* at = tree->GetNodeAt(x, y);
            log.push_back("dropped on " + (at ? at->Text() : std::string("nothing")) +
                          (tree->DropTarget() ? ", still shown" : ""));
        };
        list->OnDragOver = [this](TComponent*, TComponent* source, int, int, TDragState, bool& accept) {
            accept = source == tree;
        };
        Show();
        test::Pump();
    }
    void BeginListDrag(int row) {
        NMLISTVIEW nm{};
        nm.hdr.hwndFrom = list->Handle();
        nm.hdr.code = LVN_BEGINDRAG;
        nm.iItem = row;
        SendMessageA(Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    }
    void BeginTreeDrag(TTreeNode* node) {
        NMTREEVIEWW nm{};
        nm.hdr.hwndFrom = tree->Handle();
        nm.hdr.code = TVN_BEGINDRAGW;
        nm.itemNew.hItem = node->ItemId();
        SendMessageA(Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    }
    // Moves the pointer, as the source control sees it during its drag.
    void MoveTo(TControl* over, TPoint client, TControl* source) {
        TPoint p = over->ClientToScreen(client);
        SetCursorPos(p.X, p.Y);
        SendMessageA(static_cast<TWinControl*>(source)->Handle(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    }
    TPoint On(TTreeNode* node) {
        TRect r = node->DisplayRect(true);
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
};

// What a drag carries is what the user pressed: a list drag from one of the
// selected rows keeps the selection, one from another row takes that row
// alone; a tree drag selects its node, unless the tree refuses the change.
TEST(Drag, StartsFromThePressedItem) {
    DragPanes f;
    struct Case {
        std::vector<int> selected;
        int pressed;
        std::vector<int> carried;
    };
    for (const Case& c : {Case{{0, 1}, 1, {0, 1}}, Case{{0, 1}, 2, {2}}, Case{{}, 0, {0}}}) {
        SCOPED_TRACE(c.pressed);
        f.list->SetSelected(nullptr);
        for (int i : c.selected) f.list->Items()[i]->SetSelected(true);
        f.BeginListDrag(c.pressed);
        EXPECT_TRUE(f.list->Dragging());
        std::vector<int> carried;
        for (TListItem* i = f.list->GetNextSelected(nullptr); i; i = f.list->GetNextSelected(i))
            carried.push_back(i->Index());
        EXPECT_EQ(carried, c.carried);
        SendMessageA(f.list->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_FALSE(f.list->Dragging());
    }

    f.one->SetSelected(true);
    f.BeginTreeDrag(f.two);
    EXPECT_EQ(f.tree->Selected(), f.two);
    EXPECT_TRUE(f.tree->Dragging());
    SendMessageA(f.tree->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);

    f.one->SetSelected(true);
    f.tree->OnChanging = [](TComponent*, TTreeNode*, bool& allow) { allow = false; };
    f.BeginTreeDrag(f.two);
    EXPECT_EQ(f.tree->Selected(), f.one);
    EXPECT_FALSE(f.tree->Dragging()) << "a drag of a node that cannot be selected";
}

// While a drag it accepts is over a node, the tree shows that node as the
// drop target; over no node, after the drag left, when it ends and at the
// drop the mark is gone. A tree that ran the drag clears its own mark too.
TEST(Drag, TheTreeShowsTheNodeUnderThePointer) {
    DragPanes f;
    f.BeginListDrag(0);
    f.MoveTo(f.tree, f.On(f.two), f.list);
    EXPECT_EQ(f.tree->DropTarget(), f.two);
    f.MoveTo(f.tree, f.On(f.three), f.list);
    EXPECT_EQ(f.tree->DropTarget(), f.three);
    f.MoveTo(f.tree, f.On(f.one), f.list);
    EXPECT_EQ(f.tree->DropTarget(), f.one) << "the selected node";
    EXPECT_TRUE(TreeView_GetItemState(f.tree->Handle(), f.one->ItemId(), TVIS_DROPHILITED));
    EXPECT_FALSE(TreeView_GetItemState(f.tree->Handle(), f.three->ItemId(), TVIS_DROPHILITED));
    f.MoveTo(f.tree, f.On(f.two), f.list);
    EXPECT_EQ(f.tree->DropTarget(), f.two);
    EXPECT_FALSE(TreeView_GetItemState(f.tree->Handle(), f.one->ItemId(), TVIS_DROPHILITED));
    f.MoveTo(f.tree, f.On(f.one), f.list);
    f.MoveTo(f.tree, {100, 280}, f.list);
    EXPECT_EQ(f.tree->DropTarget(), nullptr) << "below the nodes";
    f.MoveTo(f.tree, f.On(f.two), f.list);
    f.MoveTo(f.list, {50, 200}, f.list);
    EXPECT_EQ(f.tree->DropTarget(), nullptr) << "left";
    f.MoveTo(f.tree, f.On(f.two), f.list);
    SendMessageA(f.list->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(f.tree->DropTarget(), nullptr) << "cancelled";
    EXPECT_TRUE(f.log.empty());

    f.BeginListDrag(0);
    f.MoveTo(f.tree, f.On(f.two), f.list);
    SendMessageA(f.list->Handle(), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(f.log, std::vector<std::string>{"dropped on two"});
    EXPECT_EQ(f.tree->DropTarget(), nullptr);

    // A drag the tree refuses marks nothing; the mark the control puts on
    // the node a drag starts from goes with the drag's end.
    f.BeginTreeDrag(f.two);
    f.tree->SetDropTarget(f.three);
    f.MoveTo(f.tree, f.On(f.three), f.tree);
    EXPECT_EQ(f.tree->DropTarget(), nullptr);
    f.tree->SetDropTarget(f.three);
    f.MoveTo(f.list, {50, 20}, f.tree);
    SendMessageA(f.tree->Handle(), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(f.tree->DropTarget(), nullptr);
}

}  // namespace
}  // namespace qd

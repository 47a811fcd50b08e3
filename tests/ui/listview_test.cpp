// The report-style list view: columns, items, custom sort, caption editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

struct ListForm : TForm {
    TListView* list;
    explicit ListForm(TComponent* owner) : TForm(owner) {
        SetClientWidth(500);
        SetClientHeight(300);
        list = new TListView(this);
        list->SetParent(this);
        list->SetAlign(alClient);
        list->SetViewStyle(vsReport);
        list->SetMultiSelect(true);
        list->SetRowSelect(true);
        const std::pair<const char*, int> cols[] = {{"File Name", 150}, {"Size", 70}, {"Date", 80}};
        for (auto [caption, width] : cols) {
            TListColumn* c = list->Columns().Add();
            c->SetCaption(caption);
            c->SetWidth(width);
        }
    }
    TListItem* Add(const std::string& name, const std::string& size, int image) {
        TListItem* i = list->Items().Add();
        i->SetCaption(name);
        i->SubItems().Add(size);
        i->SubItems().Add("Mar 14 2000");
        i->SetImageIndex(image);
        return i;
    }
    std::string Text(int row, int col) {
        char buf[256] = {};
        LVITEMA it{};
        it.iSubItem = col;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        SendMessageA(list->Handle(), LVM_GETITEMTEXTA, WPARAM(row), LPARAM(&it));
        return buf;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        int n = int(SendMessageA(list->Handle(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) out.push_back(Text(i, 0));
        return out;
    }
};

TEST(ListView, ColumnsAndItemsLiveInTheControl) {
    ListForm f(nullptr);
    f.Add("readme.txt", "2048", 1);
    f.Add("pub", "9", 0);
    HWND h = f.list->Handle();
    LONG style = GetWindowLongA(h, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_FALSE(style & (LVS_SORTASCENDING | LVS_SORTDESCENDING));
    EXPECT_FALSE(style & LVS_SINGLESEL);
    EXPECT_TRUE(style & LVS_EDITLABELS);
    EXPECT_TRUE(SendMessageA(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);
    char buf[64] = {};
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = buf;
    col.cchTextMax = sizeof buf;
    SendMessageA(h, LVM_GETCOLUMNA, 1, LPARAM(&col));
    EXPECT_STREQ(buf, "Size");
    EXPECT_EQ(col.cx, 70);
    // The column captions can be replaced later (language files do).
    f.list->Columns()[1]->SetCaption("Taille");
    SendMessageA(h, LVM_GETCOLUMNA, 1, LPARAM(&col));
    EXPECT_STREQ(buf, "Taille");

    EXPECT_EQ(f.Text(0, 0), "readme.txt");
    EXPECT_EQ(f.Text(0, 1), "2048");
    EXPECT_EQ(f.Text(1, 2), "Mar 14 2000");
    f.list->Items()[1]->SubItems().Put(0, "512");
    EXPECT_EQ(f.Text(1, 1), "512");

    // Selection: the first selected in list order; items in the selected state.
    EXPECT_EQ(f.list->Selected(), nullptr);
    f.Add("b.txt", "1", 1);
    f.list->Items()[2]->SetSelected(true);
    f.list->Items()[0]->SetSelected(true);
    EXPECT_EQ(f.list->SelCount(), 2);
    EXPECT_EQ(f.list->Selected(), f.list->Items()[0]);
    EXPECT_EQ(f.list->GetNextSelected(f.list->Items()[0]), f.list->Items()[2]);

    int deleted = 0;
    f.list->OnDeletion = [&](TComponent*, TListItem*) { ++deleted; };
    f.list->Items().BeginUpdate();
    f.list->Clear();
    f.list->Items().EndUpdate();
    EXPECT_EQ(f.list->Items().Count(), 0);
    EXPECT_EQ(SendMessageA(h, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(deleted, 3);
}

TEST(ListView, SortsOnlyThroughTheCompareEvent) {
    ListForm f(nullptr);
    for (auto [name, size] : {std::pair{"b", "100"}, {"c", "20"}, {"a", "abc"}}) f.Add(name, size, 1);
    // Adding does not sort.
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"b", "c", "a"}));
    int column = 1;
    TListColumn* clicked = nullptr;
    f.list->OnColumnClick = [&](TComponent*, TListColumn* c) { clicked = c; };
    f.list->OnCompare = [&](TComponent*, TListItem* x, TListItem* y, intptr_t, int& r) {
        if (column == 0) {
            r = CompareText(x->Caption(), y->Caption());
        } else {
            r = StrToIntDef(x->SubItems()[0], 0) - StrToIntDef(y->SubItems()[0], 0);
        }
    };
    f.list->AlphaSort();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "c", "b"}));
    // The item list follows the control's new order.
    EXPECT_EQ(f.list->Items()[0]->Caption(), "a");
    EXPECT_EQ(f.list->Items()[2]->Index(), 2);
    column = 0;
    f.list->AlphaSort();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "b", "c"}));

    // A header click arrives as OnColumnClick with that column.
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = f.list->Handle();
    nm.hdr.code = LVN_COLUMNCLICK;
    nm.iSubItem = 2;
    SendMessageA(f.Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    ASSERT_NE(clicked, nullptr);
    EXPECT_EQ(clicked->Index(), 2);

    // A compare handler that raises: the sort stops and the exception comes
    // back to the caller, not through the control.
    f.list->OnCompare = [](TComponent*, TListItem*, TListItem*, intptr_t, int&) { throw Exception("bad compare"); };
    EXPECT_THROW(f.list->AlphaSort(), Exception);
    EXPECT_EQ(f.list->Items().Count(), 3);
}

// The rows are virtual: after a sort, a delete or an insert each row must
// show its item, and the selection and focus stay with their items.
TEST(ListView, VirtualRowsFollowTheirItemsThroughSortDeleteAndInsert) {
    ListForm f(nullptr);
    f.Show();
    std::map<std::string, TListItem*> by;
    for (const char* name : {"f", "e", "d", "c", "b", "a"}) by[name] = f.Add(name, std::string("size-") + name, 1);
    by["e"]->SetSelected(true);
    by["b"]->SetSelected(true);
    by["c"]->SetFocused(true);
    std::vector<std::string> events;
    f.list->OnSelectItem = [&](TComponent*, TListItem* i, bool on) {
        events.push_back(i->Caption() + (on ? "+" : "-"));
    };
    f.list->OnDeletion = [&](TComponent*, TListItem* i) { events.push_back("deleted " + i->Caption()); };
    auto rowsShowTheirItems = [&] {
        ASSERT_EQ(SendMessageA(f.list->Handle(), LVM_GETITEMCOUNT, 0, 0), f.list->Items().Count());
        for (int i = 0; i < f.list->Items().Count(); ++i) {
            TListItem* item = f.list->Items()[i];
            EXPECT_EQ(item->Index(), i);
            EXPECT_EQ(f.Text(i, 0), item->Caption());
            EXPECT_EQ(f.Text(i, 1), item->SubItems()[0]);
        }
    };
    auto selected = [&] {
        std::string s;
        for (TListItem* i = f.list->Selected(); i; i = f.list->GetNextSelected(i)) s += i->Caption();
        return s;
    };

    f.list->OnCompare = [](TComponent*, TListItem* x, TListItem* y, intptr_t, int& r) {
        r = CompareText(x->Caption(), y->Caption());
    };
    f.list->AlphaSort();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    rowsShowTheirItems();
    EXPECT_EQ(selected(), "be");
    EXPECT_EQ(f.list->SelCount(), 2);
    EXPECT_TRUE(by["e"]->Selected());
    EXPECT_FALSE(by["f"]->Selected());
    EXPECT_EQ(f.list->ItemFocused(), by["c"]);
    EXPECT_TRUE(events.empty());  // a sort changes no item's state

    // A selected row in the middle goes: the rows below move up with their states.
    by["b"]->Delete();
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "c", "d", "e", "f"}));
    rowsShowTheirItems();
    EXPECT_EQ(selected(), "e");
    EXPECT_EQ(f.list->ItemFocused(), by["c"]);
    EXPECT_EQ(events, (std::vector<std::string>{"b-", "deleted b"}));
    events.clear();

    TListItem* x = f.list->Items().Insert(1);
    x->SetCaption("x");
    x->SubItems().Add("size-x");
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "x", "c", "d", "e", "f"}));
    rowsShowTheirItems();
    EXPECT_EQ(selected(), "e");
    EXPECT_EQ(f.list->ItemFocused(), by["c"]);
    EXPECT_FALSE(x->Selected());
    EXPECT_TRUE(events.empty());

    // Reversed, and with every row selected.
    f.list->OnCompare = [](TComponent*, TListItem* p, TListItem* q, intptr_t, int& r) {
        r = CompareText(q->Caption(), p->Caption());
    };
    f.list->SetSelected(by["a"]);
    EXPECT_EQ(events, (std::vector<std::string>{"e-", "a+"}));
    f.list->AlphaSort();
    rowsShowTheirItems();
    EXPECT_EQ(selected(), "a");
    EXPECT_EQ(f.list->Items()[5], by["a"]);
    EXPECT_EQ(f.list->ItemFocused(), by["a"]);
    for (int i = 0; i < 6; ++i) f.list->Items()[i]->SetSelected(true);
    f.list->AlphaSort();
    EXPECT_EQ(f.list->SelCount(), 6);

    // The view stays where it was when the focused item moves out of it.
    f.list->Items().BeginUpdate();
    for (int i = 0; i < 200; ++i) f.Add("row" + std::to_string(1000 + i), "r", 1);
    f.list->Items().EndUpdate();
    f.list->SetSelected(by["a"]);
    ASSERT_EQ(SendMessageA(f.list->Handle(), LVM_GETTOPINDEX, 0, 0), 0);
    f.list->AlphaSort();  // reversed: "a" goes to the end
    EXPECT_EQ(by["a"]->Index(), f.list->Items().Count() - 1);
    EXPECT_EQ(f.list->ItemFocused(), by["a"]);
    EXPECT_EQ(SendMessageA(f.list->Handle(), LVM_GETTOPINDEX, 0, 0), 0);

    // Rows added inside an update are there once it ends, texts and all.
    f.list->Items().BeginUpdate();
    for (int i = 0; i < 3; ++i) f.Add("new" + std::to_string(i), "n", 1);
    f.list->Items().EndUpdate();
    rowsShowTheirItems();
    // A new window shows the same rows.
    f.list->RecreateWnd();
    rowsShowTheirItems();
}

// Typing the first letters of a name moves to its row.
TEST(ListView, TypingFindsTheRowByItsCaption) {
    ListForm f(nullptr);
    f.Show();
    for (const char* name : {"alpha", "beta", "bravo", "charlie"}) f.Add(name, "1", 1);
    f.list->SetFocus();
    f.list->SetSelected(f.list->Items()[0]);
    for (char c : std::string("br")) {
        PostMessageA(f.list->Handle(), WM_CHAR, WPARAM(c), 1);
        test::Pump();
    }
    ASSERT_NE(f.list->ItemFocused(), nullptr);
    EXPECT_EQ(f.list->ItemFocused()->Caption(), "bravo");
}

// A list made before it had a parent keeps notifying the window it was made
// under: its rows still get their texts.
TEST(ListView, ListCreatedWithoutParentShowsItsRowsInOne) {
    ListForm f(nullptr);
    auto* lone = new TListView(&f);
    lone->SetViewStyle(vsReport);
    lone->Columns().Add()->SetWidth(100);
    lone->HandleNeeded();
    lone->Items().Add()->SetCaption("parked");
    lone->SetParent(&f);
    char buf[32] = {};
    LVITEMA it{};
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    SendMessageA(lone->Handle(), LVM_GETITEMTEXTA, 0, LPARAM(&it));
    EXPECT_STREQ(buf, "parked");
}

// Edits the caption of row 0 in place and ends with Enter (or Esc).
void EditCaption(TListView* list, const std::string& text, bool cancel = false) {
    list->SetFocus();
    HWND edit = reinterpret_cast<HWND>(SendMessageA(list->Handle(), LVM_EDITLABELA, 0, 0));
    ASSERT_NE(edit, nullptr);
    SetWindowTextA(edit, text.c_str());
    SendMessageA(edit, WM_KEYDOWN, cancel ? VK_ESCAPE : VK_RETURN, 0);
    test::Pump();
}

TEST(ListView, CaptionEditingAcceptedChangedOrRefused) {
    ListForm f(nullptr);
    f.Show();
    TListItem* item = f.Add("old.txt", "1", 1);
    std::vector<std::string> seen;
    f.list->OnEdited = [&](TComponent*, TListItem* i, std::string& s) {
        seen.push_back(i->Caption() + " -> " + s);
        if (s == "refused") throw Exception("550 Rename refused");
        if (s == "changed") s = "by handler";
    };
    EditCaption(f.list, "new.txt");
    EXPECT_EQ(item->Caption(), "new.txt");
    EXPECT_EQ(f.Text(0, 0), "new.txt");
    EXPECT_EQ(f.Text(0, 1), "1");  // other columns stay

    EditCaption(f.list, "changed");
    EXPECT_EQ(item->Caption(), "by handler");

    {
        TDialogRecorder rec;
        EditCaption(f.list, "refused");
        ASSERT_EQ(rec.requests.size(), 1u);
        EXPECT_EQ(rec.requests[0].Text, "550 Rename refused.");
    }
    EXPECT_EQ(item->Caption(), "by handler");
    EXPECT_EQ(f.Text(0, 0), "by handler");

    EditCaption(f.list, "cancelled", true);
    EXPECT_EQ(item->Caption(), "by handler");
    EXPECT_EQ(seen, (std::vector<std::string>{"old.txt -> new.txt", "new.txt -> changed", "by handler -> refused"}));

    // Read-only lists do not edit.
    f.list->SetReadOnly(true);
    EXPECT_EQ(SendMessageA(f.list->Handle(), LVM_EDITLABELA, 0, 0), 0);
}

// Rows the owner keeps: the control asks for each cell it shows, the
// selection and focus are by row, they move with their rows when the owner
// reorders them and go when the rows are new; an edit ends with the owner.
TEST(ListView, OwnerRowsAreAskedForTheirCellsAndKeepTheirStatesThroughAReorder) {
    ListForm f(nullptr);
    f.Show();
    std::vector<std::pair<std::string, int>> rows = {{"a", 0}, {"b", 1}, {"c", 1}, {"d", 0}, {"e", 1}};
    f.list->SetOwnerRows(true);
    f.list->OnRowText = [&](int row, int column) {
        return column == 0 ? rows[size_t(row)].first : rows[size_t(row)].first + std::to_string(column);
    };
    f.list->OnRowImage = [&](int row) { return rows[size_t(row)].second; };
    f.list->ResetRows(int(rows.size()));
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(f.Text(2, 1), "c1");
    EXPECT_EQ(f.list->Items().Count(), 0);
    LVITEMA it{};
    it.mask = LVIF_IMAGE;
    it.iItem = 3;
    SendMessageA(f.list->Handle(), LVM_GETITEMA, 0, LPARAM(&it));
    EXPECT_EQ(it.iImage, 0);
    it.iItem = 4;
    SendMessageA(f.list->Handle(), LVM_GETITEMA, 0, LPARAM(&it));
    EXPECT_EQ(it.iImage, 1);

    auto selected = [&] {
        std::string s;
        for (int row = f.list->NextSelectedRow(); row >= 0; row = f.list->NextSelectedRow(row))
            s += rows[size_t(row)].first;
        return s;
    };
    f.list->SetRowSelected(1, true);
    f.list->SetRowSelected(3, true);
    f.list->SetRowFocused(3, true);
    EXPECT_EQ(selected(), "bd");
    EXPECT_EQ(f.list->SelCount(), 2);

    // The owner reverses its rows and says so: b and d stay selected, d focused.
    std::reverse(rows.begin(), rows.end());
    f.list->RowsMoved({4, 3, 2, 1, 0});
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    EXPECT_EQ(selected(), "db");
    EXPECT_EQ(f.list->FocusedRow(), 1);
    EXPECT_TRUE(f.list->RowSelected(3));
    EXPECT_FALSE(f.list->RowSelected(4));

    // A drag from a row that is not selected carries that row alone.
    NMLISTVIEW nm{};
    nm.hdr.hwndFrom = f.list->Handle();
    nm.hdr.code = LVN_BEGINDRAG;
    nm.iItem = 2;
    f.list->SetDragMode(dmAutomatic);
    SendMessageA(f.Handle(), WM_NOTIFY, 0, LPARAM(&nm));
    EXPECT_TRUE(f.list->Dragging());
    SendMessageA(f.list->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(selected(), "c");

    // New rows: nothing selected or focused, and each shows its own cells.
    rows = {{"x", 1}, {"y", 1}};
    f.list->ResetRows(2);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(f.list->SelCount(), 0);
    EXPECT_EQ(f.list->FocusedRow(), -1);
    f.list->SelectRow(1);
    EXPECT_EQ(selected(), "y");
    EXPECT_EQ(f.list->FocusedRow(), 1);

    // Typing finds a row by its caption.
    f.list->SetFocus();
    PostMessageA(f.list->Handle(), WM_CHAR, WPARAM('x'), 1);
    test::Pump();
    EXPECT_EQ(f.list->FocusedRow(), 0);

    // The edit's text goes to the owner, which shows it; a refusal keeps the old.
    std::vector<std::string> edited;
    f.list->OnRowEdited = [&](TComponent*, int row, std::string& s) {
        edited.push_back(rows[size_t(row)].first + " -> " + s);
        if (s == "refused") throw Exception("550 Rename refused");
        rows[size_t(row)].first = s;
    };
    EditCaption(f.list, "renamed");
    {
        TDialogRecorder rec;
        EditCaption(f.list, "refused");
        EXPECT_EQ(rec.requests.size(), 1u);
    }
    EXPECT_EQ(f.Text(0, 0), "renamed");
    EXPECT_EQ(edited, (std::vector<std::string>{"x -> renamed", "renamed -> refused"}));
}

TEST(ListView, RightClickPopupAndDoubleClick) {
    ListForm f(nullptr);
    auto* popup = new TPopupMenu(&f);
    f.list->SetPopupMenu(popup);
    f.Add("a.txt", "1", 1);
    f.Show();
    int opened = 0;
    SetPopupResponder([&](TPopupMenu* m, int, int) {
        if (m == popup) ++opened;
        return nullptr;
    });
    auto rightClick = [&] {
        TRect r = f.list->Items()[0]->DisplayRect();
        LPARAM at = MAKELPARAM(r.Left + 5, r.Top + 3);
        PostMessageA(f.list->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, at);
        PostMessageA(f.list->Handle(), WM_RBUTTONUP, 0, at);
        test::Pump();
    };
    rightClick();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(popup->PopupComponent(), f.list);
    // A double click reaches OnDblClick with the item under it selected.
    int doubles = 0;
    f.list->OnDblClick = [&](TComponent*) { doubles += f.list->Selected() ? 1 : 100; };
    TRect r = f.list->Items()[0]->DisplayRect();
    LPARAM at = MAKELPARAM(r.Left + 5, r.Top + 3);
    PostMessageA(f.list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(f.list->Handle(), WM_LBUTTONUP, 0, at);
    PostMessageA(f.list->Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageA(f.list->Handle(), WM_LBUTTONUP, 0, at);
    test::Pump();
    EXPECT_EQ(doubles, 1);
    popup->SetAutoPopup(false);
    rightClick();
    EXPECT_EQ(opened, 1);
    SetPopupResponder(nullptr);
}

}  // namespace
}  // namespace qd

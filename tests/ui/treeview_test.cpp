// The tree-view base as a subclass like the local tree uses it.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

int g_nodesAlive = 0;

struct MyNode : TTreeNode {
    explicit MyNode(TTreeNodes* owner) : TTreeNode(owner) { ++g_nodesAlive; }
    ~MyNode() override {
        --g_nodesAlive;
        if (destroyed) destroyed->push_back(Text());
    }
    std::string payload;
    int provided = 0;
    std::vector<std::string>* destroyed = nullptr;

protected:
    void ProvideImages() override {
        ++provided;
        SetImageIndex(7);
        SetSelectedIndex(8);
    }
};

// Overrides every hook the local tree relies on and logs them.
struct MyTree : TCustomTreeView {
    std::vector<std::string> log;
    bool allowExpand = true;
    std::string loadedWith;
    int created = 0;
    explicit MyTree(TComponent* owner) : TCustomTreeView(owner) {}

    TTreeNode* CreateNode() override { return new MyNode(&Items()); }
    bool CanExpand(TTreeNode* n) override {
        log.push_back("can expand " + n->Text());
        if (allowExpand && n->Count() == 0) Items().AddChild(n, n->Text() + ".child");
        return allowExpand;
    }
    void Delete(TTreeNode* n) override { log.push_back("delete " + n->Text()); }
    bool CanEdit(TTreeNode* n) override { return n->Text() != "fixed"; }
    void Edit(const TVITEMA& item) override {
        log.push_back(item.pszText ? std::string("edit ") + item.pszText : "edit cancelled");
        TCustomTreeView::Edit(item);
    }
    void Loaded() override {
        TCustomTreeView::Loaded();
        loadedWith = "indent " + IntToStr(Indent()) + (ShowRoot() ? " root" : " noroot");
    }
    void CreateWnd() override {
        TCustomTreeView::CreateWnd();
        ++created;
    }
    using TCustomTreeView::RecreateWnd;
};

struct TreeForm : TForm {
    MyTree* tree;
    explicit TreeForm(TComponent* owner) : TForm(owner) {
        tree = new MyTree(this);
        tree->BeginLoading();
        tree->SetParent(this);
        tree->SetShowRoot(false);
        tree->SetIndent(19);
        tree->SetHotTrack(true);
        tree->SetDragMode(dmAutomatic);
        tree->SetAlign(alClient);
        FinishLoading();
    }
};

TEST(TreeView, SubclassHooksAndNodeFactory) {
    {
        TreeForm f(nullptr);
        MyTree* t = f.tree;
        EXPECT_EQ(t->loadedWith, "indent 19 noroot");
        HWND h = t->Handle();
        LONG style = GetWindowLongA(h, GWL_STYLE);
        EXPECT_FALSE(style & TVS_LINESATROOT);
        EXPECT_TRUE(style & TVS_TRACKSELECT);
        EXPECT_FALSE(style & TVS_DISABLEDRAGDROP);
        EXPECT_EQ(SendMessageA(h, TVM_GETINDENT, 0, 0), 19);

        TTreeNode* root = t->Items().AddChild(nullptr, "root");
        ASSERT_NE(dynamic_cast<MyNode*>(root), nullptr);
        root->SetHasChildren(true);
        root->SetData(&f);
        // Expanding asks the permission once; the hook lists the children.
        root->Expand(false);
        EXPECT_TRUE(root->Expanded());
        ASSERT_EQ(root->Count(), 1);
        EXPECT_EQ(root->GetFirstChild()->Text(), "root.child");
        EXPECT_EQ(root->GetFirstChild()->Parent(), root);
        EXPECT_EQ(root->GetFirstChild()->Level(), 1);
        EXPECT_EQ(t->log, (std::vector<std::string>{"can expand root"}));

        TTreeNode* other = t->Items().AddChild(nullptr, "other");
        other->SetHasChildren(true);
        t->allowExpand = false;
        other->Expand(false);
        EXPECT_FALSE(other->Expanded());
        EXPECT_EQ(other->Count(), 0);
        // Expanding from the keyboard asks the same permission.
        t->log.clear();
        t->SetSelected(other);
        SendMessageA(h, WM_KEYDOWN, VK_ADD, 0);
        EXPECT_EQ(t->log, (std::vector<std::string>{"can expand other"}));
        EXPECT_FALSE(other->Expanded());
        t->allowExpand = true;

        t->SetSelected(root->GetFirstChild());
        EXPECT_EQ(t->Selected(), root->GetFirstChild());
        EXPECT_EQ(t->Items().Count(), 3);
        EXPECT_EQ(t->Items().Item(2), other);

        // Deleting a node deletes its children too; each goes through Delete
        // and its object is freed.
        t->log.clear();
        int before = g_nodesAlive;
        root->Delete();
        EXPECT_EQ(g_nodesAlive, before - 2);
        std::sort(t->log.begin(), t->log.end());
        EXPECT_EQ(t->log, (std::vector<std::string>{"delete root", "delete root.child"}));
        EXPECT_EQ(t->Items().Count(), 1);
        t->Items().AddChild(other, "x");
    }
    // The nodes left in the tree are freed with it.
    EXPECT_EQ(g_nodesAlive, 0);
}

TEST(TreeView, LabelEditingGoesThroughEdit) {
    TreeForm f(nullptr);
    f.Show();
    MyTree* t = f.tree;
    TTreeNode* a = t->Items().AddChild(nullptr, "a");
    TTreeNode* fixed = t->Items().AddChild(nullptr, "fixed");
    std::string editedTo;
    t->OnEdited = [&](TComponent*, TTreeNode*, std::string& s) { editedTo = s; };
    t->SetFocus();
    HWND edit = TreeView_EditLabel(t->Handle(), a->ItemId());
    ASSERT_NE(edit, nullptr);
    SetWindowTextA(edit, "renamed");
    SendMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
    test::Pump();
    EXPECT_EQ(a->Text(), "renamed");
    EXPECT_EQ(editedTo, "renamed");
    // A second report of the same edit's end (Wine sends one when the edit
    // box loses the focus) is not a second edit.
    NMTVDISPINFOA again{};
    again.hdr.hwndFrom = t->Handle();
    again.hdr.code = TVN_ENDLABELEDITA;
    again.item.hItem = a->ItemId();
    again.item.pszText = const_cast<char*>("again");
    SendMessageA(f.Handle(), WM_NOTIFY, 0, LPARAM(&again));
    EXPECT_EQ(a->Text(), "renamed");

    edit = TreeView_EditLabel(t->Handle(), a->ItemId());
    ASSERT_NE(edit, nullptr);
    SetWindowTextA(edit, "dropped");
    SendMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
    test::Pump();
    EXPECT_EQ(a->Text(), "renamed");
    EXPECT_EQ(t->log, (std::vector<std::string>{"edit renamed", "edit cancelled"}));

    // CanEdit refuses: no edit box.
    EXPECT_EQ(TreeView_EditLabel(t->Handle(), fixed->ItemId()), nullptr);
}

TEST(TreeView, SortsWithACallbackAndRecreatesItsWindow) {
    TreeForm f(nullptr);
    MyTree* t = f.tree;
    TTreeNode* top = t->Items().AddChild(nullptr, "top");
    for (const char* s : {"b", "C", "a"}) t->Items().AddChild(top, s);
    top->CustomSort([](TTreeNode* x, TTreeNode* y) { return CompareText(x->Text(), y->Text()); });
    std::vector<std::string> order;
    for (TTreeNode* n = top->GetFirstChild(); n; n = n->GetNextSibling()) order.push_back(n->Text());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_THROW(top->CustomSort([](TTreeNode*, TTreeNode*) -> int { throw Exception("x"); }), Exception);

    // A new window runs CreateWnd again; the nodes went with the old one.
    int created = t->created;
    t->RecreateWnd();
    EXPECT_EQ(t->created, created + 1);
    EXPECT_EQ(t->Items().Count(), 0);
    EXPECT_EQ(g_nodesAlive, 0);
    EXPECT_EQ(SendMessageA(t->Handle(), TVM_GETINDENT, 0, 0), 19);
}

// What the control holds for an item, read from the control itself.
TVITEMA ItemInControl(TTreeNode* n, char* text, int size) {
    TVITEMA it{};
    it.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_CHILDREN | TVIF_STATE;
    it.stateMask = TVIS_OVERLAYMASK;
    it.hItem = n->ItemId();
    it.pszText = text;
    it.cchTextMax = size;
    SendMessageA(n->TreeView()->Handle(), TVM_GETITEMA, 0, LPARAM(&it));
    return it;
}

TEST(TreeView, UpdatesWriteItemsOnceAndImagesWaitUntilAsked) {
    TreeForm f(nullptr);
    f.Show();
    MyTree* t = f.tree;
    TTreeNode* top = t->Items().AddChild(nullptr, "top");
    auto* a = static_cast<MyNode*>(t->Items().AddChild(top, "a"));
    auto* b = static_cast<MyNode*>(t->Items().AddChild(top, "b"));
    EXPECT_EQ(a->Parent(), top);
    EXPECT_EQ(t->Items().NodeOf(a->ItemId()), a);

    // Inside an update the control sees the node's values at its end; a
    // node deleted meanwhile is simply not written.
    char text[64];
    t->Items().BeginUpdate();
    a->SetText("a2");
    a->SetHasChildren(true);
    a->SetOverlayIndex(0);
    b->SetText("b2");
    EXPECT_STREQ((ItemInControl(a, text, 64), text), "a");
    b->Delete();
    t->Items().EndUpdate();
    TVITEMA it = ItemInControl(a, text, 64);
    EXPECT_STREQ(text, "a2");
    EXPECT_EQ(it.cChildren, 1);
    EXPECT_EQ(it.state & TVIS_OVERLAYMASK, UINT(INDEXTOOVERLAYMASK(1)));
    EXPECT_EQ(t->Items().Count(), 2);

    // Images put off: the item asks for them, the node gives them once,
    // whether they are read or shown first.
    a->SetImagesOnDemand();
    TVITEMA img{};
    img.mask = TVIF_HANDLE | TVIF_IMAGE;
    img.hItem = a->ItemId();
    EXPECT_EQ(a->provided, 0);
    EXPECT_EQ(a->ImageIndex(), 7);
    EXPECT_EQ(a->SelectedIndex(), 8);
    EXPECT_EQ(a->provided, 1);
    top->Expand(false);
    UpdateWindow(t->Handle());
    SendMessageA(t->Handle(), TVM_GETITEMA, 0, LPARAM(&img));
    EXPECT_EQ(img.iImage, 7);
    EXPECT_EQ(a->provided, 1);
    a->SetImageIndex(3);  // set by hand: no longer put off
    a->SetImagesOnDemand();
    SendMessageA(t->Handle(), TVM_GETITEMA, 0, LPARAM(&img));
    EXPECT_EQ(img.iImage, 7);
    EXPECT_EQ(a->provided, 2);

    // A node goes before its children, deleted or cleared; no entry of the
    // map outlives its window.
    std::vector<std::string> destroyed;
    auto* c = static_cast<MyNode*>(t->Items().AddChild(a, "c"));
    a->destroyed = c->destroyed = &destroyed;
    static_cast<MyNode*>(top)->destroyed = &destroyed;
    HTREEITEM old = top->ItemId();
    t->Items().Clear();
    EXPECT_EQ(destroyed, (std::vector<std::string>{"top", "a2", "c"}));
    EXPECT_EQ(t->Items().NodeOf(old), nullptr);
    TTreeNode* again = t->Items().AddChild(nullptr, "again");
    old = again->ItemId();
    t->RecreateWnd();
    EXPECT_EQ(t->Items().NodeOf(old), nullptr);
    EXPECT_EQ(g_nodesAlive, 0);
}

// The popup of a tree view inside a panel, reached by the mouse and by the
// keyboard the way the control itself reports them (NM_RCLICK, then its
// default WM_CONTEXTMENU; the keys), not by a WM_CONTEXTMENU sent in by hand.
TEST(TreeView, RightClickAndMenuKeysOpenTheTreesOwnPopup) {
    TForm f(nullptr);
    f.SetBounds(40, 40, 300, 300);
    auto* panel = new TPanel(&f);
    panel->SetParent(&f);
    panel->SetAlign(alClient);
    auto* t = new MyTree(&f);
    t->SetParent(panel);
    t->SetAlign(alClient);
    t->SetRightClickSelect(true);
    auto* popup = new TPopupMenu(&f);
    t->SetPopupMenu(popup);
    auto* panelPopup = new TPopupMenu(&f);
    panel->SetPopupMenu(panelPopup);
    f.Show();
    TTreeNode* a = t->Items().AddChild(nullptr, "a");
    TTreeNode* b = t->Items().AddChild(nullptr, "b");
    t->SetSelected(a);
    t->SetFocus();
    std::vector<std::string> seen;
    SetPopupResponder([&](TPopupMenu* m, int, int) {
        TTreeNode* s = t->Selected();
        seen.push_back(std::string(m == popup        ? "tree "
                                   : m == panelPopup ? "panel "
                                                     : "other ") +
                       (s ? s->Text() : "-"));
        return nullptr;
    });
    auto rightClick = [&](TTreeNode* n) {
        TRect r = n->DisplayRect(true);
        POINT p{r.Left + 2, r.Top + 2};
        POINT screen = p;
        ClientToScreen(t->Handle(), &screen);
        SetCursorPos(screen.x, screen.y);  // the control reads the message position
        PostMessageA(t->Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
        PostMessageA(t->Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
        test::Pump();
    };
    rightClick(b);
    EXPECT_EQ(seen, std::vector<std::string>{"tree b"});
    EXPECT_EQ(popup->PopupComponent(), t);

    // Shift+F10 (a system key without Alt) and the menu key, each once.
    struct Key {
        UINT down, up;
        WORD vk;
        bool shift;
    };
    for (Key k : {Key{WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F10, true}, Key{WM_KEYDOWN, WM_KEYUP, VK_APPS, false}}) {
        seen.clear();
        test::HeldKeys held{k.shift ? VK_SHIFT : 0};
        PostMessageA(t->Handle(), k.down, k.vk, 1);
        PostMessageA(t->Handle(), k.up, k.vk, 1 | (3u << 30));
        test::Pump();
        EXPECT_EQ(seen, std::vector<std::string>{"tree b"}) << k.vk;
    }

    // Without a menu of its own the tree's request goes up to the panel's.
    seen.clear();
    t->SetPopupMenu(nullptr);
    rightClick(a);
    test::PressKey(t->Handle(), VK_APPS);
    EXPECT_EQ(seen, (std::vector<std::string>{"panel a", "panel a"}));
    SetPopupResponder(nullptr);
}

}  // namespace
}  // namespace qd

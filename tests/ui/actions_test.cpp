// Actions drive their buttons and menu items; shortcuts run them.
#include <gtest/gtest.h>

#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

// Checks that one action drives a button and a menu item together: caption, enabled state and
// shortcut come from the action, and a click, a menu command or a key press ends in its OnExecute.
// ActionForm wires three actions to handlers that just bump counters, so the tests change an
// action, read the real window and menu back, and compare the counters to see what ran. The
// shortcut table covers text conversion in both directions. The popup test follows a right click
// to the chosen item, with a responder answering in place of the user.
TEST(ShortCuts, TextOfTheMainWindowsShortcuts) {
    struct Case {
        TShortCut sc;
        const char* text;
    } cases[] = {
        {TShortCut(scCtrl | 'R'), "Ctrl+R"},
        {TShortCut(scCtrl | 'D'), "Ctrl+D"},
        {TShortCut(scCtrl | VK_ESCAPE), "Ctrl+Esc"},
        {VK_F5, "F5"},
        {TShortCut(scAlt | VK_BACK), "Alt+BkSp"},
        {TShortCut(scAlt | VK_F4), "Alt+F4"},
        {TShortCut(scCtrl | 'O'), "Ctrl+O"},
        {TShortCut(scShift | scCtrl | 'S'), "Shift+Ctrl+S"},
        {0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortCutToText(c.sc), c.text);
        // The empty entry is checked in one direction: 0 must give an empty text, while parsing an
        // empty text is left out.
        if (c.sc) {
            EXPECT_EQ(TextToShortCut(c.text), c.sc) << c.text;
        }
    }
}

struct ActionForm : TForm {
    TActionList* list;
    TAction* connect;
    TAction* abort;
    TAction* up;
    TButton* connectBtn;
    TButton* abortBtn;
    TMainMenu* menu;
    TMenuItem* ftp;
    TMenuItem* n1;
    TMenuItem* n3;
    TMenuItem* hiddenLine;
    TEdit* edit;
    int connects = 0, aborts = 0, ups = 0;

    explicit ActionForm(TComponent* owner) : TForm(owner) {
        list = new TActionList(this);
        connect = new TAction(this);
        connect->SetActionList(list);
        connect->SetCaption("&Connect");
        connect->SetShortCut(TShortCut(scCtrl | 'R'));
        connect->OnExecute = [this](TComponent*) { ++connects; };
        abort = new TAction(this);
        abort->SetActionList(list);
        abort->SetCaption("&Abort");
        abort->SetShortCut(TShortCut(scCtrl | VK_ESCAPE));
        // Abort starts disabled while connect is enabled, so the tests see both states from the
        // start and can then swap them.
        abort->SetEnabled(false);
        abort->OnExecute = [this](TComponent*) { ++aborts; };
        up = new TAction(this);
        up->SetActionList(list);
        up->SetCaption("&Up directory");
        up->SetShortCut(TShortCut(scAlt | VK_BACK));
        up->OnExecute = [this](TComponent*) { ++ups; };
        connectBtn = new TButton(this);
        connectBtn->SetParent(this);
        connectBtn->SetAction(connect);
        abortBtn = new TButton(this);
        abortBtn->SetParent(this);
        abortBtn->SetLeft(80);
        abortBtn->SetAction(abort);
        edit = new TEdit(this);
        edit->SetParent(this);
        edit->SetTop(40);
        menu = new TMainMenu(this);
        ftp = new TMenuItem(this);
        ftp->SetCaption("&FTP");
        menu->Items()->Add(ftp);
        n1 = new TMenuItem(this);
        n1->SetAction(connect);
        ftp->Add(n1);
        hiddenLine = new TMenuItem(this);
        hiddenLine->SetCaption("-");
        // The hidden line sits between the two action items. Abort is therefore the third child of
        // ftp but stands at position 1 in the window's menu, and MenuText and MenuEnabled count by
        // the window's positions.
        hiddenLine->SetVisible(false);
        ftp->Add(hiddenLine);
        n3 = new TMenuItem(this);
        n3->SetAction(abort);
        ftp->Add(n3);
        SetMenu(menu);
    }

    // Reads the text from the window's own menu, not from the TMenuItem, so it proves that a
    // change reached Windows. buf starts zeroed, so a position that does not exist gives an empty
    // string.
    std::string MenuText(int pos) {
        HMENU sub = GetSubMenu(GetMenu(Handle()), 0);
        char buf[128] = {};
        GetMenuStringA(sub, UINT(pos), buf, sizeof buf, MF_BYPOSITION);
        return buf;
    }
    // For a position that does not exist GetMenuState returns -1, which has both bits set, so a
    // missing item counts as disabled.
    bool MenuEnabled(int pos) {
        HMENU sub = GetSubMenu(GetMenu(Handle()), 0);
        return !(GetMenuState(sub, UINT(pos), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED));
    }
};

TEST(Actions, ButtonsAndMenuItemsFollowTheAction) {
    ActionForm f(nullptr);
    f.Show();
    EXPECT_EQ(f.connectBtn->Caption(), "&Connect");
    EXPECT_TRUE(IsWindowEnabled(f.connectBtn->Handle()));
    EXPECT_FALSE(IsWindowEnabled(f.abortBtn->Handle()));
    // The hidden separator is left out of the menu.
    EXPECT_EQ(GetMenuItemCount(GetSubMenu(GetMenu(f.Handle()), 0)), 2);
    EXPECT_EQ(f.MenuText(0), "&Connect\tCtrl+R");
    EXPECT_EQ(f.MenuText(1), "&Abort\tCtrl+Esc");
    EXPECT_FALSE(f.MenuEnabled(1));

    // The window and its menu already exist here, so these changes have to reach live handles and
    // not just the next build of the menu.
    f.connect->SetEnabled(false);
    f.abort->SetEnabled(true);
    f.abort->SetCaption("&Stop");
    EXPECT_FALSE(IsWindowEnabled(f.connectBtn->Handle()));
    EXPECT_TRUE(IsWindowEnabled(f.abortBtn->Handle()));
    EXPECT_EQ(f.abortBtn->Caption(), "&Stop");
    EXPECT_FALSE(f.MenuEnabled(0));
    EXPECT_TRUE(f.MenuEnabled(1));
    EXPECT_EQ(f.MenuText(1), "&Stop\tCtrl+Esc");

    // Clicking the button or choosing the menu item runs the action.
    SendMessageA(f.abortBtn->Handle(), BM_CLICK, 0, 0);
    SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(f.n3->Command(), 0), 0);
    // One run comes from the button click and one from the menu command. Both were sent, not
    // posted, so they are finished by now.
    EXPECT_EQ(f.aborts, 2);
    // A disabled action does not run, whoever asks.
    SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(f.n1->Command(), 0), 0);
    EXPECT_FALSE(f.connect->Execute());
    EXPECT_EQ(f.connects, 0);
}

TEST(Actions, ShortcutKeysRunEnabledActions) {
    ActionForm f(nullptr);
    f.Show();
    f.edit->SetFocus();
    HWND target = f.edit->Handle();
    {
        // The block limits the life of the held key: ctrl is gone before the later key presses,
        // and the plain R near the end depends on that.
        test::HeldKeys ctrl({VK_CONTROL});
        test::PressKey(target, 'R');
        test::PressKey(target, VK_ESCAPE);  // Ctrl+Esc: abort is disabled
    }
    EXPECT_EQ(f.connects, 1);
    EXPECT_EQ(f.aborts, 0);
    f.abort->SetEnabled(true);
    {
        test::HeldKeys ctrl({VK_CONTROL});
        test::PressKey(target, VK_ESCAPE);
    }
    EXPECT_EQ(f.aborts, 1);
    {
        test::HeldKeys alt({VK_MENU});
        test::PressKey(target, VK_BACK, true);
    }
    EXPECT_EQ(f.ups, 1);
    // Without the modifier the key goes to the edit.
    test::PressKey(target, 'R');
    EXPECT_EQ(f.connects, 1);

    // Alt+C: the button whose caption marks C ("&Connect"); Alt+F is the menu's.
    PostMessageA(target, WM_SYSCHAR, 'c', 1 << 29);
    // The character was posted with bit 29 of lParam set, the mark for a held Alt key, so the
    // queue must be pumped before the counter can show the click.
    test::Pump();
    EXPECT_EQ(f.connects, 2);
    EXPECT_FALSE(f.DialogChar('f'));
}

TEST(Menus, PopupRunsOnPopupThenTheChosenItem) {
    TForm f(nullptr);
    auto* popup = new TPopupMenu(&f);
    auto* a = new TMenuItem(&f);
    a->SetCaption("Download...");
    auto* b = new TMenuItem(&f);
    b->SetCaption("Delete");
    popup->Items()->Add(a);
    popup->Items()->Add(b);
    std::vector<std::string> log;
    popup->OnPopup = [&](TComponent*) {
        log.push_back("popup");
        // Hides the first item while the popup event runs. The menu is built after that, so it
        // must have one entry and not two.
        a->SetVisible(false);
    };
    b->OnClick = [&](TComponent*) { log.push_back("delete"); };
    HMENU shown = nullptr;
    SetPopupResponder([&](TPopupMenu* m, int, int) {
        // The handle is kept beyond the responder so the test can count the entries; the test
        // destroys it itself.
        shown = m->BuildMenu(true);
        return b;
    });
    auto* panel = new TPanel(&f);
    panel->SetParent(&f);
    panel->SetPopupMenu(popup);
    f.Show();
    // WM_CONTEXTMENU carries screen coordinates, so the point inside the panel is converted first.
    TPoint at = panel->ClientToScreen({5, 5});
    LPARAM where = MAKELPARAM(at.X, at.Y);
    SendMessageA(panel->Handle(), WM_CONTEXTMENU, WPARAM(panel->Handle()), where);
    // The responder captures locals of this test by reference, so it must be removed before they
    // go out of scope.
    SetPopupResponder(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"popup", "delete"}));
    EXPECT_EQ(popup->PopupComponent(), panel);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(GetMenuItemCount(shown), 1);  // the hidden item is not shown
    DestroyMenu(shown);

    // With AutoPopup off a right click opens nothing.
    popup->SetAutoPopup(false);
    bool asked = false;
    SetPopupResponder([&](TPopupMenu*, int, int) {
        asked = true;
        return nullptr;
    });
    SendMessageA(panel->Handle(), WM_CONTEXTMENU, WPARAM(panel->Handle()), where);
    SetPopupResponder(nullptr);
    EXPECT_FALSE(asked);
    // Freeing the menu clears the control's reference.
    delete popup;
    EXPECT_EQ(panel->PopupMenu(), nullptr);
}

}  // namespace
}  // namespace qd

// The shell's item context menu under Wine's real shell, over test folders.
#include "shelltree/item_prop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "shelltree/shell_tree.h"
#include "tests/shelltree/shell_fixture.h"
#include "tests/shelltree/ui_environment.h"

namespace qd {
namespace {

// Watches for the popup menu from inside its modal loop (a thread timer
// runs there) and dismisses it; records the items each menu showed.
struct MenuWatch {
    // Gains one entry per tick that finds a visible menu, not per menu. The checks for a size of 1
    // therefore also need the menu to be gone before the next tick, 100 ms later.
    std::vector<std::vector<std::string>> menus;
    std::vector<std::string> dialogs;
    // Compared with the whole item text, ampersand included, as in "&Copy". A text that matches no
    // item, or has no ampersand, gets the menu dismissed as if this were empty.
    std::string choose;  // an item text to pick by its mnemonic key instead
    UINT_PTR timer = 0;
    // The timer callback and the window enumeration lambda receive no object, so they reach the
    // watcher through this pointer. Only one watcher may live at a time: a second would take over
    // the pointer, and its destructor would set it to null for both.
    static MenuWatch* current;

    MenuWatch() {
        current = this;
        // With no window given, the system picks the timer's identifier and returns it, and
        // KillTimer needs that value. The ticks arrive as messages of this thread, so they run
        // only while some loop here dispatches messages: the menu's own modal loop or PumpFor.
        timer = SetTimer(nullptr, 0, 100, &MenuWatch::Tick);
    }
    ~MenuWatch() {
        KillTimer(nullptr, timer);
        current = nullptr;
    }
    // Separators and other items without text are left out, so an index in the result need not be
    // the item's position in the menu.
    static std::vector<std::string> Texts(HMENU menu) {
        std::vector<std::string> out;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            char text[256] = "";
            GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
            if (text[0]) out.push_back(text);
        }
        return out;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        MenuWatch* w = current;
        // KillTimer does not take back a WM_TIMER message that is already queued, so a tick can
        // still run after the watcher is gone.
        if (!w) return;
        // "#32768" is the window class that the system uses for popup menus.
        HWND menuWnd = FindWindowA("#32768", nullptr);
        if (menuWnd && IsWindowVisible(menuWnd)) {
            // MN_GETHMENU asks the popup window for the menu handle it displays, which gives
            // access to the items without any help from the code under test.
            HMENU menu = HMENU(SendMessageA(menuWnd, MN_GETHMENU, 0, 0));
            w->menus.push_back(Texts(menu));
            if (!w->choose.empty()) {
                for (const std::string& t : w->menus.back()) {
                    // For "&Copy" the ampersand is at 0, so the character after it, 'C', is posted
                    // in lower case as 'c' and the menu's modal loop takes it as the mnemonic. The
                    // early return matters: EndMenu would cancel the menu before the posted key is
                    // handled.
                    size_t amp = t.find('&');
                    if (t == w->choose && amp != std::string::npos && amp + 1 < t.size()) {
                        PostMessageA(menuWnd, WM_CHAR, WPARAM(tolower(t[amp + 1])), 0);
                        return;
                    }
                }
            }
            // The call under test blocks until its menu closes, so a menu without a matching
            // choice must be ended here or the test would hang.
            EndMenu();
            return;
        }
        // A dialog of this thread (a property sheet): note its title, close it.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND wnd, LPARAM) -> BOOL {
                char cls[64] = "";
                GetClassNameA(wnd, cls, sizeof cls);
                // "#32770" is the system's dialog class, which property sheets use too.
                if (std::string(cls) == "#32770" && IsWindowVisible(wnd)) {
                    char title[256] = "";
                    GetWindowTextA(wnd, title, sizeof title);
                    current->dialogs.push_back(title);
                    // Posted rather than sent, so the dialog is not torn down in the middle of the
                    // enumeration. A dialog still visible at the next tick is recorded again,
                    // which is why the tests ask only whether the list is empty.
                    PostMessageA(wnd, WM_COMMAND, IDCANCEL, 0);
                    PostMessageA(wnd, WM_CLOSE, 0, 0);
                }
                return TRUE;
            },
            0);
    }
};
MenuWatch* MenuWatch::current = nullptr;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// The files that the clipboard holds as a shell copy.
std::vector<std::string> ClipboardFiles() {
    std::vector<std::string> out;
    // A clipboard that cannot be opened gives the same empty result as one that holds no files.
    if (!OpenClipboard(nullptr)) return out;
    // The clipboard keeps ownership of this handle: it is not freed here, and the names must be
    // copied out before CloseClipboard.
    HANDLE data = GetClipboardData(CF_HDROP);
    if (data) {
        HDROP drop = HDROP(data);
        // The index 0xFFFFFFFF makes DragQueryFile return the number of files instead of a name.
        UINT n = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < n; ++i) {
            char name[MAX_PATH];
            DragQueryFileA(drop, i, name, MAX_PATH);
            out.push_back(name);
        }
    }
    CloseClipboard();
    return out;
}

void EmptyTheClipboard() {
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        CloseClipboard();
    }
}

// Keeps this thread's messages moving after a call that has already returned, so that a property
// sheet can appear and the MenuWatch timer can see it.
void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    MSG msg;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 0x20, or 32 ms.
    while (GetTickCount() - start < ms) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
}

// A menu object of a chosen interface level, with two commands (the second
// the default) that records what it is asked; served by a folder stub.
struct FakeMenu : IContextMenu3 {
    int level = 3;  // answers IContextMenu, 2 and 3 up to this level
    std::vector<UINT> queryFlags;
    // Holds lpVerb as a plain number, because the field carries either a small command offset or
    // the address of a verb string.
    std::vector<UINT_PTR> invoked;
    std::vector<HWND> invokeOwners;
    std::vector<int> shows;
    int menuMessages = 0, menuMessages2 = 0;
    // What InvokeCommand returns. The tests switch it to E_FAIL to see a failed command reported
    // as false.
    HRESULT answer = S_OK;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // One pointer can serve all these interfaces because each context menu interface derives
        // from the one before it. Above the chosen level the query fails with a null result, as
        // with an older menu object.
        if (iid == IID_IUnknown || iid == IID_IContextMenu || (iid == IID_IContextMenu2 && level >= 2) ||
            (iid == IID_IContextMenu3 && level >= 3)) {
            *out = this;
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the test's stack: no Release may ever
    // delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU menu, UINT pos, UINT first, UINT, UINT flags) override {
        queryFlags.push_back(flags);
        // A count of 0 with no items added leaves the caller without a default command, so it has
        // to query again for the full menu.
        if (flags & CMF_DEFAULTONLY) return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);  // as Wine's
        // Identifiers are first plus the command's offset. With first equal to 1, "&First" gets 1
        // and "&Second" gets 2, and their offsets are 0 and 1.
        InsertMenuA(menu, pos, MF_BYPOSITION | MF_STRING, first, "&First");
        InsertMenuA(menu, pos + 1, MF_BYPOSITION | MF_STRING, first + 1, "&Second");
        // FALSE means that the value is a command identifier, not a position.
        SetMenuDefaultItem(menu, first + 1, FALSE);
        // The code part of the result is the largest offset used plus one, here 1 + 1 = 2.
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 2);
    }
    HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* info) override {
        EXPECT_EQ(info->cbSize, sizeof(CMINVOKECOMMANDINFO));
        invoked.push_back(reinterpret_cast<UINT_PTR>(info->lpVerb));
        invokeOwners.push_back(info->hwnd);
        shows.push_back(info->nShow);
        return answer;
    }
    HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR, UINT, UINT*, LPSTR, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg(UINT, WPARAM, LPARAM) override {
        ++menuMessages;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE HandleMenuMsg2(UINT, WPARAM, LPARAM, LRESULT*) override {
        ++menuMessages2;
        return S_OK;
    }
};

// Replaces only the call that hands out the menu object. The other folder calls keep the refusals
// of ScriptedFolder, and with a null menu this one refuses as well.
struct MenuFolder : ScriptedFolder {
    FakeMenu* menu = nullptr;
    UINT lastCount = 0;
    HRESULT STDMETHODCALLTYPE GetUIObjectOf(HWND, UINT count, LPCITEMIDLIST*, REFIID iid, UINT*, void** out) override {
        lastCount = count;
        *out = nullptr;
        if (!menu || iid != IID_IContextMenu) return E_NOINTERFACE;
        *out = static_cast<IContextMenu*>(menu);
        return S_OK;
    }
};

class ItemMenuTest : public ShellFixture {
protected:
    void SetUp() override {
        // The base sets up COM and the temporary folders first, and TearDown runs in the reverse
        // order.
        ShellFixture::SetUp();
        owner_ = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The clipboard outlives a test, so files copied by an earlier one would otherwise be
        // counted here.
        EmptyTheClipboard();
    }
    void TearDown() override {
        DestroyWindow(owner_);
        ShellFixture::TearDown();
    }
    // The path form: no folder, no items and attributes 0, so the items have to be found from the
    // path alone. The one-element array only supplies a valid pointer for the zero count.
    bool ByPath(const std::string& path, TItemMenuMode mode, const std::string& verb = "") {
        LPCITEMIDLIST none[1] = {nullptr};
        return InvokeItemMenu(path, nullptr, none, 0, mode, verb, owner_, POINT{50, 50}, 0);
    }
    HWND owner_ = nullptr;
};

TEST_F(ItemMenuTest, PathFormWithMasksAndTheDriveRoot) {
    std::string dir = TempC();
    MakeFile(dir + "\\one.qdm", "1");
    MakeFile(dir + "\\two.qdm", "2");
    MakeFile(dir + "\\three.qdm", "3");
    SetFileAttributesA((dir + "\\three.qdm").c_str(), FILE_ATTRIBUTE_HIDDEN);
    MakeFile(dir + "\\other.txt", "o");

    {
        MenuWatch watch;
        EXPECT_TRUE(ByPath(dir + "\\one.qdm", imm_ContextMenu));  // dismissed: true
        ASSERT_EQ(watch.menus.size(), 1u);
        EXPECT_FALSE(watch.menus[0].empty());
    }
    {
        // Three files, the hidden one too, in one menu.
        MenuWatch watch;
        EXPECT_TRUE(ByPath(dir + "\\*.qdm", imm_ContextMenu));
        EXPECT_EQ(watch.menus.size(), 1u);
    }
    // The same items through a named verb: the shell's copy takes all three.
    EXPECT_TRUE(ByPath(dir + "\\*.q?m", imm_Verb, "copy"));
    std::vector<std::string> copied = ClipboardFiles();
    EXPECT_EQ(copied.size(), 3u);
    for (const std::string& f : copied) EXPECT_NE(f.find(".qdm"), std::string::npos) << f;
    {
        // No menu is expected, but the watcher is still needed: a menu opened by mistake is
        // recorded and closed, so the test fails instead of hanging.
        MenuWatch watch;
        EXPECT_FALSE(ByPath(dir + "\\*.none", imm_ContextMenu));
        EXPECT_TRUE(watch.menus.empty());
        EXPECT_FALSE(ByPath(dir + "\\missing.qdm", imm_ContextMenu));
        EXPECT_FALSE(ByPath("", imm_ContextMenu));
        EXPECT_TRUE(watch.menus.empty());
    }
    {
        // No name part: the whole path is parsed in the desktop's first folder.
        MenuWatch watch;
        EXPECT_TRUE(ByPath("C:\\", imm_ContextMenu));
        EXPECT_EQ(watch.menus.size(), 1u);
    }
    EXPECT_EQ(Screen->Cursor(), crDefault);  // the hourglass is gone again
}

TEST_F(ItemMenuTest, NamedVerbPropertiesAndAChosenCommand) {
    std::string file = TempC() + "\\a.txt";
    MakeFile(file, "a");
    EXPECT_TRUE(ByPath(file, imm_Verb, "copy"));
    std::vector<std::string> copied = ClipboardFiles();
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_TRUE(SameText(copied[0], file));

    // The identifier form with attributes 0: no property sheet, false.
    LPITEMIDLIST folderList = Parse(TempC());
    ASSERT_NE(folderList, nullptr);
    TComRef<IShellFolder> folder;
    ASSERT_EQ(Desktop()->BindToObject(folderList, nullptr, IID_IShellFolder, folder.PutVoid()), S_OK);
    LPITEMIDLIST item = nullptr;
    // An array and not a literal, because ParseDisplayName takes a pointer to writable text.
    wchar_t name[] = L"a.txt";
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, name, nullptr, &item, nullptr), S_OK);
    LPCITEMIDLIST items[1] = {item};
    {
        MenuWatch watch;
        EXPECT_FALSE(InvokeItemMenu("", folder.Get(), items, 0, imm_Properties, "", owner_, POINT{0, 0}, 1));
        // Leaves time for about three ticks, so a sheet that did open would be noticed.
        PumpFor(300);
        EXPECT_TRUE(watch.dialogs.empty());
    }
    {
        // The path form asks the shell for the property-sheet bit.
        MenuWatch watch;
        EXPECT_TRUE(ByPath(file, imm_Properties));
        PumpFor(500);
        EXPECT_FALSE(watch.dialogs.empty());
    }
    {
        // The identifier form shows the menu whatever the attributes.
        MenuWatch watch;
        EXPECT_TRUE(InvokeItemMenuForPidls(folder.Get(), items, SFGAO_HASPROPSHEET, owner_, POINT{30, 30}, 1));
        EXPECT_EQ(watch.menus.size(), 1u);
    }
    {
        // A command chosen from the menu runs with its identifier - 1.
        EmptyTheClipboard();
        MenuWatch watch;
        watch.choose = "&Copy";
        EXPECT_TRUE(InvokeItemMenuForPidls(folder.Get(), items, 0, owner_, POINT{30, 30}, 1));
        ASSERT_EQ(watch.menus.size(), 1u);
        EXPECT_TRUE(Contains(watch.menus[0], "&Copy"));
        EXPECT_EQ(ClipboardFiles().size(), 1u);
    }

    CoTaskMemFree(item);
    CoTaskMemFree(folderList);
}

TEST_F(ItemMenuTest, TreeInSystemModeShowsTheShellMenu) {
    MakeDir(TempC() + "\\sub");
    TForm* form = new TForm(nullptr);
    form->SetBounds(20, 20, 300, 400);
    TShellTree* t = new TShellTree(form);
    t->BeginLoading();
    t->SetParent(form);
    t->SetAlign(alClient);
    t->Loaded();
    EXPECT_EQ(t->PopupMenuMode(), pmm_System);
    t->SetPath(TempC() + "\\sub");
    TShellnode* node = t->SelectedNode();
    ASSERT_NE(node, nullptr);
    form->Show();
    TRect r = node->DisplayRect(true);
    // Two pixels inside the node's text, then converted, because WM_CONTEXTMENU carries screen
    // coordinates.
    POINT p{r.Left + 2, r.Top + 2};
    ClientToScreen(t->Handle(), &p);
    {
        MenuWatch watch;
        SendMessageA(t->Handle(), WM_CONTEXTMENU, WPARAM(t->Handle()), MAKELPARAM(p.x, p.y));
        EXPECT_EQ(watch.menus.size(), 1u);
    }
    EXPECT_EQ(t->SelectedNode(), node);
    delete form;
}

TEST_F(ItemMenuTest, ModesAgainstAMenuObjectOfEachLevel) {
    // A handmade identifier list: the size 4 covers its own two bytes plus 'x' and 'y', and a zero
    // size ends the list.
    static const BYTE itemBytes[] = {4, 0, 'x', 'y', 0, 0};
    LPCITEMIDLIST items[1] = {reinterpret_cast<LPCITEMIDLIST>(itemBytes)};
    for (int level = 1; level <= 3; ++level) {
        // A new object for each level, so the recorded calls and message counts start from zero.
        FakeMenu menu;
        menu.level = level;
        MenuFolder folder;
        folder.menu = &menu;
        auto run = [&](TItemMenuMode mode, uint32_t attributes, const std::string& verb) {
            return InvokeItemMenu("", &folder, items, attributes, mode, verb, owner_, POINT{40, 40}, 1);
        };
        // The default command is the one the full menu marks, offset 1.
        EXPECT_TRUE(run(imm_DefaultVerb, 0, ""));
        ASSERT_EQ(menu.invoked.size(), 1u);
        EXPECT_EQ(menu.invoked[0], 1u);
        // The order counts: the short query comes first, and the full one follows because the
        // first added no items.
        EXPECT_EQ(menu.queryFlags, (std::vector<UINT>{CMF_DEFAULTONLY, CMF_NORMAL}));
        EXPECT_EQ(menu.invokeOwners[0], owner_);
        EXPECT_EQ(menu.shows[0], SW_SHOWNORMAL);

        EXPECT_FALSE(run(imm_Properties, 0, ""));
        EXPECT_EQ(menu.invoked.size(), 1u);  // nothing invoked without the bit
        EXPECT_TRUE(run(imm_Properties, SFGAO_HASPROPSHEET, ""));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(menu.invoked.back())), "properties");
        EXPECT_TRUE(run(imm_Verb, 0, "qdverb"));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(menu.invoked.back())), "qdverb");
        menu.answer = E_FAIL;
        EXPECT_FALSE(run(imm_Verb, 0, "qdverb"));
        menu.answer = S_OK;
        // A value outside the named modes is refused.
        EXPECT_FALSE(run(TItemMenuMode(9), 0, ""));

        // The menu: dismissed is true; the first command is offset 0.
        size_t before = menu.invoked.size();
        {
            MenuWatch watch;
            EXPECT_TRUE(run(imm_ContextMenu, 0, ""));
            ASSERT_EQ(watch.menus.size(), 1u);
            EXPECT_EQ(watch.menus[0], (std::vector<std::string>{"&First", "&Second"}));
        }
        EXPECT_EQ(menu.invoked.size(), before);
        EXPECT_EQ(menu.queryFlags.back(), UINT(CMF_EXPLORE));
        {
            MenuWatch watch;
            watch.choose = "&First";
            EXPECT_TRUE(run(imm_ContextMenu, 0, ""));
        }
        ASSERT_EQ(menu.invoked.size(), before + 1);
        EXPECT_EQ(menu.invoked.back(), 0u);
        menu.answer = E_FAIL;
        {
            MenuWatch watch;
            watch.choose = "&Second";
            EXPECT_FALSE(run(imm_ContextMenu, 0, ""));  // the chosen command failed
        }
        // Only an object of level 2 or 3 gets the menu's messages, by its own call.
        EXPECT_EQ(menu.menuMessages > 0, level == 2) << level;
        EXPECT_EQ(menu.menuMessages2 > 0, level == 3) << level;
        EXPECT_EQ(FindWindowA("ItemPropMenuCallbackHelper", "ItemPropCallbackProcessor"), nullptr);
    }
    // The folder has no menu object to give, so the call fails before a menu could open and no
    // watcher is needed.
    MenuFolder none;
    EXPECT_FALSE(InvokeItemMenu("", &none, items, 0, imm_ContextMenu, "", owner_, POINT{0, 0}, 1));
}

}  // namespace
}  // namespace qd

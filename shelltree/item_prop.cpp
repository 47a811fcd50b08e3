// ItemProp: the shell's item context menu.
#include "shelltree/item_prop.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/rtl/paths.h"
#include "platform/ui/Forms.h"
#include "shelltree/shell_utils.h"

namespace qd {

namespace {

// The shell's menu handlers need OLE on the thread that runs the windows,
// which is the one that runs the static initialisers.
struct OleForWindowThread {
    OleForWindowThread() { OleInitialize(nullptr); }
    ~OleForWindowThread() { OleUninitialize(); }
} g_ole;

const char kHelperClass[] = "ItemPropMenuCallbackHelper";
const char kHelperName[] = "ItemPropCallbackProcessor";
// Identifiers start at 1 because TrackPopupMenuEx returns 0 when nothing was chosen. The shell
// counts its commands from 0, so this base is subtracted before a command is invoked.
const UINT kFirstCommand = 1;
const UINT kLastCommand = 0x7FFF;

// Per call: the menu object answers IContextMenu3. One menu at a time.
bool UseContextMenu3 = false;

// The call that the mode step serves.
struct MenuCall {
    TItemMenuMode mode;
    // Points at the caller's string, which has to outlive the call; read only for imm_Verb.
    const std::string* verb;
    HWND owner;
    POINT pos;
};

class Hourglass {
public:
    // The cursor is put back by the destructor, so every return and every exception below
    // InvokeItemMenu restores it.
    Hourglass() : saved_(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
    ~Hourglass() { Screen->SetCursor(saved_); }
    Hourglass(const Hourglass&) = delete;
    Hourglass& operator=(const Hourglass&) = delete;

private:
    TCursor saved_;
};

// Lists obtained by parsing, freed with the shell allocator at the end.
class ParsedLists {
public:
    // The allocator is borrowed without a reference of its own, so the caller's reference must
    // outlive this object. InvokeForPath declares its reference first, and it is therefore
    // released last.
    explicit ParsedLists(IMalloc* malloc) : malloc_(malloc) {}
    ~ParsedLists() {
        for (LPCITEMIDLIST list : lists_) malloc_->Free(const_cast<LPITEMIDLIST>(list));
    }
    ParsedLists(const ParsedLists&) = delete;
    ParsedLists& operator=(const ParsedLists&) = delete;
    // Takes ownership at once: if the vector cannot grow, the list is freed here before the
    // exception goes on, and the caller has nothing to clean up.
    void Add(LPITEMIDLIST list) {
        try {
            lists_.push_back(list);
        } catch (...) {
            malloc_->Free(list);
            throw;
        }
    }
    int Count() const { return int(lists_.size()); }
    LPCITEMIDLIST* Data() { return lists_.data(); }

private:
    IMalloc* malloc_;
    std::vector<LPCITEMIDLIST> lists_;
};

class PopupMenuHandle {
public:
    PopupMenuHandle() : menu_(CreatePopupMenu()) {}
    ~PopupMenuHandle() {
        if (menu_) DestroyMenu(menu_);
    }
    PopupMenuHandle(const PopupMenuHandle&) = delete;
    PopupMenuHandle& operator=(const PopupMenuHandle&) = delete;
    HMENU Get() const { return menu_; }

private:
    HMENU menu_;
};

class HelperWindow {
public:
    ~HelperWindow() {
        if (wnd_) DestroyWindow(wnd_);
    }
    void Create(IContextMenu* menu);
    HWND Get() const { return wnd_; }

private:
    HWND wnd_ = nullptr;
};

// On success the caller owns the list and attributes is overwritten. On failure list is null and
// attributes keeps its earlier value, so a name that does not parse leaves the answer of the one
// before it.
bool Parse(IShellFolder* folder, HWND owner, const std::string& name, LPITEMIDLIST& list, ULONG& attributes) {
    list = nullptr;
    // ParseDisplayName takes a writable buffer, hence the local wide copy.
    std::wstring w = AnsiToWide(name);
    ULONG eaten = 0;
    // The request holds the property-sheet bit, so imm_Properties works for
    // items given by path; the answer of the last parse is the items'.
    ULONG attr = SFGAO_HASPROPSHEET;
    LPITEMIDLIST out = nullptr;
    if (folder->ParseDisplayName(owner, nullptr, &w[0], &eaten, &out, &attr) != S_OK) {
        if (out) CoTaskMemFree(out);
        return false;
    }
    attributes = attr;
    list = out;
    return true;
}

// Forwards the messages of owner-drawn items and opening submenus to the shell's menu object while
// the popup is tracked. The object's pointer arrives through the creation parameter and is kept
// without a reference, so the menu must outlive the window.
LRESULT CALLBACK MenuHelperWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProcA(wnd, msg, wParam, lParam);
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_INITMENUPOPUP: {
        auto* menu = reinterpret_cast<IContextMenu*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        assert(menu && "NIL Context Menu!");
        if (menu) {
            // The downcasts hold only because QueryItemMenu replaced the menu with the very
            // interface it had queried, and set the flag only when that was IContextMenu3. A plain
            // IContextMenu never gets here, since no helper window is made for it.
            if (UseContextMenu3) {
                LRESULT result = 0;
                static_cast<IContextMenu3*>(menu)->HandleMenuMsg2(msg, wParam, lParam, &result);
            } else {
                static_cast<IContextMenu2*>(menu)->HandleMenuMsg(msg, wParam, lParam);
            }
        }
        // Windows expects 0 for a handled WM_INITMENUPOPUP and TRUE for the handled draw and
        // measure messages.
        return msg == WM_INITMENUPOPUP ? 0 : 1;
    }
    default: return DefWindowProcA(wnd, msg, wParam, lParam);
    }
}

void HelperWindow::Create(IContextMenu* menu) {
    WNDCLASSA wc{};
    wc.style = CS_PARENTDC;
    wc.lpfnWndProc = &MenuHelperWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kHelperClass;
    RegisterClassA(&wc);  // fails harmlessly once the class exists
    wnd_ = CreateWindowExA(0, kHelperClass, kHelperName, WS_POPUPWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleA(nullptr), menu);
}

// The verb is either a command's name or an offset packed by MAKEINTRESOURCEA; the shell tells
// them apart by the high part of the pointer, which is zero for an offset.
bool Invoke(IContextMenu* menu, const MenuCall& call, LPCSTR verb) {
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.fMask = 0;
    info.hwnd = call.owner;
    info.lpVerb = verb;
    info.nShow = SW_SHOWNORMAL;
    return SUCCEEDED(menu->InvokeCommand(&info));
}

// Fills a throwaway popup just to learn which command the shell marks as default. The result is an
// identifier from kFirstCommand up, or UINT(-1) when the menu cannot be made or filled or has no
// default.
UINT DefaultCommand(IContextMenu* menu, UINT flags) {
    PopupMenuHandle popup;
    if (!popup.Get()) return UINT(-1);
    if (FAILED(menu->QueryContextMenu(popup.Get(), 0, kFirstCommand, kLastCommand, flags))) return UINT(-1);
    // FALSE asks for the item's identifier rather than its position.
    return GetMenuDefaultItem(popup.Get(), FALSE, 0);
}

bool RunItemMenu(IContextMenu* menu, uint32_t attributes, bool wantWindow, const MenuCall& call) {
    switch (call.mode) {
    case imm_ContextMenu: {
        PopupMenuHandle popup;
        if (!popup.Get()) return false;
        if (FAILED(menu->QueryContextMenu(popup.Get(), 0, kFirstCommand, kLastCommand, CMF_EXPLORE))) return false;
        // Declared after the popup and so destroyed before it; both are still alive while the
        // chosen command runs.
        HelperWindow helper;
        if (wantWindow) helper.Create(menu);
        // The helper must own the popup to receive its messages. Without one, or if its creation
        // failed, the caller's window owns the menu.
        HWND owner = helper.Get() ? helper.Get() : call.owner;
        UINT chosen = UINT(
            TrackPopupMenuEx(popup.Get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, call.pos.x, call.pos.y, owner, nullptr));
        if (chosen == 0) return true;  // dismissed
        // The first command comes back as 1 and is invoked as offset 0, the fifth as 5 and is
        // invoked as offset 4.
        return Invoke(menu, call, MAKEINTRESOURCEA(chosen - kFirstCommand));
    }
    case imm_Properties:
        if ((attributes & SFGAO_HASPROPSHEET) == 0) return false;
        return Invoke(menu, call, "properties");
    case imm_DefaultVerb: {
        UINT id = DefaultCommand(menu, CMF_DEFAULTONLY);
        // Some shells (Wine's) add nothing for the default-only request; the
        // full menu marks the same default.
        if (id == UINT(-1)) id = DefaultCommand(menu, CMF_NORMAL);
        if (id == UINT(-1)) return false;
        return Invoke(menu, call, MAKEINTRESOURCEA(id - kFirstCommand));
    }
    case imm_Verb: return Invoke(menu, call, call.verb->c_str());
    }
    return false;
}

bool QueryItemMenu(HWND owner, IShellFolder* folder, LPCITEMIDLIST* pidls, int count, uint32_t attributes,
                   const MenuCall& call) {
    TComRef<IContextMenu> menu;
    // The shell builds one menu object for all the items together, so the lists must all be
    // relative to this one folder.
    if (folder->GetUIObjectOf(owner, UINT(count), pidls, IID_IContextMenu, nullptr, menu.PutVoid()) != S_OK || !menu)
        return false;
    bool wantWindow = false;
    TComRef<IContextMenu> menu2;
    // Tries the richer interfaces in turn and keeps the highest one found. The variables are typed
    // as IContextMenu, but the pointer held is the queried interface, which the helper window's
    // casts rely on.
    if (menu->QueryInterface(IID_IContextMenu2, menu2.PutVoid()) == S_OK && menu2) {
        wantWindow = true;
        TComRef<IContextMenu> menu3;
        if (menu2->QueryInterface(IID_IContextMenu3, menu3.PutVoid()) == S_OK && menu3) {
            UseContextMenu3 = true;
            menu2 = menu3;
        }
        menu = menu2;
    }
    return RunItemMenu(menu.Get(), attributes, wantWindow, call);
}

// The whole path parsed in the first folder that the desktop lists: a path
// such as a drive's root has no name part.
bool InvokeInFirstDesktopFolder(IShellFolder* desktop, IMalloc* malloc, const std::string& path, ULONG& attributes,
                                const MenuCall& call) {
    TComRef<IEnumIDList> items;
    if (desktop->EnumObjects(call.owner, SHCONTF_FOLDERS, items.Put()) != S_OK || !items) return false;
    LPITEMIDLIST first = nullptr;
    ULONG fetched = 0;
    // Next gives S_OK only when it delivered the one item asked for; an empty desktop ends here.
    if (items->Next(1, &first, &fetched) != S_OK) {
        if (first) malloc->Free(first);
        return false;
    }
    ParsedLists firstList(malloc);
    firstList.Add(first);
    TComRef<IShellFolder> folder;
    if (desktop->BindToObject(first, nullptr, IID_IShellFolder, folder.PutVoid()) != S_OK || !folder) return false;
    LPITEMIDLIST item = nullptr;
    if (!Parse(folder.Get(), call.owner, path, item, attributes)) return false;
    ParsedLists one(malloc);
    one.Add(item);
    return QueryItemMenu(call.owner, folder.Get(), one.Data(), 1, attributes, call);
}

// Parses the folder part from the desktop and binds to that folder, then resolves the name part
// inside it, since the menu needs lists relative to the items' parent. If a name without wildcards
// does not parse there, the whole path is tried in the first desktop folder. A folder part that
// does not parse fails at once, without that second try.
bool InvokeForPath(const std::string& path, const MenuCall& call) {
    TComRef<IMalloc> malloc;
    if (SHGetMalloc(malloc.Put()) != S_OK || !malloc) return false;
    const std::string folderPart = FolderPart(path);
    const std::string namePart = FileNamePart(path);

    TComRef<IShellFolder> desktop;
    if (SHGetDesktopFolder(desktop.Put()) != S_OK || !desktop) return false;
    ULONG attributes = 0;
    LPITEMIDLIST folderList = nullptr;
    if (!Parse(desktop.Get(), call.owner, folderPart, folderList, attributes)) return false;
    ParsedLists folderOwned(malloc.Get());
    folderOwned.Add(folderList);
    TComRef<IShellFolder> folder;
    if (desktop->BindToObject(folderList, nullptr, IID_IShellFolder, folder.PutVoid()) != S_OK || !folder) return false;

    if (HasWildcards(namePart)) {
        // Every entry that matches, hidden and system ones included, in the
        // file system's order.
        std::vector<std::string> names;
        WIN32_FIND_DATAA fd;
        HANDLE find = FindFirstFileA(path.c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return false;
        do {
            // cFileName is a bare name without its folder, which is the form the bound folder
            // parses below.
            names.push_back(fd.cFileName);
        } while (FindNextFileA(find, &fd));
        FindClose(find);
        if (names.empty()) return false;
        ParsedLists lists(malloc.Get());
        for (const std::string& name : names) {
            LPITEMIDLIST item = nullptr;
            // Names the folder cannot parse are left out: with three matches and one failure, the
            // menu is for the other two.
            if (Parse(folder.Get(), call.owner, name, item, attributes)) lists.Add(item);
        }
        return QueryItemMenu(call.owner, folder.Get(), lists.Data(), lists.Count(), attributes, call);
    }

    LPITEMIDLIST item = nullptr;
    if (Parse(folder.Get(), call.owner, namePart, item, attributes)) {
        ParsedLists one(malloc.Get());
        one.Add(item);
        return QueryItemMenu(call.owner, folder.Get(), one.Data(), 1, attributes, call);
    }
    return InvokeInFirstDesktopFolder(desktop.Get(), malloc.Get(), path, attributes, call);
}

}  // namespace

bool HasWildcards(const std::string& Name) { return Name.find_first_of("*?") != std::string::npos; }

bool InvokeItemMenu(const std::string& Path, IShellFolder* Folder, LPCITEMIDLIST* Pidls, uint32_t Attributes,
                    TItemMenuMode Mode, const std::string& Verb, HWND Owner, POINT Pos, int Count) {
    // The flag outlives a call and QueryItemMenu only ever sets it, so a value left by an earlier
    // menu would make the helper window cast to an interface this one may lack.
    UseContextMenu3 = false;
    Hourglass hourglass;
    MenuCall call{Mode, &Verb, Owner, Pos};
    // A null first list selects the path even when the array itself is given; Folder, Pidls,
    // Attributes and Count are then ignored.
    if (Pidls && Pidls[0]) {
        if (!Folder) return false;
        return QueryItemMenu(Owner, Folder, Pidls, Count, Attributes, call);
    }
    return InvokeForPath(Path, call);
}

bool InvokeItemMenuForPidls(IShellFolder* Folder, LPCITEMIDLIST* Pidls, uint32_t Attributes, HWND Owner, POINT Pos,
                            int Count) {
    // The temporary strings last until the call returns, which is long enough because the menu and
    // its command run inside it.
    return InvokeItemMenu(std::string(), Folder, Pidls, Attributes, imm_ContextMenu, std::string(), Owner, Pos, Count);
}

}  // namespace qd

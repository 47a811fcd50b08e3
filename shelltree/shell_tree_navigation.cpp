// TShellTree: Path, finding and refreshing nodes, expand and rename
// permissions, device changes, the wheel and the context menu.
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>

#include "shelltree/item_prop.h"
#include "shelltree/nodes_update.h"
#include "shelltree/shell_tree.h"

namespace qd {

namespace {

// Frees a list with the tree's allocator when the scope ends.
class OwnedPidl {
public:
    explicit OwnedPidl(IMalloc* malloc) : malloc_(malloc) {}
    ~OwnedPidl() { FreePidl(malloc_, list); }
    OwnedPidl(const OwnedPidl&) = delete;
    OwnedPidl& operator=(const OwnedPidl&) = delete;
    LPITEMIDLIST list = nullptr;

private:
    IMalloc* malloc_;
};

// Steps over n items by adding up their sizes and returns the rest of the same list, not a copy.
// The list must be non-null when n is above zero; steps beyond the end stay on the terminator,
// whose size is 0.
LPCITEMIDLIST SkipItems(LPCITEMIDLIST list, int n) {
    const BYTE* p = reinterpret_cast<const BYTE*>(list);
    for (int i = 0; i < n; ++i) p += reinterpret_cast<const SHITEMID*>(p)->cb;
    return reinterpret_cast<LPCITEMIDLIST>(p);
}

}  // namespace

std::string TShellTree::Path() {
    TShellnode* node = SelectedNode();
    return node ? node->GetNodePath() : std::string();
}

// Moves the selection to the folder, or to the nearest existing one above it. If there is none,
// the root node is selected. Without a window handle the path is only kept in pendingPath_.
void TShellTree::SetPath(const std::string& value) {
    std::string path = NearestExistingDir(value);
    if (path.empty()) {
        if (Items().Count() > 0 && rootNode_) rootNode_->SetSelected(true);
        return;
    }
    if (path == Path()) return;
    if (HandleAllocated())
        SelectPath(path);
    else
        pendingPath_ = path;
}

// Turns the path into an item list counted from the desktop and lets FindNodeByPidl open the
// branches on the way. As exact is false, a folder that is not among the children ends in the
// deepest ancestor found.
void TShellTree::SelectPath(const std::string& path) {
    OwnedPidl list(ShellMalloc());
    if (!ParsePath(DesktopFolder(), path, list.list, true)) return;
    TShellnode* node = nullptr;
    {
        NodesUpdate update(&Items());
        node = FindNodeByPidl(list.list, true, false);
    }
    if (node) {
        node->Expand(false);
        node->SetSelected(true);
    }
}

// Goes down from the root one item per level, matching the children through their folder's
// CompareIDs. With a root of 1 item and a list of 3, the loop looks at the items with index 1 and
// 2. A list shorter than the root's gives null.
TShellnode* TShellTree::FindNodeByPidl(LPCITEMIDLIST list, bool expand, bool exact) {
    if (!rootNode_) return nullptr;
    int n = PidlItemCount(list);
    int r = PidlItemCount(rootNode_->AbsPidl());
    if (n == r) {
        LPCITEMIDLIST rootList = rootNode_->AbsPidl();
        // PidlItemCount answers 0 for a null list as well as for an empty one, so either side may
        // be null here; both then get a bare terminator for CompareIDs to read.
        static const USHORT empty = 0;
        if (!rootList) rootList = reinterpret_cast<LPCITEMIDLIST>(&empty);
        if (!list) list = reinterpret_cast<LPCITEMIDLIST>(&empty);
        return DesktopFolder()->CompareIDs(0, list, rootList) == 0 ? rootNode_ : nullptr;
    }
    if (n < r) return nullptr;

    TShellnode* current = rootNode_;
    for (int index = r; index < n; ++index) {
        LPCITEMIDLIST at = SkipItems(list, index);
        // The current item alone, as a list of one item.
        std::string one(reinterpret_cast<const char*>(at), at->mkid.cb);
        // The two zero bytes end the one-item list: an item whose size is 20 gives 22 bytes. The
        // pointer is taken after the append, which may move the buffer.
        one.append(2, '\0');
        LPCITEMIDLIST item = reinterpret_cast<LPCITEMIDLIST>(one.data());
        TComRef<IShellFolder> folder = current->GetFolder();
        TShellnode* match = nullptr;
        if (folder) {
            for (TShellnode* child = current->FirstChildNode(); child; child = child->NextSiblingNode()) {
                if (folder->CompareIDs(0, item, child->RelPidl()) == 0) {
                    match = child;
                    break;
                }
            }
        }
        if (!match) return exact ? nullptr : current;
        if (index == n - 1) return match;
        current = match;
        // The next level needs listed children, and ExpandAllowed lists a node when it is to be
        // expanded. A node that stays closed ends the search with null, even when exact is false.
        if (expand && !current->Expanded()) current->Expand(false);
        if (!current->Expanded()) return nullptr;
    }
    return nullptr;
}

// Parses the node's own path again in its parent folder to get a fresh item for SetNodeInfo, then
// renews the text and the icons.
void TShellTree::ReloadNode(TShellnode* node) {
    if (!node) return;
    NodesUpdate update(&Items());
    LPITEMIDLIST item = nullptr;
    if (!ParsePath(node->ParentFolder(), node->GetNodePath(), item, false)) item = nullptr;
    TComRef<IShellFolder> parentFolder(node->ParentFolder(), true);
    node->SetNodeInfo(parentFolder.Get(), item, false);
    node->UpdateText();
    node->UpdateIcons();
}

// Lists the node in full; with recursive it goes on into the children that are expanded and have
// children. The others only lose their Filled mark, so ExpandAllowed lists them when they are next
// opened.
void TShellTree::RefreshNode(TShellnode* node, bool recursive) {
    if (!node) return;
    FillChildren(node, true);
    if (!recursive) return;
    for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
        if (child->Count() > 0 && child->Expanded())
            RefreshNode(child, true);
        else
            child->Info.Filled = false;
    }
}

// A node without children is left alone, and so is null, which a failed FindNodeByPidl passes on.
void TShellTree::RefreshIfListed(TShellnode* node) {
    if (node && node->Count() > 0) RefreshNode(node, false);
}

void TShellTree::RefreshAll() {
    NodesUpdate update(&Items());
    RefreshNode(rootNode_, true);
}

bool TShellTree::CanExpand(TTreeNode* node) { return ExpandAllowed(static_cast<TShellnode*>(node)); }

// The handler receives the answer by reference and has the last word, even over rootReady_. An
// allowed expansion lists the children if the node is not marked Filled, or each time with
// updAuto_.
bool TShellTree::ExpandAllowed(TShellnode* node) {
    bool allow = rootReady_;
    if (OnExpanding) OnExpanding(this, node, allow);
    if (allow && node && (updAuto_ || !node->Filled())) {
        RefreshNode(node, updAutoRec_);
        node->Info.Filled = true;
    }
    return allow;
}

bool TShellTree::CanEdit(TTreeNode* node) {
    labelEditing_ = RenameAllowed(static_cast<TShellnode*>(node));
    return labelEditing_;
}

bool TShellTree::RenameAllowed(TShellnode* node) {
    return TCustomTreeView::CanEdit(node) && node && node->HasAttributes(SFGAO_CANRENAME);
}

void TShellTree::Edit(const TVITEMA& item) {
    // Wine's tree view reports the end of an edit a second time when its
    // edit box loses the focus, then with the text even after a cancel:
    // only the first report of each edit counts.
    if (!labelEditing_) return;
    // Cleared before the commit, so that a second report arriving during the rename is dropped
    // too.
    labelEditing_ = false;
    CommitEditedName(item);
}

void TShellTree::CommitEditedName(const TVITEMA& item) {
    if (!item.pszText) return;
    std::string text = item.pszText;
    TShellnode* node = static_cast<TShellnode*>(Items().NodeOf(item.hItem));
    if (OnEdited) OnEdited(this, node, text);
    if (node && node->RenameItem(text)) node->SetText(text);
}

void TShellTree::NodeChanged(TShellnode* node) { Change(node); }

LRESULT CALLBACK TShellTree::DeviceWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* tree = reinterpret_cast<TShellTree*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (tree) {
            // Windows calls this directly: nothing may be thrown back into it.
            try {
                tree->DeviceChanged(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
            } catch (...) {
                Application->HandleException(tree);
            }
        }
        return 1;
    }
    // Child windows are not told when the system colours change; this
    // top-level window is, and hands it on to a tree outside a form (a form
    // passes it to its controls itself: twice would list everything twice).
    if (msg == WM_SYSCOLORCHANGE) {
        auto* tree = reinterpret_cast<TShellTree*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (tree && tree->HandleAllocated() && !tree->ParentForm())
            SendMessageA(tree->Handle(), WM_SYSCOLORCHANGE, wParam, lParam);
        return -1;
    }
    // Creation must go through, or there is no window at all.
    if (msg == WM_NCCREATE || msg == WM_CREATE) return DefWindowProcA(wnd, msg, wParam, lParam);
    return -1;
}

// Finds out whether the drives folder lies in the tree or the root is itself a drive, and sends
// the event there. A root list of 0 or 1 items can be the desktop or the drives folder; one of 2
// can be a drive just below that folder.
void TShellTree::DeviceChanged(WPARAM event, const DEV_BROADCAST_HDR* header) {
    if (drivesFolder_) {
        // Asked about no item at all, the folder is to check what it has cached, so this comes
        // before any listing.
        SFGAOF validate = SFGAO_VALIDATE;
        drivesFolder_->GetAttributesOf(0, nullptr, &validate);
    }
    bool volume = header && header->dbch_devicetype == DBT_DEVTYP_VOLUME;
    if (!rootNode_ || !drivesPidl_) return;
    int r = PidlItemCount(rootNode_->AbsPidl());
    if (r <= 1) {
        TShellnode* drives = FindNodeByPidl(drivesPidl_, false, true);
        if (volume)
            VolumeChanged(event, reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header), drives);
        else
            RefreshIfListed(drives);
    } else if (r == 2 && volume) {
        LPITEMIDLIST copy = nullptr;
        ClonePidl(ShellMalloc(), rootNode_->AbsPidl(), copy);
        StripLastItem(copy);
        bool isDrive = DesktopFolder()->CompareIDs(0, copy, drivesPidl_) == 0;
        FreePidl(ShellMalloc(), copy);
        if (isDrive) VolumeChanged(event, reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header), nullptr);
    }
}

// With a node, updates the drives among its children; with null, the root itself if it is one of
// the drives named. Bit 0 of the mask stands for A, so the path "e:\" tests bit 4, which is 0x10.
void TShellTree::VolumeChanged(WPARAM event, const DEV_BROADCAST_VOLUME* volume, TShellnode* node) {
    DWORD mask = volume->dbcv_unitmask;
    auto named = [mask](const std::string& path) {
        if (path.empty()) return false;
        char letter = char(toupper(static_cast<unsigned char>(path[0])));
        return letter >= 'A' && letter <= 'Z' && (mask & (1u << (letter - 'A'))) != 0;
    };
    if (node) {
        DWORD shown = 0;
        for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
            if (!child->HasAttributes(SFGAO_FILESYSTEM)) continue;
            std::string path = child->GetNodePath();
            if (!named(path)) continue;
            shown |= 1u << (toupper(static_cast<unsigned char>(path[0])) - 'A');
            if (event == DBT_DEVICEREMOVECOMPLETE) child->DeleteChildren();
            child->SetHasChildren(true);
            ReloadNode(child);
        }
        // A drive letter that came or went (a stick plugged in or pulled)
        // has to be added or removed too, not only the drives already shown
        // updated: My Computer is listed anew then, which keeps the others.
        DWORD present = GetLogicalDrives() & mask;
        // Plugging in a stick as E gives present 0x10 and shown 0, so the folder is listed anew. A
        // disc taken out leaves its letter in place: both are 0x10, and the updates above suffice.
        if ((present & ~shown) != 0 || (shown & ~present) != 0) RefreshIfListed(node);
        return;
    }
    bool saved = showMessages_;
    // Off only while the root is read again, as its drive may just have gone; both ways out put
    // the old value back.
    showMessages_ = false;
    try {
        std::string path = rootNode_->GetNodePath();
        // The node is null also when the drives folder was not found in the tree. The length then
        // keeps an ordinary folder out: "E:\" has 3 characters, "E:\x" has 4.
        if (path.size() >= 1 && path.size() <= 3 && named(path)) {
            ReloadNode(rootNode_);
            RefreshNode(rootNode_, false);
        }
    } catch (...) {
        showMessages_ = saved;
        throw;
    }
    showMessages_ = saved;
}

void TShellTree::WndProc(TMessage& message) {
    switch (message.Msg) {
    case WM_CONTEXTMENU: WMContextMenu(message); return;
    case WM_MOUSEWHEEL: WMMouseWheel(message); return;
    default: break;
    }
    TCustomTreeView::WndProc(message);
    if (message.Msg == WM_SYSCOLORCHANGE) {
        UpdateOwnerWindow();
        if (showIcons_) {
            SetShowIcons(false);
            SetShowIcons(true);
        }
        RefreshAll();
    }
}

void TShellTree::WMMouseWheel(TMessage& message) {
    message.Result = 0;
    if (ComponentState() & csDesigning) return;
    // One notch up is 120, or 0x0078, and pages up; one notch down is -120, or 0xFF88, whose low
    // byte 0x88 pages down. Other low bytes scroll nothing.
    unsigned low = unsigned(HIWORD(message.WParam)) & 0xFF;
    if (low == 0x88)
        Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
    else if (low == 0x78)
        Perform(WM_VSCROLL, SB_PAGEUP, 0);
}

void TShellTree::WMContextMenu(TMessage& message) {
    message.Result = 0;
    TShellnode* target = nullptr;
    POINT pt{0, 0};
    // From the keyboard both coordinates are -1 (the whole parameter -1 in
    // 32 bits; a 64-bit parameter may carry it without the sign).
    if ((uint64_t(message.LParam) & 0xFFFFFFFFu) == 0xFFFFFFFFu) {
        target = SelectedNode();
        if (!target) return;
        TRect r = target->DisplayRect(true);
        pt.x = r.Left + (r.Right - r.Left) / 2;
        pt.y = r.Top + (r.Bottom - r.Top) / 2;
    } else {
        // Signed halves: a monitor left of or above the primary one has
        // negative coordinates.
        pt.x = short(LOWORD(message.LParam));
        pt.y = short(HIWORD(message.LParam));
        ::ScreenToClient(Handle(), &pt);
        target = static_cast<TShellnode*>(GetNodeAt(pt.x, pt.y));
    }
    // Asked before the selection moves, so that a refusal leaves the tree as it was.
    if (!DoPopupMenu(target)) return;
    ::ClientToScreen(Handle(), &pt);
    TShellnode* previous = SelectedNode();
    if (previous == target) previous = nullptr;
    SetSelected(target);

    // The command may delete the remembered node; Delete forgets it then.
    struct Reselect {
        TShellTree* tree;
        // The value from an enclosing call, put back before the selection changes, so that nested
        // menus each keep their own.
        TShellnode* saved;
        ~Reselect() {
            TShellnode* node = tree->reselectNode_;
            tree->reselectNode_ = saved;
            if (node) tree->SetSelected(node);
        }
    } reselect{this, reselectNode_};
    reselectNode_ = previous;

    if (popupMenuMode_ == pmm_PopupMenu) {
        if (popupMenu_) {
            popupMenu_->SetPopupComponent(this);
            popupMenu_->Popup(pt.x, pt.y);
        }
    } else {
        ShowShellMenu(target, pt);
    }
}

bool TShellTree::DoPopupMenu(TShellnode* node) {
    bool allow = true;
    if (OnPopupMenu) OnPopupMenu(node, allow);
    return allow;
}

void TShellTree::ShowShellMenu(TShellnode* node, POINT screenPoint) {
    if (!node || !node->ParentFolder()) return;
    LPCITEMIDLIST items[1] = {node->RelPidl()};
    InvokeItemMenuForPidls(node->ParentFolder(), items, 0, ownerWindow_, screenPoint, 1);
}

}  // namespace qd

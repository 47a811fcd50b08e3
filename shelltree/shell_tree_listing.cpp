// TShellTree: listing a folder into child nodes, filtering and sorting.
#include <windows.h>
#include <commctrl.h>

#include <optional>

#include "platform/rtl/paths.h"
#include "platform/ui/Forms.h"
#include "shelltree/nodes_update.h"
#include "shelltree/shell_tree.h"

namespace qd {

namespace {

// What the tree asks of every listed item: the shell's capability bits (the
// rename permission), the overlays and the bits the device-change handling reads.
const uint32_t kListedAttributes = SFGAO_CAPABILITYMASK | SFGAO_LINK | SFGAO_SHARE | SFGAO_HIDDEN | SFGAO_REMOVABLE |
                                   SFGAO_COMPRESSED | SFGAO_FILESYSANCESTOR | SFGAO_FOLDER | SFGAO_FILESYSTEM |
                                   SFGAO_HASSUBFOLDER;

// Hourglass for the length of a listing; listings nest, and so does this.
class HourglassCursor {
public:
    HourglassCursor() : saved_(Screen->Cursor()) { Screen->SetCursor(crHourGlass); }
    ~HourglassCursor() { Screen->SetCursor(saved_); }
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;

private:
    TCursor saved_;
};

}  // namespace

void TShellTree::FillChildren(TShellnode* node, bool all) {
    if (!node) return;
    TComRef<IShellFolder> folder = node->GetFolder();
    if (!folder) return;
    NodesUpdate update(&Items());
    HourglassCursor hourglass;

    uint32_t flags = VisOptionsToFlags(options_);
    if (!node->RelPidl()) flags |= SHCONTF_FOLDERS;
    // A listed folder is watched even when it is empty: the shell often
    // reports subfolders it has not counted, so AddItem never saw it so.
    // Watched before the listing, so that a change during it or just after
    // it is reported rather than lost.
    if (!node->MonitorStarted) StartMonitor(node);
    // The children by their items for the length of the listing (clears
    // Seen); a listing of the same node nested in this one walks instead.
    std::optional<TChildIndex> index;
    if (node->Listing())
        node->ClearSeen();
    else
        index.emplace(node);

    TComRef<IEnumIDList> items;
    if (folder->EnumObjects(GetShellOwner(), SHCONTF(flags), items.Put()) == S_OK && items) {
        items->Reset();
        for (;;) {
            LPITEMIDLIST item = nullptr;
            ULONG fetched = 0;
            if (items->Next(1, &item, &fetched) != S_OK) {
                if (item) FreePidl(ShellMalloc(), item);
                break;
            }
            if (AddItem(node, item) && !all) break;
        }
    }
    if (index)
        index->DeleteUnseen();
    else
        node->DeleteUnseen();
    node->SetHasChildren(node->GetFirstChild() != nullptr);
    SortChildren(node, false);
}

bool TShellTree::AddItem(TShellnode* parent, LPITEMIDLIST item) {
    TPidlGuard owned(ShellMalloc(), item);  // until a node takes the item
    bool accepted = true;
    TComRef<IShellFolder> folder = parent->GetFolder();
    TShellnode* existing = FindChildByItem(parent, item);

    ULONG bits = kListedAttributes;
    LPCITEMIDLIST one = item;
    if (!folder || folder->GetAttributesOf(1, &one, &bits) != S_OK) bits = 0;

    if (!showVirtualFolders_ && (bits & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) == 0) accepted = false;

    bool fileForFilter = (bits & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)) != 0 && (bits & SFGAO_FOLDER) == 0;
    if (accepted && options_.Contains(TF_NONFOLDERS) && fileForFilter) {
        if (fileMaskUse_) {
            std::string name = GetItemDisplayName(folder.Get(), item, SHGDN_FORPARSING);
            if (!MatchAnyMask(FileNamePart(name), *fileMasks_)) accepted = false;
        }
        if (accepted) DoFileAdd(item, parent, bits, accepted);
    }

    if (!accepted) {
        if (existing) existing->Info.Seen = false;
        return false;
    }

    TShellnode* node = existing;
    if (!node) {
        node = static_cast<TShellnode*>(Items().AddChild(parent, ""));
        node->SetNodeInfo(folder.Get(), owned.Release(), false);
        node->UpdateText();
        node->Info.Filled = false;
        if (!parent->MonitorStarted) StartMonitor(parent);
    } else {
        node->SetNodeInfo(folder.Get(), owned.Release(), false);
        node->UpdateText();
    }
    node->Info.Seen = true;
    node->Info.Attributes = bits;

    bool hasChildren = (bits & SFGAO_HASSUBFOLDER) != 0;
    if (!hasChildren && options_.Contains(TF_NONFOLDERS) && node->HasAttributes(SFGAO_FOLDER)) {
        if (node->GetFolder()) {
            if (node->Expanded())
                hasChildren = true;
            else {
                FillChildren(node, false);
                hasChildren = node->Count() > 0;
            }
        }
    }
    if (!hasChildren) {
        node->Info.Filled = false;
        if (existing) node->DeleteChildren();  // a new node has none
        if (!node->MonitorStarted) StartMonitor(node);
    }
    node->SetHasChildren(hasChildren);
    node->UpdateIconsWhenShown();
    return true;
}

void TShellTree::DoFileAdd(LPCITEMIDLIST item, TShellnode* parent, uint32_t attributes, bool& allow) {
    if (!OnFileAdd) return;
    LPITEMIDLIST abs = ConcatPidl(ShellMalloc(), parent, item);
    std::string path = PidlToPath(abs);
    FreePidl(ShellMalloc(), abs);
    bool answer = true;
    OnFileAdd(path, attributes, answer);
    allow = answer;
}

void TShellTree::SortChildren(TShellnode* node, bool recursive) {
    if (!node) return;
    uint32_t key = uint32_t(fileSortOrder_) | (uint32_t(fileSortType_) << 8);
    node->CustomSort(
        [key](TTreeNode* a, TTreeNode* b) {
            return CompareNodes(static_cast<TShellnode*>(a), static_cast<TShellnode*>(b), key);
        },
        false);
    if (recursive) {
        for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode())
            SortChildren(child, true);
    }
}

int TShellTree::CompareNodes(TShellnode* first, TShellnode* second, uint32_t key) {
    TFileSortOrder order = TFileSortOrder(key & 0xFF);
    TFileSortType type = TFileSortType((key >> 8) & 0xFF);
    LPARAM column = 0;
    bool reversed = false;
    if (first->IsFileItem() && second->IsFileItem()) {
        column = LPARAM(type);
        reversed = order == so_Descending;
    }
    IShellFolder* folder = first->ParentFolder();
    HRESULT hr = folder ? folder->CompareIDs(column, first->RelPidl(), second->RelPidl()) : E_FAIL;
    // The shell's answer is the signed 16-bit code of a success result; a
    // failure places the first node first.
    int result = -1;
    if (SUCCEEDED(hr)) {
        short code = short(HRESULT_CODE(hr));
        result = code == 0 ? 0 : (code > 0 ? 1 : -1);
    }
    return reversed ? -result : result;
}

}  // namespace qd

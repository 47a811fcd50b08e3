#include "shelltree/shell_node.h"

#include <cstring>

#include "shelltree/shell_tree.h"

namespace qd {

TShellnode::TShellnode(TTreeNodes* owner) : TTreeNode(owner) {
    MonitorStarted = false;
    ReleaseFolder();
}

TShellnode::~TShellnode() {
    // 1. The monitor first: until its thread has ended it may hand a refresh
    //    of this node to the window thread, so everything below is still
    //    whole while the destructor waits for it.
    if (MonitorStarted && FolderMonitor) TShellTree::FreeMonitor(FolderMonitor);
    FolderMonitor = nullptr;
    if (indexedIn_) indexedIn_->Drop(indexSlot_);
    // 2. The identifier lists, 3. the own folder.
    FreePidl(Malloc(), Info.RelPidl);
    FreePidl(Malloc(), Info.AbsPidl);
    ReleaseFolder();
    // 4. The base: the item leaves the control, and the child nodes are
    //    destroyed with it, each in this same order.
    // 5. The parent folder last, after the base: it goes to the first base
    //    class, which is destroyed after TTreeNode.
    lastParentFolder = std::move(Info.ParentFolder);
}

IMalloc* TShellnode::Malloc() const {
    TShellTree* tree = ShellTree();
    return tree ? tree->ShellMalloc() : nullptr;
}

TShellTree* TShellnode::ShellTree() const { return dynamic_cast<TShellTree*>(TreeView()); }

TShellnode* TShellnode::ParentNode() const { return static_cast<TShellnode*>(Parent()); }
TShellnode* TShellnode::FirstChildNode() const { return static_cast<TShellnode*>(GetFirstChild()); }
TShellnode* TShellnode::NextSiblingNode() const { return static_cast<TShellnode*>(GetNextSibling()); }

void TShellnode::SetNodeInfo(IShellFolder* parentFolder, LPITEMIDLIST item, bool recursive) {
    Info.ParentFolder = TComRef<IShellFolder>(parentFolder, true);
    if (item) {
        ReleaseFolder();
        if (item != Info.RelPidl) {
            FreePidl(Malloc(), Info.RelPidl);
            FreePidl(Malloc(), Info.AbsPidl);
            Info.RelPidl = item;
        }
    }
    FreePidl(Malloc(), Info.AbsPidl);
    if (ParentNode())
        Info.AbsPidl = ConcatPidl(Malloc(), ParentNode(), Info.RelPidl);
    else
        ClonePidl(Malloc(), Info.RelPidl, Info.AbsPidl);
    if (recursive) {
        for (TShellnode* child = FirstChildNode(); child; child = child->NextSiblingNode()) {
            TComRef<IShellFolder> own = GetFolder();
            child->SetNodeInfo(own.Get(), child->Info.RelPidl, true);
        }
    }
}

void TShellnode::UpdateText() {
    // The item holds the node's text: an unchanged name costs the control nothing.
    std::string name = GetDisplayName();
    if (name != Text()) SetText(name);
}

std::string TShellnode::GetDisplayName() {
    return GetItemDisplayName(Info.ParentFolder.Get(), Info.RelPidl, ParentNode() ? SHGDN_NORMAL : SHGDN_FORPARSING);
}

void TShellnode::UpdateIcons() {
    UpdateImages();
    UpdateOverlay();
}

void TShellnode::UpdateIconsWhenShown() {
    UpdateOverlay();
    // The icon query reads the file type's registration: far dearer than
    // listing the item, so it waits for the row to be shown.
    SetImagesOnDemand();
}

void TShellnode::ProvideImages() { UpdateImages(); }

void TShellnode::UpdateImages() {
    // A listed file asks its own folder: the same index as the query by the
    // absolute list, which binds the whole path again each time (under Wine
    // milliseconds, more the bigger the folder). Folders need their open
    // icon, which only that query gives as the system shows it.
    if (ParentNode() && Info.ParentFolder && PidlItemCount(Info.RelPidl) == 1 && !HasAttributes(SFGAO_FOLDER)) {
        int icon = SHMapPIDLToSystemImageListIndex(Info.ParentFolder.Get(), Info.RelPidl, nullptr);
        if (icon < 0) icon = 0;
        SetImageIndex(icon);
        SetSelectedIndex(icon);
        return;
    }
    SHFILEINFOA fi;
    std::memset(&fi, 0, sizeof fi);
    SHGetFileInfoA(reinterpret_cast<LPCSTR>(Info.AbsPidl), 0, &fi, sizeof fi, SHGFI_SYSICONINDEX | SHGFI_PIDL);
    SetImageIndex(fi.iIcon);
    if (HasAttributes(SFGAO_FOLDER)) {
        SHGetFileInfoA(reinterpret_cast<LPCSTR>(Info.AbsPidl), 0, &fi, sizeof fi,
                       SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_OPENICON);
    }
    SetSelectedIndex(fi.iIcon);
}

void TShellnode::UpdateOverlay() {
    TShellTree* tree = ShellTree();
    int overlay = -1;
    if (tree && tree->ShowSharedOverlay() && HasAttributes(SFGAO_SHARE))
        overlay = 0;
    else if (tree && tree->ShowLinkOverlay() && HasAttributes(SFGAO_LINK))
        overlay = 1;
    if (overlay != OverlayIndex()) SetOverlayIndex(overlay);
}

TComRef<IShellFolder> TShellnode::GetFolder() {
    if (FolderBound && !Info.OwnFolder) FolderBound = false;
    if (!FolderBound) BindFolder();
    return Info.OwnFolder;
}

void TShellnode::BindFolder() {
    FolderBound = true;
    if (PidlItemCount(Info.RelPidl) > 0) {
        if (Info.ParentFolder)
            Info.ParentFolder->BindToObject(Info.RelPidl, nullptr, IID_IShellFolder, Info.OwnFolder.PutVoid());
    } else {
        Info.OwnFolder = Info.ParentFolder;
    }
}

void TShellnode::ReleaseFolder() {
    FolderBound = false;
    Info.OwnFolder.Reset();
}

std::string TShellnode::GetNodePath() const {
    std::string path = PidlToPath(Info.AbsPidl);
    // Windows refuses a path that does not fit in MAX_PATH; Wine cuts it
    // short, and the cut path would name another file or none. Such an item
    // has no path here.
    if (path.size() >= MAX_PATH - 1 && Info.ParentFolder && PidlItemCount(Info.RelPidl) == 1) {
        const std::string name =
            GetItemDisplayName(Info.ParentFolder.Get(), Info.RelPidl, SHGDN_INFOLDER | SHGDN_FORPARSING);
        if (path.size() < name.size() + 1 || path.compare(path.size() - name.size(), name.size(), name) != 0 ||
            path[path.size() - name.size() - 1] != '\\')
            return std::string();
    }
    return path;
}

bool TShellnode::HasAttributes(uint32_t bits) const { return AllBitsSet(Info.Attributes, bits); }

bool TShellnode::IsFileItem() const {
    return (Info.Attributes & SFGAO_FILESYSTEM) != 0 && (Info.Attributes & SFGAO_FOLDER) == 0;
}

void TShellnode::ClearSeen() {
    for (TShellnode* child = FirstChildNode(); child; child = child->NextSiblingNode()) child->Info.Seen = false;
}

void TShellnode::DeleteUnseen() {
    TShellnode* child = static_cast<TShellnode*>(GetLastChild());
    while (child) {
        TShellnode* prev = static_cast<TShellnode*>(child->GetPrevSibling());
        if (!child->Info.Seen) child->Delete();
        child = prev;
    }
}

bool TShellnode::RenameItem(const std::string& newName) {
    if (newName == Text()) return false;
    if (!Info.ParentFolder) return false;
    wchar_t wide[MAX_PATH];
    int n = MultiByteToWideChar(CP_ACP, 0, newName.c_str(), -1, wide, MAX_PATH);
    if (n == 0) wide[0] = L'\0';  // longer than 259 characters
    TShellTree* tree = ShellTree();
    LPITEMIDLIST renamed = nullptr;
    HRESULT hr = Info.ParentFolder->SetNameOf(tree ? tree->GetShellOwner() : nullptr, Info.RelPidl, wide, SHGDN_NORMAL,
                                              &renamed);
    if (hr != S_OK) {
        if (renamed) FreePidl(Malloc(), renamed);
        return false;
    }
    TComRef<IShellFolder> parentFolder = Info.ParentFolder;
    SetNodeInfo(parentFolder.Get(), renamed, true);
    if (tree) {
        if (ParentNode()) tree->SortChildren(ParentNode(), false);
        tree->NodeChanged(this);
    }
    return true;
}

TShellnode* FindChildByItem(TShellnode* node, LPCITEMIDLIST item) {
    if (!node) return nullptr;
    if (node->Listing()) return node->Listing()->Find(item);
    for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
        if (!child->Info.Seen && SameItemAt(0, item, child->Info.RelPidl)) {
            child->Info.Seen = true;
            return child;
        }
    }
    // A file-system item carries its size and times: a folder whose content
    // changed comes back with other bytes. The same name is the same item,
    // or every refresh would drop the expanded folders below it.
    TComRef<IShellFolder> folder = node->GetFolder();
    if (!folder || !item) return nullptr;
    for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode()) {
        if (!child->Info.Seen && child->Info.RelPidl && folder->CompareIDs(0, item, child->Info.RelPidl) == 0) {
            child->Info.Seen = true;
            return child;
        }
    }
    return nullptr;
}

namespace {

std::string FirstItemBytes(LPCITEMIDLIST list) {
    if (!list) return std::string();
    USHORT cb = list->mkid.cb;
    return std::string(reinterpret_cast<const char*>(list), cb < 2 ? 2 : cb);
}

}  // namespace

TChildIndex::TChildIndex(TShellnode* parent) : parent_(parent) {
    for (TShellnode* child = parent->FirstChildNode(); child; child = child->NextSiblingNode()) {
        child->Info.Seen = false;
        child->indexedIn_ = this;
        child->indexSlot_ = children_.size();
        byBytes_[FirstItemBytes(child->Info.RelPidl)].push_back(children_.size());
        children_.push_back(child);
    }
    parent_->listing_ = this;
}

TChildIndex::~TChildIndex() {
    for (TShellnode* child : children_)
        if (child) child->indexedIn_ = nullptr;
    parent_->listing_ = nullptr;
}

TShellnode* TChildIndex::Find(LPCITEMIDLIST item) {
    if (children_.empty() || !item) return nullptr;
    // The same bytes: the same item.
    auto same = byBytes_.find(FirstItemBytes(item));
    if (same != byBytes_.end()) {
        for (size_t slot : same->second) {
            TShellnode* child = children_[slot];
            if (child && !child->Info.Seen && SameItemAt(0, item, child->Info.RelPidl)) {
                child->Info.Seen = true;
                return child;
            }
        }
    }
    // Other bytes (a folder whose content changed): the same name is the
    // same item, as the folder's comparison tells. Only the children of that
    // name are asked, so a refresh that finds new items stays one pass.
    TComRef<IShellFolder> folder = parent_->GetFolder();
    if (!folder) return nullptr;
    IndexNames();
    auto named = byName_.find(UpperCase(GetItemDisplayName(folder.Get(), item, SHGDN_INFOLDER | SHGDN_FORPARSING)));
    if (named == byName_.end()) return nullptr;
    for (size_t slot : named->second) {
        TShellnode* child = children_[slot];
        if (child && !child->Info.Seen && child->Info.RelPidl &&
            folder->CompareIDs(0, item, child->Info.RelPidl) == 0) {
            child->Info.Seen = true;
            return child;
        }
    }
    return nullptr;
}

void TChildIndex::IndexNames() {
    if (namesIndexed_) return;
    namesIndexed_ = true;
    TComRef<IShellFolder> folder = parent_->GetFolder();
    for (size_t slot = 0; slot < children_.size(); ++slot) {
        TShellnode* child = children_[slot];
        if (!child || !child->Info.RelPidl) continue;
        std::string name = GetItemDisplayName(folder.Get(), child->Info.RelPidl, SHGDN_INFOLDER | SHGDN_FORPARSING);
        byName_[UpperCase(name)].push_back(slot);
    }
}

void TChildIndex::DeleteUnseen() {
    for (size_t slot = children_.size(); slot-- > 0;) {
        TShellnode* child = children_[slot];
        if (child && !child->Info.Seen) child->Delete();
    }
}

LPITEMIDLIST ConcatPidl(IMalloc* malloc, TShellnode* parent, LPCITEMIDLIST item) {
    TComRef<IShellFolder> folder;
    LPCITEMIDLIST parentAbs = nullptr;
    if (parent) {
        folder = parent->GetFolder();
        parentAbs = parent->Info.AbsPidl;
    }
    USHORT cb = item ? item->mkid.cb : 0;
    if (cb == 0) {
        LPITEMIDLIST copy = nullptr;
        ClonePidl(malloc, parentAbs, copy);
        return copy;
    }
    int parentPart = folder ? PidlSize(parentAbs) : 0;
    SIZE_T need = SIZE_T(parentPart) + cb + 2;
    void* block = malloc ? malloc->Alloc(ULONG(need)) : nullptr;
    if (!block || malloc->GetSize(block) < need) {
        if (block) malloc->Free(block);
        throw EOutOfMemory();
    }
    BYTE* p = static_cast<BYTE*>(block);
    if (parentPart) std::memcpy(p, parentAbs, size_t(parentPart));
    std::memcpy(p + parentPart, item, cb);
    p[parentPart + cb] = 0;
    p[parentPart + cb + 1] = 0;
    return static_cast<LPITEMIDLIST>(block);
}

}  // namespace qd

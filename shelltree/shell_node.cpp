#include "shelltree/shell_node.h"

#include <cstring>

#include "shelltree/shell_tree.h"

namespace qd {

TShellnode::TShellnode(TTreeNodes* owner) : TTreeNode(owner) {
    MonitorStarted = false;
    ReleaseFolder();
}

TShellnode::~TShellnode() {
    if (MonitorStarted && FolderMonitor) TShellTree::FreeMonitor(FolderMonitor);
    FreePidl(Malloc(), Info.RelPidl);
    FreePidl(Malloc(), Info.AbsPidl);
    ReleaseFolder();
    // The base destroys the item and the child nodes; ParentFolder goes last,
    // with the members, after that.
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

void TShellnode::UpdateText() { SetText(GetDisplayName()); }

std::string TShellnode::GetDisplayName() {
    return GetItemDisplayName(Info.ParentFolder.Get(), Info.RelPidl, ParentNode() ? SHGDN_NORMAL : SHGDN_FORPARSING);
}

void TShellnode::UpdateIcons() {
    SHFILEINFOA fi;
    std::memset(&fi, 0, sizeof fi);
    SHGetFileInfoA(reinterpret_cast<LPCSTR>(Info.AbsPidl), 0, &fi, sizeof fi, SHGFI_SYSICONINDEX | SHGFI_PIDL);
    SetImageIndex(fi.iIcon);
    if (HasAttributes(SFGAO_FOLDER)) {
        SHGetFileInfoA(reinterpret_cast<LPCSTR>(Info.AbsPidl), 0, &fi, sizeof fi,
                       SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_OPENICON);
    }
    SetSelectedIndex(fi.iIcon);
    TShellTree* tree = ShellTree();
    int overlay = -1;
    if (tree && tree->ShowSharedOverlay() && HasAttributes(SFGAO_SHARE))
        overlay = 0;
    else if (tree && tree->ShowLinkOverlay() && HasAttributes(SFGAO_LINK))
        overlay = 1;
    SetOverlayIndex(overlay);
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

std::string TShellnode::GetNodePath() const { return PidlToPath(Info.AbsPidl); }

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
    HRESULT hr = Info.ParentFolder->SetNameOf(tree ? tree->GetShellOwner() : nullptr, Info.RelPidl, wide,
                                              SHGDN_NORMAL, &renamed);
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

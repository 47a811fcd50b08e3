// One node of the local tree: a shell item with its identifier lists, its
// folder objects and attributes, and the flags of the listing sweeps.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/TreeView.h"
#include "shelltree/shell_utils.h"

namespace qd {

class TShellTree;
class TDiscMonitorThread;
class TShellnode;

// The children of a node while the node is listed: each listed item finds
// its child through a map instead of a walk over the children, and the
// sweep runs over the same list (the children in their order).
class TChildIndex {
public:
    explicit TChildIndex(TShellnode* parent);  // clears every child's Seen
    ~TChildIndex();
    TChildIndex(const TChildIndex&) = delete;
    TChildIndex& operator=(const TChildIndex&) = delete;

    // As FindChildByItem: the first child not yet seen for the item, marked seen.
    TShellnode* Find(LPCITEMIDLIST item);
    // Deletes, from the last child to the first, every child not seen.
    void DeleteUnseen();
    void Drop(size_t slot) { children_[slot] = nullptr; }

private:
    void IndexNames();
    TShellnode* parent_;
    std::vector<TShellnode*> children_;  // null: deleted meanwhile
    std::unordered_map<std::string, std::vector<size_t>> byBytes_;
    std::unordered_map<std::string, std::vector<size_t>> byName_;
    bool namesIndexed_ = false;
};

struct TNodeInfo {
    LPITEMIDLIST RelPidl = nullptr;
    LPITEMIDLIST AbsPidl = nullptr;
    TComRef<IShellFolder> ParentFolder;
    TComRef<IShellFolder> OwnFolder;
    uint32_t Attributes = 0;
    bool Filled = false;
    bool Seen = false;
};

// The references a node gives up last, after its base's destruction: a base
// class ahead of TTreeNode is destroyed after it.
struct TShellnodeLastRefs {
    TComRef<IShellFolder> lastParentFolder;
};

class TShellnode : private TShellnodeLastRefs, public TTreeNode {
public:
    explicit TShellnode(TTreeNodes* owner);
    ~TShellnode() override;

    virtual void UpdateIcons();
    // The overlay now and both images once the node is shown or its images
    // are read: a listing asks the shell nothing per icon.
    void UpdateIconsWhenShown();
    virtual std::string GetDisplayName();
    virtual bool RenameItem(const std::string& newName);

    // Takes the folder and the item (the node owns the item from now on) and
    // rebuilds the absolute list, for the whole subtree when recursive.
    void SetNodeInfo(IShellFolder* parentFolder, LPITEMIDLIST item, bool recursive);
    void UpdateText();
    std::string GetNodePath() const;
    // A counted reference to the own folder, bound on first use; may be empty.
    TComRef<IShellFolder> GetFolder();
    void BindFolder();
    void ReleaseFolder();
    bool HasAttributes(uint32_t bits) const;
    bool IsFileItem() const;
    void ClearSeen();
    void DeleteUnseen();

    TShellnode* ParentNode() const;
    TShellnode* FirstChildNode() const;
    TShellnode* NextSiblingNode() const;
    TShellTree* ShellTree() const;

    bool FolderBound = false;
    bool MonitorStarted = false;
    TNodeInfo Info;
    TDiscMonitorThread* FolderMonitor = nullptr;

    LPCITEMIDLIST RelPidl() const { return Info.RelPidl; }
    LPCITEMIDLIST AbsPidl() const { return Info.AbsPidl; }
    IShellFolder* ParentFolder() const { return Info.ParentFolder.Get(); }
    uint32_t Attributes() const { return Info.Attributes; }
    bool Filled() const { return Info.Filled; }
    bool Seen() const { return Info.Seen; }

    // Set while the node's children are being listed; the index of its
    // children then.
    TChildIndex* Listing() const { return listing_; }

protected:
    void ProvideImages() override;

private:
    friend class TChildIndex;
    IMalloc* Malloc() const;
    void UpdateImages();
    void UpdateOverlay();
    TChildIndex* listing_ = nullptr;
    TChildIndex* indexedIn_ = nullptr;  // the parent's listing that holds this node
    size_t indexSlot_ = 0;
};

}  // namespace qd

// One node of the local tree: a shell item with its identifier lists, its
// folder objects and attributes, and the flags of the listing sweeps.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

#include "platform/ui/ComCtrls.h"
#include "shelltree/shell_utils.h"

namespace qd {

class TShellTree;
class TDiscMonitorThread;

struct TNodeInfo {
    LPITEMIDLIST RelPidl = nullptr;
    LPITEMIDLIST AbsPidl = nullptr;
    TComRef<IShellFolder> ParentFolder;
    TComRef<IShellFolder> OwnFolder;
    uint32_t Attributes = 0;
    bool Filled = false;
    bool Seen = false;
};

class TShellnode : public TTreeNode {
public:
    explicit TShellnode(TTreeNodes* owner);
    ~TShellnode() override;

    virtual void UpdateIcons();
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

private:
    IMalloc* Malloc() const;
};

}  // namespace qd

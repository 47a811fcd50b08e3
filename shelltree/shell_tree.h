// The local folder tree: a tree view over the Windows shell namespace below
// one root item (the desktop by default), with system icons, file masks,
// sorting, rename in place and drives that come and go.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/TreeView.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "shelltree/shell_node.h"
#include "shelltree/shell_utils.h"

namespace qd {

enum TFileSortType : uint8_t { so_Name, so_Size, so_Type, so_Date };
enum TFileSortOrder : uint8_t { so_Ascending, so_Descending };
enum TPopupMenuMode : uint8_t { pmm_System, pmm_PopupMenu };

using TOnFileAddEvent = std::function<void(const std::string& Filename, uint32_t Attributes, bool& Allow)>;
using TOnPopupMenuEvent = std::function<void(TShellnode* Node, bool& Allow)>;
using TSysCMenuPopupEvent = std::function<void(TShellnode* Node, HMENU& Menu)>;

class TShellTree : public TCustomTreeView {
public:
    explicit TShellTree(TComponent* owner);
    ~TShellTree() override;
    std::string ClassName() const override { return "TShellTree"; }

    // Published properties, in the order the class publishes them.
    bool ShowVirtualFolders() const { return showVirtualFolders_; }
    void SetShowVirtualFolders(bool value);
    bool ShowSharedOverlay() const { return showSharedOverlay_; }
    void SetShowSharedOverlay(bool value);
    bool ShowLinkOverlay() const { return showLinkOverlay_; }
    void SetShowLinkOverlay(bool value);
    bool RootUsePIDL() const { return rootUsePIDL_; }
    void SetRootUsePIDL(bool value);
    TPidls RootPIDL() const { return rootPIDL_; }
    void SetRootPIDL(TPidls value);
    const std::string& RootDir() const { return rootDir_; }
    void SetRootDir(const std::string& value);
    TVisOptions Options() const { return options_; }
    void SetOptions(TVisOptions value);
    std::string Path();
    void SetPath(const std::string& value);
    bool UpdAutoThread() const { return updAutoThread_; }
    void SetUpdAutoThread(bool value) { updAutoThread_ = value; }
    bool UpdAuto() const { return updAuto_; }
    void SetUpdAuto(bool value) { updAuto_ = value; }
    bool UpdAutoRec() const { return updAutoRec_; }
    void SetUpdAutoRec(bool value) { updAutoRec_ = value; }
    bool ShowIcons() const { return showIcons_; }
    void SetShowIcons(bool value);
    std::string FileMask() const;
    void SetFileMask(const std::string& value);
    bool FileMaskUse() const { return fileMaskUse_; }
    void SetFileMaskUse(bool value);
    TFileSortType FileSortType() const { return fileSortType_; }
    void SetFileSortType(TFileSortType value);
    TFileSortOrder FileSortOrder() const { return fileSortOrder_; }
    void SetFileSortOrder(TFileSortOrder value);
    TOnFileAddEvent OnFileAdd;
    TPopupMenuMode PopupMenuMode() const { return popupMenuMode_; }
    void SetPopupMenuMode(TPopupMenuMode value) { popupMenuMode_ = value; }
    // PopupMenu() is the control's own; a set menu tells the tree when it goes.
    void SetPopupMenu(TPopupMenu* value) override;
    bool ShowMessages() const { return showMessages_; }
    void SetShowMessages(bool value) { showMessages_ = value; }
    TOnPopupMenuEvent OnPopupMenu;
    TSysCMenuPopupEvent OnSystemContextMenu;  // kept for form descriptions; never raised

    // Read by the nodes and the tests.
    IMalloc* ShellMalloc() const { return shellMalloc_.Get(); }
    IShellFolder* DesktopFolder() const { return desktopFolder_.Get(); }
    LPCITEMIDLIST DrivesPidl() const { return drivesPidl_; }
    TShellnode* RootNode() const { return rootNode_; }
    uint32_t NotifyFilter() const { return notifyFilter_; }
    HWND DeviceWindow() const { return deviceWindow_; }
    HIMAGELIST SystemImages() const { return systemImages_; }
    HWND OwnerWindow() const { return ownerWindow_; }
    const std::string& PendingPath() const { return pendingPath_; }
    bool RootReady() const { return rootReady_; }
    HWND GetShellOwner() const { return showMessages_ ? ownerWindow_ : nullptr; }

    void Rebuild(bool keepPath);
    void ResetRoot();
    void AddRootNode(LPITEMIDLIST list);
    bool ParsePath(IShellFolder* folder, std::string path, LPITEMIDLIST& list, bool normalise);
    void InitSpecialFolders();
    void SetUserRootPidl(LPCITEMIDLIST list);
    void InitImageListOnce();
    void UpdateOwnerWindow();
    void UpdateMonitorFilters();

    // Listing, filtering and sorting.
    void FillChildren(TShellnode* node, bool all);
    bool AddItem(TShellnode* parent, LPITEMIDLIST item);
    void DoFileAdd(LPCITEMIDLIST item, TShellnode* parent, uint32_t attributes, bool& allow);
    void SortChildren(TShellnode* node, bool recursive);
    // The key holds the sort order in its low byte and the sort type in the next one.
    static int CompareNodes(TShellnode* first, TShellnode* second, uint32_t key);

    // Navigation and updates.
    void SelectPath(const std::string& path);
    TShellnode* FindNodeByPidl(LPCITEMIDLIST list, bool expand, bool exact);
    void ReloadNode(TShellnode* node);
    void RefreshNode(TShellnode* node, bool recursive);
    void RefreshIfListed(TShellnode* node);
    void RefreshAll();
    void ShowShellMenu(TShellnode* node, POINT screenPoint);
    void DeviceChanged(WPARAM event, const DEV_BROADCAST_HDR* header);
    void VolumeChanged(WPARAM event, const DEV_BROADCAST_VOLUME* volume, TShellnode* node);

    // The node's change notification (raises OnChange).
    void NodeChanged(TShellnode* node);
    TShellnode* SelectedNode() const;

    // Folder monitors (disc_monitor.cpp): each node is tried once; only a
    // node with a file-system path that is not a file gets a thread.
    void StartMonitor(TShellnode* node);
    void SetMonitorFilter(TShellnode* node, uint32_t filter);
    static void FreeMonitor(TDiscMonitorThread* monitor);
    // A monitor's change, on the window thread: the node is listed anew
    // with no owner window, so the shell shows no dialog.
    static void MonitorNotified(TShellnode* node);

    void Loaded() override;

protected:
    void Notification(TComponent* component, bool removing) override;
    void WndProc(TMessage& message) override;
    void CreateWnd() override;
    TTreeNode* CreateNode() override;
    virtual TShellnode* NewShellNode();
    void InitImageList();
    bool DoPopupMenu(TShellnode* node);
    void CreateRoot();

    void Delete(TTreeNode* node) override;
    bool CanExpand(TTreeNode* node) override;
    bool CanEdit(TTreeNode* node) override;
    void Edit(const TVITEMA& item) override;

private:
    bool ExpandAllowed(TShellnode* node);
    bool RenameAllowed(TShellnode* node);
    void CommitEditedName(const TVITEMA& item);
    void WMContextMenu(TMessage& message);
    void WMMouseWheel(TMessage& message);
    void AttachImages(bool attach);
    static LRESULT CALLBACK DeviceWndProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    std::string pendingPath_;
    HWND deviceWindow_ = nullptr;
    TComRef<IShellFolder> desktopFolder_;
    LPITEMIDLIST desktopPidl_ = nullptr;
    TComRef<IShellFolder> drivesFolder_;
    LPITEMIDLIST drivesPidl_ = nullptr;
    std::string rootDir_;
    TPidls rootPIDL_ = PIDL_DESKTOP;
    TVisOptions options_;
    bool rootUsePIDL_ = true;
    bool rootReady_ = false;
    bool imageListReady_ = false;
    bool updAutoThread_ = true, updAuto_ = true, updAutoRec_ = false, showIcons_ = true;
    LPITEMIDLIST userRootPidl_ = nullptr;
    bool showVirtualFolders_ = true;
    TStringList* fileMasks_ = nullptr;
    bool fileMaskUse_ = false;
    TFileSortType fileSortType_ = so_Name;
    TFileSortOrder fileSortOrder_ = so_Ascending;
    bool showSharedOverlay_ = true, showLinkOverlay_ = true;
    TPopupMenuMode popupMenuMode_ = pmm_System;
    HWND ownerWindow_ = nullptr;
    bool showMessages_ = true;
    uint32_t notifyFilter_ = 0;
    TComRef<IMalloc> shellMalloc_;
    HIMAGELIST systemImages_ = nullptr;
    TShellnode* rootNode_ = nullptr;
    TShellnode* reselectNode_ = nullptr;  // to select again after a context menu
    bool labelEditing_ = false;           // between the start and the end of an in-place edit
};

}  // namespace qd

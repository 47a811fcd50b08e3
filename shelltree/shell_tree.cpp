// TShellTree: properties, construction, window creation and the root.
#include "shelltree/shell_tree.h"

#include <commctrl.h>

#include <cstring>

#include "shelltree/nodes_update.h"

namespace qd {

namespace {

// Keeps the settings of a shell namespace tree and turns them into a root node. Changing a setting
// stores the value and then refreshes, re-sorts or rebuilds, mostly only if the value differs. A
// rebuild clears the nodes, picks an identifier list for the root from either a special folder or
// a directory path, and hands that list to a new node. Window creation has to come first for the
// special folder lists and the owner window, while the shell allocator and desktop folder exist
// from construction on. The allocator must outlive the nodes, because they free their lists
// through it.
const char kDeviceWindowClass[] = "QdShellTreeDeviceWindow";

// Attribute changes are always watched; the options add name changes by kind. TF_FOLDERS alone
// gives 4 | 2 = 6, and with TF_NONFOLDERS as well it is 4 | 2 | 1 = 7.
uint32_t FilterFor(TVisOptions options) {
    uint32_t filter = FILE_NOTIFY_CHANGE_ATTRIBUTES;
    if (options.Contains(TF_FOLDERS)) filter |= FILE_NOTIFY_CHANGE_DIR_NAME;
    if (options.Contains(TF_NONFOLDERS)) filter |= FILE_NOTIFY_CHANGE_FILE_NAME;
    return filter;
}

}  // namespace

TShellTree::TShellTree(TComponent* owner) : TCustomTreeView(owner) {
    // Must equal FilterFor of the options set below, because options_ is assigned directly and not
    // through SetOptions. Otherwise the first SetOptions call would see a filter change that is
    // none.
    notifyFilter_ = FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES;

    WNDCLASSA wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = &TShellTree::DeviceWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kDeviceWindowClass;
    RegisterClassA(&wc);  // fails harmlessly once the class exists
    // A plain hidden top-level window: message-only windows get no broadcasts.
    deviceWindow_ = CreateWindowExA(0, kDeviceWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    // The pointer can only be stored once the window exists, so messages sent during
    // CreateWindowExA reach DeviceWndProc with the user data still 0.
    if (deviceWindow_) SetWindowLongPtrA(deviceWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    SetHeight(270);
    SetWidth(170);
    pendingPath_.clear();
    rootDir_ = "C:\\";
    rootPIDL_ = PIDL_DESKTOP;
    rootUsePIDL_ = true;
    options_ = TVisOptions{TF_FOLDERS};
    SetHideSelection(false);
    rootReady_ = false;
    imageListReady_ = false;
    updAutoThread_ = true;
    updAuto_ = true;
    showIcons_ = true;
    showVirtualFolders_ = true;
    showMessages_ = true;
    rootNode_ = nullptr;
    showLinkOverlay_ = true;
    showSharedOverlay_ = true;
    fileMasks_ = new TStringList;
    fileMasks_->Add("*.*");
    fileMaskUse_ = false;
    userRootPidl_ = nullptr;

    // Both objects are used later without a null check, for example in InitSpecialFolders and
    // SetUserRootPidl, so a tree without them is not allowed to exist.
    if (SHGetMalloc(shellMalloc_.Put()) != S_OK || SHGetDesktopFolder(desktopFolder_.Put()) != S_OK) {
        // The destructor does not run for a failed constructor: undo by hand.
        if (deviceWindow_) DestroyWindow(deviceWindow_);
        deviceWindow_ = nullptr;
        delete fileMasks_;
        fileMasks_ = nullptr;
        throw EOutOfMemory();
    }
}

TShellTree::~TShellTree() {
    if (deviceWindow_) {
        // Cleared before DestroyWindow, since that call sends messages to DeviceWndProc, which
        // must not find a half-destroyed tree.
        SetWindowLongPtrA(deviceWindow_, GWLP_USERDATA, 0);
        DestroyWindow(deviceWindow_);
        deviceWindow_ = nullptr;
    }
    delete fileMasks_;
    fileMasks_ = nullptr;
    // These lists came from the shell allocator and go back to it, so this has to precede the
    // reset of shellMalloc_.
    FreePidl(shellMalloc_.Get(), desktopPidl_);
    FreePidl(shellMalloc_.Get(), userRootPidl_);
    FreePidl(shellMalloc_.Get(), drivesPidl_);
    drivesFolder_.Reset();
    desktopFolder_.Reset();
    // The nodes free their lists with ShellMalloc and find their tree through
    // it, so they go now, while this object is still whole.
    rootNode_ = nullptr;
    Items().Clear();
    shellMalloc_.Reset();
}

// The casts from TTreeNode to TShellnode in this class rely on the tree's nodes being made here. A
// subclass changes the node type through NewShellNode, not here.
TTreeNode* TShellTree::CreateNode() { return NewShellNode(); }

TShellnode* TShellTree::NewShellNode() { return new TShellnode(&Items()); }

// rootNode_ and reselectNode_ do not own their nodes. They are cleared before the base handles the
// deletion, so neither is left pointing at a node that is gone.
void TShellTree::Delete(TTreeNode* node) {
    if (node == rootNode_) rootNode_ = nullptr;
    if (node == reselectNode_) reselectNode_ = nullptr;
    TCustomTreeView::Delete(node);
}

TShellnode* TShellTree::SelectedNode() const { return static_cast<TShellnode*>(Selected()); }

// Rebuild returns early while the component is loading, so the nodes of a streamed tree are first
// built here, after the base has ended the loading state.
void TShellTree::Loaded() {
    TCustomTreeView::Loaded();
    Rebuild(false);
}

void TShellTree::Notification(TComponent* component, bool removing) {
    TCustomTreeView::Notification(component, removing);
    if (removing && component && component == popupMenu_) popupMenu_ = nullptr;
}

// The old menu is told to forget this tree before the new one is registered. Without that, the old
// menu would still report its destruction here; without the new registration, popupMenu_ could
// outlive its menu.
void TShellTree::SetPopupMenu(TPopupMenu* value) {
    if (value == popupMenu_) return;
    if (popupMenu_) popupMenu_->RemoveFreeNotification(this);
    TCustomTreeView::SetPopupMenu(value);
    popupMenu_ = value;
    if (value) value->FreeNotification(this);
}

void TShellTree::SetShowVirtualFolders(bool value) {
    if (value == showVirtualFolders_) return;
    showVirtualFolders_ = value;
    if (!Loading()) RefreshAll();
}

void TShellTree::SetShowSharedOverlay(bool value) {
    if (value == showSharedOverlay_) return;
    showSharedOverlay_ = value;
    RefreshAll();
}

void TShellTree::SetShowLinkOverlay(bool value) {
    if (value == showLinkOverlay_) return;
    showLinkOverlay_ = value;
    RefreshAll();
}

// Without a window only the value is stored; CreateWnd builds the root from it later.
void TShellTree::SetRootUsePIDL(bool value) {
    if (value == rootUsePIDL_) return;
    rootUsePIDL_ = value;
    if (HandleAllocated()) Rebuild(false);
}

void TShellTree::SetRootPIDL(TPidls value) {
    if (value == rootPIDL_) return;
    rootPIDL_ = value;
    if (HandleAllocated() && rootUsePIDL_) Rebuild(false);
}

// The directory is first reduced to what NearestExistingDir returns, and an empty result leaves
// the old root in place. The comparison with rootDir_ also ends the nested call from Rebuild when
// the directory is unchanged.
void TShellTree::SetRootDir(const std::string& value) {
    std::string dir = NearestExistingDir(value);
    if (dir.empty() || dir == rootDir_) return;
    rootDir_ = dir;
    if (HandleAllocated() && !rootUsePIDL_) Rebuild(true);
}

// The filter is compared separately from the options and first, so running monitors get the new
// filter before any refresh. Monitors need no window handle check here, but the refresh does.
void TShellTree::SetOptions(TVisOptions value) {
    uint32_t filter = FilterFor(value);
    if (filter != notifyFilter_) {
        notifyFilter_ = filter;
        UpdateMonitorFilters();
    }
    if (value == options_) return;
    options_ = value;
    if (HandleAllocated()) RefreshAll();
}

void TShellTree::SetShowIcons(bool value) {
    if (value == showIcons_) return;
    showIcons_ = value;
    if (!Loading()) AttachImages(value);
}

void TShellTree::AttachImages(bool attach) {
    // Through the base, which attaches the list again to a re-created window.
    SetImageListHandle(attach ? systemImages_ : nullptr, TVSIL_NORMAL);
}

void TShellTree::SetFileMaskUse(bool value) {
    if (value == fileMaskUse_) return;
    fileMaskUse_ = value;
    if (options_.Contains(TF_NONFOLDERS)) RefreshAll();
}

// A new sort type or order leaves the set of items as it is, so the nodes are re-sorted from the
// root down and not listed again.
void TShellTree::SetFileSortType(TFileSortType value) {
    if (value == fileSortType_) return;
    fileSortType_ = value;
    SortChildren(rootNode_, true);
}

void TShellTree::SetFileSortOrder(TFileSortOrder value) {
    if (value == fileSortOrder_) return;
    fileSortOrder_ = value;
    SortChildren(rootNode_, true);
}

std::string TShellTree::FileMask() const {
    std::string s;
    for (const std::string& m : *fileMasks_) {
        if (!s.empty()) s += ';';
        s += m;
    }
    return s;
}

// Splits at semicolons, trims each piece and drops empty ones: "*.txt; *.doc;" becomes "*.txt" and
// "*.doc", which FileMask joins again as "*.txt;*.doc". A blank value stands for "*.*".
void TShellTree::SetFileMask(const std::string& value0) {
    std::string value = Trim(value0).empty() ? std::string("*.*") : value0;
    fileMasks_->Clear();
    size_t start = 0;
    for (;;) {
        size_t sep = value.find(';', start);
        std::string piece = Trim(value.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        if (!piece.empty()) fileMasks_->Add(piece);
        if (sep == std::string::npos) break;
        start = sep + 1;
    }
    if (options_.Contains(TF_NONFOLDERS)) RefreshAll();
}

void TShellTree::CreateWnd() {
    TCustomTreeView::CreateWnd();
    if (!pendingPath_.empty()) {
        // SetPath takes a reference, so it gets a copy that stays intact whatever happens to
        // pendingPath_ during the call.
        std::string pending = pendingPath_;
        SetPath(pending);
        pendingPath_.clear();
    }
    // The order matters: the special folder lists need the new handle, and Rebuild needs both them
    // and the owner window that GetShellOwner returns. While loading, the rebuild is left to
    // Loaded.
    InitSpecialFolders();
    UpdateOwnerWindow();
    if (!Loading()) Rebuild(false);
}

// Runs for each created window, so the lists of an earlier one are freed first. It passes Handle()
// and not GetShellOwner(), because CreateWnd updates the owner window only afterwards.
void TShellTree::InitSpecialFolders() {
    FreePidl(ShellMalloc(), desktopPidl_);
    FreePidl(ShellMalloc(), drivesPidl_);
    drivesFolder_.Reset();
    if (SHGetSpecialFolderLocation(Handle(), CSIDL_DESKTOP, &desktopPidl_) != S_OK) desktopPidl_ = nullptr;
    if (SHGetSpecialFolderLocation(Handle(), CSIDL_DRIVES, &drivesPidl_) != S_OK) drivesPidl_ = nullptr;
    if (drivesPidl_) desktopFolder_->BindToObject(drivesPidl_, nullptr, IID_IShellFolder, drivesFolder_.PutVoid());
    SetUserRootPidl(desktopPidl_);
}

void TShellTree::SetUserRootPidl(LPCITEMIDLIST list) {
    if (!list) list = desktopPidl_;
    if (userRootPidl_) {
        // CompareIDs carries its result in the code part of the HRESULT, so S_OK means equal while
        // other success values mean a different order. An equal list needs neither a copy nor a
        // rebuild.
        if (list && desktopFolder_->CompareIDs(0, list, userRootPidl_) == S_OK) return;
        FreePidl(ShellMalloc(), userRootPidl_);
    }
    // The tree keeps its own copy, so the caller still owns the list it passed in.
    ClonePidl(ShellMalloc(), list, userRootPidl_);
    if (rootPIDL_ == PIDL_USERDEFINED && rootUsePIDL_) Rebuild(false);
}

// Prefers the form, then the parent window, then the tree itself, as owner for shell dialogs.
void TShellTree::UpdateOwnerWindow() {
    TCustomForm* form = ParentForm();
    if (form && form->HandleAllocated())
        ownerWindow_ = form->Handle();
    else if (HandleAllocated() && GetParent(Handle()))
        ownerWindow_ = GetParent(Handle());
    else
        ownerWindow_ = Handle();
}

void TShellTree::InitImageListOnce() {
    if (!imageListReady_) InitImageList();
    imageListReady_ = true;
}

void TShellTree::InitImageList() {
    LPITEMIDLIST desktop = nullptr;
    if (SHGetSpecialFolderLocation(GetShellOwner(), CSIDL_DESKTOP, &desktop) != S_OK) desktop = nullptr;
    SHFILEINFOA fi;
    std::memset(&fi, 0, sizeof fi);
    // SHGFI_PIDL makes the shell read the first argument as an identifier list despite its string
    // type. The returned image list belongs to the system and must not be destroyed. It is kept
    // even when icons are off, so SetShowIcons can attach it later.
    systemImages_ = reinterpret_cast<HIMAGELIST>(SHGetFileInfoA(reinterpret_cast<LPCSTR>(desktop), 0, &fi, sizeof fi,
                                                                SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON));
    FreePidl(ShellMalloc(), desktop);
    if (showIcons_) AttachImages(true);
}

void TShellTree::ResetRoot() {
    rootNode_ = nullptr;
    Items().Clear();
    CreateRoot();
}

// Each way of choosing the root has a fallback: a special folder that fails gives way to the
// desktop, and an unusable rootDir_ to C:\. AddRootNode takes ownership of the resulting list.
void TShellTree::CreateRoot() {
    LPITEMIDLIST list = nullptr;
    if (rootUsePIDL_) {
        if (rootPIDL_ == PIDL_USERDEFINED) {
            // Before the first window there is no user-defined root: the
            // desktop stands in.
            if (userRootPidl_)
                ClonePidl(ShellMalloc(), userRootPidl_, list);
            else if (SHGetSpecialFolderLocation(GetShellOwner(), CSIDL_DESKTOP, &list) != S_OK)
                list = nullptr;
        } else if (SHGetSpecialFolderLocation(GetShellOwner(), PidlsToCsidl(rootPIDL_), &list) != S_OK) {
            list = nullptr;
            if (SHGetSpecialFolderLocation(GetShellOwner(), CSIDL_DESKTOP, &list) != S_OK) list = nullptr;
        }
    } else if (!ParsePath(DesktopFolder(), rootDir_, list, true)) {
        if (!ParsePath(DesktopFolder(), "C:\\", list, true)) list = nullptr;
    }
    AddRootNode(list);
}

void TShellTree::AddRootNode(LPITEMIDLIST list) {
    TPidlGuard owned(ShellMalloc(), list);  // until the node takes it
    rootNode_ = nullptr;
    TShellnode* node = static_cast<TShellnode*>(Items().Add(nullptr, ""));
    node->SetNodeInfo(DesktopFolder(), owned.Release(), false);
    node->UpdateText();
    // Gives the node its expand button before any child has been listed.
    node->SetHasChildren(true);
    node->UpdateIcons();
    rootReady_ = true;
    node->Expand(false);
    node->SetSelected(true);
    // Assigned only now, so code that runs during Expand or SetSelected sees RootReady() true but
    // RootNode() still null.
    rootNode_ = node;
    // The list now belongs to the node and stays readable through this pointer. rootDir_ takes the
    // path of the item really opened, which may differ from the one asked for.
    if (!rootUsePIDL_) rootDir_ = PidlToPath(list);
}

void TShellTree::Rebuild(bool keepPath) {
    NodesUpdate update(&Items());
    if (!imageListReady_) InitImageListOnce();
    if (Loading()) return;
    // Both values are read before ResetRoot, which clears the nodes and may rewrite rootDir_.
    std::string savedPath = Path();
    std::string savedRootDir = rootDir_;
    ResetRoot();
    if (keepPath) {
        SetPath(savedPath);
    } else if (savedRootDir.size() >= 2) {
        // If the root came out at another directory, this can start one nested Rebuild(true). That
        // one takes the branch above and does not get here again, so the recursion ends.
        SetRootDir(savedRootDir);
    }
}

// On success the caller owns the list; on failure it is null. The path is taken by value because
// normalising overwrites it.
bool TShellTree::ParsePath(IShellFolder* folder, std::string path, LPITEMIDLIST& list, bool normalise) {
    list = nullptr;
    if (normalise) path = NearestExistingDir(path);
    if (path.empty() || !folder) return false;
    // At most 300 characters reach the shell; a longer path is refused
    // rather than cut, so it can never name another item.
    wchar_t wide[301];
    // The length -1 includes the terminating null, hence 301 for 300 characters. A longer path
    // does not fit, and the call returns 0.
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 301);
    if (n == 0) return false;
    ULONG eaten = 0;
    // SFGAO_VALIDATE asks the shell to check that the item really exists instead of only parsing
    // its name.
    ULONG attributes = SFGAO_VALIDATE;
    LPITEMIDLIST out = nullptr;
    if (folder->ParseDisplayName(GetShellOwner(), nullptr, wide, &eaten, &out, &attributes) != S_OK) {
        if (out) FreePidl(ShellMalloc(), out);
        return false;
    }
    list = out;
    return true;
}

// An empty tree has no first node; the new filter then just stays in notifyFilter_.
void TShellTree::UpdateMonitorFilters() {
    TShellnode* first = static_cast<TShellnode*>(Items().GetFirstNode());
    if (first) SetMonitorFilter(first, notifyFilter_);
}

}  // namespace qd

// The tree view and its nodes, the base of trees with their own node classes.
#pragma once

#include <unordered_map>

#include "platform/ui/ImgList.h"

// windowsx.h names window helpers like the node methods below.
#undef GetFirstChild
#undef GetNextSibling
#undef GetPrevSibling

namespace qd {

class TCustomTreeView;
class TTreeNodes;

class TTreeNode {
public:
    explicit TTreeNode(TTreeNodes* owner);
    // Takes the item out of the control, and with it the child nodes.
    virtual ~TTreeNode();
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    TTreeNodes* Owner() const { return owner_; }
    TCustomTreeView* TreeView() const;
    HTREEITEM ItemId() const { return item_; }

    const std::string& Text() const { return text_; }
    void SetText(const std::string& v);
    int ImageIndex() const;
    void SetImageIndex(int v);
    int SelectedIndex() const;
    void SetSelectedIndex(int v);
    // Puts off both images until the node is shown or its images are read:
    // the item asks for them (I_IMAGECALLBACK) and ProvideImages fills them
    // in then, once. Setting either image ends it.
    void SetImagesOnDemand();
    bool ImagesOnDemand() const { return imagesOnDemand_; }
    int OverlayIndex() const { return overlayIndex_; }
    void SetOverlayIndex(int v);  // -1: none; 0-based overlay image
    int StateIndex() const { return stateIndex_; }
    void SetStateIndex(int v);
    void* Data() const { return data_; }
    void SetData(void* v) { data_ = v; }
    // Shows an expand button even without child nodes.
    bool HasChildren() const { return hasChildren_; }
    void SetHasChildren(bool v);

    TTreeNode* Parent() const;
    int Count() const;
    TTreeNode* Item(int index) const;
    TTreeNode* GetFirstChild() const;
    TTreeNode* GetLastChild() const;
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    // Depth-first walk over the whole tree.
    TTreeNode* GetNext() const;
    int Level() const;
    int Index() const;
    bool IsFirstNode() const;

    bool Expanded() const;
    void SetExpanded(bool v) { v ? Expand(false) : Collapse(false); }
    // Asks the tree's CanExpand first, as a click on the button does.
    void Expand(bool recursive);
    void Collapse(bool recursive);
    bool Selected() const;
    void SetSelected(bool v);
    bool Focused() const;
    void MakeVisible();
    TRect DisplayRect(bool textOnly) const;
    bool EditText();
    void EndEdit(bool cancel);
    void DeleteChildren();
    void Delete();
    bool AlphaSort(bool recurse = false);
    bool CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& compare, bool recurse = false);

protected:
    // Sets both images of a node whose images were put off.
    virtual void ProvideImages() {}

private:
    friend class TTreeNodes;
    friend class TCustomTreeView;
    // Inside the node list's update the item is written once, at its end.
    void PushItem(UINT mask);
    void SendItem(UINT mask);
    void Flush();
    void ResolveImages() const;
    TTreeNodes* owner_;
    TTreeNode* parent_ = nullptr;  // items never move: kept from the insert
    HTREEITEM item_ = nullptr;
    UINT pendingMask_ = 0;
    size_t pendingSlot_ = 0;
    bool imagesOnDemand_ = false;
    bool providingImages_ = false;
    bool childrenInItem_ = false;  // the expand button the item has now
    int childCount_ = 0;           // child nodes
    std::string text_;
    int imageIndex_ = 0;
    int selectedIndex_ = 0;
    int overlayIndex_ = -1;
    int stateIndex_ = -1;
    void* data_ = nullptr;
    bool hasChildren_ = false;
    bool deleting_ = false;  // the item is leaving the control
    bool inDelete_ = false;
    bool told_ = false;  // the tree's Delete has seen the node
};

// The nodes of a tree view. Nodes live in the control's window: adding one
// creates the window when it is missing; the window's items point back at
// their node objects, which are freed when the control deletes the item.
class TTreeNodes {
public:
    explicit TTreeNodes(TCustomTreeView* owner) : owner_(owner) {}
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;
    TCustomTreeView* Owner() const { return owner_; }

    // A top-level node after the last one (sibling is ignored except for its level).
    TTreeNode* Add(TTreeNode* sibling, const std::string& text);
    TTreeNode* AddObject(TTreeNode* sibling, const std::string& text, void* data);
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    TTreeNode* AddChildObject(TTreeNode* parent, const std::string& text, void* data);
    TTreeNode* AddChildFirst(TTreeNode* parent, const std::string& text);
    // Before sibling, at its level.
    TTreeNode* Insert(TTreeNode* sibling, const std::string& text);
    void Delete(TTreeNode* node);
    void Clear();
    int Count() const { return int(nodes_.size()); }
    TTreeNode* GetFirstNode() const;
    // Node by its position in a depth-first walk.
    TTreeNode* Item(int index) const;
    TTreeNode* NodeOf(HTREEITEM item) const;
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

private:
    friend class TCustomTreeView;
    friend class TTreeNode;
    TTreeNode* InsertNode(TTreeNode* parent, HTREEITEM after, const std::string& text, void* data);
    void Forget(TTreeNode* node);
    void FreeAll();
    void FlushPending();
    void Unpend(TTreeNode* node);
    void DeleteTopLevel();
    void DestroyChildren(TTreeNode* node);
    TCustomTreeView* owner_;
    // Every live node by its item: finding a node asks nothing of the control.
    std::unordered_map<HTREEITEM, TTreeNode*> nodes_;
    std::vector<TTreeNode*> pending_;  // written at the update's end; null: deleted since
    // While a subtree is destroyed: the children of each of its nodes.
    std::unordered_map<TTreeNode*, std::vector<TTreeNode*>>* subtree_ = nullptr;
    int updateCount_ = 0;
};

using TTVChangedEvent = std::function<void(TComponent* sender, TTreeNode* node)>;
using TTVChangingEvent = std::function<void(TComponent* sender, TTreeNode* node, bool& allowChange)>;
using TTVExpandingEvent = std::function<void(TComponent* sender, TTreeNode* node, bool& allowExpansion)>;
using TTVCollapsingEvent = std::function<void(TComponent* sender, TTreeNode* node, bool& allowCollapse)>;
using TTVExpandedEvent = std::function<void(TComponent* sender, TTreeNode* node)>;
using TTVEditingEvent = std::function<void(TComponent* sender, TTreeNode* node, bool& allowEdit)>;
using TTVEditedEvent = std::function<void(TComponent* sender, TTreeNode* node, std::string& s)>;
using TTVCompareEvent =
    std::function<void(TComponent* sender, TTreeNode* node1, TTreeNode* node2, intptr_t data, int& compare)>;

// SysTreeView32, the base of trees with their own node classes.
class TCustomTreeView : public TWinControl {
public:
    explicit TCustomTreeView(TComponent* owner);
    ~TCustomTreeView() override;
    std::string ClassName() const override { return "TCustomTreeView"; }

    TTreeNodes& Items() { return items_; }
    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);  // nullptr clears the selection
    TTreeNode* TopItem() const;
    // The node shown as the target of a drag (TVGN_DROPHILITE); nullptr: none.
    TTreeNode* DropTarget() const;
    void SetDropTarget(TTreeNode* node);
    TTreeNode* GetNodeAt(int x, int y) const;
    bool IsEditing() const;
    void FullExpand();
    void FullCollapse();
    bool AlphaSort(bool recurse = true);
    bool CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& compare, bool recurse = true);

    bool ShowRoot() const { return showRoot_; }
    void SetShowRoot(bool v);
    bool ShowLines() const { return showLines_; }
    void SetShowLines(bool v);
    bool ShowButtons() const { return showButtons_; }
    void SetShowButtons(bool v);
    bool HotTrack() const { return hotTrack_; }
    void SetHotTrack(bool v);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool v);
    bool ToolTips() const { return toolTips_; }
    void SetToolTips(bool v);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool AutoExpand() const { return autoExpand_; }
    void SetAutoExpand(bool v);
    // Automatic dragging needs the control's begin-drag notices. The pressed
    // node becomes the selected one as the drag starts.
    void SetDragMode(TDragMode v) override;
    // As a drop target the tree shows the node under the pointer while the
    // drag is accepted, and clears it when the drag leaves or drops.
    bool DragOver(TComponent* source, int x, int y, TDragState state) override;
    void DragDrop(TComponent* source, int x, int y) override;
    // A right click selects the node under the pointer.
    bool RightClickSelect() const { return rightClickSelect_; }
    void SetRightClickSelect(bool v) { rightClickSelect_ = v; }
    int Indent() const;
    void SetIndent(int v);
    TImageList* Images() const { return images_; }
    void SetImages(TImageList* v);
    TImageList* StateImages() const { return stateImages_; }
    void SetStateImages(TImageList* v);
    // The raw list the window shows (TVSIL_NORMAL / TVSIL_STATE); creates the window.
    void SetImageListHandle(HIMAGELIST list, int which = TVSIL_NORMAL);

    TTVChangedEvent OnChange;
    TTVChangingEvent OnChanging;
    TTVExpandingEvent OnExpanding;
    TTVExpandedEvent OnExpanded;
    TTVCollapsingEvent OnCollapsing;
    TTVExpandedEvent OnCollapsed;
    TTVChangedEvent OnDeletion;
    TTVEditingEvent OnEditing;
    TTVEditedEvent OnEdited;
    TTVCompareEvent OnCompare;
    TTVChangedEvent OnGetImageIndex;
    TTVChangedEvent OnGetSelectedIndex;

protected:
    // The node factory: every node the list adds comes from here.
    virtual TTreeNode* CreateNode();
    // Permission hooks; the defaults raise the matching events.
    virtual bool CanExpand(TTreeNode* node);
    virtual void Expand(TTreeNode* node);
    virtual bool CanCollapse(TTreeNode* node);
    virtual void Collapse(TTreeNode* node);
    virtual bool CanChange(TTreeNode* node);
    virtual void Change(TTreeNode* node);
    // The control deletes the node's item (TVN_DELETEITEM); the node object
    // is freed after this returns.
    virtual void Delete(TTreeNode* node);
    virtual bool CanEdit(TTreeNode* node);
    // End of in-place editing (TVN_ENDLABELEDIT); item.pszText is null when
    // the edit was cancelled. The default raises OnEdited and takes the text.
    virtual void Edit(const TVITEMA& item);
    // Only for nodes whose image is I_IMAGECALLBACK.
    virtual void GetImageIndex(TTreeNode* node);
    virtual void GetSelectedIndex(TTreeNode* node);

    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CNNotify(NMHDR* header, LRESULT& result) override;
    void WndProc(TMessage& msg) override;
    void Notification(TComponent* component, bool removing) override;
    void DoEndDrag(TControl* target, int x, int y) override;
    DWORD TreeStyleBits() const;
    void UpdateStyles();

    TTreeNodes items_;
    bool showRoot_ = true;
    bool showLines_ = true;
    bool showButtons_ = true;
    bool hotTrack_ = false;
    bool rowSelect_ = false;
    bool toolTips_ = true;
    bool hideSelection_ = true;
    bool readOnly_ = false;
    bool autoExpand_ = false;
    bool rightClickSelect_ = false;
    int indent_ = 19;
    TImageList* images_ = nullptr;
    TImageList* stateImages_ = nullptr;
    HIMAGELIST normalList_ = nullptr;
    HIMAGELIST stateList_ = nullptr;
    // Expansion by the program: the permission was asked already.
    TTreeNode* expandingByCode_ = nullptr;
    // Between an allowed begin and the first end of a label edit (Wine can
    // report the end twice).
    bool labelEditing_ = false;
    // The drop target the control would not take, marked by its state.
    HTREEITEM stateMarked_ = nullptr;
    friend class TTreeNodes;
    friend class TTreeNode;
};

class TTreeView : public TCustomTreeView {
public:
    explicit TTreeView(TComponent* owner) : TCustomTreeView(owner) {}
    std::string ClassName() const override { return "TTreeView"; }
};

}  // namespace qd

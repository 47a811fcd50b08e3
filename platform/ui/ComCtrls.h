// Common controls: list view (report style), tree view, progress bar.
#pragma once

#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"

#include <unordered_map>

// windowsx.h names window helpers like the node methods below.
#undef GetFirstChild
#undef GetNextSibling
#undef GetPrevSibling

namespace qd {

class TCustomListView;
class TListItems;
class TListItem;

class TListColumn {
public:
    TListColumn(TCustomListView* owner, int index) : owner_(owner), index_(index) {}
    int Index() const { return index_; }
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    int Width() const;
    void SetWidth(int v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);

private:
    friend class TCustomListView;
    friend class TListColumns;
    void Apply();
    TCustomListView* owner_;
    int index_;
    std::string caption_;
    int width_ = 50;
    TAlignment alignment_ = taLeftJustify;
};

class TListColumns {
public:
    explicit TListColumns(TCustomListView* owner) : owner_(owner) {}
    ~TListColumns();
    TListColumns(const TListColumns&) = delete;
    TListColumns& operator=(const TListColumns&) = delete;
    TListColumn* Add();
    int Count() const { return int(columns_.size()); }
    TListColumn* Items(int i) const { return columns_.at(size_t(i)); }
    TListColumn* operator[](int i) const { return Items(i); }
    void Clear();

private:
    friend class TCustomListView;
    TCustomListView* owner_;
    std::vector<TListColumn*> columns_;
};

// The sub-item texts of one list item (columns 1, 2, ...).
class TSubItems : public TStrings {
public:
    explicit TSubItems(TListItem* item) : item_(item) {}
    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;

private:
    TListItem* item_;
};

class TListItem {
public:
    explicit TListItem(TListItems* owner);
    virtual ~TListItem() = default;
    TListItem(const TListItem&) = delete;
    TListItem& operator=(const TListItem&) = delete;

    TCustomListView* ListView() const;
    TListItems* Owner() const { return owner_; }
    int Index() const;
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    TStrings& SubItems() { return subItemsProxy_; }
    const std::vector<std::string>& SubItemTexts() const { return subItems_; }
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int v);
    void* Data() const { return data_; }
    void SetData(void* v) { data_ = v; }
    bool Selected() const;
    void SetSelected(bool v);
    bool Focused() const;
    void SetFocused(bool v);
    void MakeVisible();
    // Starts in-place editing of the caption (the control must allow it).
    bool EditCaption();
    TRect DisplayRect() const;
    void Delete();

private:
    friend class TListItems;
    friend class TSubItems;
    friend class TCustomListView;
    void PushText(int column);
    void Changed();
    // The text of a column (0 the caption) as the control shows it.
    const std::string& ColumnText(int column) const;
    TListItems* owner_;
    int index_ = -1;  // the position in the list, kept by the list
    std::string caption_;
    std::vector<std::string> subItems_;
    TSubItems subItemsProxy_;
    int imageIndex_ = -1;
    void* data_ = nullptr;
};

class TListItems {
public:
    explicit TListItems(TCustomListView* owner) : owner_(owner) {}
    ~TListItems();
    TListItems(const TListItems&) = delete;
    TListItems& operator=(const TListItems&) = delete;
    TCustomListView* Owner() const { return owner_; }
    TListItem* Add();
    TListItem* Insert(int index);
    int Count() const { return int(items_.size()); }
    TListItem* Item(int i) const { return items_.at(size_t(i)); }
    TListItem* operator[](int i) const { return Item(i); }
    int IndexOf(const TListItem* item) const;
    void Delete(int index);
    void Clear();
    void BeginUpdate();
    void EndUpdate();

private:
    friend class TCustomListView;
    friend class TListItem;
    void Renumber(size_t from);
    TCustomListView* owner_;
    std::vector<TListItem*> items_;
    int updateCount_ = 0;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };

using TLVColumnClickEvent = std::function<void(TComponent* sender, TListColumn* column)>;
using TLVCompareEvent =
    std::function<void(TComponent* sender, TListItem* item1, TListItem* item2, intptr_t data, int& compare)>;
using TLVEditedEvent = std::function<void(TComponent* sender, TListItem* item, std::string& s)>;
using TLVEditingEvent = std::function<void(TComponent* sender, TListItem* item, bool& allowEdit)>;
using TLVDeletedEvent = std::function<void(TComponent* sender, TListItem* item)>;
using TLVSelectItemEvent = std::function<void(TComponent* sender, TListItem* item, bool selected)>;
using TLVChangeEvent = std::function<void(TComponent* sender, TListItem* item, TItemChange change)>;
using TLVCompare = std::function<int(TListItem* item1, TListItem* item2)>;
using TLVRowTextEvent = std::function<std::string(int row, int column)>;
using TLVRowImageEvent = std::function<int(int row)>;
using TLVRowEditedEvent = std::function<void(TComponent* sender, int row, std::string& s)>;

// SysListView32 as a virtual (owner-data) list: the control asks for the
// texts of the rows it paints and keeps the selection and focus states by
// row. The rows are the items kept here, or, with OwnerRows, rows the owner
// keeps itself. The control never sorts by itself: only AlphaSort (through
// OnCompare) and CustomSort reorder the items, and the states follow their
// items; an owner that reorders its rows says so with RowsMoved.
class TCustomListView : public TWinControl {
public:
    explicit TCustomListView(TComponent* owner);
    ~TCustomListView() override;
    std::string ClassName() const override { return "TCustomListView"; }

    TListColumns& Columns() { return columns_; }
    TListItems& Items() { return items_; }
    TViewStyle ViewStyle() const { return viewStyle_; }
    void SetViewStyle(TViewStyle v);
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);
    bool RowSelect() const { return rowSelect_; }
    void SetRowSelect(bool v);
    // ReadOnly off allows in-place editing of captions.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool HideSelection() const { return hideSelection_; }
    void SetHideSelection(bool v);
    TImageList* SmallImages() const { return smallImages_; }
    void SetSmallImages(TImageList* v);
    TImageList* LargeImages() const { return largeImages_; }
    void SetLargeImages(TImageList* v);

    int SelCount() const;
    // The first selected item in list order, or nullptr.
    TListItem* Selected() const;
    void SetSelected(TListItem* item);  // nullptr clears the selection
    TListItem* ItemFocused() const;
    void SetItemFocused(TListItem* item);
    // The next item after start (nullptr: from the top) in the selected state.
    TListItem* GetNextSelected(TListItem* start) const;
    TListItem* GetItemAt(int x, int y) const;
    bool IsEditing() const;
    void Clear() { items_.Clear(); }

    bool AlphaSort();  // sorts with OnCompare
    bool CustomSort(const TLVCompare& compare);

    // Owner rows: the control shows RowCount rows that the owner keeps and
    // asks OnRowText and OnRowImage for each cell it paints. Items() stays
    // empty; an edit in place ends in OnRowEdited, which may change the text
    // or raise to refuse it (the owner then shows the new text itself), and
    // OnDeletion, OnSelectItem and OnChange are not raised.
    bool OwnerRows() const { return ownerRows_; }
    void SetOwnerRows(bool v);
    // The owner's rows are new (count of them): no row is selected or
    // focused, and every row is painted again.
    void ResetRows(int count);
    // The owner reordered its rows: order[i] is the row that now shows at i.
    // Selection, focus and mark move with their rows.
    void RowsMoved(const std::vector<int>& order);

    // Rows by index, in either mode.
    int RowCount() const { return ownerRows_ ? rowCount_ : items_.Count(); }
    std::string CellText(int row, int column) const;
    int RowImage(int row) const;
    // The first selected row after the one given (-1: from the top); -1 for none.
    int NextSelectedRow(int after = -1) const;
    bool RowSelected(int row) const;
    void SetRowSelected(int row, bool v);
    int FocusedRow() const;
    void SetRowFocused(int row, bool v);
    // The selection becomes the row alone, focused; -1 clears it.
    void SelectRow(int row);
    int RowAt(int x, int y) const;
    TRect RowRect(int row) const;
    void MakeRowVisible(int row);
    // Starts in-place editing of the row's caption (the control must allow it).
    bool EditRowCaption(int row);

    TLVColumnClickEvent OnColumnClick;
    TLVCompareEvent OnCompare;
    TLVEditedEvent OnEdited;
    TLVEditingEvent OnEditing;
    TLVDeletedEvent OnDeletion;
    TLVSelectItemEvent OnSelectItem;
    TLVChangeEvent OnChange;
    TLVRowTextEvent OnRowText;
    TLVRowImageEvent OnRowImage;
    TLVRowEditedEvent OnRowEdited;

protected:
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void DestroyWnd() override;
    void CNNotify(NMHDR* header, LRESULT& result) override;
    void WndProc(TMessage& msg) override;
    void Notification(TComponent* component, bool removing) override;
    virtual bool CanEdit(TListItem* item);
    // End of in-place editing: OnEdited may change the text or raise to refuse.
    virtual void Edited(TListItem* item, std::string& s);
    virtual void ColClick(TListColumn* column);
    DWORD ListStyleBits() const;
    void UpdateStyles();
    TListItem* ItemOf(int index) const;
    // The window with the control's row count brought up to the items (the
    // count waits for EndUpdate while items are added); nullptr without one.
    HWND ItemWindow() const;
    void SyncItemCount(bool invalidateAll = false) const;
    void RedrawItem(int index) const;
    void ShowNewRows();
    // The rows' selection, focus and mark, put back after the rows moved.
    struct TRowStates {
        std::vector<int> Selected;
        int Focused = -1;
        int Mark = -1;
    };
    TRowStates SaveStates() const;
    // newRow[r] is where the row that was at r is now (-1: gone).
    void RestoreStates(const TRowStates& states, const std::vector<int>& newRow);
    void SelectionChanged(TListItem* item, UINT oldState, UINT newState);
    int FindCaption(const std::string& prefix, int start, bool partial, bool wrap) const;

    TListColumns columns_;
    TListItems items_;
    TViewStyle viewStyle_ = vsIcon;
    bool multiSelect_ = false;
    bool rowSelect_ = false;
    bool readOnly_ = false;
    bool hideSelection_ = true;
    TImageList* smallImages_ = nullptr;
    TImageList* largeImages_ = nullptr;
    bool labelEditing_ = false;
    bool restoringStates_ = false;  // the states put back are no changes of the user's
    mutable int shownCount_ = 0;    // the row count the window has
    bool ownerRows_ = false;
    int rowCount_ = 0;  // the owner's rows
    friend class TListItems;
    friend class TListItem;
    friend class TListColumn;
    friend class TListColumns;
};

class TListView : public TCustomListView {
public:
    explicit TListView(TComponent* owner) : TCustomListView(owner) {}
    std::string ClassName() const override { return "TListView"; }
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const;
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetRange(int minValue, int maxValue);
    int Step() const { return step_; }
    void SetStep(int v) { step_ = v; }
    void StepIt();

protected:
    void CreateParams(TCreateParams& p) override;
    void InitWindowState() override;
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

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

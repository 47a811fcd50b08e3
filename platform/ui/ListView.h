// The list view (report style).
#pragma once

#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"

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

}  // namespace qd

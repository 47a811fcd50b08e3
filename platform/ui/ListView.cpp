/*
 * Runs a virtual list view: the control knows a row count and asks for texts and images while
 * painting, and CNNotify answers from the TListItem objects or, with owner rows, from OnRowText
 * and OnRowImage. Changes go into the item vector first; SyncItemCount then tells the control the
 * new count, with shownCount_ recording the last one sent. Selection and focus live in the control
 * by row position, so inserting and sorting carry them along with SaveStates and RestoreStates.
 * Queries about rows go through ItemWindow, which sends a pending count before a row is addressed.
 */
#include "platform/ui/ListView.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/ui/SortCallback.h"

namespace qd {

// ---- list view columns ---------------------------------------------------------------

void TListColumn::Apply() {
    HWND h = owner_->handle_;
    if (!h) return;
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = caption_.data();
    c.cx = width_;
    c.fmt = alignment_ == taRightJustify ? LVCFMT_RIGHT : alignment_ == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
    // Setting fails when the control has no column at this index yet; the column is then inserted
    // with the same data.
    if (SendMessageA(h, LVM_SETCOLUMNA, WPARAM(index_), LPARAM(&c)) == FALSE)
        SendMessageA(h, LVM_INSERTCOLUMNA, WPARAM(index_), LPARAM(&c));
}

void TListColumn::SetCaption(const std::string& v) {
    caption_ = v;
    Apply();
}

// The user can drag a header divider, so while a window exists its width is the true one. width_
// serves before creation and after DestroyWnd has copied the widths back.
int TListColumn::Width() const {
    if (owner_->handle_) return int(SendMessageA(owner_->handle_, LVM_GETCOLUMNWIDTH, WPARAM(index_), 0));
    return width_;
}

void TListColumn::SetWidth(int v) {
    width_ = v;
    if (owner_->handle_) SendMessageA(owner_->handle_, LVM_SETCOLUMNWIDTH, WPARAM(index_), MAKELPARAM(v, 0));
}

void TListColumn::SetAlignment(TAlignment v) {
    alignment_ = v;
    Apply();
}

TListColumns::~TListColumns() {
    for (TListColumn* c : columns_) delete c;
}

TListColumn* TListColumns::Add() {
    // The index is taken before the push, so it equals the column's place in columns_. Without a
    // window the column is just recorded, and CreateWnd inserts it later.
    auto* c = new TListColumn(owner_, Count());
    columns_.push_back(c);
    if (HWND h = owner_->handle_) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = c->caption_.data();
        col.cx = c->width_;
        SendMessageA(h, LVM_INSERTCOLUMNA, WPARAM(c->index_), LPARAM(&col));
    }
    return c;
}

void TListColumns::Clear() {
    // Going from the last column down keeps the indexes still to be deleted valid: three columns
    // go as 2, 1, 0.
    if (HWND h = owner_->handle_)
        for (int i = Count() - 1; i >= 0; --i) SendMessageA(h, LVM_DELETECOLUMN, WPARAM(i), 0);
    for (TListColumn* c : columns_) delete c;
    columns_.clear();
}

TListItem::TListItem(TListItems* owner) : owner_(owner), subItemsProxy_(this) {}

TCustomListView* TListItem::ListView() const { return owner_->Owner(); }
int TListItem::Index() const { return index_; }

// Column 0 is the caption and column n is subItems_[n - 1]. With two sub-items, column 2 gives
// subItems_[1], while column 3 or a negative one gives the static empty string, which keeps the
// returned reference valid.
const std::string& TListItem::ColumnText(int column) const {
    static const std::string none;
    if (column == 0) return caption_;
    const size_t i = size_t(column - 1);
    return column > 0 && i < subItems_.size() ? subItems_[i] : none;
}

// The control reads the texts when it paints: a change only marks the row.
void TListItem::PushText(int) { ListView()->RedrawItem(index_); }

// A new caption or image is a change of the item for OnChange, as the
// control reports it of the items it holds.
void TListItem::Changed() {
    TCustomListView* lv = ListView();
    // The IndexOf test limits the event to items the list holds at this moment, and without a
    // window no event is raised at all.
    if (lv->handle_ && lv->OnChange && owner_->IndexOf(this) >= 0) lv->OnChange(lv, this, ctText);
}

void TListItem::SetCaption(const std::string& v) {
    const bool changed = v != caption_;
    caption_ = v;
    // The row is redrawn even for an equal text, but OnChange needs a real difference. The new
    // caption is stored before the event, so a handler reads the new value.
    PushText(0);
    if (changed) Changed();
}

void TListItem::SetImageIndex(int v) {
    const bool changed = v != imageIndex_;
    imageIndex_ = v;
    ListView()->RedrawItem(index_);
    if (changed) Changed();
}

bool TListItem::Selected() const { return ListView()->RowSelected(index_); }
void TListItem::SetSelected(bool v) { ListView()->SetRowSelected(index_, v); }
bool TListItem::Focused() const {
    HWND h = ListView()->ItemWindow();
    return h && SendMessageA(h, LVM_GETITEMSTATE, WPARAM(index_), LVIS_FOCUSED) != 0;
}
void TListItem::SetFocused(bool v) { ListView()->SetRowFocused(index_, v); }
void TListItem::MakeVisible() { ListView()->MakeRowVisible(index_); }
bool TListItem::EditCaption() { return ListView()->EditRowCaption(index_); }
TRect TListItem::DisplayRect() const { return ListView()->RowRect(index_); }

void TListItem::Delete() { owner_->Delete(Index()); }

int TSubItems::Count() const { return int(item_->subItems_.size()); }
// at() raises std::out_of_range for a bad index, here and in Put.
std::string TSubItems::Get(int index) const { return item_->subItems_.at(size_t(index)); }

void TSubItems::Put(int index, const std::string& s) {
    item_->subItems_.at(size_t(index)) = s;
    item_->PushText(index + 1);
}

void TSubItems::Insert(int index, const std::string& s) {
    auto& v = item_->subItems_;
    // The position is clamped instead of refused: -3 inserts at the front and 99 appends to a
    // shorter list.
    v.insert(v.begin() + std::clamp(index, 0, int(v.size())), s);
    item_->PushText(index + 1);
}

void TSubItems::Delete(int index) {
    auto& v = item_->subItems_;
    v.erase(v.begin() + index);
    item_->PushText(index + 1);
}

void TSubItems::Clear() {
    item_->subItems_.clear();
    item_->PushText(1);
}

TListItems::~TListItems() {
    for (TListItem* i : items_) delete i;
}

// Finds the place without a search: index_ names the slot and the slot must hold this very item.
// Null and items of another list give -1. The item is dereferenced, so the pointer must still be
// alive.
int TListItems::IndexOf(const TListItem* item) const {
    if (!item || item->owner_ != this) return -1;
    const int i = item->index_;
    return i >= 0 && i < Count() && items_[size_t(i)] == item ? i : -1;
}

// Keeps the rule that index_ equals the item's position in items_. Items address their rows by
// index_, so an insertion, removal or reordering must renumber from the first position it touched.
void TListItems::Renumber(size_t from) {
    for (size_t i = from; i < items_.size(); ++i) items_[i]->index_ = int(i);
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int index) {
    owner_->HandleNeeded();
    index = std::clamp(index, 0, Count());
    // Appending shifts no row, so the new count is enough and may wait for EndUpdate. An insertion
    // before existing rows must move their states at once, even within an update.
    const bool inside = index < Count() && owner_->handle_;
    // Rows keep their states by position: the ones after the new row move down.
    TCustomListView::TRowStates states;
    // The states are read before the vector grows, because SaveStates syncs the count and its row
    // numbers must be the old ones.
    if (inside) states = owner_->SaveStates();
    auto* item = new TListItem(this);
    items_.insert(items_.begin() + index, item);
    Renumber(size_t(index));
    if (inside) {
        std::vector<int> newRow(items_.size() - 1);
        // Maps old rows to new ones: inserting at 1 among three rows gives {0, 2, 3}, so row 0
        // stays and the others move down by one.
        for (size_t r = 0; r < newRow.size(); ++r) newRow[r] = int(r) < index ? int(r) : int(r) + 1;
        owner_->SyncItemCount(true);
        owner_->RestoreStates(states, newRow);
    } else if (updateCount_ == 0) {
        owner_->SyncItemCount();
    }
    return item;
}

void TListItems::Delete(int index) {
    // A bad index raises here, before the control or the list has changed.
    TListItem* item = items_.at(size_t(index));
    if (HWND h = owner_->ItemWindow()) {
        // The control drops the row's states (OnSelectItem) and moves the ones
        // below up; LVN_DELETEITEM raises OnDeletion with the item intact.
        SendMessageA(h, LVM_DELETEITEM, WPARAM(index), 0);
        // The control has dropped the row by itself, so the recorded count follows it. Otherwise
        // the next sync would send a count the control already has.
        owner_->shownCount_ = Count() - 1;
        index = IndexOf(item);
        if (index < 0) return;  // a handler took it already
    }
    items_.erase(items_.begin() + index);
    Renumber(size_t(index));
    delete item;
}

void TListItems::Clear() {
    // Holds back repainting and count updates until the list is consistent again.
    BeginUpdate();
    // The rows go as the control deletes them, last first; the items are still intact.
    if (owner_->handle_ && owner_->OnDeletion && !owner_->destroying_)
        for (size_t i = items_.size(); i-- > 0;)
            if (i < items_.size()) owner_->OnDeletion(owner_, items_[i]);
    // The control is emptied while the items still exist, so it has no row left to ask about when
    // they are freed.
    if (owner_->handle_) SendMessageA(owner_->handle_, LVM_DELETEALLITEMS, 0, 0);
    owner_->shownCount_ = 0;
    std::vector<TListItem*> gone;
    // The swap empties items_ before the first delete, so a lookup during the deletions finds no
    // item instead of a freed one.
    gone.swap(items_);
    for (TListItem* i : gone) delete i;
    EndUpdate();
}

void TListItems::BeginUpdate() {
    // Calls nest, and just the outermost pair acts: with two BeginUpdate calls, painting stops at
    // the first and resumes at the second EndUpdate.
    if (updateCount_++ == 0 && owner_->handle_) SendMessageA(owner_->handle_, WM_SETREDRAW, FALSE, 0);
}

void TListItems::EndUpdate() {
    // A surplus EndUpdate is ignored, so the counter stays at zero or above.
    if (updateCount_ > 0 && --updateCount_ == 0 && owner_->handle_) {
        // The count is sent while painting is still off, so the list is drawn once with its final
        // rows. The full invalidation is needed because RedrawItem skips its work during an
        // update.
        owner_->SyncItemCount();
        SendMessageA(owner_->handle_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(owner_->handle_, nullptr, TRUE);
    }
}

TCustomListView::TCustomListView(TComponent* owner) : TWinControl(owner), columns_(this), items_(this) {
    width_ = 250;
    height_ = 150;
    tabStop_ = true;
    color_ = clWindow;
    defaultColor_ = clWindow;
}

TCustomListView::~TCustomListView() {
    // Set before the delete message, since CNNotify tests it and must not raise OnDeletion from an
    // object that is being destroyed.
    destroying_ = true;
    // No row may ask for an item once the items go.
    if (handle_) SendMessageA(handle_, LVM_DELETEALLITEMS, 0, 0);
    shownCount_ = 0;
    rowCount_ = 0;
}

DWORD TCustomListView::ListStyleBits() const {
    // The image lists belong to the TImageList objects. Without this style the control would
    // destroy them along with its window.
    DWORD s = LVS_SHAREIMAGELISTS;
    switch (viewStyle_) {
    case vsIcon: s |= LVS_ICON; break;
    case vsSmallIcon: s |= LVS_SMALLICON; break;
    case vsList: s |= LVS_LIST; break;
    case vsReport: s |= LVS_REPORT; break;
    }
    if (!multiSelect_) s |= LVS_SINGLESEL;
    if (!readOnly_) s |= LVS_EDITLABELS;
    if (!hideSelection_) s |= LVS_SHOWSELALWAYS;
    return s;
}

void TCustomListView::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = WC_LISTVIEWA;
    p.OwnClass = false;
    // With LVS_OWNERDATA the control stores no items. The style can be chosen only at creation, so
    // it is added here and kept out of the mask in UpdateStyles.
    p.Style |= ListStyleBits() | LVS_OWNERDATA;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

// Rebuilds the control's state from the fields, so settings made before the window existed, or
// kept from an earlier one, take effect. The image lists come first, then the columns, then the
// row count.
void TCustomListView::CreateWnd() {
    TWinControl::CreateWnd();
    HWND h = handle_;
    SendMessageA(h, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, rowSelect_ ? LVS_EX_FULLROWSELECT : 0);
    if (smallImages_) SendMessageA(h, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(smallImages_->Handle()));
    if (largeImages_) SendMessageA(h, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(largeImages_->Handle()));
    for (TListColumn* c : columns_.columns_) {
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = c->caption_.data();
        col.cx = c->width_;
        col.fmt = c->alignment_ == taRightJustify ? LVCFMT_RIGHT
                  : c->alignment_ == taCenter     ? LVCFMT_CENTER
                                                  : LVCFMT_LEFT;
        SendMessageA(h, LVM_INSERTCOLUMNA, WPARAM(c->index_), LPARAM(&col));
    }
    // Items kept from an earlier window.
    shownCount_ = 0;
    // A new control holds no rows, whatever the old one was told; the forced call sends the count
    // in any case.
    SyncItemCount(true);
}

void TCustomListView::DestroyWnd() {
    if (handle_)
        for (TListColumn* c : columns_.columns_) c->width_ = c->Width();
    TWinControl::DestroyWnd();
    shownCount_ = 0;
}

// Returns the window with its row count up to date, or null; it does not create one. Rows appended
// between BeginUpdate and EndUpdate are unknown to the control until then, so messages that name a
// row should use this instead of handle_.
HWND TCustomListView::ItemWindow() const {
    SyncItemCount();
    return handle_;
}

void TCustomListView::SyncItemCount(bool invalidateAll) const {
    if (!handle_ || (shownCount_ == RowCount() && !invalidateAll)) return;
    // Recorded before sending, so a nested call made from a notification sees equal counts and
    // returns.
    shownCount_ = RowCount();
    // The scroll position is kept either way. Appended rows need no repaint of the existing ones;
    // pass true when rows already on screen now stand for different data.
    SendMessageA(handle_, LVM_SETITEMCOUNT, WPARAM(shownCount_),
                 invalidateAll ? LVSICF_NOSCROLL : LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

void TCustomListView::RedrawItem(int index) const {
    // Rows the control has not been told of are skipped, as are changes during an update, since
    // EndUpdate repaints everything.
    if (handle_ && items_.updateCount_ == 0 && index >= 0 && index < shownCount_)
        SendMessageA(handle_, LVM_REDRAWITEMS, WPARAM(index), LPARAM(index));
}

void TCustomListView::UpdateStyles() {
    if (!handle_) return;
    LONG s = GetWindowLongA(handle_, GWL_STYLE);
    const DWORD mask = LVS_TYPEMASK | LVS_SINGLESEL | LVS_EDITLABELS | LVS_SHOWSELALWAYS;
    // Just the bits this class manages are replaced, so others such as WS_VISIBLE survive.
    // Clearing the whole mask first matters for the view, which is a value in LVS_TYPEMASK and not
    // a set of independent flags.
    SetWindowLongA(handle_, GWL_STYLE, LONG((DWORD(s) & ~mask) | (ListStyleBits() & mask)));
    SendMessageA(handle_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, rowSelect_ ? LVS_EX_FULLROWSELECT : 0);
    InvalidateRect(handle_, nullptr, TRUE);
}

void TCustomListView::SetViewStyle(TViewStyle v) {
    viewStyle_ = v;
    UpdateStyles();
}
void TCustomListView::SetMultiSelect(bool v) {
    multiSelect_ = v;
    UpdateStyles();
}
void TCustomListView::SetRowSelect(bool v) {
    rowSelect_ = v;
    UpdateStyles();
}
void TCustomListView::SetReadOnly(bool v) {
    readOnly_ = v;
    UpdateStyles();
}
void TCustomListView::SetHideSelection(bool v) {
    hideSelection_ = v;
    UpdateStyles();
}

void TCustomListView::SetSmallImages(TImageList* v) {
    smallImages_ = v;
    if (handle_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(v ? v->Handle() : nullptr));
}

void TCustomListView::SetLargeImages(TImageList* v) {
    largeImages_ = v;
    if (handle_) SendMessageA(handle_, LVM_SETIMAGELIST, LVSIL_NORMAL, LPARAM(v ? v->Handle() : nullptr));
}

void TCustomListView::Notification(TComponent* component, bool removing) {
    TWinControl::Notification(component, removing);
    if (!removing) return;
    // One image list may serve both roles, so both pointers are tested. Each setter also detaches
    // the list from the control, which would otherwise keep drawing from it.
    if (component == smallImages_) SetSmallImages(nullptr);
    if (component == largeImages_) SetLargeImages(nullptr);
}

// Turns a row number into its item. In owner-row mode there are no items, so this gives null, and
// with it Selected, GetItemAt and ItemFocused do too.
TListItem* TCustomListView::ItemOf(int index) const {
    if (ownerRows_ || index < 0 || index >= items_.Count()) return nullptr;
    return items_.Item(index);
}

// Painting and type-ahead search both read their text here, so they agree in either mode. A row
// outside the range gives an empty text, and so does a missing OnRowText.
std::string TCustomListView::CellText(int row, int column) const {
    if (row < 0 || row >= RowCount()) return {};
    if (ownerRows_) return OnRowText ? OnRowText(row, column) : std::string();
    return items_.Item(row)->ColumnText(column);
}

int TCustomListView::RowImage(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    if (ownerRows_) return OnRowImage ? OnRowImage(row) : -1;
    return items_.Item(row)->imageIndex_;
}

int TCustomListView::SelCount() const {
    HWND h = ItemWindow();
    return h ? int(SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

// Gives the first selected row below the given one; -1 starts at the top. With rows 2 and 5
// selected, feeding each result back in yields 2, 5 and then -1. Having nothing selected is
// settled by the count, without a search.
int TCustomListView::NextSelectedRow(int after) const {
    HWND h = ItemWindow();
    if (!h || (after < 0 && SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0) == 0)) return -1;
    const int row = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(after), MAKELPARAM(LVNI_SELECTED, 0)));
    return row < RowCount() ? row : -1;
}

bool TCustomListView::RowSelected(int row) const {
    HWND h = ItemWindow();
    return h && row >= 0 && SendMessageA(h, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED) != 0;
}

void TCustomListView::SetRowSelected(int row, bool v) {
    HandleNeeded();
    LVITEMA it{};
    // The mask confines the change to the selection bit, so focus stays where it is.
    it.stateMask = LVIS_SELECTED;
    it.state = v ? LVIS_SELECTED : 0;
    SendMessageA(ItemWindow(), LVM_SETITEMSTATE, WPARAM(row), LPARAM(&it));
}

int TCustomListView::FocusedRow() const {
    HWND h = ItemWindow();
    if (!h) return -1;
    const int row = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
    return row < RowCount() ? row : -1;
}

void TCustomListView::SetRowFocused(int row, bool v) {
    HandleNeeded();
    LVITEMA it{};
    it.stateMask = LVIS_FOCUSED;
    it.state = v ? LVIS_FOCUSED : 0;
    SendMessageA(ItemWindow(), LVM_SETITEMSTATE, WPARAM(row), LPARAM(&it));
}

void TCustomListView::SelectRow(int row) {
    HandleNeeded();
    HWND h = ItemWindow();
    // Row by row, so each deselected item has its notice as before.
    LVITEMA it{};
    it.stateMask = LVIS_SELECTED;
    it.state = 0;
    // Each search starts after the row just cleared: with rows 1 and 4 selected it clears 1,
    // continues from there to 4, and ends at -1.
    if (SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0) > 0)
        for (int i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0))); i >= 0;
             i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(LVNI_SELECTED, 0))))
            SendMessageA(h, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&it));
    // The range test is essential, since LVM_SETITEMSTATE takes -1 to mean every row.
    // SelectRow(-1) thus clears the selection and stops.
    if (row >= 0 && row < RowCount()) {
        SetRowSelected(row, true);
        SetRowFocused(row, true);
    }
}

int TCustomListView::RowAt(int x, int y) const {
    HWND h = ItemWindow();
    if (!h) return -1;
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    const int row = int(SendMessageA(h, LVM_HITTEST, 0, LPARAM(&hit)));
    // The flags tell a hit on an item from one on empty space, which gives -1.
    return (hit.flags & LVHT_ONITEM) && row < RowCount() ? row : -1;
}

TRect TCustomListView::RowRect(int row) const {
    // A rectangle exists only in a real control, so this query may create the window although it
    // is const.
    const_cast<TCustomListView*>(this)->HandleNeeded();
    RECT r{};
    // The message reads left as input, naming the part wanted, before it overwrites the rectangle.
    r.left = LVIR_BOUNDS;
    SendMessageA(ItemWindow(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    return {r.left, r.top, r.right, r.bottom};
}

void TCustomListView::MakeRowVisible(int row) {
    HandleNeeded();
    // FALSE means a partly visible row does not suffice: the control scrolls until all of it
    // shows.
    SendMessageA(ItemWindow(), LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

bool TCustomListView::EditRowCaption(int row) {
    HandleNeeded();
    // The control first asks through LVN_BEGINLABELEDIT, so a read-only list or an OnEditing
    // handler that refuses makes this return false.
    return SendMessageA(ItemWindow(), LVM_EDITLABELA, WPARAM(row), 0) != 0;
}

TListItem* TCustomListView::Selected() const { return ItemOf(NextSelectedRow(-1)); }

TListItem* TCustomListView::GetNextSelected(TListItem* start) const {
    // The search begins after start. A null start, or one this list does not hold, begins at the
    // top again.
    return ItemOf(NextSelectedRow(start ? items_.IndexOf(start) : -1));
}

void TCustomListView::SetSelected(TListItem* item) { SelectRow(item ? items_.IndexOf(item) : -1); }

TListItem* TCustomListView::ItemFocused() const { return ItemOf(FocusedRow()); }

void TCustomListView::SetItemFocused(TListItem* item) {
    if (item) item->SetFocused(true);
}

TListItem* TCustomListView::GetItemAt(int x, int y) const { return ItemOf(RowAt(x, y)); }

bool TCustomListView::IsEditing() const { return handle_ && SendMessageA(handle_, LVM_GETEDITCONTROL, 0, 0) != 0; }

void TCustomListView::SetOwnerRows(bool v) {
    if (v == ownerRows_) return;
    // The items go while the list is still in its old mode, so OnDeletion can report them. The new
    // mode then starts with no owner rows until ResetRows gives a count.
    items_.Clear();
    ownerRows_ = v;
    rowCount_ = 0;
    ShowNewRows();
}

void TCustomListView::ResetRows(int count) {
    if (!ownerRows_) return;
    // A negative count is taken as zero. Selection and focus are lost; when the same rows merely
    // change places, RowsMoved keeps them.
    rowCount_ = std::max(count, 0);
    ShowNewRows();
}

void TCustomListView::ShowNewRows() {
    if (!handle_) return;
    // Clears every row's states.
    SendMessageA(handle_, LVM_DELETEALLITEMS, 0, 0);
    shownCount_ = 0;
    SyncItemCount(true);
    InvalidateRect(handle_, nullptr, TRUE);
}

void TCustomListView::RowsMoved(const std::vector<int>& order) {
    if (!ownerRows_ || int(order.size()) != rowCount_) return;
    const TRowStates states = SaveStates();
    // order[i] is the old row now shown at i, and RestoreStates needs the inverse. An order of {2,
    // 0, 1} becomes {1, 2, 0}: old row 0 is now row 1, old row 1 is row 2 and old row 2 is row 0.
    std::vector<int> newRow(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] >= 0 && size_t(order[i]) < order.size()) newRow[size_t(order[i])] = int(i);
    RestoreStates(states, newRow);
    if (handle_) InvalidateRect(handle_, nullptr, FALSE);
}

TCustomListView::TRowStates TCustomListView::SaveStates() const {
    TRowStates s;
    HWND h = ItemWindow();
    if (!h) return s;
    const int selected = int(SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected > 0) {
        s.Selected.reserve(size_t(selected));
        // Stops as soon as the counted number of rows has been collected, which spares a last
        // search to the end of the list.
        for (int i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0)));
             i >= 0 && int(s.Selected.size()) < selected;
             i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(LVNI_SELECTED, 0))))
            if (i < RowCount()) s.Selected.push_back(i);
    }
    s.Focused = FocusedRow();
    // The selection mark is the row from which a shift-click extends, so it has to travel with its
    // row too.
    const int mark = int(SendMessageA(h, LVM_GETSELECTIONMARK, 0, 0));
    s.Mark = mark < RowCount() ? mark : -1;
    return s;
}

// newRow[r] is the new place of old row r. A row outside the map, or mapped to -1, loses its
// states. The control must already have its new row count, which ItemWindow sees to.
void TCustomListView::RestoreStates(const TRowStates& s, const std::vector<int>& newRow) {
    HWND h = ItemWindow();
    if (!h) return;
    auto moved = [&](int row) { return row >= 0 && size_t(row) < newRow.size() ? newRow[size_t(row)] : -1; };
    // CNNotify stays silent while this is set: the same items remain selected and only their
    // positions differ, so handlers must not hear of a change.
    restoringStates_ = true;
    LVITEMA it{};
    // The rows the states were on are cleared and the rows' new places set
    // (when every row is selected, every row stays so). Row by row: clearing
    // all rows at once would visit each of them.
    const bool all = int(s.Selected.size()) == RowCount();
    it.state = 0;
    if (!all) {
        it.stateMask = LVIS_SELECTED;
        for (int row : s.Selected) SendMessageA(h, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&it));
    }
    if (s.Focused >= 0) {
        it.stateMask = LVIS_FOCUSED;
        SendMessageA(h, LVM_SETITEMSTATE, WPARAM(s.Focused), LPARAM(&it));
    }
    // Setting waits until all clearing is done. If rows 0 and 1 move to 1 and 2, clearing old row
    // 1 after setting new row 1 would lose a selection.
    if (!all) {
        it.stateMask = it.state = LVIS_SELECTED;
        for (int row : s.Selected)
            if (moved(row) >= 0) SendMessageA(h, LVM_SETITEMSTATE, WPARAM(moved(row)), LPARAM(&it));
    }
    if (moved(s.Focused) >= 0) {
        // Focusing a row scrolls it into view; the rows moved under the view, the view stays.
        const int top = int(SendMessageA(h, LVM_GETTOPINDEX, 0, 0));
        it.stateMask = it.state = LVIS_FOCUSED;
        SendMessageA(h, LVM_SETITEMSTATE, WPARAM(moved(s.Focused)), LPARAM(&it));
        const int now = int(SendMessageA(h, LVM_GETTOPINDEX, 0, 0));
        RECT r{};
        r.left = LVIR_BOUNDS;
        // In report view the scroll distance is in pixels. If the top row was 10, is now 14 and
        // rows are 17 high, (10 - 14) * 17 = -68 scrolls back up by four rows.
        if (viewStyle_ == vsReport && now != top && SendMessageA(h, LVM_GETITEMRECT, WPARAM(now), LPARAM(&r)))
            SendMessageA(h, LVM_SCROLL, 0, LPARAM((top - now) * (r.bottom - r.top)));
    }
    SendMessageA(h, LVM_SETSELECTIONMARK, 0, moved(s.Mark));
    restoringStates_ = false;
}

// The items are sorted here (stable: equal items keep their order), then the
// rows show them in the new order with their states.
bool TCustomListView::CustomSort(const TLVCompare& compare) {
    HandleNeeded();
    if (ownerRows_) return false;
    const TRowStates states = SaveStates();
    // Sorting a copy leaves items_ untouched until the result is known to be good.
    std::vector<TListItem*> order = items_.items_;
    std::exception_ptr error;
    // A compare that raises ends the sort: the list keeps its order and the
    // exception goes to the caller once the sort is over.
    std::stable_sort(order.begin(), order.end(), [&](TListItem* a, TListItem* b) {
        // After a failure the remaining pairs count as equal, so the sort finishes without calling
        // compare again.
        if (error) return false;
        try {
            return compare(a, b) < 0;
        } catch (...) {
            error = std::current_exception();
            return false;
        }
    });
    if (error) std::rethrow_exception(error);
    std::vector<int> newRow(order.size());
    // index_ still holds the old positions here, so this must precede Renumber. If C, A, B become
    // A, B, C, newRow is {2, 0, 1}: C went from row 0 to row 2.
    for (size_t i = 0; i < order.size(); ++i) newRow[size_t(order[i]->index_)] = int(i);
    items_.items_ = std::move(order);
    items_.Renumber(0);
    RestoreStates(states, newRow);
    if (handle_ && items_.updateCount_ == 0) InvalidateRect(handle_, nullptr, FALSE);
    return true;
}

bool TCustomListView::AlphaSort() {
    if (OnCompare)
        return CustomSort([this](TListItem* a, TListItem* b) {
            // Zero means equal, so a handler that leaves the result alone keeps the two items in
            // their present order.
            int result = 0;
            OnCompare(this, a, b, 0, result);
            return result;
        });
    return CustomSort([](TListItem* a, TListItem* b) { return CompareText(a->Caption(), b->Caption()); });
}

bool TCustomListView::CanEdit(TListItem* item) {
    bool allow = true;
    if (OnEditing) OnEditing(this, item, allow);
    return allow;
}

void TCustomListView::Edited(TListItem* item, std::string& s) {
    if (OnEdited) OnEdited(this, item, s);
}

void TCustomListView::ColClick(TListColumn* column) {
    if (OnColumnClick) OnColumnClick(this, column);
}

void TCustomListView::SelectionChanged(TListItem* item, UINT oldState, UINT newState) {
    // The exclusive or picks out a flipped selection bit. A change of focus alone therefore raises
    // OnChange but not OnSelectItem.
    if (((oldState ^ newState) & LVIS_SELECTED) && OnSelectItem)
        OnSelectItem(this, item, (newState & LVIS_SELECTED) != 0);
    if (OnChange) OnChange(this, item, ctState);
}

// The row from start on whose caption begins with (or is) the text, ignoring case.
int TCustomListView::FindCaption(const std::string& text, int start, bool partial, bool wrap) const {
    const int n = RowCount();
    if (n == 0) return -1;
    // A start outside the rows, including -1, searches from the top.
    start = start < 0 || start >= n ? 0 : start;
    for (int k = 0; k < n; ++k) {
        // With five rows and a start of 3, the order is 3, 4 and then, if wrapping, 0, 1, 2;
        // otherwise the search ends after 4.
        const int i = start + k;
        if (i >= n && !wrap) break;
        const std::string c = CellText(i % n, 0);
        if (partial ? (c.size() >= text.size() && _strnicmp(c.c_str(), text.c_str(), text.size()) == 0)
                    : CompareText(c, text) == 0)
            return i % n;
    }
    return -1;
}

namespace {
// Copies s into the control's buffer of max characters, cut to fit.
void CopyText(const std::string& s, char* out, int max) {
    if (!out || max <= 0) return;
    // max includes the terminator: a buffer of 5 takes "Repo" from "Report" and then the zero.
    const size_t n = std::min(s.size(), size_t(max - 1));
    memcpy(out, s.data(), n);
    out[n] = '\0';
}

void CopyText(const std::string& s, wchar_t* out, int max) {
    if (!out || max <= 0) return;
    const std::wstring w = AnsiToWide(s);
    // The cut is made after the conversion, as max counts wide characters; memcpy needs that
    // number in bytes.
    const size_t m = std::min(w.size(), size_t(max - 1));
    memcpy(out, w.data(), m * sizeof(wchar_t));
    out[m] = L'\0';
}
}  // namespace

void TCustomListView::CNNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case LVN_GETDISPINFOA:
    case LVN_GETDISPINFOW: {
        // The ANSI and wide structures have the same layout apart from the type of the text
        // pointer. One cast therefore serves both codes, and just the text is reinterpreted.
        auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        const int row = nm->item.iItem;
        if (row < 0 || row >= RowCount()) break;
        if (nm->item.mask & LVIF_TEXT) {
            const std::string text = CellText(row, nm->item.iSubItem);
            if (header->code == LVN_GETDISPINFOA)
                CopyText(text, nm->item.pszText, nm->item.cchTextMax);
            else
                CopyText(text, reinterpret_cast<wchar_t*>(nm->item.pszText), nm->item.cchTextMax);
        }
        // Images belong to the first column; the other columns leave iImage as it came.
        if ((nm->item.mask & LVIF_IMAGE) && nm->item.iSubItem == 0) nm->item.iImage = RowImage(row);
        if (nm->item.mask & LVIF_INDENT) nm->item.iIndent = 0;
        break;
    }
    case LVN_ODFINDITEMA:
    case LVN_ODFINDITEMW: {
        // Typing a name's first letters finds its row.
        auto* nm = reinterpret_cast<NMLVFINDITEMA*>(header);
        // -1 reports no match and also answers searches that are not by text.
        result = -1;
        if (!(nm->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL))) break;
        const std::string text = header->code == LVN_ODFINDITEMA
                                     ? std::string(nm->lvfi.psz ? nm->lvfi.psz : "")
                                     : WideToAnsi(reinterpret_cast<const wchar_t*>(nm->lvfi.psz));
        result = FindCaption(text, nm->iStart, (nm->lvfi.flags & LVFI_PARTIAL) != 0, (nm->lvfi.flags & LVFI_WRAP) != 0);
        break;
    }
    case LVN_DELETEITEM: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        if (TListItem* item = ItemOf(nm->iItem))
            if (OnDeletion && !destroying_) OnDeletion(this, item);
        break;
    }
    case LVN_COLUMNCLICK: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        // For a header click iSubItem carries the column index; it is checked before it is used to
        // look up the column.
        if (nm->iSubItem >= 0 && nm->iSubItem < columns_.Count()) ColClick(columns_.Items(nm->iSubItem));
        break;
    }
    case LVN_BEGINLABELEDITA:
    case LVN_BEGINLABELEDITW: {
        auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        const int row = nm->item.iItem;
        if (ownerRows_) {
            // TRUE forbids the edit. Owner rows have no item to offer to OnEditing, so read-only
            // and the row range decide.
            result = (readOnly_ || row < 0 || row >= rowCount_) ? TRUE : FALSE;
        } else {
            TListItem* item = ItemOf(row);
            result = (readOnly_ || !item || !CanEdit(item)) ? TRUE : FALSE;
        }
        labelEditing_ = result == FALSE;
        break;
    }
    case LVN_ENDLABELEDITA:
    case LVN_ENDLABELEDITW: {
        auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        result = FALSE;  // the caption is set here, not by the control
        // An end notice counts only after a start that was allowed, and the flag is cleared at
        // once so it is handled a single time.
        if (!labelEditing_) break;
        labelEditing_ = false;
        const int row = nm->item.iItem;
        // A null text means the edit was cancelled, so the old caption stays.
        if (!nm->item.pszText || row < 0 || row >= RowCount()) break;
        std::string s = header->code == LVN_ENDLABELEDITW
                            ? WideToAnsi(reinterpret_cast<const wchar_t*>(nm->item.pszText))
                            : std::string(nm->item.pszText);
        // A handler that raises refuses the new caption.
        if (ownerRows_) {
            if (OnRowEdited) OnRowEdited(this, row, s);
            RedrawItem(row);
            break;
        }
        TListItem* item = ItemOf(row);
        // The text goes by reference, so OnEdited can alter it before SetCaption stores it,
        // redraws the row and raises OnChange if it differs.
        Edited(item, s);
        item->SetCaption(s);
        break;
    }
    case LVN_BEGINDRAG:
    case LVN_BEGINRDRAG:
        if (dragMode_ == dmAutomatic && header->code == LVN_BEGINDRAG) {
            // A drag from a selected row carries the whole selection; one from
            // any other row carries that row alone, whatever the control's own
            // press did to the selection.
            const int row = reinterpret_cast<NMLISTVIEW*>(header)->iItem;
            if (row >= 0 && row < RowCount() && !RowSelected(row)) SelectRow(row);
            BeginDrag(true);
        }
        break;
    case LVN_ITEMCHANGED: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        // Silent while rows merely move, and for owner rows, which have no item to hand to a
        // handler.
        if (restoringStates_ || ownerRows_) break;
        if (nm->iItem == -1) {
            // Every row at once: a select-all tells of each item; a clear has
            // no list of the rows it cleared.
            if ((nm->uChanged & LVIF_STATE) && (nm->uNewState & LVIS_SELECTED))
                for (int i = 0; i < items_.Count(); ++i) SelectionChanged(items_.Item(i), 0, nm->uNewState);
            break;
        }
        TListItem* item = ItemOf(nm->iItem);
        if (!item) break;
        if (nm->uChanged & LVIF_STATE)
            SelectionChanged(item, nm->uOldState, nm->uNewState);
        else if (OnChange)
            OnChange(this, item, ctText);
        break;
    }
    case LVN_ODSTATECHANGED: {
        // A range of rows changed state (shift-click).
        auto* nm = reinterpret_cast<NMLVODSTATECHANGE*>(header);
        if (restoringStates_ || ownerRows_) break;
        // Both ends are included, so a range from 2 to 5 reports four items; the limits keep it
        // within the existing ones.
        for (int i = std::max(nm->iFrom, 0); i <= nm->iTo && i < items_.Count(); ++i)
            SelectionChanged(items_.Item(i), nm->uOldState, nm->uNewState);
        break;
    }
    default: break;
    }
}

void TCustomListView::WndProc(TMessage& m) {
    // Automatic dragging starts from LVN_BEGINDRAG, not from the base's mouse-down rule.
    TWinControl::WndProc(m);
}

}  // namespace qd

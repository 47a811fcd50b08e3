/*
 * Wraps the Windows list view, progress bar and tree view controls in component classes. The list
 * view is virtual: texts and images stay in item objects or come from row callbacks, while the
 * window knows a row count, keeps selection and focus by row number and asks for each cell through
 * CNNotify. The tree works the other way round: the window holds its structure, each item carries
 * a node pointer, and a map leads from item handle back to node. Both batch their changes between
 * BeginUpdate and EndUpdate, and both raise events from notifications and from calls made in code.
 */
#include "platform/ui/ComCtrls.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace qd {

namespace {
// A compare callback from the control must not let an exception through:
// the first one is kept and raised again once the sort message returns.
struct SortContext {
    // Not owned. It points at a function object on the stack of CustomSort, which outlives the
    // sort because SendMessage returns only when the control has finished.
    const std::function<int(void*, void*)>* compare;
    // Null until a compare throws. It doubles as the stop flag that SortCallback tests first.
    std::exception_ptr error;
};

// a and b are the lParam values of two tree items, which InsertNode set to their node pointers,
// and ctx is the lParam of the TVSORTCB. After a failure every remaining pair is reported as
// equal, so the control finishes its sort without calling compare again.
int CALLBACK SortCallback(LPARAM a, LPARAM b, LPARAM ctx) {
    auto* c = reinterpret_cast<SortContext*>(ctx);
    if (c->error) return 0;
    try {
        return (*c->compare)(reinterpret_cast<void*>(a), reinterpret_cast<void*>(b));
    } catch (...) {
        c->error = std::current_exception();
        return 0;
    }
}
}  // namespace

// ---- list view columns ---------------------------------------------------------------

void TListColumn::Apply() {
    // Pushes caption, width and alignment to the window together. Without a window the fields
    // simply wait: CreateWnd sends them when one is made.
    HWND h = owner_->handle_;
    if (!h) return;
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.pszText = caption_.data();
    c.cx = width_;
    c.fmt = alignment_ == taRightJustify ? LVCFMT_RIGHT : alignment_ == taCenter ? LVCFMT_CENTER : LVCFMT_LEFT;
    // The set fails when the window has no column at this index. The column is then inserted
    // there, so one call serves both the update and the first insertion.
    if (SendMessageA(h, LVM_SETCOLUMNA, WPARAM(index_), LPARAM(&c)) == FALSE)
        SendMessageA(h, LVM_INSERTCOLUMNA, WPARAM(index_), LPARAM(&c));
}

void TListColumn::SetCaption(const std::string& v) {
    caption_ = v;
    Apply();
}

// The user can drag a column edge, so with a window the control's answer counts and width_ may be
// out of date. DestroyWnd copies the live width back into width_.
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

// The new column's index is the count before the push: the first gets 0, the third gets 2. The
// list owns the object until Clear or its own destructor frees it.
TListColumn* TListColumns::Add() {
    auto* c = new TListColumn(owner_, Count());
    columns_.push_back(c);
    if (HWND h = owner_->handle_) {
        LVCOLUMNA col{};
        // fmt is left at zero, which is LVCFMT_LEFT. A later SetAlignment sends another alignment
        // through Apply.
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = c->caption_.data();
        col.cx = c->width_;
        SendMessageA(h, LVM_INSERTCOLUMNA, WPARAM(c->index_), LPARAM(&col));
    }
    return c;
}

// Window columns go from the last to the first, so the indexes still to be deleted do not shift:
// three columns go as 2, 1, 0. Pointers handed out by Add are dead afterwards.
void TListColumns::Clear() {
    if (HWND h = owner_->handle_)
        for (int i = Count() - 1; i >= 0; --i) SendMessageA(h, LVM_DELETECOLUMN, WPARAM(i), 0);
    for (TListColumn* c : columns_) delete c;
    columns_.clear();
}

TListItem::TListItem(TListItems* owner) : owner_(owner), subItemsProxy_(this) {}

TCustomListView* TListItem::ListView() const { return owner_->Owner(); }
int TListItem::Index() const { return index_; }

// Column 0 is the caption and column n is subItems_[n - 1], so column 3 reads subItems_[2]. A
// column without text yields the static empty string, which keeps the returned reference valid.
// For a negative column the cast wraps to a huge number, but the test on column comes first and
// rejects it.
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
    // An item that is not in the list, or a list without a window, raises nothing. IndexOf checks
    // the item's slot as well as its stored number.
    if (lv->handle_ && lv->OnChange && owner_->IndexOf(this) >= 0) lv->OnChange(lv, this, ctText);
}

// The row is marked for repaint even when the text is the same, but OnChange is raised only for a
// real difference. It runs last, so the handler already sees the new caption.
void TListItem::SetCaption(const std::string& v) {
    const bool changed = v != caption_;
    caption_ = v;
    PushText(0);
    if (changed) Changed();
}

void TListItem::SetImageIndex(int v) {
    const bool changed = v != imageIndex_;
    imageIndex_ = v;
    ListView()->RedrawItem(index_);
    if (changed) Changed();
}

// Selection and focus are not stored in the item. The window keeps them by row number, so these
// calls reach the right row only while index_ is current, which Renumber takes care of.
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

// The item is freed by this call, so neither the caller nor a later line here may touch it
// afterwards.
void TListItem::Delete() { owner_->Delete(Index()); }

int TSubItems::Count() const { return int(item_->subItems_.size()); }
// Returns a copy. An index outside the list throws std::out_of_range, as it does in Put.
std::string TSubItems::Get(int index) const { return item_->subItems_.at(size_t(index)); }

// Sub-item i is shown in column i + 1, because column 0 is the caption.
void TSubItems::Put(int index, const std::string& s) {
    item_->subItems_.at(size_t(index)) = s;
    item_->PushText(index + 1);
}

// The index is clamped, so one past the end appends: with two texts, index 5 becomes 2. Later
// texts move one column to the right.
void TSubItems::Insert(int index, const std::string& s) {
    auto& v = item_->subItems_;
    v.insert(v.begin() + std::clamp(index, 0, int(v.size())), s);
    item_->PushText(index + 1);
}

// The index must lie between 0 and the text count less one. Texts behind it move one column to the
// left, and the redraw covers the whole row, so they are shown in their new columns too.
void TSubItems::Delete(int index) {
    auto& v = item_->subItems_;
    v.erase(v.begin() + index);
    item_->PushText(index + 1);
}

void TSubItems::Clear() {
    item_->subItems_.clear();
    item_->PushText(1);
}

// Frees the objects without a word to the window. The list view's destructor body has already
// removed the rows by the time this member is destroyed.
TListItems::~TListItems() {
    for (TListItem* i : items_) delete i;
}

// Needs no search: the item's stored number is checked against the slot it names. Null, an item of
// another list and an item no longer in its slot all give -1.
int TListItems::IndexOf(const TListItem* item) const {
    if (!item || item->owner_ != this) return -1;
    const int i = item->index_;
    return i >= 0 && i < Count() && items_[size_t(i)] == item ? i : -1;
}

// Keeps the rule that items_[i]->index_ equals i. It must follow every insertion, removal or
// reordering, starting from the first position that changed.
void TListItems::Renumber(size_t from) {
    for (size_t i = from; i < items_.size(); ++i) items_[i]->index_ = int(i);
}

TListItem* TListItems::Add() { return Insert(Count()); }

// Appending shifts no row and only needs the new count. Inserting further up moves every later
// row, so the states kept by the window have to be carried along by hand.
TListItem* TListItems::Insert(int index) {
    owner_->HandleNeeded();
    index = std::clamp(index, 0, Count());
    const bool inside = index < Count() && owner_->handle_;
    // Rows keep their states by position: the ones after the new row move down.
    TCustomListView::TRowStates states;
    // Must be read before items_ grows, while the row numbers in the window still match the items.
    if (inside) states = owner_->SaveStates();
    auto* item = new TListItem(this);
    items_.insert(items_.begin() + index, item);
    Renumber(size_t(index));
    if (inside) {
        // Maps each old row to its new one. With four rows and a new one at index 1 it holds 0, 2,
        // 3, 4: row 0 stays and the other three move down by one.
        std::vector<int> newRow(items_.size() - 1);
        for (size_t r = 0; r < newRow.size(); ++r) newRow[r] = int(r) < index ? int(r) : int(r) + 1;
        // Forced, because the rows below the new one now show other items and have to be painted
        // again.
        owner_->SyncItemCount(true);
        owner_->RestoreStates(states, newRow);
    } else if (updateCount_ == 0) {
        // Inside an update nothing is sent for an append. EndUpdate sends the final count once, or
        // ItemWindow does so earlier if someone asks about a row.
        owner_->SyncItemCount();
    }
    return item;
}

// Throws std::out_of_range for a bad index before anything has changed.
void TListItems::Delete(int index) {
    TListItem* item = items_.at(size_t(index));
    if (HWND h = owner_->ItemWindow()) {
        // The control drops the row's states (OnSelectItem) and moves the ones
        // below up; LVN_DELETEITEM raises OnDeletion with the item intact.
        SendMessageA(h, LVM_DELETEITEM, WPARAM(index), 0);
        // The control has lowered its own count already, so shownCount_ follows without another
        // count message. items_ still holds the item here, hence the minus one.
        owner_->shownCount_ = Count() - 1;
        index = IndexOf(item);
        if (index < 0) return;  // a handler took it already
    }
    items_.erase(items_.begin() + index);
    Renumber(size_t(index));
    delete item;
}

// The order matters: OnDeletion runs from the last item to the first while all are whole, then the
// window drops its rows, then the objects are freed. The loop tests the index against the size on
// each turn, because a handler may have shortened the list.
void TListItems::Clear() {
    BeginUpdate();
    // The rows go as the control deletes them, last first; the items are still intact.
    if (owner_->handle_ && owner_->OnDeletion && !owner_->destroying_)
        for (size_t i = items_.size(); i-- > 0;)
            if (i < items_.size()) owner_->OnDeletion(owner_, items_[i]);
    if (owner_->handle_) SendMessageA(owner_->handle_, LVM_DELETEALLITEMS, 0, 0);
    owner_->shownCount_ = 0;
    std::vector<TListItem*> gone;
    // Empties the list before the first delete, so nothing can look up an item that is being
    // freed.
    gone.swap(items_);
    for (TListItem* i : gone) delete i;
    EndUpdate();
}

// Calls nest, and only the outermost one turns drawing off. Each needs its own EndUpdate, or the
// window stays frozen.
void TListItems::BeginUpdate() {
    if (updateCount_++ == 0 && owner_->handle_) SendMessageA(owner_->handle_, WM_SETREDRAW, FALSE, 0);
}

// A call without a matching BeginUpdate is ignored. The last one sends the row count while drawing
// is still off, then repaints everything, since changes made meanwhile were not drawn.
void TListItems::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && owner_->handle_) {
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
    // Set before the message below: from here on CNNotify and TListItems::Clear raise no
    // OnDeletion.
    destroying_ = true;
    // No row may ask for an item once the items go.
    if (handle_) SendMessageA(handle_, LVM_DELETEALLITEMS, 0, 0);
    shownCount_ = 0;
    rowCount_ = 0;
}

DWORD TCustomListView::ListStyleBits() const {
    // With LVS_SHAREIMAGELISTS the control does not destroy the image lists along with its window.
    // They belong to the TImageList components.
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
    // LVS_OWNERDATA makes the list virtual: the window stores no texts and asks for each cell with
    // LVN_GETDISPINFO. The style has to be given at creation, so it is added here and not in
    // ListStyleBits, which UpdateStyles also uses on a living window.
    p.Style |= ListStyleBits() | LVS_OWNERDATA;
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

// A new window starts empty, so everything kept in the fields is sent again: row-select style,
// image lists, columns and the number of rows.
void TCustomListView::CreateWnd() {
    TWinControl::CreateWnd();
    HWND h = handle_;
    // The first value is a mask. Only the full-row bit changes and the other extended styles stay
    // as they are.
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
    // Forced, so the count goes out even when it is zero and therefore equal to shownCount_.
    SyncItemCount(true);
}

// Widths are read back while the window still exists, since the user may have dragged them.
// CreateWnd then gives the next window the same columns.
void TCustomListView::DestroyWnd() {
    if (handle_)
        for (TListColumn* c : columns_.columns_) c->width_ = c->Width();
    TWinControl::DestroyWnd();
    shownCount_ = 0;
}

// Gives the handle for messages that name a row, after bringing the window's row count up to date.
// Using handle_ directly could address a row the window does not know yet, because appends inside
// an update send nothing. Null means there is no window.
HWND TCustomListView::ItemWindow() const {
    SyncItemCount();
    return handle_;
}

// Sends the row count only when it differs from what the window was last told, or when forced. A
// forced call repaints all rows, a plain one leaves those already shown alone, and neither moves
// the scroll position.
void TCustomListView::SyncItemCount(bool invalidateAll) const {
    if (!handle_ || (shownCount_ == RowCount() && !invalidateAll)) return;
    // Recorded before the message goes out, so a notification that arrives during it finds the
    // counts equal and does not send them again.
    shownCount_ = RowCount();
    SendMessageA(handle_, LVM_SETITEMCOUNT, WPARAM(shownCount_),
                 invalidateAll ? LVSICF_NOSCROLL : LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL);
}

// Does nothing inside an update, where EndUpdate repaints the whole window anyway, nor for a row
// the window has not been told about. An index of -1 is ignored too.
void TCustomListView::RedrawItem(int index) const {
    if (handle_ && items_.updateCount_ == 0 && index >= 0 && index < shownCount_)
        SendMessageA(handle_, LVM_REDRAWITEMS, WPARAM(index), LPARAM(index));
}

void TCustomListView::UpdateStyles() {
    if (!handle_) return;
    LONG s = GetWindowLongA(handle_, GWL_STYLE);
    // Only the bits in this mask are replaced. Borders, LVS_OWNERDATA and whatever else was set at
    // creation stay untouched.
    const DWORD mask = LVS_TYPEMASK | LVS_SINGLESEL | LVS_EDITLABELS | LVS_SHOWSELALWAYS;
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

// Drops a reference to an image list that is being destroyed, in the field and in the window
// alike. The two tests are independent because one list may serve both sizes.
void TCustomListView::Notification(TComponent* component, bool removing) {
    TWinControl::Notification(component, removing);
    if (!removing) return;
    if (component == smallImages_) SetSmallImages(nullptr);
    if (component == largeImages_) SetLargeImages(nullptr);
}

// The step from row number to item object. Owner rows have no objects, so they give null, as does
// the -1 that the row queries return for "no row".
TListItem* TCustomListView::ItemOf(int index) const {
    if (ownerRows_ || index < 0 || index >= items_.Count()) return nullptr;
    return items_.Item(index);
}

// A row outside the list gives an empty text. In owner-rows mode the text comes from OnRowText on
// each request and is not kept; without a handler it is empty.
std::string TCustomListView::CellText(int row, int column) const {
    if (row < 0 || row >= RowCount()) return {};
    if (ownerRows_) return OnRowText ? OnRowText(row, column) : std::string();
    return items_.Item(row)->ColumnText(column);
}

// Follows the same path as CellText, with -1 standing for no image.
int TCustomListView::RowImage(int row) const {
    if (row < 0 || row >= RowCount()) return -1;
    if (ownerRows_) return OnRowImage ? OnRowImage(row) : -1;
    return items_.Item(row)->imageIndex_;
}

int TCustomListView::SelCount() const {
    HWND h = ItemWindow();
    return h ? int(SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0)) : 0;
}

// Finds the first selected row after the given one, with -1 meaning from the top. With rows 2 and
// 5 selected, -1 gives 2, 2 gives 5 and 5 gives -1. When nothing is selected at all, the count
// answers a search from the top without walking the rows.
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
    it.stateMask = LVIS_SELECTED;
    it.state = v ? LVIS_SELECTED : 0;
    // The control reads a row of -1 as every row, so passing -1 selects or clears the whole list.
    // The mask holds the selection bit alone, so focus is left as it was.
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

// Makes one row the only selected one and gives it the focus. A row outside the list, such as -1,
// just clears the selection.
void TCustomListView::SelectRow(int row) {
    HandleNeeded();
    HWND h = ItemWindow();
    // Row by row, so each deselected item has its notice as before.
    LVITEMA it{};
    it.stateMask = LVIS_SELECTED;
    it.state = 0;
    // The search goes on from the row just cleared, so the loop moves forward through the list.
    if (SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0) > 0)
        for (int i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0))); i >= 0;
             i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(LVNI_SELECTED, 0))))
            SendMessageA(h, LVM_SETITEMSTATE, WPARAM(i), LPARAM(&it));
    if (row >= 0 && row < RowCount()) {
        SetRowSelected(row, true);
        SetRowFocused(row, true);
    }
}

// Takes client coordinates. Empty space in the list, where the hit flags lack LVHT_ONITEM, gives
// -1.
int TCustomListView::RowAt(int x, int y) const {
    HWND h = ItemWindow();
    if (!h) return -1;
    LVHITTESTINFO hit{};
    hit.pt = {x, y};
    const int row = int(SendMessageA(h, LVM_HITTEST, 0, LPARAM(&hit)));
    return (hit.flags & LVHT_ONITEM) && row < RowCount() ? row : -1;
}

TRect TCustomListView::RowRect(int row) const {
    const_cast<TCustomListView*>(this)->HandleNeeded();
    RECT r{};
    // The message reads the wanted kind of rectangle from the left field before it overwrites all
    // four.
    r.left = LVIR_BOUNDS;
    SendMessageA(ItemWindow(), LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    return {r.left, r.top, r.right, r.bottom};
}

void TCustomListView::MakeRowVisible(int row) {
    HandleNeeded();
    // FALSE asks for the row to be entirely visible; with TRUE a partly visible row would count as
    // good enough.
    SendMessageA(ItemWindow(), LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

// Only opens the editor. Permission is asked and the new text stored through the begin and end
// label notices in CNNotify; false means no editor was opened.
bool TCustomListView::EditRowCaption(int row) {
    HandleNeeded();
    return SendMessageA(ItemWindow(), LVM_EDITLABELA, WPARAM(row), 0) != 0;
}

TListItem* TCustomListView::Selected() const { return ItemOf(NextSelectedRow(-1)); }

// A null start begins at the first selected item. An item that is not in this list counts as -1
// and so begins there as well.
TListItem* TCustomListView::GetNextSelected(TListItem* start) const {
    return ItemOf(NextSelectedRow(start ? items_.IndexOf(start) : -1));
}

// Null, or an item of another list, leaves nothing selected.
void TCustomListView::SetSelected(TListItem* item) { SelectRow(item ? items_.IndexOf(item) : -1); }

TListItem* TCustomListView::ItemFocused() const { return ItemOf(FocusedRow()); }

void TCustomListView::SetItemFocused(TListItem* item) {
    if (item) item->SetFocused(true);
}

TListItem* TCustomListView::GetItemAt(int x, int y) const { return ItemOf(RowAt(x, y)); }

bool TCustomListView::IsEditing() const { return handle_ && SendMessageA(handle_, LVM_GETEDITCONTROL, 0, 0) != 0; }

// The two modes share no data, so a switch empties the list. The items are cleared while the old
// mode is still set, which lets OnDeletion run for them. After switching owner rows on, the list
// stays empty until ResetRows gives a count.
void TCustomListView::SetOwnerRows(bool v) {
    if (v == ownerRows_) return;
    items_.Clear();
    ownerRows_ = v;
    rowCount_ = 0;
    ShowNewRows();
}

// Ignored unless the rows belong to the owner. A negative count is taken as 0, and every call
// drops selection and focus, even when the count is the same.
void TCustomListView::ResetRows(int count) {
    if (!ownerRows_) return;
    rowCount_ = std::max(count, 0);
    ShowNewRows();
}

void TCustomListView::ShowNewRows() {
    if (!handle_) return;
    // Clears every row's states.
    SendMessageA(handle_, LVM_DELETEALLITEMS, 0, 0);
    // The message above left the window without rows, so the forced sync has to send the full
    // count again.
    shownCount_ = 0;
    SyncItemCount(true);
    InvalidateRect(handle_, nullptr, TRUE);
}

// Tells an owner-rows list that its data was reordered; order[i] is the old number of the row now
// at i. The list is turned round to map old to new: order 2, 0, 1 gives newRow 1, 2, 0. An old row
// that order does not name keeps -1 and loses its state. A list whose length differs from the row
// count is ignored.
void TCustomListView::RowsMoved(const std::vector<int>& order) {
    if (!ownerRows_ || int(order.size()) != rowCount_) return;
    const TRowStates states = SaveStates();
    std::vector<int> newRow(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] >= 0 && size_t(order[i]) < order.size()) newRow[size_t(order[i])] = int(i);
    RestoreStates(states, newRow);
    if (handle_) InvalidateRect(handle_, nullptr, FALSE);
}

// Collects selection, focus and selection mark by row number, to be handed to RestoreStates once
// the rows have moved. Without a window it returns the struct as it was built.
TCustomListView::TRowStates TCustomListView::SaveStates() const {
    TRowStates s;
    HWND h = ItemWindow();
    if (!h) return s;
    const int selected = int(SendMessageA(h, LVM_GETSELECTEDCOUNT, 0, 0));
    if (selected > 0) {
        s.Selected.reserve(size_t(selected));
        // Ends as soon as all counted rows are found, so the rest of a long list is not searched
        // after the last selected one.
        for (int i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(-1), MAKELPARAM(LVNI_SELECTED, 0)));
             i >= 0 && int(s.Selected.size()) < selected;
             i = int(SendMessageA(h, LVM_GETNEXTITEM, WPARAM(i), MAKELPARAM(LVNI_SELECTED, 0))))
            if (i < RowCount()) s.Selected.push_back(i);
    }
    s.Focused = FocusedRow();
    // The mark is the row from which a shift-click extends the selection.
    const int mark = int(SendMessageA(h, LVM_GETSELECTIONMARK, 0, 0));
    s.Mark = mark < RowCount() ? mark : -1;
    return s;
}

// Moves the saved states to the rows' new places. With the map 0, 2, 3, 4 and rows 1 and 3
// selected, rows 1 and 3 are cleared and 2 and 4 are set.
void TCustomListView::RestoreStates(const TRowStates& s, const std::vector<int>& newRow) {
    HWND h = ItemWindow();
    if (!h) return;
    auto moved = [&](int row) { return row >= 0 && size_t(row) < newRow.size() ? newRow[size_t(row)] : -1; };
    // While this is set, CNNotify passes no state notices on: the items kept their states and only
    // their row numbers changed.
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
    // Setting starts only when all clearing is done, because one row's new place can be another's
    // old one. If rows 1 and 2 move to 2 and 3, clearing and setting in turn would set row 2 and
    // then clear it again.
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
        // Scrolls back by the number of rows the view moved, in pixels. If the top row went from
        // 10 to 14 and a row is 17 pixels high, that is (10 - 14) * 17 = -68, upwards. Only the
        // report view has one row per line, which this sum relies on.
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
    // The sort works on a copy, so items_ is still in its old order if compare throws.
    std::vector<TListItem*> order = items_.items_;
    std::exception_ptr error;
    // A compare that raises ends the sort: the list keeps its order and the
    // exception goes to the caller once the sort is over.
    std::stable_sort(order.begin(), order.end(), [&](TListItem* a, TListItem* b) {
        // After a failure every pair counts as equal, so the sort runs to its end without calling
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
    // index_ still holds the old row here, so this must come before Renumber. If A, B, C become C,
    // A, B, then newRow is 1, 2, 0.
    for (size_t i = 0; i < order.size(); ++i) newRow[size_t(order[i]->index_)] = int(i);
    items_.items_ = std::move(order);
    items_.Renumber(0);
    RestoreStates(states, newRow);
    if (handle_ && items_.updateCount_ == 0) InvalidateRect(handle_, nullptr, FALSE);
    return true;
}

// A handler replaces the caption order altogether. Its result starts at 0, so a handler that
// leaves it alone declares the two items equal and they keep their order.
bool TCustomListView::AlphaSort() {
    if (OnCompare)
        return CustomSort([this](TListItem* a, TListItem* b) {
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

// s is passed by reference: what the handler leaves in it becomes the caption.
void TCustomListView::Edited(TListItem* item, std::string& s) {
    if (OnEdited) OnEdited(this, item, s);
}

void TCustomListView::ColClick(TListColumn* column) {
    if (OnColumnClick) OnColumnClick(this, column);
}

// OnSelectItem is raised only when the selected bit differs between the two states, while OnChange
// follows every state change, focus included. Going from focused to focused and selected raises
// both; losing only the focus raises just OnChange.
void TCustomListView::SelectionChanged(TListItem* item, UINT oldState, UINT newState) {
    if (((oldState ^ newState) & LVIS_SELECTED) && OnSelectItem)
        OnSelectItem(this, item, (newState & LVIS_SELECTED) != 0);
    if (OnChange) OnChange(this, item, ctState);
}

// The row from start on whose caption begins with (or is) the text, ignoring case.
int TCustomListView::FindCaption(const std::string& text, int start, bool partial, bool wrap) const {
    const int n = RowCount();
    if (n == 0) return -1;
    // A start outside the list, -1 included, begins at the first row.
    start = start < 0 || start >= n ? 0 : start;
    for (int k = 0; k < n; ++k) {
        // Counts on past the end, and i % n brings it back to a row. With five rows and start 3
        // the order is 3, 4, 0, 1, 2 when wrapping, and just 3, 4 when not.
        const int i = start + k;
        if (i >= n && !wrap) break;
        const std::string c = CellText(i % n, 0);
        // With partial set, an empty text matches the first row tried, since zero characters are
        // compared.
        if (partial ? (c.size() >= text.size() && _strnicmp(c.c_str(), text.c_str(), text.size()) == 0)
                    : CompareText(c, text) == 0)
            return i % n;
    }
    return -1;
}

namespace {
// The length returned by the first call includes the terminator, which the last resize cuts off:
// "Hi" gives 3, then 2. A failed conversion gives 0, and the minimum of 1 turns that into an empty
// string.
std::string Narrow(const wchar_t* w) {
    if (!w) return {};
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(std::max(n, 1)), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(s.size() - 1);
    return s;
}

// Copies s into the control's buffer of max characters, cut to fit.
void CopyText(const std::string& s, char* out, int max) {
    if (!out || max <= 0) return;
    // One place is kept for the terminator: with max at 4, "Hello" is copied as "Hel".
    const size_t n = std::min(s.size(), size_t(max - 1));
    memcpy(out, s.data(), n);
    out[n] = '\0';
}

void CopyText(const std::string& s, wchar_t* out, int max) {
    if (!out || max <= 0) return;
    // The whole text is converted first and cut afterwards, because max counts wide characters and
    // not bytes. An empty string converts to length 0, so only the terminator is written.
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, s.data(), int(s.size()), w.data(), n);
    const size_t m = std::min(w.size(), size_t(max - 1));
    memcpy(out, w.data(), m * sizeof(wchar_t));
    out[m] = L'\0';
}
}  // namespace

// All notices from the list control arrive here, and result is what it gets back as the answer.
// The A and W forms share one cast because their structures differ only in the type of the text
// pointer, which is cast where the text is used.
void TCustomListView::CNNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case LVN_GETDISPINFOA:
    case LVN_GETDISPINFOW: {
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
        // Only the first column has an image; a request for another column leaves the field alone.
        if ((nm->item.mask & LVIF_IMAGE) && nm->item.iSubItem == 0) nm->item.iImage = RowImage(row);
        if (nm->item.mask & LVIF_INDENT) nm->item.iIndent = 0;
        break;
    }
    case LVN_ODFINDITEMA:
    case LVN_ODFINDITEMW: {
        // Typing a name's first letters finds its row.
        auto* nm = reinterpret_cast<NMLVFINDITEMA*>(header);
        // -1 means not found, and it stays the answer to searches that do not go by text.
        result = -1;
        if (!(nm->lvfi.flags & (LVFI_STRING | LVFI_PARTIAL))) break;
        const std::string text = header->code == LVN_ODFINDITEMA
                                     ? std::string(nm->lvfi.psz ? nm->lvfi.psz : "")
                                     : Narrow(reinterpret_cast<const wchar_t*>(nm->lvfi.psz));
        result = FindCaption(text, nm->iStart, (nm->lvfi.flags & LVFI_PARTIAL) != 0, (nm->lvfi.flags & LVFI_WRAP) != 0);
        break;
    }
    case LVN_DELETEITEM: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        // TListItems::Delete takes the item out only after this notice, so the handler still finds
        // it whole and in place.
        if (TListItem* item = ItemOf(nm->iItem))
            if (OnDeletion && !destroying_) OnDeletion(this, item);
        break;
    }
    case LVN_COLUMNCLICK: {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
        if (nm->iSubItem >= 0 && nm->iSubItem < columns_.Count()) ColClick(columns_.Items(nm->iSubItem));
        break;
    }
    case LVN_BEGINLABELEDITA:
    case LVN_BEGINLABELEDITW: {
        auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        const int row = nm->item.iItem;
        if (ownerRows_) {
            // TRUE refuses the edit. Owner rows have no item to pass to OnEditing, so only
            // readOnly_ and the row range decide.
            result = (readOnly_ || row < 0 || row >= rowCount_) ? TRUE : FALSE;
        } else {
            TListItem* item = ItemOf(row);
            result = (readOnly_ || !item || !CanEdit(item)) ? TRUE : FALSE;
        }
        // Remembers that an edit was really allowed, so an end notice without one is ignored
        // below.
        labelEditing_ = result == FALSE;
        break;
    }
    case LVN_ENDLABELEDITA:
    case LVN_ENDLABELEDITW: {
        auto* nm = reinterpret_cast<NMLVDISPINFOA*>(header);
        result = FALSE;  // the caption is set here, not by the control
        if (!labelEditing_) break;
        // Cleared before any handler runs, so a further end notice that arrives while one is
        // running does nothing.
        labelEditing_ = false;
        const int row = nm->item.iItem;
        // A null text means the user cancelled the edit.
        if (!nm->item.pszText || row < 0 || row >= RowCount()) break;
        std::string s = header->code == LVN_ENDLABELEDITW ? Narrow(reinterpret_cast<const wchar_t*>(nm->item.pszText))
                                                          : std::string(nm->item.pszText);
        // A handler that raises refuses the new caption.
        if (ownerRows_) {
            if (OnRowEdited) OnRowEdited(this, row, s);
            RedrawItem(row);
            break;
        }
        TListItem* item = ItemOf(row);
        // The handler may rewrite s. If it throws, SetCaption is not reached and the old caption
        // stays.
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
        // iTo is the last changed row, not one past it. Both ends are kept within the items in
        // case the range reaches beyond them.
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

// ---- progress bar ----------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    width_ = 150;
    height_ = 16;
}

void TProgressBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = PROGRESS_CLASSA;
    p.OwnClass = false;
}

// The range has to go first, because the control cuts a position to its range and a new bar starts
// with 0 to 100. A position of 300 in a range up to 500 would otherwise arrive as 100.
void TProgressBar::InitWindowState() {
    SendMessageA(handle_, PBM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    SendMessageA(handle_, PBM_SETPOS, WPARAM(position_), 0);
}

// With a window the answer is the position after the control has cut it to the range, which may
// differ from position_.
int TProgressBar::Position() const {
    if (handle_) return int(SendMessageA(handle_, PBM_GETPOS, 0, 0));
    return position_;
}

void TProgressBar::SetRange(int minValue, int maxValue) {
    min_ = minValue;
    max_ = maxValue;
    if (handle_) SendMessageA(handle_, PBM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    // std::clamp needs its lower bound first, and the ends can be crossed for a while: SetMin(200)
    // with a maximum of 100 gives the bounds 100 and 200. The stored position is limited here so
    // that a later window gets one within the range.
    position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void TProgressBar::SetMin(int v) { SetRange(v, max_); }
void TProgressBar::SetMax(int v) { SetRange(min_, v); }

void TProgressBar::SetPosition(int v) {
    position_ = v;
    if (handle_) SendMessageA(handle_, PBM_SETPOS, WPARAM(v), 0);
}

// Starts from the position the window reports, so steps do not pile up beyond the end: at 95 of
// 100 a step of 10 shows 100, and the next one stays there.
void TProgressBar::StepIt() { SetPosition(Position() + step_); }

// ---- tree nodes ----------------------------------------------------------------------------

static HWND TreeHandle(const TTreeNode* n) {
    // Asks first whether there is a window, so a plain query on a tree without one gets null
    // instead of going through Handle().
    return n->TreeView()->HandleAllocated() ? n->TreeView()->Handle() : nullptr;
}

TTreeNode::TTreeNode(TTreeNodes* owner) : owner_(owner) {}

// A derived node's own destruction has run by now. The child nodes go
// next, each one before its own children (the control would report them
// deepest first), while their items stay; then the top node's item leaves
// the control with all of them, in one message.
TTreeNode::~TTreeNode() {
    if (deleting_) return;  // the control is removing the item already
    deleting_ = true;
    HWND h = TreeHandle(this);
    // Only a node the map still knows under its item has anything to remove from the window. After
    // a failed insertion or within FreeAll this is false, and no message is sent.
    if (h && item_ && owner_->NodeOf(item_) == this) {
        // True for the node whose deletion began it all. It must be read before DestroyChildren,
        // which sets subtree_ for the nodes below.
        bool top = !owner_->subtree_;
        // A leaf skips the pass over all nodes that DestroyChildren makes to find children.
        if (childCount_ > 0) {
            try {
                owner_->DestroyChildren(this);
            } catch (...) {
                Application->HandleException(TreeView());  // from the tree's Delete; a destructor cannot pass it on
            }
        }
        // The items below have no nodes any more: their reports are ignored.
        if (top) SendMessageA(h, TVM_DELETEITEM, 0, LPARAM(item_));
    }
    // The node stays in the map until its item is gone, so CNNotify still recognises it during the
    // message above and, seeing deleting_, leaves the freeing to this destructor.
    owner_->Forget(this);
}

TCustomTreeView* TTreeNode::TreeView() const { return owner_->Owner(); }

// Sends the fields named by mask, or collects them while an update runs. Setting text and image
// inside one update thus costs a single message with both masks joined.
void TTreeNode::PushItem(UINT mask) {
    if (!item_ || !TreeHandle(this)) return;
    if (owner_->updateCount_ > 0) {
        // A mask of zero means the node is not waiting yet, so it enters the list once. Its slot
        // is kept so that Unpend can find it without a search.
        if (!pendingMask_) {
            pendingSlot_ = owner_->pending_.size();
            owner_->pending_.push_back(this);
        }
        pendingMask_ |= mask;
        return;
    }
    SendItem(mask);
}

// Fills in every field; the control reads only those the mask names.
void TTreeNode::SendItem(UINT mask) {
    HWND h = TreeHandle(this);
    if (!h || !item_) return;
    TVITEMA it{};
    it.mask = mask | TVIF_HANDLE;
    it.hItem = item_;
    it.pszText = text_.data();
    // I_IMAGECALLBACK makes the control ask with TVN_GETDISPINFO when it draws the item, and the
    // images are worked out then.
    it.iImage = imagesOnDemand_ ? I_IMAGECALLBACK : imageIndex_;
    it.iSelectedImage = imagesOnDemand_ ? I_IMAGECALLBACK : selectedIndex_;
    it.cChildren = hasChildren_ ? 1 : 0;
    // Records what the window was last told, which can differ from hasChildren_ because
    // AddChildObject changes that field without a message.
    if (mask & TVIF_CHILDREN) childrenInItem_ = hasChildren_;
    if (mask & TVIF_STATE) {
        it.stateMask = TVIS_OVERLAYMASK | TVIS_STATEIMAGEMASK;
        // Overlay numbers start at 1 in the window and 0 means none, so index 0 is sent as 1 and
        // -1 as 0. The state image is not shifted, so 0 and -1 both show none.
        it.state = INDEXTOOVERLAYMASK(overlayIndex_ >= 0 ? overlayIndex_ + 1 : 0) |
                   INDEXTOSTATEIMAGEMASK(stateIndex_ >= 0 ? stateIndex_ : 0);
    }
    SendMessageA(h, TVM_SETITEMA, 0, LPARAM(&it));
}

// What the control does next with the item (expand, edit, measure) needs
// the item as the node has it.
void TTreeNode::Flush() {
    if (!pendingMask_) return;
    // Takes the node out of the waiting list, so EndUpdate does not send the same fields a second
    // time.
    owner_->Unpend(this);
    UINT mask = pendingMask_;
    pendingMask_ = 0;
    SendItem(mask);
}

void TTreeNode::ResolveImages() const {
    if (!imagesOnDemand_) return;
    auto* self = const_cast<TTreeNode*>(this);
    // Cleared before ProvideImages runs, so reading ImageIndex() inside it does not call it again.
    // If it throws, the flag stays cleared and the node is not asked a second time.
    self->imagesOnDemand_ = false;
    // The item keeps asking (I_IMAGECALLBACK) and is answered from the node.
    self->providingImages_ = true;
    try {
        self->ProvideImages();
    } catch (...) {
        self->providingImages_ = false;
        throw;
    }
    self->providingImages_ = false;
}

int TTreeNode::ImageIndex() const {
    ResolveImages();
    return imageIndex_;
}

int TTreeNode::SelectedIndex() const {
    ResolveImages();
    return selectedIndex_;
}

void TTreeNode::SetImagesOnDemand() {
    if (imagesOnDemand_) return;
    imagesOnDemand_ = true;
    PushItem(TVIF_IMAGE | TVIF_SELECTEDIMAGE);
}

void TTreeNode::SetText(const std::string& v) {
    text_ = v;
    PushItem(TVIF_TEXT);
}
void TTreeNode::SetImageIndex(int v) {
    imageIndex_ = v;
    // Within ProvideImages only the field changes. Any other call ends the on-demand state and
    // sends both images, as both were left to the callback until then.
    if (providingImages_) return;
    imagesOnDemand_ = false;
    PushItem(TVIF_IMAGE | TVIF_SELECTEDIMAGE);
}
void TTreeNode::SetSelectedIndex(int v) {
    selectedIndex_ = v;
    if (providingImages_) return;
    imagesOnDemand_ = false;
    PushItem(TVIF_IMAGE | TVIF_SELECTEDIMAGE);
}
void TTreeNode::SetOverlayIndex(int v) {
    overlayIndex_ = v;
    PushItem(TVIF_STATE);
}
void TTreeNode::SetStateIndex(int v) {
    stateIndex_ = v;
    PushItem(TVIF_STATE);
}
void TTreeNode::SetHasChildren(bool v) {
    // The message is skipped only when node and window both hold the value already. Comparing
    // hasChildren_ alone would miss a change the window was not told about.
    bool same = v == hasChildren_ && v == childrenInItem_;
    hasChildren_ = v;
    if (!same) PushItem(TVIF_CHILDREN);
}

TTreeNode* TTreeNode::Parent() const { return parent_; }

// The shape of the tree is read from the window: steps to children and siblings ask it for an item
// and map that back to a node. Without a window the answer is null.
TTreeNode* TTreeNode::GetFirstChild() const {
    HWND h = TreeHandle(this);
    return h ? owner_->NodeOf(TreeView_GetChild(h, item_)) : nullptr;
}

TTreeNode* TTreeNode::GetLastChild() const {
    TTreeNode* c = GetFirstChild();
    if (!c) return nullptr;
    while (TTreeNode* n = c->GetNextSibling()) c = n;
    return c;
}

TTreeNode* TTreeNode::GetNextSibling() const {
    HWND h = TreeHandle(this);
    return h ? owner_->NodeOf(TreeView_GetNextSibling(h, item_)) : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    HWND h = TreeHandle(this);
    return h ? owner_->NodeOf(TreeView_GetPrevSibling(h, item_)) : nullptr;
}

// Walks the tree from top to bottom: the first child, else the next sibling of the node or of its
// nearest ancestor that has one. For A with children B and C, D under C, and E after A, the order
// is A, B, C, D, E.
TTreeNode* TTreeNode::GetNext() const {
    if (TTreeNode* c = GetFirstChild()) return c;
    for (const TTreeNode* n = this; n; n = n->Parent())
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

// Counts direct children by walking them. Item walks as well, so a loop over GetNextSibling is
// cheaper than one over indexes.
int TTreeNode::Count() const {
    int n = 0;
    for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) ++n;
    return n;
}

TTreeNode* TTreeNode::Item(int index) const {
    TTreeNode* c = GetFirstChild();
    for (int i = 0; c && i < index; ++i) c = c->GetNextSibling();
    // Reached when index lies past the last child, or when there are no children at all.
    if (!c) throw Exception(Format("List index out of bounds (%d)", index));
    return c;
}

int TTreeNode::Level() const {
    int level = 0;
    for (TTreeNode* p = Parent(); p; p = p->Parent()) ++level;
    return level;
}

int TTreeNode::Index() const {
    int i = 0;
    for (TTreeNode* s = GetPrevSibling(); s; s = s->GetPrevSibling()) ++i;
    return i;
}

bool TTreeNode::IsFirstNode() const { return !Parent() && !GetPrevSibling(); }

bool TTreeNode::Expanded() const {
    HWND h = TreeHandle(this);
    return h && (TreeView_GetItemState(h, item_, TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

// Asks permission, expands the item and raises the events itself. Children that the OnExpanding
// handler adds are there by the time the recursive part walks them.
void TTreeNode::Expand(bool recursive) {
    TCustomTreeView* tv = TreeView();
    HWND h = tv->Handle();
    Flush();
    if (!Expanded() && (hasChildren_ || GetFirstChild())) {
        if (tv->CanExpand(this)) {
            TTreeNode* saved = tv->expandingByCode_;
            // Makes CNNotify ignore the expanding and expanded notices for this node, which would
            // ask and report a second time. The former value is put back on both ways out, so an
            // expansion nested in another does not disturb it.
            tv->expandingByCode_ = this;
            try {
                Flush();  // the permission may have listed the node
                SendMessageA(h, TVM_EXPAND, TVE_EXPAND, LPARAM(item_));
            } catch (...) {
                tv->expandingByCode_ = saved;
                throw;
            }
            tv->expandingByCode_ = saved;
            // The node announced children but none turned up, so the announcement is withdrawn.
            if (!GetFirstChild() && hasChildren_) SetHasChildren(false);
            tv->Expand(this);
        }
    }
    if (recursive)
        for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->Expand(true);
}

// With recursive set, the descendants collapse before the node itself. As in Expand, the events
// are raised here and the control's own notices for this node are ignored.
void TTreeNode::Collapse(bool recursive) {
    TCustomTreeView* tv = TreeView();
    HWND h = tv->Handle();
    if (recursive)
        for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->Collapse(true);
    if (Expanded() && tv->CanCollapse(this)) {
        TTreeNode* saved = tv->expandingByCode_;
        tv->expandingByCode_ = this;
        SendMessageA(h, TVM_EXPAND, TVE_COLLAPSE, LPARAM(item_));
        tv->expandingByCode_ = saved;
        tv->Collapse(this);
    }
}

bool TTreeNode::Selected() const {
    HWND h = TreeHandle(this);
    return h && TreeView_GetSelection(h) == item_;
}

// Passing false clears the selection only if this node holds it; another node's selection is left
// alone.
void TTreeNode::SetSelected(bool v) {
    HWND h = TreeView()->Handle();
    if (v)
        TreeView_SelectItem(h, item_);
    else if (Selected())
        TreeView_SelectItem(h, nullptr);
}

bool TTreeNode::Focused() const { return Selected(); }

void TTreeNode::MakeVisible() { TreeView_EnsureVisible(TreeView()->Handle(), item_); }

TRect TTreeNode::DisplayRect(bool textOnly) const {
    // TVM_GETITEMRECT takes the item in the rectangle's place.
    union {
        RECT r;
        HTREEITEM item;
    } u{};
    const_cast<TTreeNode*>(this)->Flush();
    u.item = item_;
    // The control has no rectangle for an item that is not shown, for example under a collapsed
    // parent. The result is then empty.
    if (!SendMessageA(TreeView()->Handle(), TVM_GETITEMRECT, textOnly, LPARAM(&u.r))) return {};
    RECT r = u.r;
    return {r.left, r.top, r.right, r.bottom};
}

bool TTreeNode::EditText() {
    Flush();
    return SendMessageA(TreeView()->Handle(), TVM_EDITLABELA, 0, LPARAM(item_)) != 0;
}

void TTreeNode::EndEdit(bool cancel) { SendMessageA(TreeView()->Handle(), TVM_ENDEDITLABELNOW, cancel, 0); }

void TTreeNode::DeleteChildren() {
    // Each Delete takes an item out of the window, so the loop asks for the first child again
    // every time. EndUpdate has to run on the failing path too, or drawing would stay off.
    owner_->BeginUpdate();
    try {
        while (TTreeNode* c = GetFirstChild()) c->Delete();
    } catch (...) {
        owner_->EndUpdate();
        throw;
    }
    owner_->EndUpdate();
}

void TTreeNode::Delete() { owner_->Delete(this); }

bool TTreeNode::CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& compare, bool recurse) {
    HWND h = TreeView()->Handle();
    // SortCallback is untyped, so this wrapper turns the item values back into nodes. It lives
    // until the message below has returned.
    std::function<int(void*, void*)> fn = [&](void* a, void* b) {
        return compare(static_cast<TTreeNode*>(a), static_cast<TTreeNode*>(b));
    };
    SortContext ctx{&fn, nullptr};
    // The control sorts the direct children of this item only; deeper levels come from the
    // recursion below.
    TVSORTCB sort{item_, SortCallback, reinterpret_cast<LPARAM>(&ctx)};
    BOOL ok = BOOL(SendMessageA(h, TVM_SORTCHILDRENCB, 0, LPARAM(&sort)));
    // Raised only once the control has left its sort, so no exception passes through the window's
    // code.
    if (ctx.error) std::rethrow_exception(ctx.error);
    if (recurse)
        for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->CustomSort(compare, true);
    return ok != FALSE;
}

// The text order is worked out first and handed to OnCompare as the starting result, so a handler
// may keep it or replace it.
bool TTreeNode::AlphaSort(bool recurse) {
    TCustomTreeView* tv = TreeView();
    return CustomSort(
        [tv](TTreeNode* a, TTreeNode* b) {
            int result = CompareText(a->Text(), b->Text());
            if (tv->OnCompare) tv->OnCompare(tv, a, b, 0, result);
            return result;
        },
        recurse);
}

// ---- node list ---------------------------------------------------------------------------

TTreeNodes::~TTreeNodes() { FreeAll(); }

// The map is emptied before the first delete. Each destructor then finds its node unknown, so it
// sends no message, and Forget neither changes the map during the loop nor touches a parent that
// may be freed already.
void TTreeNodes::FreeAll() {
    std::unordered_map<HTREEITEM, TTreeNode*> nodes;
    nodes.swap(nodes_);
    pending_.clear();
    for (auto& entry : nodes) delete entry.second;
}

// Null for a null handle and for an item whose node has been forgotten, which is how late notices
// about such items get ignored.
TTreeNode* TTreeNodes::NodeOf(HTREEITEM item) const {
    if (!item) return nullptr;
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : it->second;
}

TTreeNode* TTreeNodes::InsertNode(TTreeNode* parent, HTREEITEM after, const std::string& text, void* data) {
    HWND h = owner_->Handle();
    TTreeNode* node = owner_->CreateNode();
    node->owner_ = this;
    node->parent_ = parent;
    node->text_ = text;
    node->data_ = data;
    TVINSERTSTRUCTA ins{};
    ins.hParent = parent ? parent->item_ : TVI_ROOT;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = node->text_.data();
    ins.item.iImage = node->imageIndex_;
    ins.item.iSelectedImage = node->selectedIndex_;
    // The item carries its node: SortCallback and the TVN_DELETEITEM case read the pointer back
    // from here.
    ins.item.lParam = reinterpret_cast<LPARAM>(node);
    node->item_ = reinterpret_cast<HTREEITEM>(SendMessageA(h, TVM_INSERTITEMA, 0, LPARAM(&ins)));
    if (!node->item_) {
        // The node has no item and is not in the map, so its destructor touches neither window nor
        // parent.
        delete node;
        throw Exception("Unable to insert a node");
    }
    nodes_[node->item_] = node;
    // Counted up here and down in Forget. The destructor uses the count to tell a leaf from a node
    // with children.
    if (parent) ++parent->childCount_;
    return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text) { return AddObject(sibling, text, nullptr); }

// The sibling only picks the parent: the new node goes behind all of that parent's children. A
// null sibling gives a top-level node.
TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data) {
    return InsertNode(sibling ? sibling->Parent() : nullptr, TVI_LAST, text, data);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
    return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data) {
    TTreeNode* node = InsertNode(parent, TVI_LAST, text, data);
    // Only the node's field changes and no message is sent, so childrenInItem_ may still hold the
    // old value.
    if (parent && !parent->hasChildren_) parent->hasChildren_ = true;
    return node;
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const std::string& text) {
    TTreeNode* node = InsertNode(parent, TVI_FIRST, text, nullptr);
    if (parent) parent->hasChildren_ = true;
    return node;
}

// Places the node directly before the sibling. The control only knows "insert after", so the
// previous sibling is named, or TVI_FIRST if there is none. Without a sibling the node is appended
// at the top level.
TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::string& text) {
    if (!sibling) return Add(nullptr, text);
    TTreeNode* parent = sibling->Parent();
    TTreeNode* prev = sibling->GetPrevSibling();
    return InsertNode(parent, prev ? prev->item_ : TVI_FIRST, text, nullptr);
}

// Within a node's destruction: its children, each destroyed (and so its own
// children) in turn. One pass over every node finds the children of the
// whole subtree.
void TTreeNodes::DestroyChildren(TTreeNode* node) {
    // Lists the children of each parent. The topmost call fills it and the nested calls reach it
    // through subtree_.
    std::unordered_map<TTreeNode*, std::vector<TTreeNode*>> kids;
    bool top = !subtree_;
    if (top) {
        for (auto& entry : nodes_)
            if (entry.second->parent_) kids[entry.second->parent_].push_back(entry.second);
        subtree_ = &kids;
    }
    // Resets subtree_ on every way out, exceptions included, since it points at a local of the
    // topmost call.
    struct Done {
        TTreeNodes* nodes;
        bool top;
        ~Done() {
            if (top) nodes->subtree_ = nullptr;
        }
    } done{this, top};
    auto it = subtree_->find(node);
    if (it == subtree_->end()) return;
    std::vector<TTreeNode*> children = std::move(it->second);
    for (TTreeNode* c : children) {
        // Skips a child whose deletion has already begun further up the stack.
        if (c->deleting_ || c->inDelete_) continue;
        c->inDelete_ = true;
        // told_ keeps OnDeletion to one call per node, whichever route the deletion takes.
        if (!owner_->destroying_ && !c->told_) {
            c->told_ = true;
            owner_->Delete(c);
        }
        delete c;
    }
}

void TTreeNodes::Forget(TTreeNode* node) {
    auto it = nodes_.find(node->item_);
    // The parent's count goes down only if the map really held this node, so a second call changes
    // nothing.
    if (it != nodes_.end() && it->second == node) {
        nodes_.erase(it);
        if (node->parent_) --node->parent_->childCount_;
    }
    Unpend(node);
    node->pendingMask_ = 0;
}

void TTreeNodes::Unpend(TTreeNode* node) {
    // The slot is emptied and not erased, so the slots stored in other waiting nodes stay right.
    // The comparison rejects a slot number left over from an earlier list.
    if (node->pendingSlot_ < pending_.size() && pending_[node->pendingSlot_] == node)
        pending_[node->pendingSlot_] = nullptr;
}

// The node goes before its children, as its destructor says (the control
// would report the children first).
void TTreeNodes::Delete(TTreeNode* node) {
    // A handler may call Delete for the node it is being told about; the second call ends here.
    if (!node || node->deleting_ || node->inDelete_) return;
    node->inDelete_ = true;
    if (!owner_->destroying_) {
        node->told_ = true;
        owner_->Delete(node);
    }
    delete node;
}

void TTreeNodes::DeleteTopLevel() {
    TTreeNode* last = nullptr;
    while (TTreeNode* n = GetFirstNode()) {
        if (n == last) break;  // being deleted already, further up the stack
        last = n;
        Delete(n);
    }
}

void TTreeNodes::Clear() {
    BeginUpdate();
    try {
        DeleteTopLevel();
        // Clears whatever items are still in the window after the nodes have gone; FreeAll below
        // then frees any node the map still holds.
        if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    FreeAll();
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    if (!owner_->HandleAllocated()) return nullptr;
    return NodeOf(TreeView_GetRoot(owner_->Handle()));
}

// Counts through the whole tree in GetNext order, not just the top level, so the cost grows with
// the index. Past the last node it throws.
TTreeNode* TTreeNodes::Item(int index) const {
    TTreeNode* n = GetFirstNode();
    for (int i = 0; n && i < index; ++i) n = n->GetNext();
    if (!n) throw Exception(Format("List index out of bounds (%d)", index));
    return n;
}

void TTreeNodes::BeginUpdate() {
    if (updateCount_++ == 0 && owner_->HandleAllocated()) SendMessageA(owner_->Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeNodes::FlushPending() {
    std::vector<TTreeNode*> pending;
    pending.swap(pending_);
    for (TTreeNode* n : pending) {
        // Empty slots are left by Unpend for nodes that were freed or flushed while waiting.
        if (!n) continue;
        UINT mask = n->pendingMask_;
        n->pendingMask_ = 0;
        n->SendItem(mask);
    }
}

void TTreeNodes::EndUpdate() {
    if (updateCount_ == 0 || --updateCount_ > 0) return;
    // Waiting changes are sent while drawing is still off, so they appear together in the one
    // repaint below.
    FlushPending();
    if (owner_->HandleAllocated()) {
        SendMessageA(owner_->Handle(), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(owner_->Handle(), nullptr, TRUE);
    }
}

// ---- tree view ----------------------------------------------------------------------------

TCustomTreeView::TCustomTreeView(TComponent* owner) : TWinControl(owner), items_(this) {
    width_ = 121;
    height_ = 97;
    tabStop_ = true;
    color_ = clWindow;
    defaultColor_ = clWindow;
}

TCustomTreeView::~TCustomTreeView() {
    // Stops OnDeletion for the nodes that go with the window.
    destroying_ = true;
    if (handle_) {
        // Free every node through the control while the derived node classes
        // are still whole; nodes left over are freed by the node list.
        SendMessageA(handle_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    }
    items_.FreeAll();
}

TTreeNode* TCustomTreeView::CreateNode() { return new TTreeNode(&items_); }

// Four options work in reverse: their style is set while toolTips_, hideSelection_ or readOnly_ is
// off, or while the drag mode is not automatic. Without TVS_DISABLEDRAGDROP the control reports
// the start of a drag, which CNNotify needs for automatic dragging.
DWORD TCustomTreeView::TreeStyleBits() const {
    DWORD s = 0;
    if (showRoot_) s |= TVS_LINESATROOT;
    if (showLines_) s |= TVS_HASLINES;
    if (showButtons_) s |= TVS_HASBUTTONS;
    if (hotTrack_) s |= TVS_TRACKSELECT;
    if (rowSelect_) s |= TVS_FULLROWSELECT;
    if (!toolTips_) s |= TVS_NOTOOLTIPS;
    if (!hideSelection_) s |= TVS_SHOWSELALWAYS;
    if (!readOnly_) s |= TVS_EDITLABELS;
    if (autoExpand_) s |= TVS_SINGLEEXPAND;
    if (dragMode_ != dmAutomatic) s |= TVS_DISABLEDRAGDROP;
    return s;
}

void TCustomTreeView::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = WC_TREEVIEWA;
    p.OwnClass = false;
    p.Style |= TreeStyleBits();
    p.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomTreeView::CreateWnd() {
    TWinControl::CreateWnd();
    SendMessageA(handle_, TVM_SETINDENT, WPARAM(indent_), 0);
    if (normalList_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(normalList_));
    if (stateList_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(stateList_));
}

// Unlike list items, tree nodes do not survive their window, because the structure is stored
// there. The indent is read back first for the next window.
void TCustomTreeView::DestroyWnd() {
    if (handle_) {
        indent_ = int(SendMessageA(handle_, TVM_GETINDENT, 0, 0));
        // Nodes live in the window: they go with it, each before its children.
        items_.DeleteTopLevel();
        SendMessageA(handle_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    }
    TWinControl::DestroyWnd();
    items_.FreeAll();
}

void TCustomTreeView::UpdateStyles() {
    if (!handle_) return;
    // Must name every bit that TreeStyleBits can set. A bit missing here could be switched on but
    // not off again.
    const DWORD mask = TVS_LINESATROOT | TVS_HASLINES | TVS_HASBUTTONS | TVS_TRACKSELECT | TVS_FULLROWSELECT |
                       TVS_NOTOOLTIPS | TVS_SHOWSELALWAYS | TVS_EDITLABELS | TVS_SINGLEEXPAND | TVS_DISABLEDRAGDROP;
    LONG s = GetWindowLongA(handle_, GWL_STYLE);
    SetWindowLongA(handle_, GWL_STYLE, LONG((DWORD(s) & ~mask) | TreeStyleBits()));
    InvalidateRect(handle_, nullptr, TRUE);
}

void TCustomTreeView::SetShowRoot(bool v) {
    showRoot_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetShowLines(bool v) {
    showLines_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetShowButtons(bool v) {
    showButtons_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetHotTrack(bool v) {
    hotTrack_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetRowSelect(bool v) {
    rowSelect_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetToolTips(bool v) {
    toolTips_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetHideSelection(bool v) {
    hideSelection_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetReadOnly(bool v) {
    readOnly_ = v;
    UpdateStyles();
}
void TCustomTreeView::SetDragMode(TDragMode v) {
    TWinControl::SetDragMode(v);
    // TVS_DISABLEDRAGDROP depends on the drag mode, so the window style has to follow it.
    UpdateStyles();
}

void TCustomTreeView::SetAutoExpand(bool v) {
    autoExpand_ = v;
    UpdateStyles();
}

int TCustomTreeView::Indent() const { return handle_ ? int(SendMessageA(handle_, TVM_GETINDENT, 0, 0)) : indent_; }

void TCustomTreeView::SetIndent(int v) {
    indent_ = v;
    if (handle_) SendMessageA(handle_, TVM_SETINDENT, WPARAM(v), 0);
}

// The handle is kept as well as sent, so CreateWnd can give it to a later window.
void TCustomTreeView::SetImageListHandle(HIMAGELIST list, int which) {
    (which == TVSIL_STATE ? stateList_ : normalList_) = list;
    SendMessageA(Handle(), TVM_SETIMAGELIST, WPARAM(which), LPARAM(list));
}

void TCustomTreeView::SetImages(TImageList* v) {
    images_ = v;
    SetImageListHandle(v ? v->Handle() : nullptr, TVSIL_NORMAL);
}

void TCustomTreeView::SetStateImages(TImageList* v) {
    stateImages_ = v;
    SetImageListHandle(v ? v->Handle() : nullptr, TVSIL_STATE);
}

void TCustomTreeView::Notification(TComponent* component, bool removing) {
    TWinControl::Notification(component, removing);
    if (!removing) return;
    // Clears the fields directly, because SetImages goes through Handle(), while here the window
    // is told only if it exists.
    if (component == images_) {
        images_ = nullptr;
        normalList_ = nullptr;
        if (handle_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
    }
    if (component == stateImages_) {
        stateImages_ = nullptr;
        stateList_ = nullptr;
        if (handle_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_STATE, 0);
    }
}

TTreeNode* TCustomTreeView::Selected() const {
    return handle_ ? items_.NodeOf(TreeView_GetSelection(handle_)) : nullptr;
}

void TCustomTreeView::SetSelected(TTreeNode* node) { TreeView_SelectItem(Handle(), node ? node->item_ : nullptr); }

TTreeNode* TCustomTreeView::TopItem() const {
    return handle_ ? items_.NodeOf(TreeView_GetFirstVisible(handle_)) : nullptr;
}

TTreeNode* TCustomTreeView::DropTarget() const {
    if (!handle_) return nullptr;
    // The mark may be held in either of two ways, and the one set through the item state takes
    // precedence.
    return items_.NodeOf(stateMarked_ ? stateMarked_ : TreeView_GetDropHilight(handle_));
}

void TCustomTreeView::SetDropTarget(TTreeNode* node) {
    if (!handle_) return;
    HTREEITEM item = node ? node->item_ : nullptr;
    // The control knows nothing of a mark set through the item state, so it is removed by hand
    // when the target changes.
    if (stateMarked_ && stateMarked_ != item) {
        TreeView_SetItemState(handle_, stateMarked_, 0, TVIS_DROPHILITED);
        stateMarked_ = nullptr;
    }
    if (TreeView_GetDropHilight(handle_) == item || (item && item == stateMarked_)) return;
    // Wine takes no drop target that is the selected item (it keeps the old
    // one): the old mark goes first, and the selected item is marked by its
    // state, which Wine draws the same.
    TreeView_SelectDropTarget(handle_, nullptr);
    if (!item) return;
    TreeView_SelectDropTarget(handle_, item);
    // Checks whether the control took the target. If not, the item is marked by its state and
    // remembered, so the mark can be taken off later.
    if (TreeView_GetDropHilight(handle_) != item) {
        TreeView_SetItemState(handle_, item, TVIS_DROPHILITED, TVIS_DROPHILITED);
        stateMarked_ = item;
    }
}

bool TCustomTreeView::DragOver(TComponent* source, int x, int y, TDragState state) {
    const bool accept = TWinControl::DragOver(source, x, y, state);
    // The mark follows the pointer only while the drag is accepted; a refusal or leaving the
    // control removes it.
    SetDropTarget(accept && state != dsDragLeave ? GetNodeAt(x, y) : nullptr);
    return accept;
}

void TCustomTreeView::DragDrop(TComponent* source, int x, int y) {
    // The mark goes before the drop is handled, so DropTarget() names no node by then.
    SetDropTarget(nullptr);
    TWinControl::DragDrop(source, x, y);
}

void TCustomTreeView::DoEndDrag(TControl* target, int x, int y) {
    // The control marks the node a drag starts from as a drop target and
    // never learns that the drag ended (the release went to the drag).
    SetDropTarget(nullptr);
    TWinControl::DoEndDrag(target, x, y);
}

TTreeNode* TCustomTreeView::GetNodeAt(int x, int y) const {
    if (!handle_) return nullptr;
    TVHITTESTINFO hit{};
    hit.pt = {x, y};
    HTREEITEM item = TreeView_HitTest(handle_, &hit);
    // The whole line counts as the node: indent, button and the space right of the text as well as
    // the item itself.
    if (!(hit.flags & (TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT | TVHT_ONITEMBUTTON))) return nullptr;
    return items_.NodeOf(item);
}

bool TCustomTreeView::IsEditing() const { return handle_ && TreeView_GetEditControl(handle_) != nullptr; }

void TCustomTreeView::FullExpand() {
    for (TTreeNode* n = items_.GetFirstNode(); n; n = n->GetNextSibling()) n->Expand(true);
}

void TCustomTreeView::FullCollapse() {
    for (TTreeNode* n = items_.GetFirstNode(); n; n = n->GetNextSibling()) n->Collapse(true);
}

bool TCustomTreeView::CustomSort(const std::function<int(TTreeNode*, TTreeNode*)>& compare, bool recurse) {
    HWND h = Handle();
    std::function<int(void*, void*)> fn = [&](void* a, void* b) {
        return compare(static_cast<TTreeNode*>(a), static_cast<TTreeNode*>(b));
    };
    SortContext ctx{&fn, nullptr};
    // TVI_ROOT sorts the top level only; with recurse set, each top-level node then sorts its own
    // children.
    TVSORTCB sort{TVI_ROOT, SortCallback, reinterpret_cast<LPARAM>(&ctx)};
    BOOL ok = BOOL(SendMessageA(h, TVM_SORTCHILDRENCB, 0, LPARAM(&sort)));
    if (ctx.error) std::rethrow_exception(ctx.error);
    if (recurse)
        for (TTreeNode* n = items_.GetFirstNode(); n; n = n->GetNextSibling()) n->CustomSort(compare, true);
    return ok != FALSE;
}

bool TCustomTreeView::AlphaSort(bool recurse) {
    return CustomSort(
        [this](TTreeNode* a, TTreeNode* b) {
            int result = CompareText(a->Text(), b->Text());
            if (OnCompare) OnCompare(this, a, b, 0, result);
            return result;
        },
        recurse);
}

// Asked both by TTreeNode::Expand and by the control's own notice. Without a handler the answer is
// yes.
bool TCustomTreeView::CanExpand(TTreeNode* node) {
    bool allow = true;
    if (OnExpanding) OnExpanding(this, node, allow);
    return allow;
}

void TCustomTreeView::Expand(TTreeNode* node) {
    if (OnExpanded) OnExpanded(this, node);
}

bool TCustomTreeView::CanCollapse(TTreeNode* node) {
    bool allow = true;
    if (OnCollapsing) OnCollapsing(this, node, allow);
    return allow;
}

void TCustomTreeView::Collapse(TTreeNode* node) {
    if (OnCollapsed) OnCollapsed(this, node);
}

bool TCustomTreeView::CanChange(TTreeNode* node) {
    bool allow = true;
    if (OnChanging) OnChanging(this, node, allow);
    return allow;
}

void TCustomTreeView::Change(TTreeNode* node) {
    if (OnChange) OnChange(this, node);
}

// Only raises the event. The node itself is freed by whoever calls this.
void TCustomTreeView::Delete(TTreeNode* node) {
    if (OnDeletion) OnDeletion(this, node);
}

bool TCustomTreeView::CanEdit(TTreeNode* node) {
    bool allow = true;
    if (OnEditing) OnEditing(this, node, allow);
    return allow;
}

void TCustomTreeView::Edit(const TVITEMA& item) {
    // A null text means the edit was cancelled, so neither the event nor the text change happens.
    if (!item.pszText) return;
    TTreeNode* node = items_.NodeOf(item.hItem);
    std::string s = item.pszText;
    if (OnEdited) OnEdited(this, node, s);
    if (node) node->SetText(s);
}

void TCustomTreeView::GetImageIndex(TTreeNode* node) {
    if (OnGetImageIndex) OnGetImageIndex(this, node);
}

void TCustomTreeView::GetSelectedIndex(TTreeNode* node) {
    if (OnGetSelectedIndex) OnGetSelectedIndex(this, node);
}

void TCustomTreeView::CNNotify(NMHDR* header, LRESULT& result) {
    switch (header->code) {
    case TVN_DELETEITEMA:
    case TVN_DELETEITEMW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        auto* node = reinterpret_cast<TTreeNode*>(nm->itemOld.lParam);
        // The handle is about to become invalid, so the drop mark must not keep it.
        if (nm->itemOld.hItem == stateMarked_) stateMarked_ = nullptr;
        // The pointer from the item is only compared here, not followed: the node may be freed
        // already, in which case the map no longer returns it.
        if (!node || items_.NodeOf(nm->itemOld.hItem) != node) break;
        bool tell = !destroying_ && !node->told_;
        node->told_ = true;
        if (node->deleting_) {
            // Its own destructor removes it (the derived part has gone).
            if (tell) Delete(node);
            break;
        }
        // Here the control is removing the item by itself. With deleting_ set, the destructor
        // returns at once and does not ask for the same removal again.
        node->deleting_ = true;
        items_.Forget(node);
        // Frees the node on leaving the case, even when the OnDeletion handler throws.
        struct Free {
            TTreeNode* n;
            ~Free() { delete n; }
        } free{node};
        if (tell) Delete(node);
        break;
    }
    case TVN_ITEMEXPANDINGA:
    case TVN_ITEMEXPANDINGW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        TTreeNode* node = items_.NodeOf(nm->itemNew.hItem);
        // Expansions started in code have asked permission already and report the outcome
        // themselves.
        if (!node || node == expandingByCode_) break;
        bool allow = (nm->action & TVE_EXPAND) ? CanExpand(node) : CanCollapse(node);
        // TRUE stops the control from going on, so the answer is the reverse of allow. Selection
        // changes and label edits below work the same way.
        result = allow ? FALSE : TRUE;
        break;
    }
    case TVN_ITEMEXPANDEDA:
    case TVN_ITEMEXPANDEDW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        TTreeNode* node = items_.NodeOf(nm->itemNew.hItem);
        if (!node || node == expandingByCode_) break;
        if (nm->action & TVE_EXPAND) {
            // The same correction as in TTreeNode::Expand, for an expansion the user started.
            if (!node->GetFirstChild() && node->hasChildren_) node->SetHasChildren(false);
            Expand(node);
        } else {
            Collapse(node);
        }
        break;
    }
    case TVN_SELCHANGINGA:
    case TVN_SELCHANGINGW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        TTreeNode* node = items_.NodeOf(nm->itemNew.hItem);
        result = CanChange(node) ? FALSE : TRUE;
        break;
    }
    case TVN_SELCHANGEDA:
    case TVN_SELCHANGEDW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        Change(items_.NodeOf(nm->itemNew.hItem));
        break;
    }
    case TVN_BEGINLABELEDITA:
    case TVN_BEGINLABELEDITW: {
        auto* nm = reinterpret_cast<NMTVDISPINFOA*>(header);
        TTreeNode* node = items_.NodeOf(nm->item.hItem);
        result = (readOnly_ || !node || !CanEdit(node)) ? TRUE : FALSE;
        // Kept for the end notice, which is dropped if no edit was allowed.
        labelEditing_ = result == FALSE;
        break;
    }
    case TVN_ENDLABELEDITA: {
        auto* nm = reinterpret_cast<NMTVDISPINFOA*>(header);
        result = FALSE;  // the text is set by Edit, not by the control
        if (!labelEditing_) break;
        labelEditing_ = false;
        Edit(nm->item);
        break;
    }
    case TVN_ENDLABELEDITW: {
        auto* nm = reinterpret_cast<NMTVDISPINFOW*>(header);
        result = FALSE;
        if (!labelEditing_) break;
        labelEditing_ = false;
        // The wide notice is turned into the narrow structure, so Edit has to deal with one form
        // only. A null text stays null and still means cancelled.
        TVITEMA item{};
        item.mask = nm->item.mask;
        item.hItem = nm->item.hItem;
        item.lParam = nm->item.lParam;
        std::string s;
        if (nm->item.pszText) {
            // The length includes the terminator, which the final resize removes.
            int n = WideCharToMultiByte(CP_ACP, 0, nm->item.pszText, -1, nullptr, 0, nullptr, nullptr);
            s.resize(size_t(std::max(n, 1)));
            WideCharToMultiByte(CP_ACP, 0, nm->item.pszText, -1, s.data(), n, nullptr, nullptr);
            s.resize(s.size() - 1);
            item.pszText = s.data();
        }
        Edit(item);
        break;
    }
    case TVN_GETDISPINFOA:
    case TVN_GETDISPINFOW: {
        auto* nm = reinterpret_cast<NMTVDISPINFOA*>(header);
        TTreeNode* node = items_.NodeOf(nm->item.hItem);
        if (!node) break;
        node->ResolveImages();
        if (nm->item.mask & TVIF_IMAGE) {
            GetImageIndex(node);
            // Read after the event, so an index the handler has just set on the node is the one
            // the control gets.
            nm->item.iImage = node->imageIndex_;
        }
        if (nm->item.mask & TVIF_SELECTEDIMAGE) {
            GetSelectedIndex(node);
            nm->item.iSelectedImage = node->selectedIndex_;
        }
        break;
    }
    case TVN_BEGINDRAGA:
    case TVN_BEGINDRAGW:
        if (dragMode_ == dmAutomatic) {
            // The control leaves the selection where it was; whoever takes the
            // drop reads the selection, so the pressed node must be it. A
            // refused change starts no drag.
            TTreeNode* node = items_.NodeOf(reinterpret_cast<NMTREEVIEWA*>(header)->itemNew.hItem);
            if (node && node != Selected()) SetSelected(node);
            if (node && Selected() == node) BeginDrag(true);
        }
        break;
    case NM_RCLICK:
        if (rightClickSelect_) {
            // This notice carries no position, so the cursor is read and turned into client
            // coordinates for GetNodeAt.
            POINT pt;
            GetCursorPos(&pt);
            ::ScreenToClient(handle_, &pt);
            if (TTreeNode* n = GetNodeAt(pt.x, pt.y)) n->SetSelected(true);
        }
        break;
    default: break;
    }
}

void TCustomTreeView::WndProc(TMessage& m) { TWinControl::WndProc(m); }

}  // namespace qd

/*
 * Pairs the items of a Win32 tree view with TTreeNode objects: the item's lParam holds the node,
 * and nodes_ maps the item handle back to it. The control keeps the order of the tree, so
 * navigation asks the control and goes through NodeOf; text, images and flags are kept in the node
 * and sent by PushItem, or collected in pending_ during an update. CNNotify turns the control's
 * notifications into the event methods. A deletion can begin in a node or in the control, and
 * deleting_, inDelete_ and told_ keep the two paths from freeing or reporting a node twice.
 */
#include "platform/ui/TreeView.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "platform/ui/SortCallback.h"

namespace qd {

// Null while the window does not exist; navigation then finds no nodes, and sends do nothing.
static HWND TreeHandle(const TTreeNode* n) {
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
    // Nodes that the map does not know skip the control: one whose insertion failed, and those
    // FreeAll deletes after emptying the map.
    if (h && item_ && owner_->NodeOf(item_) == this) {
        // subtree_ is set while an outer node is destroying its children, so a nested node leaves
        // its item in place. For A with child B and grandchild C, three destructors run, but a
        // single message for A's item removes all three items.
        bool top = !owner_->subtree_;
        if (childCount_ > 0) {
            try {
                owner_->DestroyChildren(this);
            } catch (...) {
                ApplicationHandleException(TreeView());  // from the tree's Delete; a destructor cannot pass it on
            }
        }
        // The items below have no nodes any more: their reports are ignored.
        if (top) SendMessageA(h, TVM_DELETEITEM, 0, LPARAM(item_));
    }
    owner_->Forget(this);
}

TCustomTreeView* TTreeNode::TreeView() const { return owner_->Owner(); }

// Outside an update the change goes out at once. Inside one, the first change takes a slot in
// pending_ and later ones just add bits to the mask, so SetText twice and SetImageIndex once end
// in one message with the last text.
void TTreeNode::PushItem(UINT mask) {
    if (!item_ || !TreeHandle(this)) return;
    if (owner_->updateCount_ > 0) {
        if (!pendingMask_) {
            pendingSlot_ = owner_->pending_.size();
            owner_->pending_.push_back(this);
        }
        pendingMask_ |= mask;
        return;
    }
    SendItem(mask);
}

void TTreeNode::SendItem(UINT mask) {
    HWND h = TreeHandle(this);
    if (!h || !item_) return;
    TVITEMA it{};
    // All the fields are filled from the node as it is now, but the control reads just those named
    // in the mask.
    it.mask = mask | TVIF_HANDLE;
    it.hItem = item_;
    it.pszText = text_.data();
    // I_IMAGECALLBACK makes the control ask with TVN_GETDISPINFO when it needs the image, so
    // ProvideImages can wait until then.
    it.iImage = imagesOnDemand_ ? I_IMAGECALLBACK : imageIndex_;
    it.iSelectedImage = imagesOnDemand_ ? I_IMAGECALLBACK : selectedIndex_;
    it.cChildren = hasChildren_ ? 1 : 0;
    // Remembers the value the control was last sent; SetHasChildren compares against it.
    if (mask & TVIF_CHILDREN) childrenInItem_ = hasChildren_;
    if (mask & TVIF_STATE) {
        it.stateMask = TVIS_OVERLAYMASK | TVIS_STATEIMAGEMASK;
        // Overlays count from 0 here but from 1 in the item, where 0 means none: overlayIndex_ 2
        // is sent as 3, and -1 as 0. The state image index goes unshifted, and a negative one
        // becomes 0, which shows no state image.
        it.state = INDEXTOOVERLAYMASK(overlayIndex_ >= 0 ? overlayIndex_ + 1 : 0) |
                   INDEXTOSTATEIMAGEMASK(stateIndex_ >= 0 ? stateIndex_ : 0);
    }
    SendMessageA(h, TVM_SETITEMA, 0, LPARAM(&it));
}

// What the control does next with the item (expand, edit, measure) needs
// the item as the node has it.
void TTreeNode::Flush() {
    if (!pendingMask_) return;
    owner_->Unpend(this);
    // The mask is cleared before the send, so a change made while the control handles the message
    // counts as new.
    UINT mask = pendingMask_;
    pendingMask_ = 0;
    SendItem(mask);
}

void TTreeNode::ResolveImages() const {
    if (!imagesOnDemand_) return;
    auto* self = const_cast<TTreeNode*>(this);
    // Cleared before ProvideImages runs, so reading ImageIndex() from inside it does not call it
    // again. If it throws, the flag stays off and the images are not asked for a second time.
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
    // With the flag now set, SendItem puts I_IMAGECALLBACK in place of both indexes.
    PushItem(TVIF_IMAGE | TVIF_SELECTEDIMAGE);
}

void TTreeNode::SetText(const std::string& v) {
    text_ = v;
    PushItem(TVIF_TEXT);
}
void TTreeNode::SetImageIndex(int v) {
    imageIndex_ = v;
    // While ProvideImages is running, the value is just stored: a push would replace the item's
    // callback with a fixed index.
    if (providingImages_) return;
    imagesOnDemand_ = false;
    // Both images are sent even though one changed, because the other may still be a callback in
    // the item and imagesOnDemand_ is now off.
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
    // The send is skipped when both the node and the item already have the value. AddChild sets
    // hasChildren_ without a message, so the item's copy can lag: with hasChildren_ true and
    // childrenInItem_ false, SetHasChildren(true) still sends.
    bool same = v == hasChildren_ && v == childrenInItem_;
    hasChildren_ = v;
    if (!same) PushItem(TVIF_CHILDREN);
}

TTreeNode* TTreeNode::Parent() const { return parent_; }

TTreeNode* TTreeNode::GetFirstChild() const {
    HWND h = TreeHandle(this);
    return h ? owner_->NodeOf(TreeView_GetChild(h, item_)) : nullptr;
}

TTreeNode* TTreeNode::GetLastChild() const {
    // The control is asked for one sibling after another, so the cost grows with the number of
    // children.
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

TTreeNode* TTreeNode::GetNext() const {
    // Walks depth first, collapsed nodes included: the first child, else the next sibling of this
    // node or of its nearest ancestor that has one. With A holding B and C, and D after A, the
    // order is A, B, C, D.
    if (TTreeNode* c = GetFirstChild()) return c;
    for (const TTreeNode* n = this; n; n = n->Parent())
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

int TTreeNode::Count() const {
    int n = 0;
    for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) ++n;
    return n;
}

TTreeNode* TTreeNode::Item(int index) const {
    TTreeNode* c = GetFirstChild();
    for (int i = 0; c && i < index; ++i) c = c->GetNextSibling();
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

void TTreeNode::Expand(bool recursive) {
    TCustomTreeView* tv = TreeView();
    HWND h = tv->Handle();
    // The item must have its current children flag before the control is asked to expand it.
    Flush();
    if (!Expanded() && (hasChildren_ || GetFirstChild())) {
        if (tv->CanExpand(this)) {
            // While this is set, CNNotify ignores the expand notifications for this node, so
            // CanExpand and Expand run once, from here. The old value is put back because an event
            // handler may expand another node in the meantime.
            TTreeNode* saved = tv->expandingByCode_;
            tv->expandingByCode_ = this;
            try {
                Flush();  // the permission may have listed the node
                SendMessageA(h, TVM_EXPAND, TVE_EXPAND, LPARAM(item_));
            } catch (...) {
                tv->expandingByCode_ = saved;
                throw;
            }
            tv->expandingByCode_ = saved;
            // The node promised children but none were listed, so the flag is dropped and its
            // button goes away.
            if (!GetFirstChild() && hasChildren_) SetHasChildren(false);
            tv->Expand(this);
        }
    }
    // Runs after the expansion, since the children may have been added by CanExpand just now. It
    // also goes on below a node that was already expanded or refused to.
    if (recursive)
        for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->Expand(true);
}

void TTreeNode::Collapse(bool recursive) {
    TCustomTreeView* tv = TreeView();
    HWND h = tv->Handle();
    // The children go first, so they are collapsed even if this node then refuses.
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

// Passing false clears the selection if this node has it; a selection on another node stays.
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
    // A text still waiting in pending_ would give the width of the old one.
    const_cast<TTreeNode*>(this)->Flush();
    u.item = item_;
    // The control answers FALSE for an item without a place on screen, such as one below a
    // collapsed parent; the result is then an empty rectangle.
    if (!SendMessageA(TreeView()->Handle(), TVM_GETITEMRECT, textOnly, LPARAM(&u.r))) return {};
    RECT r = u.r;
    return {r.left, r.top, r.right, r.bottom};
}

bool TTreeNode::EditText() {
    Flush();
    // The message returns the edit control, or null when the edit did not start, for example
    // because CNNotify refused it.
    return SendMessageA(TreeView()->Handle(), TVM_EDITLABELA, 0, LPARAM(item_)) != 0;
}

void TTreeNode::EndEdit(bool cancel) { SendMessageA(TreeView()->Handle(), TVM_ENDEDITLABELNOW, cancel, 0); }

void TTreeNode::DeleteChildren() {
    // One update around the loop keeps the control from redrawing per child. It must be ended on
    // an exception too, or updateCount_ would stay raised and redrawing stay off.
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
    // The control hands the lParam of two items to the callback, and InsertNode stored the node
    // there, so the casts are valid.
    std::function<int(void*, void*)> fn = [&](void* a, void* b) {
        return compare(static_cast<TTreeNode*>(a), static_cast<TTreeNode*>(b));
    };
    SortContext ctx{&fn, nullptr};
    TVSORTCB sort{item_, SortCallback, reinterpret_cast<LPARAM>(&ctx)};
    BOOL ok = BOOL(SendMessageA(h, TVM_SORTCHILDRENCB, 0, LPARAM(&sort)));
    // An error raised by compare is kept in ctx while the control finishes its sort, and leaves
    // from here instead of through the control's code.
    if (ctx.error) std::rethrow_exception(ctx.error);
    // The message sorts one level, so deeper levels need a call of their own.
    if (recurse)
        for (TTreeNode* c = GetFirstChild(); c; c = c->GetNextSibling()) c->CustomSort(compare, true);
    return ok != FALSE;
}

bool TTreeNode::AlphaSort(bool recurse) {
    TCustomTreeView* tv = TreeView();
    return CustomSort(
        [tv](TTreeNode* a, TTreeNode* b) {
            // The handler gets this result as its starting value and may replace it; without a
            // handler the text order stands.
            int result = CompareText(a->Text(), b->Text());
            if (tv->OnCompare) tv->OnCompare(tv, a, b, 0, result);
            return result;
        },
        recurse);
}

TTreeNodes::~TTreeNodes() { FreeAll(); }

void TTreeNodes::FreeAll() {
    std::unordered_map<HTREEITEM, TTreeNode*> nodes;
    // The map is emptied before the deletes. A destructor then finds no entry, so it sends nothing
    // to the control, does not change the map under this loop, and does not touch parent_, which
    // may be freed already because the map has no tree order. OnDeletion is not called for these
    // nodes.
    nodes.swap(nodes_);
    pending_.clear();
    for (auto& entry : nodes) delete entry.second;
}

TTreeNode* TTreeNodes::NodeOf(HTREEITEM item) const {
    if (!item) return nullptr;
    auto it = nodes_.find(item);
    // Null also stands for an item whose node is already gone; the notification code relies on
    // this test.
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
    // The sort callbacks and TVN_DELETEITEM get the node back from here.
    ins.item.lParam = reinterpret_cast<LPARAM>(node);
    node->item_ = reinterpret_cast<HTREEITEM>(SendMessageA(h, TVM_INSERTITEMA, 0, LPARAM(&ins)));
    // The node has no item and is not in the map, so deleting it leaves the control and the
    // parent's count alone.
    if (!node->item_) {
        delete node;
        throw Exception("Unable to insert a node");
    }
    // Registered after the message returns, so notifications sent during the insertion find no
    // node for the item.
    nodes_[node->item_] = node;
    if (parent) ++parent->childCount_;
    return node;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const std::string& text) { return AddObject(sibling, text, nullptr); }

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const std::string& text, void* data) {
    // The sibling just names the level: the new node goes to the end of it, not next to the
    // sibling. Without a sibling it goes to the top level.
    return InsertNode(sibling ? sibling->Parent() : nullptr, TVI_LAST, text, data);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const std::string& text) {
    return AddChildObject(parent, text, nullptr);
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const std::string& text, void* data) {
    TTreeNode* node = InsertNode(parent, TVI_LAST, text, data);
    // Sets the node's flag without a message; childrenInItem_ stays as it was, which
    // SetHasChildren allows for.
    if (parent && !parent->hasChildren_) parent->hasChildren_ = true;
    return node;
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* parent, const std::string& text) {
    TTreeNode* node = InsertNode(parent, TVI_FIRST, text, nullptr);
    if (parent) parent->hasChildren_ = true;
    return node;
}

TTreeNode* TTreeNodes::Insert(TTreeNode* sibling, const std::string& text) {
    if (!sibling) return Add(nullptr, text);
    TTreeNode* parent = sibling->Parent();
    TTreeNode* prev = sibling->GetPrevSibling();
    // The control inserts after an item, so inserting before a sibling means passing the one in
    // front of it. Among A, B and C, Insert(B) passes A, and Insert(A) passes TVI_FIRST.
    return InsertNode(parent, prev ? prev->item_ : TVI_FIRST, text, nullptr);
}

// Within a node's destruction: its children, each destroyed (and so its own
// children) in turn. One pass over every node finds the children of the
// whole subtree.
void TTreeNodes::DestroyChildren(TTreeNode* node) {
    // Belongs to the outermost call; nested calls reach it through subtree_ and leave their own
    // copy empty. Siblings come in the order of the hash map, not of the tree.
    std::unordered_map<TTreeNode*, std::vector<TTreeNode*>> kids;
    bool top = !subtree_;
    if (top) {
        for (auto& entry : nodes_)
            if (entry.second->parent_) kids[entry.second->parent_].push_back(entry.second);
        subtree_ = &kids;
    }
    // Resets subtree_ on every way out, exceptions included, because it points to a local of the
    // outermost call.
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
        // Such a child is being destroyed further up the stack, and that call frees it.
        if (c->deleting_ || c->inDelete_) continue;
        c->inDelete_ = true;
        // Reported before the delete, while a derived node is still whole. told_ is set first so
        // that no other path reports it again.
        if (!owner_->destroying_ && !c->told_) {
            c->told_ = true;
            owner_->Delete(c);
        }
        delete c;
    }
}

void TTreeNodes::Forget(TTreeNode* node) {
    auto it = nodes_.find(node->item_);
    // The entry must still be this node's own. The parent's count goes down together with the
    // entry, so a second call cannot lower it twice.
    if (it != nodes_.end() && it->second == node) {
        nodes_.erase(it);
        if (node->parent_) --node->parent_->childCount_;
    }
    Unpend(node);
    node->pendingMask_ = 0;
}

void TTreeNodes::Unpend(TTreeNode* node) {
    // The slot is blanked, not erased, so the slot numbers of the other nodes stay right. The two
    // tests make this do nothing for a node that is not waiting or whose list was already taken by
    // FlushPending.
    if (node->pendingSlot_ < pending_.size() && pending_[node->pendingSlot_] == node)
        pending_[node->pendingSlot_] = nullptr;
}

// The node goes before its children, as its destructor says (the control
// would report the children first).
void TTreeNodes::Delete(TTreeNode* node) {
    // Ends a repeated call, such as one from an OnDeletion handler for the node it is being told
    // about.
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
        // Delete returns at once for a node already in deletion, so the same first node would come
        // up for ever.
        if (n == last) break;  // being deleted already, further up the stack
        last = n;
        Delete(n);
    }
}

void TTreeNodes::Clear() {
    BeginUpdate();
    try {
        DeleteTopLevel();
        // Removes the items that DeleteTopLevel left behind when it stopped early.
        if (owner_->HandleAllocated()) SendMessageA(owner_->Handle(), TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    } catch (...) {
        EndUpdate();
        throw;
    }
    // Must come before FreeAll: it sends the changes still waiting in pending_, which need living
    // nodes.
    EndUpdate();
    FreeAll();
}

TTreeNode* TTreeNodes::GetFirstNode() const {
    if (!owner_->HandleAllocated()) return nullptr;
    return NodeOf(TreeView_GetRoot(owner_->Handle()));
}

TTreeNode* TTreeNodes::Item(int index) const {
    TTreeNode* n = GetFirstNode();
    // Counts from 0 in GetNext order through all levels. Each call starts at the first node, so a
    // loop over indexes costs quadratic time; GetNext steps directly.
    for (int i = 0; n && i < index; ++i) n = n->GetNext();
    if (!n) throw Exception(Format("List index out of bounds (%d)", index));
    return n;
}

void TTreeNodes::BeginUpdate() {
    // Updates nest: just the outermost one turns redrawing off.
    if (updateCount_++ == 0 && owner_->HandleAllocated()) SendMessageA(owner_->Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeNodes::FlushPending() {
    std::vector<TTreeNode*> pending;
    // The list is taken out first, so a node that starts waiting during the sends does not change
    // the vector being walked. Null entries are nodes that were flushed or destroyed in the
    // meantime.
    pending.swap(pending_);
    for (TTreeNode* n : pending) {
        if (!n) continue;
        UINT mask = n->pendingMask_;
        n->pendingMask_ = 0;
        n->SendItem(mask);
    }
}

void TTreeNodes::EndUpdate() {
    // A call without a matching BeginUpdate does nothing, so the count cannot drop below zero.
    if (updateCount_ == 0 || --updateCount_ > 0) return;
    FlushPending();
    if (owner_->HandleAllocated()) {
        SendMessageA(owner_->Handle(), WM_SETREDRAW, TRUE, 0);
        // Turning redraw back on does not paint what changed while it was off.
        InvalidateRect(owner_->Handle(), nullptr, TRUE);
    }
}

TCustomTreeView::TCustomTreeView(TComponent* owner) : TWinControl(owner), items_(this) {
    width_ = 121;
    height_ = 97;
    tabStop_ = true;
    color_ = clWindow;
    defaultColor_ = clWindow;
}

TCustomTreeView::~TCustomTreeView() {
    // From here on nodes are freed without a call to Delete(), so no OnDeletion handler runs on a
    // tree being destroyed.
    destroying_ = true;
    if (handle_) {
        // Free every node through the control while the derived node classes
        // are still whole; nodes left over are freed by the node list.
        SendMessageA(handle_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    }
    items_.FreeAll();
}

TTreeNode* TCustomTreeView::CreateNode() { return new TTreeNode(&items_); }

// Used for a new window and for later changes; a bit added here must also go into the mask in
// UpdateStyles, or it could not be switched off again. The negated tests are for bits that mean
// the opposite of their property, such as TVS_NOTOOLTIPS.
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
    // With this bit the control sends no TVN_BEGINDRAG, so it starts drags in automatic mode only.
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
    // The indent and the image lists belong to the window, so a new window has to be given them
    // again.
    SendMessageA(handle_, TVM_SETINDENT, WPARAM(indent_), 0);
    if (normalList_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(normalList_));
    if (stateList_) SendMessageA(handle_, TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(stateList_));
}

void TCustomTreeView::DestroyWnd() {
    if (handle_) {
        // Read back while the window still exists, for CreateWnd to use. The nodes are not kept: a
        // new window starts empty.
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
    // Names the bits that come from the properties. They are cleared and set afresh, while the
    // other style bits of the window keep their values.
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
    // The base call comes first because TreeStyleBits reads dragMode_.
    TWinControl::SetDragMode(v);
    UpdateStyles();
}

void TCustomTreeView::SetAutoExpand(bool v) {
    autoExpand_ = v;
    UpdateStyles();
}

// The control may raise a small indent to its own minimum, so its value is preferred to the stored
// one while there is a window.
int TCustomTreeView::Indent() const { return handle_ ? int(SendMessageA(handle_, TVM_GETINDENT, 0, 0)) : indent_; }

void TCustomTreeView::SetIndent(int v) {
    indent_ = v;
    if (handle_) SendMessageA(handle_, TVM_SETINDENT, WPARAM(v), 0);
}

// Keeps the handle for CreateWnd as well as sending it to the present window.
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
    // A list that is going away is dropped in three places: the property, the handle CreateWnd
    // would pass to the next window, and the control. Both properties are tested separately since
    // one list can serve as both.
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
    // An item marked by its state alone is not the control's drop target, so stateMarked_ is
    // looked at first.
    return items_.NodeOf(stateMarked_ ? stateMarked_ : TreeView_GetDropHilight(handle_));
}

void TCustomTreeView::SetDropTarget(TTreeNode* node) {
    if (!handle_) return;
    HTREEITEM item = node ? node->item_ : nullptr;
    // The control does not clear a mark set through the state, so it is taken off here before
    // another node is marked.
    if (stateMarked_ && stateMarked_ != item) {
        TreeView_SetItemState(handle_, stateMarked_, 0, TVIS_DROPHILITED);
        stateMarked_ = nullptr;
    }
    // Nothing to do when the mark is already right, which avoids redrawing at each mouse move over
    // the same node.
    if (TreeView_GetDropHilight(handle_) == item || (item && item == stateMarked_)) return;
    // Wine takes no drop target that is the selected item (it keeps the old
    // one): the old mark goes first, and the selected item is marked by its
    // state, which Wine draws the same.
    TreeView_SelectDropTarget(handle_, nullptr);
    if (!item) return;
    TreeView_SelectDropTarget(handle_, item);
    // The control did not take the item, so it gets the same look through its state, and
    // stateMarked_ remembers to undo that.
    if (TreeView_GetDropHilight(handle_) != item) {
        TreeView_SetItemState(handle_, item, TVIS_DROPHILITED, TVIS_DROPHILITED);
        stateMarked_ = item;
    }
}

bool TCustomTreeView::DragOver(TComponent* source, int x, int y, TDragState state) {
    const bool accept = TWinControl::DragOver(source, x, y, state);
    // A refused drag, a leaving one, or a position off the nodes clears the mark.
    SetDropTarget(accept && state != dsDragLeave ? GetNodeAt(x, y) : nullptr);
    return accept;
}

void TCustomTreeView::DragDrop(TComponent* source, int x, int y) {
    // The mark goes before the drop is handled, so DropTarget() is null in the handler; the target
    // has to be found from x and y.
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
    // The indent, the button and the space right of the text count as the node; the empty area
    // below the last one gives null.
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
    // Works like TTreeNode::CustomSort, with TVI_ROOT standing for the parent of the top level;
    // the levels below are left to the nodes.
    std::function<int(void*, void*)> fn = [&](void* a, void* b) {
        return compare(static_cast<TTreeNode*>(a), static_cast<TTreeNode*>(b));
    };
    SortContext ctx{&fn, nullptr};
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

bool TCustomTreeView::CanExpand(TTreeNode* node) {
    // Allowed unless a handler says otherwise; the other Can methods of the tree work the same
    // way.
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

void TCustomTreeView::Delete(TTreeNode* node) {
    // Just tells the handler. Freeing the node is up to the caller, and the node is still readable
    // here.
    if (OnDeletion) OnDeletion(this, node);
}

bool TCustomTreeView::CanEdit(TTreeNode* node) {
    bool allow = true;
    if (OnEditing) OnEditing(this, node, allow);
    return allow;
}

void TCustomTreeView::Edit(const TVITEMA& item) {
    // No text means that the user cancelled the edit.
    if (!item.pszText) return;
    TTreeNode* node = items_.NodeOf(item.hItem);
    std::string s = item.pszText;
    // The handler may change s before it is stored. SetText then sends it to the item, as CNNotify
    // keeps the control from setting the text itself.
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
    // For the notifications that ask permission, a TRUE result refuses. The A and W forms share a
    // case where just handles, flags and image numbers are used, which lie at the same place in
    // both; the end of a label edit carries text and has two cases.
    switch (header->code) {
    case TVN_DELETEITEMA:
    case TVN_DELETEITEMW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        auto* node = reinterpret_cast<TTreeNode*>(nm->itemOld.lParam);
        if (nm->itemOld.hItem == stateMarked_) stateMarked_ = nullptr;
        // The node in lParam may be freed already, as happens when its own destructor removed the
        // item late. The pointer is therefore compared with the map before anything is read
        // through it.
        if (!node || items_.NodeOf(nm->itemOld.hItem) != node) break;
        // told_ is read and then set before the handler runs, so a node already reported by
        // TTreeNodes::Delete is not reported again.
        bool tell = !destroying_ && !node->told_;
        node->told_ = true;
        if (node->deleting_) {
            // Its own destructor removes it (the derived part has gone).
            if (tell) Delete(node);
            break;
        }
        // Here the control began the deletion. The flag makes the node's destructor return at
        // once, so Forget has to be called here.
        node->deleting_ = true;
        items_.Forget(node);
        // Frees the node even if the handler called below throws.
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
        // TTreeNode::Expand and Collapse have asked already and report the result themselves.
        if (!node || node == expandingByCode_) break;
        bool allow = (nm->action & TVE_EXPAND) ? CanExpand(node) : CanCollapse(node);
        result = allow ? FALSE : TRUE;
        break;
    }
    case TVN_ITEMEXPANDEDA:
    case TVN_ITEMEXPANDEDW: {
        auto* nm = reinterpret_cast<NMTREEVIEWA*>(header);
        TTreeNode* node = items_.NodeOf(nm->itemNew.hItem);
        if (!node || node == expandingByCode_) break;
        if (nm->action & TVE_EXPAND) {
            // As in TTreeNode::Expand, a node that turned out to have no children loses its
            // button.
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
        // The node is null when the selection is being cleared, so OnChanging and OnChange
        // handlers must expect that.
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
        // Remembers that the edit was allowed here; the end notification is ignored without it and
        // clears it, so one edit gives at most one call of Edit.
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
        TVITEMA item{};
        item.mask = nm->item.mask;
        item.hItem = nm->item.hItem;
        item.lParam = nm->item.lParam;
        std::string s;
        // The converted text lives in s, which must outlast the call of Edit. A null text stays
        // null, so a cancelled edit is still seen as one.
        if (nm->item.pszText) {
            s = WideToAnsi(nm->item.pszText);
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
        // Images provided on demand come first, then the event may set others. The fields are read
        // directly after that, so the answer has whatever was set last.
        node->ResolveImages();
        if (nm->item.mask & TVIF_IMAGE) {
            GetImageIndex(node);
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
            // Checked again because CanChange may have refused the new selection.
            if (node && Selected() == node) BeginDrag(true);
        }
        break;
    case NM_RCLICK:
        if (rightClickSelect_) {
            // NM_RCLICK brings no position, so the cursor is read and converted to the client
            // coordinates GetNodeAt takes.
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

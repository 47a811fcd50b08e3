/*
 * Keeps trees of menu items and turns them into native Windows menus, and brings a choice back to
 * the chosen item's Click. An item takes a command id when it is constructed and enters a shared
 * map under it; the native menus carry that id, and menu commands and popup results find the item
 * through the map. Shortcuts search the tree instead. A change to an item climbs to the root and
 * tells its menu, where a menu bar is rebuilt at once, while a popup menu is built anew for each
 * showing.
 */
#include "platform/ui/Menus.h"

#include <algorithm>
#include <map>

namespace qd {

// Packs the virtual key into the low byte and the modifiers into the high bits: 'R' (0x52) with
// Ctrl gives 0x4052.
TShortCut ShortCut(WORD key, TShiftState shift) {
    TShortCut sc = TShortCut(key & 0xFF);
    if (shift & ssShift) sc |= scShift;
    if (shift & ssCtrl) sc |= scCtrl;
    if (shift & ssAlt) sc |= scAlt;
    return sc;
}

namespace {
struct KeyName {
    WORD key;
    const char* name;
};
const KeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},     {VK_ESCAPE, "Esc"}, {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},   {VK_END, "End"},    {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"},  {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};
}  // namespace

// The fixed names come first and the keyboard driver is asked last, so texts from that last step
// depend on the installed layout. The result is empty for a key without a name.
static std::string KeyText(WORD key) {
    for (const auto& k : kKeyNames)
        if (k.key == key) return k.name;
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
    if (key >= VK_F1 && key <= VK_F24) return std::string("F").append(IntToStr(key - VK_F1 + 1));
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return std::string("Num ").append(IntToStr(key - VK_NUMPAD0));
    char name[64];
    UINT scan = MapVirtualKeyA(key, 0);
    // GetKeyNameText wants the scan code where a key message's lParam has it, from bit 16 up.
    if (scan && GetKeyNameTextA(LONG(scan << 16), name, sizeof name) > 0) return name;
    return {};
}

// The modifiers come out in a fixed order: 0x6074 is Shift, Ctrl and key 0x74, so "Shift+Ctrl+F5".
std::string ShortCutToText(TShortCut sc) {
    if (sc == 0) return {};
    std::string key = KeyText(WORD(sc & 0xFF));
    if (key.empty()) return {};
    std::string out;
    if (sc & scShift) out += "Shift+";
    if (sc & scCtrl) out += "Ctrl+";
    if (sc & scAlt) out += "Alt+";
    return out + key;
}

TShortCut TextToShortCut(const std::string& text) {
    std::string rest = text;
    TShortCut mods = 0;
    // Prefixes are taken off in whatever order they stand. The size tests demand at least one
    // character after the prefix, so a key text is left over.
    for (;;) {
        if (rest.size() > 6 && SameText(rest.substr(0, 6), "Shift+")) {
            mods |= scShift;
            rest = rest.substr(6);
        } else if (rest.size() > 5 && SameText(rest.substr(0, 5), "Ctrl+")) {
            mods |= scCtrl;
            rest = rest.substr(5);
        } else if (rest.size() > 4 && SameText(rest.substr(0, 4), "Alt+")) {
            mods |= scAlt;
            rest = rest.substr(4);
        } else {
            break;
        }
    }
    // Tries KeyText on one key after another, so the two directions share one set of names.
    // "Ctrl+R" leaves "R", which matches at 0x52 and gives 0x4052.
    for (WORD key = 8; key < 255; ++key)
        if (SameText(KeyText(key), rest)) return TShortCut(mods | key);
    return 0;
}

// Never destroyed: menu items of forms freed at exit still unregister here.
static std::map<UINT, TMenuItem*>& Commands() {
    static auto* map = new std::map<UINT, TMenuItem*>;
    return *map;
}

// Ids run from 1000 to 0xEFFF and then start over, skipping those that living items hold. They fit
// the 16 bits WM_COMMAND has for an id and are never 0, which Popup reads as nothing chosen.
static UINT NextCommand() {
    static UINT next = 1000;
    for (;;) {
        UINT c = next++;
        if (next > 0xEFFF) next = 1000;
        if (!Commands().count(c)) return c;
    }
}

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), command_(NextCommand()) { Commands()[command_] = this; }

// An item owns its sub-items and frees them with itself. The list is emptied and each parent_
// cleared first, so that a child's destructor doesn't call Remove on the item being destroyed.
TMenuItem::~TMenuItem() {
    Commands().erase(command_);
    if (action_) action_->UnregisterClient(this);
    std::vector<TMenuItem*> items;
    items.swap(items_);
    for (TMenuItem* i : items) {
        i->parent_ = nullptr;
        delete i;
    }
    if (parent_) parent_->Remove(this);
}

TMenuItem* TMenuItem::FindByCommand(UINT command) {
    auto it = Commands().find(command);
    return it == Commands().end() ? nullptr : it->second;
}

namespace {
// The controls' way to the menus: menu commands and popup menus.
class MenuLink final : public TMenuLink {
public:
    // False means that no item has this id. A disabled item still counts as found, though its
    // Click does nothing.
    bool MenuCommand(UINT command) override {
        TMenuItem* item = TMenuItem::FindByCommand(command);
        if (!item) return false;
        item->Click();
        return true;
    }
    bool AutoPopup(TPopupMenu* menu) override { return menu->AutoPopup(); }
    void Popup(TPopupMenu* menu, TControl* control, int x, int y) override {
        menu->SetPopupComponent(control);
        menu->Popup(x, y);
    }
    TComponent* MenuComponent(TPopupMenu* menu) override { return menu; }
};
MenuLink g_menuLink;
// Registers the link during static initialization; the constant exists only to run the call.
[[maybe_unused]] const bool g_menuLinked = (SetMenuLink(&g_menuLink), true);
}  // namespace

// Only a root item has menu_ set, so an item whose tree hangs under no menu gets nullptr.
TMenu* TMenuItem::GetParentMenu() const {
    const TMenuItem* i = this;
    while (i->parent_) i = i->parent_;
    return i->menu_;
}

int TMenuItem::MenuIndex() const {
    if (!parent_) return -1;
    auto it = std::find(parent_->items_.begin(), parent_->items_.end(), this);
    return int(it - parent_->items_.begin());
}

void TMenuItem::Changed() {
    if (TMenu* m = GetParentMenu()) m->MenuChanged();
}

void TMenuItem::SetCaption(const std::string& v) {
    caption_ = v;
    Changed();
}
void TMenuItem::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed();
}
void TMenuItem::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    // An item inside a menu of the bar changes in place: rebuilding and
    // redrawing the bar for it costs milliseconds under Wine, and actions
    // switch items on every transfer.
    if (items_.empty() && parent_ && parent_->parent_) {
        auto* bar = dynamic_cast<TMainMenu*>(GetParentMenu());
        if (bar && bar->Handle()) {
            EnableMenuItem(bar->Handle(), command_, MF_BYCOMMAND | (v ? MF_ENABLED : MF_GRAYED));
            return;
        }
    }
    Changed();
}
void TMenuItem::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    Changed();
}
void TMenuItem::SetShortCut(TShortCut v) {
    shortCut_ = v;
    Changed();
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// The index counts after the item has left its old place: with A, B, C, Insert(2, A) gives B, C,
// A. The clamp also covers Add of an item already here, whose Count() was taken before the
// removal.
void TMenuItem::Insert(int index, TMenuItem* item) {
    if (item->parent_) item->parent_->Remove(item);
    items_.insert(items_.begin() + std::clamp(index, 0, Count()), item);
    item->parent_ = this;
    Changed();
}

// Only detaches: the item lives on, and freeing it is then up to the caller.
void TMenuItem::Remove(TMenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    Changed();
}

void TMenuItem::SetAction(TBasicAction* action) { LinkAction(action_, action); }

void TMenuItem::ActionChange(TBasicAction* a) {
    // When at most the hint and the enabled state differ, SetEnabled can use its cheap path.
    // Otherwise the fields are set directly, so that one rebuild serves them all.
    if (caption_ == a->Caption() && visible_ == a->Visible() && checked_ == a->Checked() &&
        shortCut_ == a->ShortCut()) {
        hint_ = a->Hint();
        SetEnabled(a->Enabled());
        return;
    }
    caption_ = a->Caption();
    hint_ = a->Hint();
    enabled_ = a->Enabled();
    visible_ = a->Visible();
    checked_ = a->Checked();
    shortCut_ = a->ShortCut();
    Changed();
}

void TMenuItem::ActionFreed(TBasicAction* a) {
    if (action_ == a) action_ = nullptr;
}

void TMenuItem::Click() {
    if (!enabled_) return;
    if (OnClick)
        OnClick(this);
    else if (action_)
        action_->Execute();
}

std::span<const TStringProperty> TMenuItem::StringProperties() const {
    using M = TMenuItem;
    // Static, because the returned span only points at the table. Caption goes through SetCaption
    // so that the menu follows.
    static const TStringProperty properties[] = {
        {"Caption", [](const TComponent& c) { return static_cast<const M&>(c).caption_; },
         [](TComponent& c, const std::string& v) { static_cast<M&>(c).SetCaption(v); }},
        {"Hint", [](const TComponent& c) { return static_cast<const M&>(c).hint_; },
         [](TComponent& c, const std::string& v) { static_cast<M&>(c).SetHint(v); }},
    };
    return properties;
}

TMenu::TMenu(TComponent* owner) : TComponent(owner), root_(new TMenuItem(nullptr)) { root_->menu_ = this; }

TMenu::~TMenu() {
    // Cuts the way back first, so nothing that runs while the items are freed can reach this menu
    // through GetParentMenu.
    root_->menu_ = nullptr;
    delete root_;
}

void TMenu::BuildInto(HMENU menu, const TMenuItem* item) {
    for (const TMenuItem* i : item->items_) {
        if (!i->visible_) continue;
        if (i->IsLine()) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::string text = i->caption_;
        std::string key = ShortCutToText(i->shortCut_);
        // Text after a tab goes into the menu's right-hand column, as in "Copy\tCtrl+C".
        if (!key.empty()) text.append("\t").append(key);
        UINT flags = MF_STRING | (i->enabled_ ? 0 : MF_GRAYED) | (i->checked_ ? MF_CHECKED : 0);
        if (!i->items_.empty()) {
            HMENU sub = CreatePopupMenu();
            BuildInto(sub, i);
            // Once appended, the submenu belongs to its parent: DestroyMenu on the top menu frees
            // it too.
            AppendMenuA(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        } else {
            AppendMenuA(menu, flags, i->command_, text.c_str());
        }
    }
}

HMENU TMenu::BuildMenu(bool popup) const {
    HMENU m = popup ? CreatePopupMenu() : CreateMenu();
    BuildInto(m, root_);
    return m;
}

// Depth first, and the first match wins, even a disabled one. A hidden item hides its whole
// branch, and an item with sub-items is never a match itself.
static TMenuItem* FindShortCutIn(TMenuItem* item, TShortCut sc) {
    for (int i = 0; i < item->Count(); ++i) {
        TMenuItem* c = item->Items(i);
        if (!c->Visible()) continue;
        if (c->ShortCut() == sc && c->Count() == 0) return c;
        if (TMenuItem* found = FindShortCutIn(c, sc)) return found;
    }
    return nullptr;
}

// Zero is refused here because it would match the first visible leaf that has no shortcut.
TMenuItem* TMenu::FindShortCut(TShortCut sc) const { return sc ? FindShortCutIn(root_, sc) : nullptr; }

bool TMenu::IsShortCut(TShortCut sc) {
    TMenuItem* item = FindShortCut(sc);
    if (!item || !item->Enabled()) return false;
    item->Click();
    return true;
}

// Without a window on the form nothing is built yet; the bar then appears with the first
// MenuChanged after the window exists.
void TMainMenu::AttachTo(TWinControl* form) {
    form_ = form;
    MenuChanged();
}

void TMainMenu::Detach() {
    // The window lets go of the bar before it is destroyed.
    if (form_ && form_->HandleAllocated()) ::SetMenu(form_->Handle(), nullptr);
    if (handle_) DestroyMenu(handle_);
    handle_ = nullptr;
    form_ = nullptr;
}

void TMainMenu::MenuChanged() {
    if (!form_ || !form_->HandleAllocated()) return;
    HMENU fresh = BuildMenu(false);
    ::SetMenu(form_->Handle(), fresh);
    // SetMenu doesn't free the menu it replaces, so the old one is destroyed here, after the
    // window has the new one.
    if (handle_) DestroyMenu(handle_);
    handle_ = fresh;
    DrawMenuBar(form_->Handle());
}

static TPopupResponder& PopupResponder() {
    static auto* r = new TPopupResponder;
    return *r;
}

void SetPopupResponder(TPopupResponder responder) { PopupResponder() = std::move(responder); }

void TPopupMenu::Popup(int x, int y) {
    // Runs before the menu is built, so a handler can still show, hide or change items.
    if (OnPopup) OnPopup(this);
    if (const TPopupResponder& r = PopupResponder()) {
        if (TMenuItem* item = r(this, x, y)) item->Click();
        return;
    }
    HMENU m = BuildMenu(true);
    HWND owner = GetActiveWindow();
    if (auto* c = dynamic_cast<TWinControl*>(popupComponent_))
        if (c->HandleAllocated()) owner = c->Handle();
    // TPM_RETURNCMD hands back the chosen id instead of sending WM_COMMAND, so the click runs
    // below, after the native menu is gone. The item is looked up only then, and one freed
    // meanwhile is simply not found.
    UINT cmd = UINT(TrackPopupMenu(m, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, x, y, 0, owner, nullptr));
    DestroyMenu(m);
    PostMessageA(owner, WM_NULL, 0, 0);
    if (cmd)
        if (TMenuItem* item = TMenuItem::FindByCommand(cmd)) item->Click();
}

}  // namespace qd

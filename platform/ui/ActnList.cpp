/*
 * Holds a command's texts, state and shortcut and passes changes on to the clients bound to it. A
 * setter stores the new value first, then has every client update itself, putting back texts the
 * client had of its own. Actions and lists point at each other without owning, so whichever is
 * destroyed first unlinks itself from the other.
 */
#include "platform/ui/ActnList.h"

#include <algorithm>
#include <utility>

namespace qd {

TAction::TAction(TComponent* owner) : TBasicAction(owner) {}

TAction::~TAction() {
    // With the member emptied first, whatever ActionFreed does to clients_ cannot disturb this
    // loop.
    std::vector<TActionClient*> clients;
    clients.swap(clients_);
    for (TActionClient* c : clients) c->ActionFreed(this);
    SetActionList(nullptr);
}

void TAction::SetActionList(TActionList* list) {
    // Setting the same list again must not move the action to its end.
    if (list == list_) return;
    if (list_) {
        auto& v = list_->actions_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    list_ = list;
    if (list_) list_->actions_.push_back(this);
}

namespace {

// A client's Caption or Hint follows the action only while it equals the
// action's (previous) text: one given to the client itself, by a language
// file for instance, outlives every later change of the action.
struct OwnText {
    const char* name;
    bool own = false;
    std::string text;
    void Take(TComponent* client, const std::string& actionText) {
        own = client && client->GetStringProperty(name, text) && text != actionText;
    }
    void Restore(TComponent* client) const {
        if (own) client->SetStringProperty(name, text);
    }
};

}  // namespace

void TAction::Changed() { Changed(caption_, hint_); }

void TAction::Changed(const std::string& oldCaption, const std::string& oldHint) {
    // Walks a copy, as ActionChange may alter clients_. Own texts are taken before that call,
    // which may overwrite them.
    for (TActionClient* c : std::vector<TActionClient*>(clients_)) {
        auto* component = dynamic_cast<TComponent*>(c);
        OwnText caption{"Caption", false, {}}, hint{"Hint", false, {}};
        caption.Take(component, oldCaption);
        hint.Take(component, oldHint);
        c->ActionChange(this);
        caption.Restore(component);
        hint.Restore(component);
    }
}

void TAction::SetCaption(const std::string& v) {
    std::string old = std::exchange(caption_, v);
    // Clients still show the old caption, so that is what they are compared with. When "Open"
    // becomes "Load", a client showing "Open" follows, while one showing "Datei" keeps its text.
    Changed(old, hint_);
}
void TAction::SetHint(const std::string& v) {
    std::string old = std::exchange(hint_, v);
    Changed(caption_, old);
}
void TAction::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Changed();
}
void TAction::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed();
}
void TAction::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    Changed();
}
void TAction::SetShortCut(TShortCut v) {
    shortCut_ = v;
    Changed();
}

bool TAction::Execute() {
    if (!enabled_ || !OnExecute) return false;
    OnExecute(this);
    return true;
}

std::span<const TStringProperty> TAction::StringProperties() const {
    using A = TAction;
    // Static because the returned span only points at the table. Writing goes through the setters,
    // so clients are told.
    static const TStringProperty properties[] = {
        {"Caption", [](const TComponent& c) { return static_cast<const A&>(c).caption_; },
         [](TComponent& c, const std::string& v) { static_cast<A&>(c).SetCaption(v); }},
        {"Hint", [](const TComponent& c) { return static_cast<const A&>(c).hint_; },
         [](TComponent& c, const std::string& v) { static_cast<A&>(c).SetHint(v); }},
    };
    return properties;
}

TActionList::~TActionList() {
    // Clears the link directly; SetActionList would erase from actions_ during the walk.
    for (TAction* a : actions_) a->list_ = nullptr;
}

bool TActionList::IsShortCut(TShortCut shortCut) {
    if (shortCut == 0) return false;
    // The first action with the shortcut decides: if it is disabled, the result is false and no
    // later one is tried.
    for (TAction* a : std::vector<TAction*>(actions_))
        if (a->ShortCut() == shortCut) return a->Execute();
    return false;
}

}  // namespace qd

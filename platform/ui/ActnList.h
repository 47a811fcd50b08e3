// Actions: one place for a command's caption, shortcut and state; the
// buttons and menu items bound to an action follow it.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

class TActionList;

class TAction : public TBasicAction {
public:
    explicit TAction(TComponent* owner);
    ~TAction() override;
    std::string ClassName() const override { return "TAction"; }

    TActionList* ActionList() const { return list_; }
    void SetActionList(TActionList* list);

    const std::string& Caption() const override { return caption_; }
    void SetCaption(const std::string& v);
    const std::string& Hint() const override { return hint_; }
    void SetHint(const std::string& v);
    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const override { return visible_; }
    void SetVisible(bool v);
    bool Checked() const override { return checked_; }
    void SetChecked(bool v);
    TShortCut ShortCut() const override { return shortCut_; }
    void SetShortCut(TShortCut v);

    // Runs OnExecute when the action is enabled; false when it did not run.
    bool Execute() override;

    std::span<const TStringProperty> StringProperties() const override;

    TNotifyEvent OnExecute;

private:
    friend class TActionList;
    void Changed();
    void Changed(const std::string& oldCaption, const std::string& oldHint);
    TActionList* list_ = nullptr;
    std::string caption_;
    std::string hint_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    TShortCut shortCut_ = 0;
};

class TActionList : public TComponent {
public:
    explicit TActionList(TComponent* owner) : TComponent(owner) {}
    ~TActionList() override;
    std::string ClassName() const override { return "TActionList"; }
    int ActionCount() const { return int(actions_.size()); }
    TAction* Actions(int i) const { return actions_.at(size_t(i)); }
    // Executes the action with this shortcut; true when one ran.
    bool IsShortCut(TShortCut shortCut);

private:
    friend class TAction;
    std::vector<TAction*> actions_;
};

}  // namespace qd

// Menus: the menu bar, popup menus and their items; shortcut texts.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

constexpr TShortCut scShift = 0x2000, scCtrl = 0x4000, scAlt = 0x8000, scNone = 0;
TShortCut ShortCut(WORD key, TShiftState shift);
// "Ctrl+R", "F5", "Alt+BkSp", "Ctrl+Esc" ...
std::string ShortCutToText(TShortCut shortCut);
TShortCut TextToShortCut(const std::string& text);

class TMenu;

class TMenuItem : public TComponent, public TActionClient {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    std::string ClassName() const override { return "TMenuItem"; }

    // "-" makes a separator.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& v);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& v) { hint_ = v; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Checked() const { return checked_; }
    void SetChecked(bool v);
    TShortCut ShortCut() const { return shortCut_; }
    void SetShortCut(TShortCut v);
    bool IsLine() const { return caption_ == "-"; }

    TBasicAction* Action() const { return action_; }
    void SetAction(TBasicAction* action);
    void ActionChange(TBasicAction* action) override;
    void ActionFreed(TBasicAction* action) override;

    // Sub-items (the item is a submenu when it has any).
    int Count() const { return int(items_.size()); }
    TMenuItem* Items(int i) const { return items_.at(size_t(i)); }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Remove(TMenuItem* item);
    TMenuItem* ParentItem() const { return parent_; }
    TMenu* GetParentMenu() const;
    int MenuIndex() const;
    UINT Command() const { return command_; }

    // Runs OnClick, or the action when no OnClick is set.
    virtual void Click();

    std::span<const TStringProperty> StringProperties() const override;

    TNotifyEvent OnClick;

    static TMenuItem* FindByCommand(UINT command);

private:
    friend class TMenu;
    void Changed();
    std::string caption_;
    std::string hint_;
    bool visible_ = true;
    bool enabled_ = true;
    bool checked_ = false;
    TShortCut shortCut_ = 0;
    TBasicAction* action_ = nullptr;
    std::vector<TMenuItem*> items_;
    TMenuItem* parent_ = nullptr;
    TMenu* menu_ = nullptr;  // set on the root item
    UINT command_ = 0;
};

class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    // The invisible root; the menu's items are its sub-items.
    TMenuItem* Items() { return root_; }
    // Builds a fresh HMENU of the visible items (the caller owns it).
    HMENU BuildMenu(bool popup) const;
    // The item whose shortcut this is, searched through visible sub-items.
    TMenuItem* FindShortCut(TShortCut shortCut) const;
    bool IsShortCut(TShortCut shortCut);
    virtual void MenuChanged() {}

protected:
    static void BuildInto(HMENU menu, const TMenuItem* item);
    TMenuItem* root_;
};

class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* owner) : TMenu(owner) {}
    std::string ClassName() const override { return "TMainMenu"; }
    // The menu bar of the form that shows this menu; rebuilt on every change.
    void MenuChanged() override;
    HMENU Handle() const { return handle_; }

private:
    // The form that shows this menu as its menu bar attaches it.
    friend class TCustomForm;
    void AttachTo(TWinControl* form);
    void Detach();
    TWinControl* form_ = nullptr;
    HMENU handle_ = nullptr;
};

// Chooses the item a popup menu returns instead of showing it (tests):
// nullptr chooses nothing. Unset: the real menu is shown.
using TPopupResponder = std::function<TMenuItem*(class TPopupMenu* menu, int x, int y)>;
void SetPopupResponder(TPopupResponder responder);

class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* owner) : TMenu(owner) {}
    std::string ClassName() const override { return "TPopupMenu"; }
    // A right click on a control whose PopupMenu this is opens it only while set.
    bool AutoPopup() const { return autoPopup_; }
    void SetAutoPopup(bool v) { autoPopup_ = v; }
    // The control that opened the menu.
    TComponent* PopupComponent() const { return popupComponent_; }
    void SetPopupComponent(TComponent* c) { popupComponent_ = c; }
    // Runs OnPopup, shows the visible items at the screen point and returns
    // after the chosen item's click (if any) has run.
    void Popup(int x, int y);

    TNotifyEvent OnPopup;

private:
    bool autoPopup_ = true;
    TComponent* popupComponent_ = nullptr;
};

}  // namespace qd

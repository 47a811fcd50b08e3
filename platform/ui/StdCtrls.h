// Standard controls: STATIC, BUTTON, EDIT, COMBOBOX.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

// A list of strings that lives in a control (memo lines, combo box items).
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual int Count() const = 0;
    virtual std::string Get(int index) const = 0;
    virtual void Put(int index, const std::string& s) = 0;
    virtual void Insert(int index, const std::string& s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;
    virtual int Add(const std::string& s);
    virtual std::string Text() const;
    virtual void SetText(const std::string& text);
    int IndexOf(const std::string& s) const;  // case-insensitive
    std::string operator[](int index) const { return Get(index); }
    void Assign(const std::vector<std::string>& items);
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TLabel : public TWinControl {
public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    // With AutoSize the label takes the size of its text.
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    void SetText(const std::string& v) override;
    TWinControl* FocusControl() const { return focusControl_; }
    void SetFocusControl(TWinControl* c) { focusControl_ = c; }

protected:
    bool HasCaptionProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    HBRUSH CNCtlColor(HDC dc) override;
    void FontChanged() override;
    void AdjustSize();
    TAlignment alignment_ = taLeftJustify;
    bool autoSize_ = true;
    bool wordWrap_ = false;
    bool transparent_ = false;
    TWinControl* focusControl_ = nullptr;
};

class TButtonControl : public TWinControl {
public:
    explicit TButtonControl(TComponent* owner);

protected:
    bool HasCaptionProperty() const override { return true; }
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }
    // A click sets the form's ModalResult to this (when not mrNone).
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult v) { modalResult_ = v; }
    // Enter clicks the default button, Esc the cancel button.
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v) { cancel_ = v; }
    void Click() override;

protected:
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

enum TBitBtnKind { bkCustom, bkOK, bkCancel, bkYes, bkNo, bkClose, bkAbort };

// A button with a kind: bkOK is a default button with modal result OK and
// the caption "OK".
class TBitBtn : public TButton {
public:
    explicit TBitBtn(TComponent* owner);
    std::string ClassName() const override { return "TBitBtn"; }
    TBitBtnKind Kind() const { return kind_; }
    void SetKind(TBitBtnKind v);

protected:
    // bkOK shows the usual green check mark left of its caption.
    void InitWindowState() override;
    TBitBtnKind kind_ = bkCustom;
};

class TCheckBox : public TButtonControl {
public:
    explicit TCheckBox(TComponent* owner);
    std::string ClassName() const override { return "TCheckBox"; }
    bool Checked() const;
    // Like the classic library, a change of Checked by the program also runs OnClick.
    void SetChecked(bool v);

protected:
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    void InitWindowState() override;
    mutable bool checked_ = false;
};

class TRadioButton : public TButtonControl {
public:
    explicit TRadioButton(TComponent* owner);
    std::string ClassName() const override { return "TRadioButton"; }
    bool Checked() const;
    void SetChecked(bool v);

protected:
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    void InitWindowState() override;
    mutable bool checked_ = false;
};

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* owner);
    std::string ClassName() const override { return "TCustomEdit"; }
    void SetText(const std::string& v) override;
    // Set when the user changes the text; a change by the program leaves it.
    bool Modified() const { return modified_; }
    void SetModified(bool v) { modified_ = v; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char v);
    void SelectAll();
    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int v);
    void SetSelLength(int v);
    void Clear() { SetText(""); }

    TNotifyEvent OnChange;

protected:
    bool HasTextProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    void InitWindowState() override;
    virtual void Change();
    // Program changes of the text: the control's own EN_CHANGE is not taken
    // for a user change; Change() runs once afterwards.
    struct ProgramChange {
        explicit ProgramChange(TCustomEdit* e) : edit(e) { ++edit->programChange_; }
        ~ProgramChange() { --edit->programChange_; }
        TCustomEdit* edit;
    };
    bool modified_ = false;
    int maxLength_ = 0;
    bool readOnly_ = false;
    char passwordChar_ = 0;
    int programChange_ = 0;
};

class TEdit : public TCustomEdit {
public:
    explicit TEdit(TComponent* owner) : TCustomEdit(owner) {}
    std::string ClassName() const override { return "TEdit"; }
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TCustomMemo;

// The lines of a memo as the control shows them: with word wrap a long line
// is as many lines as it takes on screen; a final empty line after the last
// line break does not count.
class TMemoLines : public TStrings {
public:
    explicit TMemoLines(TCustomMemo* memo) : memo_(memo) {}
    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const std::string& s) override;
    std::string Text() const override;
    void SetText(const std::string& text) override;
    // Removes whole lines from the top, each with its line break, until at
    // most count lines are shown: a wrapped line goes whole or not at all.
    // One change; the selection stays on the text it was on.
    void KeepLast(int count);

private:
    void InsertAt(int index, int count, const std::string& s);
    TCustomMemo* memo_;
};

class TCustomMemo : public TCustomEdit {
public:
    explicit TCustomMemo(TComponent* owner);
    std::string ClassName() const override { return "TCustomMemo"; }
    TMemoLines& Lines() { return lines_; }
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle v);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool v);

protected:
    void CreateParams(TCreateParams& p) override;
    void Resize() override;
    TMemoLines lines_;
    TScrollStyle scrollBars_ = ssNone;
    bool wordWrap_ = true;
    bool wantReturns_ = true;
    friend class TMemoLines;
};

class TMemo : public TCustomMemo {
public:
    explicit TMemo(TComponent* owner) : TCustomMemo(owner) {}
    std::string ClassName() const override { return "TMemo"; }
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList };

class TCustomComboBox;

class TComboItems : public TStrings {
public:
    explicit TComboItems(TCustomComboBox* box) : box_(box) {}
    int Count() const override;
    std::string Get(int index) const override;
    void Put(int index, const std::string& s) override;  // keeps the item's object
    void Insert(int index, const std::string& s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const std::string& s) override;
    void* Objects(int index) const;
    void SetObjects(int index, void* object);

private:
    TCustomComboBox* box_;
};

class TCustomComboBox : public TWinControl {
public:
    explicit TCustomComboBox(TComponent* owner);
    std::string ClassName() const override { return "TCustomComboBox"; }
    TStrings& Items() { return items_; }
    TComboItems& ComboItems() { return items_; }
    int ItemIndex() const;
    void SetItemIndex(int v);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle v);
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int v) { dropDownCount_ = v; }
    void SetBounds(int left, int top, int width, int height) override;

    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& p) override;
    void CNCommand(WORD code) override;
    void InitWindowState() override;
    TComboItems items_;
    TComboBoxStyle style_ = csDropDown;
    int dropDownCount_ = 8;
    // Items kept while there is no window.
    std::vector<std::pair<std::string, void*>> pending_;
    mutable int itemIndex_ = -1;
    friend class TComboItems;
};

class TComboBox : public TCustomComboBox {
public:
    explicit TComboBox(TComponent* owner) : TCustomComboBox(owner) {}
    std::string ClassName() const override { return "TComboBox"; }
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    std::string ClassName() const override { return "TGroupBox"; }

protected:
    bool HasCaptionProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void WndProc(TMessage& msg) override;
    TRect AlignRect() const override;
};

}  // namespace qd

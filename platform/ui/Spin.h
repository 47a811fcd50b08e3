// A whole-number edit with up and down buttons (EDIT + msctls_updown32 in
// a container window).
#pragma once

#include "platform/ui/StdCtrls.h"

namespace qd {

class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* owner);
    std::string ClassName() const override { return "TSpinEdit"; }
    // The text as a number; text that is no whole number reads as MinValue.
    int Value() const;
    void SetValue(int v);
    // With MinValue == MaxValue there are no bounds.
    int MinValue() const { return minValue_; }
    void SetMinValue(int v) { minValue_ = v; }
    int MaxValue() const { return maxValue_; }
    void SetMaxValue(int v) { maxValue_ = v; }
    int Increment() const { return increment_; }
    void SetIncrement(int v) { increment_ = v; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v);
    std::string GetText() const override;
    void SetText(const std::string& v) override;
    void SetFocus() override;
    HWND EditHandle();
    HWND UpDownHandle();

    TNotifyEvent OnChange;

protected:
    bool HasTextProperty() const override { return true; }
    void CreateParams(TCreateParams& p) override;
    void CreateWnd() override;
    void WndProc(TMessage& msg) override;
    void LayoutParts();
    void SetEditFont(HFONT font);
    int Clamp(int v) const;
    HWND edit_ = nullptr;
    HWND updown_ = nullptr;
    int minValue_ = 0, maxValue_ = 0, increment_ = 1;
    int maxLength_ = 0;
    int programChange_ = 0;
};

}  // namespace qd

// The progress bar.
#pragma once

#include "platform/ui/Controls.h"

namespace qd {

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    // While a window exists the control is asked and the stored field is not read; StepIt builds
    // on this, so a step starts from the control's own position: 30 with a step of 10 gives 40.
    int Position() const;
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetRange(int minValue, int maxValue);
    int Step() const { return step_; }
    void SetStep(int v) { step_ = v; }
    void StepIt();

protected:
    void CreateParams(TCreateParams& p) override;
    void InitWindowState() override;
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
};

}  // namespace qd

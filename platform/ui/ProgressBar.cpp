/*
 * Drives the system's progress bar control from four stored fields. Setters write the fields and,
 * once a window exists, send the matching message; InitWindowState replays range and then position
 * into a new window.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>

namespace qd {

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {
    width_ = 150;
    height_ = 16;
}

void TProgressBar::CreateParams(TCreateParams& p) {
    TWinControl::CreateParams(p);
    p.WinClassName = PROGRESS_CLASSA;
    p.OwnClass = false;
}

void TProgressBar::InitWindowState() {
    SendMessageA(handle_, PBM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    SendMessageA(handle_, PBM_SETPOS, WPARAM(position_), 0);
}

int TProgressBar::Position() const {
    if (handle_) return int(SendMessageA(handle_, PBM_GETPOS, 0, 0));
    return position_;
}

void TProgressBar::SetRange(int minValue, int maxValue) {
    min_ = minValue;
    max_ = maxValue;
    if (handle_) SendMessageA(handle_, PBM_SETRANGE32, WPARAM(min_), LPARAM(max_));
    // std::clamp needs its lower bound first, so a reversed range is ordered here: with min 100
    // and max 0, a position of 120 becomes 100.
    position_ = std::clamp(position_, std::min(min_, max_), std::max(min_, max_));
}

void TProgressBar::SetMin(int v) { SetRange(v, max_); }
void TProgressBar::SetMax(int v) { SetRange(min_, v); }

void TProgressBar::SetPosition(int v) {
    position_ = v;
    if (handle_) SendMessageA(handle_, PBM_SETPOS, WPARAM(v), 0);
}

void TProgressBar::StepIt() { SetPosition(Position() + step_); }

}  // namespace qd

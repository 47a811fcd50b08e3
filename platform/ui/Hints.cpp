/*
 * One tooltip window, created on first need, serves the controls here. UpdateTooltip registers a
 * control's hint with it as a tool identified by the control's own window handle, and
 * RelayToTooltip forwards mouse messages to that window, which decides from them when to pop up.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/ControlsInternal.h"

namespace qd {

static HWND TooltipWindow() {
    static HWND tip = nullptr;
    if (!tip) {
        RegisterWindowClasses();
        tip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              MainInstance(), nullptr);
    }
    return tip;
}

static bool g_tooltipMade = false;

void TWinControl::UpdateTooltip() {
    if (!handle_) return;
    bool want = showHint_ && !hint_.empty();
    // Without a hint there is work only if an earlier one may need removing.
    if (!want && !g_tooltipMade) return;
    HWND tip = TooltipWindow();
    g_tooltipMade = true;
    TOOLINFOA ti{};
    ti.cbSize = TTTOOLINFOA_V2_SIZE;
    ti.uFlags = TTF_IDISHWND;  // Dispatch relays the mouse messages
    ti.hwnd = handle_;
    ti.uId = reinterpret_cast<UINT_PTR>(handle_);
    // The old entry goes first, so a changed hint replaces its predecessor.
    SendMessageA(tip, TTM_DELTOOLA, 0, LPARAM(&ti));
    tipRegistered_ = false;
    if (!want) return;
    std::string text = hint_;
    ti.lpszText = text.data();
    tipRegistered_ = SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti)) != FALSE;
}

void RelayToTooltip(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    // The tooltip learns of the mouse from us, not from a subclass of its own.
    MSG relay{wnd, msg, w, l, 0, {}};
    SendMessageA(TooltipWindow(), TTM_RELAYEVENT, 0, LPARAM(&relay));
}

}  // namespace qd

// Helpers for driving forms by window messages in tests.
#pragma once

#include "platform/ui/ActnList.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/Spin.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd::test {

inline void Pump() { Application->ProcessMessages(); }

// Holds the given keys down (as the thread sees them) while it lives.
class HeldKeys {
public:
    explicit HeldKeys(std::initializer_list<int> keys) {
        GetKeyboardState(saved_);
        BYTE state[256];
        memcpy(state, saved_, sizeof state);
        for (int k : keys) state[k] = 0x80;
        SetKeyboardState(state);
    }
    ~HeldKeys() { SetKeyboardState(saved_); }

private:
    BYTE saved_[256];
};

// Posts a key press to the window and handles it through the message loop.
inline void PressKey(HWND target, WORD vk, bool alt = false) {
    UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    LPARAM l = 1 | (alt ? (1 << 29) : 0);
    PostMessageA(target, down, vk, l);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, l | (1u << 30) | (1u << 31));
    Pump();
}

inline RECT ScreenRect(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return r;
}

}  // namespace qd::test

/*
 * Counts the active anti-freezes of the whole process and runs the message pump on request. A wait
 * can ask ShouldPump and PumpDue before it calls Pump. The count and the time of the last pump are
 * atomics; the installed pump is guarded by a mutex.
 */
#include "platform/net/net_antifreeze.h"

#include <atomic>
#include <chrono>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qd {

namespace {

std::atomic<int> g_activeCount{0};
std::mutex g_pumpMutex;
std::function<void()> g_pump;
std::atomic<int64_t> g_lastPumpMs{0};

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void TNetAntiFreeze::SetActive(bool active) {
    // Keeps each object counted at most once, so the destructor's SetActive(false) cannot lower
    // the count twice.
    if (active == active_) return;
    active_ = active;
    g_activeCount += active ? 1 : -1;
}

void TNetAntiFreeze::SetMessagePump(std::function<void()> pump) {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    g_pump = std::move(pump);
}

std::function<void()> TNetAntiFreeze::MessagePump() {
    std::lock_guard<std::mutex> lock(g_pumpMutex);
    return g_pump;
}

bool TNetAntiFreeze::ShouldPump() { return g_activeCount.load() > 0; }

bool TNetAntiFreeze::PumpDue() { return NowMs() - g_lastPumpMs.load() >= kStepMs; }

void TNetAntiFreeze::Pump() {
    g_lastPumpMs = NowMs();
    std::function<void()> pump;
    {
        std::lock_guard<std::mutex> lock(g_pumpMutex);
        // Copied under the lock but called outside it, so a pump may itself call SetMessagePump
        // without deadlock.
        pump = g_pump;
    }
    if (pump) {
        pump();
        return;
    }
#ifdef _WIN32
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Leave it for the main loop, which ends the program on it.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
#endif
}

}  // namespace qd

// Keeps the window responsive while the window thread waits on a socket: while
// any anti-freeze is active, every blocking wait of the network layer polls in
// short steps and runs the message pump between them.
#pragma once

#include <functional>

#include "platform/net/net_tcp.h"

namespace qd {

class TNetAntiFreeze : public TNetBaseComponent {
public:
    explicit TNetAntiFreeze(TComponent* owner = nullptr) : TNetBaseComponent(owner) {}
    ~TNetAntiFreeze() override { SetActive(false); }
    std::string ClassName() const override { return "TNetAntiFreeze"; }

    bool Active() const { return active_; }
    void SetActive(bool active);

    // Process-wide pump; the window layer installs one that handles the
    // pending window messages. Without one, Windows builds dispatch pending
    // messages themselves; elsewhere nothing runs.
    static void SetMessagePump(std::function<void()> pump);
    static std::function<void()> MessagePump();
    // True while at least one anti-freeze is active.
    static bool ShouldPump();
    static void Pump();
    // True when the last pump is kStepMs or more ago: a wait that keeps
    // finding bytes never times out, and must pump all the same.
    static bool PumpDue();

    static constexpr int kStepMs = 50;

private:
    bool active_ = false;
};

}  // namespace qd

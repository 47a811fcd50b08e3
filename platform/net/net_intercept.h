// Connection intercepts: told of a connection's connect, every block sent and
// received, and its disconnect. TNetLogDebug turns them into log items.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/net_tcp.h"

namespace qd {

class TNetConnectionIntercept : public TNetBaseComponent {
public:
    explicit TNetConnectionIntercept(TComponent* owner = nullptr) : TNetBaseComponent(owner) {}
    // Detaches itself from every connection that still uses it.
    ~TNetConnectionIntercept() override;
    std::string ClassName() const override { return "TNetConnectionIntercept"; }

    virtual void Connect(TNetTCPConnection* connection) { (void)connection; }
    virtual void Disconnect() {}
    // One block as it is to be reported (secrets already masked).
    virtual void Send(const std::string& bytes) { (void)bytes; }
    virtual void Receive(const std::string& bytes) { (void)bytes; }

private:
    friend class TNetTCPConnection;
    std::vector<TNetTCPConnection*> users_;
};

// Stands for a password in the log; its length tells nothing.
inline constexpr const char* kLogPasswordMask = "********";

enum TLogTarget { ltEvent, ltDebugOutput };
using TLogItemEvent = std::function<void(TComponent* sender, std::string& text)>;

class TNetLogDebug : public TNetConnectionIntercept {
public:
    explicit TNetLogDebug(TComponent* owner = nullptr) : TNetConnectionIntercept(owner) {}
    std::string ClassName() const override { return "TNetLogDebug"; }

    void Connect(TNetTCPConnection* connection) override;
    void Disconnect() override;
    void Send(const std::string& bytes) override;
    void Receive(const std::string& bytes) override;

    // Nothing is logged while inactive (the state after creation).
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }
    bool LogTime() const { return logTime_; }
    void SetLogTime(bool logTime) { logTime_ = logTime; }
    TLogTarget Target() const { return target_; }
    void SetTarget(TLogTarget target) { target_ = target; }

    // Item text: date-time + ": " + body, then every CR LF → "<EOL>".
    TLogItemEvent OnLogItem;

protected:
    virtual void LogItem(const std::string& body);

private:
    bool active_ = false;
    bool logTime_ = true;
    TLogTarget target_ = ltEvent;
};

// Local date and time as the log shows it: the user's short date, a blank, the
// long time; the time is left out at exactly 00:00:00.
std::string DateTimeToLogText(std::time_t t);
// Every CR LF pair → "<EOL>"; lone CR or LF stay.
std::string ReplaceCrLfWithEol(const std::string& text);

}  // namespace qd

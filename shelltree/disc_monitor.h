// Folder monitors: one thread per listed file-system folder of the local
// tree, asleep until the folder changes, which then has the window thread
// list the folder's node anew.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/ui/Threads.h"

namespace qd {

class TShellnode;

class TDiscMonitorThread : public TThread {
public:
    // Created suspended, the watch already armed with the node's path and
    // its tree's filter: a change from now on is reported once the thread
    // runs (Start).
    explicit TDiscMonitorThread(TShellnode* node);
    // Stops the thread and waits for it, handling the synchronous calls of
    // the monitors meanwhile (they defer or drop their refreshes).
    ~TDiscMonitorThread() override;

    // A new filter re-arms the watch, armed anew before this returns; the
    // same filter does nothing.
    void SetFilter(uint32_t filter);

    TShellnode* WatchedNode() const { return watchedNode_; }
    const std::string& WatchedDir() const { return watchedDir_; }
    uint32_t NotifyFilter() const { return uint32_t(notifyFilter_); }
    bool WatchFailed() const { return watchFailed_; }

    // Monitors that exist now, and those whose refresh waits for a change of
    // the tree under way to end (for the tests' leak and deferral checks).
    static int LiveCount();
    static int DeferredCount();
    static bool Deferred(const TDiscMonitorThread* monitor);

protected:
    void Execute() override;

private:
    friend struct MonitorRegistry;
    void HandOver();
    HANDLE OpenChange(DWORD filter) const;
    static void CloseChange(HANDLE change);

    TShellnode* watchedNode_;
    std::string watchedDir_;
    volatile LONG notifyFilter_;
    HANDLE stopEvent_ = nullptr;
    HANDLE filterEvent_ = nullptr;
    // The thread's change notification, and one armed with a new filter that
    // the thread has not taken yet (nullptr: none).
    HANDLE change_ = INVALID_HANDLE_VALUE;
    HANDLE volatile rearmed_ = nullptr;
    volatile bool watchFailed_ = false;
};

}  // namespace qd

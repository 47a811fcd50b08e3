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
    // Created suspended; Start begins the watch. Takes the node's path and
    // its tree's filter now.
    explicit TDiscMonitorThread(TShellnode* node);
    // Stops the thread and waits for it, handling the synchronous calls of
    // the monitors meanwhile (they defer or drop their refreshes).
    ~TDiscMonitorThread() override;

    // A new filter re-arms the watch; the same filter does nothing.
    void SetFilter(uint32_t filter);

    TShellnode* WatchedNode() const { return watchedNode_; }
    const std::string& WatchedDir() const { return watchedDir_; }
    uint32_t NotifyFilter() const { return uint32_t(notifyFilter_); }
    bool WatchFailed() const { return watchFailed_; }

    // Monitors that exist now, and those whose refresh waits for a change of
    // the tree under way to end (for the tests' leak and deferral checks).
    static int LiveCount();
    static int DeferredCount();

protected:
    void Execute() override;

private:
    friend struct MonitorRegistry;
    void HandOver();

    TShellnode* watchedNode_;
    std::string watchedDir_;
    volatile LONG notifyFilter_;
    HANDLE stopEvent_ = nullptr;
    HANDLE filterEvent_ = nullptr;
    volatile bool watchFailed_ = false;
};

}  // namespace qd

// The folder monitor thread and the tree's monitor routines.
#include "shelltree/disc_monitor.h"

#include <unordered_set>
#include <vector>

#include "platform/ui/Controls.h"
#include "shelltree/shell_tree.h"

namespace qd {

// Window-thread bookkeeping. A refresh reaches the window thread whenever it
// handles sent messages, which includes the wait for a stopping monitor and
// any message loop inside a listing; running it there could delete nodes
// that the interrupted code still holds. Such a refresh is deferred until
// the tree is idle, and dropped once its monitor is being destroyed.
struct MonitorRegistry {
    std::unordered_set<TDiscMonitorThread*> live;
    std::unordered_set<TDiscMonitorThread*> deferred;
    int stopping = 0;  // monitors whose destructor is waiting
    HWND timerWindow = nullptr;
    static const UINT_PTR kRetryTimer = 1;
    static const UINT kRetryMs = 50;

    static MonitorRegistry& Get() {
        static auto* r = new MonitorRegistry;  // outlives static destruction
        return *r;
    }

    bool Busy(TShellTree* tree) const { return stopping > 0 || tree->Items().UpdateCount() > 0; }

    void Defer(TDiscMonitorThread* monitor) {
        deferred.insert(monitor);
        if (!timerWindow) {
            timerWindow = AllocateHWnd([this](TMessage& m) {
                if (m.Msg == WM_TIMER && m.WParam == kRetryTimer) {
                    KillTimer(m.Window, kRetryTimer);
                    RunDeferred();
                    return;
                }
                m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
            });
        }
        // One shot, armed only while something waits: nothing runs when idle.
        SetTimer(timerWindow, kRetryTimer, kRetryMs, nullptr);
    }

    void RunDeferred() {
        std::vector<TDiscMonitorThread*> due(deferred.begin(), deferred.end());
        deferred.clear();
        for (TDiscMonitorThread* monitor : due) {
            // An earlier refresh may have deleted this monitor's node.
            if (!live.count(monitor)) continue;
            try {
                Deliver(monitor);
            } catch (...) {
                // As a failed refresh handed over directly: the watch ends.
                monitor->watchFailed_ = true;
                SetEvent(monitor->stopEvent_);
            }
        }
    }

    // On the window thread: the monitor saw a change of its folder.
    void Deliver(TDiscMonitorThread* monitor) {
        if (!live.count(monitor)) return;  // its node is being destroyed
        TShellnode* node = monitor->WatchedNode();
        TShellTree* tree = node ? node->ShellTree() : nullptr;
        if (!tree || !tree->UpdAutoThread()) return;
        if (!tree->HandleAllocated()) return;  // the tree is going
        if (Busy(tree)) {
            Defer(monitor);
            return;
        }
        TShellTree::MonitorNotified(node);
    }
};

int TDiscMonitorThread::LiveCount() { return int(MonitorRegistry::Get().live.size()); }
int TDiscMonitorThread::DeferredCount() { return int(MonitorRegistry::Get().deferred.size()); }
bool TDiscMonitorThread::Deferred(const TDiscMonitorThread* monitor) {
    return MonitorRegistry::Get().deferred.count(const_cast<TDiscMonitorThread*>(monitor)) > 0;
}

TDiscMonitorThread::TDiscMonitorThread(TShellnode* node) : TThread(true), watchedNode_(node), notifyFilter_(0) {
    watchedDir_ = node ? node->GetNodePath() : std::string();
    TShellTree* tree = node ? node->ShellTree() : nullptr;
    notifyFilter_ = LONG(tree ? tree->NotifyFilter() : FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES);
    stopEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    filterEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!stopEvent_ || !filterEvent_) {
        if (stopEvent_) CloseHandle(stopEvent_);
        if (filterEvent_) CloseHandle(filterEvent_);
        throw Exception("Cannot create the events of a folder monitor");
    }
    // Armed here, not when the thread first runs: a change made right after
    // the node was listed would come before the thread's first wait, and be
    // lost. A failure shows when the thread runs.
    change_ = OpenChange(DWORD(notifyFilter_));
    MonitorRegistry::Get().live.insert(this);
}

TDiscMonitorThread::~TDiscMonitorThread() {
    MonitorRegistry& registry = MonitorRegistry::Get();
    registry.live.erase(this);
    registry.deferred.erase(this);
    // A thread that has ended is neither signalled nor waited for; one that
    // never started is let run to an empty end by the base.
    if (Started() && !Finished()) {
        SetEvent(stopEvent_);
        Terminate();
        ++registry.stopping;
        WaitFor();
        --registry.stopping;
    }
    CloseChange(change_);
    CloseChange(rearmed_);
    CloseHandle(stopEvent_);
    CloseHandle(filterEvent_);
}

HANDLE TDiscMonitorThread::OpenChange(DWORD filter) const {
    // An empty path would watch the current folder.
    if (watchedDir_.empty()) return INVALID_HANDLE_VALUE;
    return FindFirstChangeNotificationA(watchedDir_.c_str(), FALSE, filter);
}

void TDiscMonitorThread::CloseChange(HANDLE change) {
    if (change && change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(change);
}

void TDiscMonitorThread::SetFilter(uint32_t filter) {
    if (LONG(filter) == notifyFilter_) return;
    InterlockedExchange(&notifyFilter_, LONG(filter));
    // Armed here for the same reason as in the constructor; the running
    // thread swaps it in, and the old one watches until then.
    HANDLE change = OpenChange(DWORD(filter));
    if (!Started()) {
        CloseChange(change_);
        change_ = change;
        return;
    }
    CloseChange(InterlockedExchangePointer(&rearmed_, change));
    SetEvent(filterEvent_);
}

void TDiscMonitorThread::HandOver() {
    Synchronize([this] { MonitorRegistry::Get().Deliver(this); });
}

namespace {
const DWORD kSettleMs = 30;
}  // namespace

void TDiscMonitorThread::Execute() {
    for (;;) {
        if (change_ == INVALID_HANDLE_VALUE) {
            watchFailed_ = true;
            return;
        }
        HANDLE waits[3] = {stopEvent_, filterEvent_, change_};
        DWORD r = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return;
        bool fresh = false;  // a handle not waited on yet needs no re-arming
        if (r == WAIT_OBJECT_0 + 1) {
            HANDLE change = InterlockedExchangePointer(&rearmed_, nullptr);
            if (!change) continue;
            // A change the old handle caught is not lost with it.
            bool caught = WaitForSingleObject(change_, 0) == WAIT_OBJECT_0;
            CloseChange(change_);
            change_ = change;
            if (!caught) continue;
            fresh = true;
        } else if (r != WAIT_OBJECT_0 + 2) {
            // A failed wait would fail again at once: end the watch.
            watchFailed_ = true;
            return;
        }
        // A burst of changes (a program writing many files) settles into
        // one refresh; the stop still ends the wait at once.
        if (WaitForSingleObject(stopEvent_, kSettleMs) == WAIT_OBJECT_0) return;
        // Re-armed before the refresh lists the folder: a change made while
        // it lists then wakes the next wait. Not every system keeps a change
        // made between the signal and the re-arm (Wine drops it), so one
        // made after the refresh but before a later re-arm would be lost.
        // A folder that went away cannot be re-armed: it is listed once more
        // and the watch ends rather than waking on a dead handle.
        bool rearmed = fresh || FindNextChangeNotification(change_);
        if (watchedNode_) HandOver();
        if (!rearmed) {
            watchFailed_ = true;
            return;
        }
    }
}

void TShellTree::StartMonitor(TShellnode* node) {
    if (!node || node->MonitorStarted) return;
    node->MonitorStarted = true;
    // A file cannot be watched: a folder of many files would start as many
    // threads, each failing at once and keeping its handles.
    if (node->IsFileItem()) return;
    if (Trim(node->GetNodePath()).empty()) return;
    try {
        auto* monitor = new TDiscMonitorThread(node);
        node->FolderMonitor = monitor;
        monitor->Start();
    } catch (...) {
        // Out of threads or handles: this folder goes unwatched, silently.
    }
}

void TShellTree::SetMonitorFilter(TShellnode* node, uint32_t filter) {
    if (!node) return;
    if (node->MonitorStarted && node->FolderMonitor && !node->FolderMonitor->WatchFailed())
        node->FolderMonitor->SetFilter(filter);
    for (TShellnode* child = node->FirstChildNode(); child; child = child->NextSiblingNode())
        SetMonitorFilter(child, filter);
}

void TShellTree::FreeMonitor(TDiscMonitorThread* monitor) { delete monitor; }

void TShellTree::MonitorNotified(TShellnode* node) {
    TShellTree* tree = node ? node->ShellTree() : nullptr;
    if (!tree || !tree->updAutoThread_) return;
    // No owner: the shell shows no dialog for a refresh nobody asked for.
    struct RestoreOwner {
        TShellTree* tree;
        HWND saved;
        ~RestoreOwner() { tree->ownerWindow_ = saved; }
    } restore{tree, tree->ownerWindow_};
    tree->ownerWindow_ = nullptr;
    tree->RefreshNode(node, false);
}

}  // namespace qd

/*
 * Wraps a Win32 thread in an object and lets it call into the window thread through a hidden
 * message window. The thread is created suspended; Start() resumes it, called directly, from
 * WaitFor, or when the window handles a posted start message. ThreadProc then runs Execute and
 * DoTerminate and, if asked, deletes the object. The set in ThreadStarter decides whether a queued
 * start still applies.
 */
#include "platform/ui/Threads.h"

#include <mutex>
#include <set>

#include "platform/ui/Controls.h"

namespace qd {

// Threads waiting for their deferred start; the set tells a live object from a freed one.
struct ThreadStarter {
    static std::mutex& Lock() {
        // Allocated once and not destroyed, so thread objects that go away during program exit can
        // still use the lock and the set.
        static auto* m = new std::mutex;
        return *m;
    }
    static std::set<TThread*>& Pending() {
        static auto* s = new std::set<TThread*>;
        return *s;
    }
    static void Add(TThread* t) {
        std::lock_guard<std::mutex> g(Lock());
        Pending().insert(t);
    }
    static bool Remove(TThread* t) {
        std::lock_guard<std::mutex> g(Lock());
        return Pending().erase(t) != 0;
    }
    static void StartPending(TThread* t) {
        // The message carries a bare pointer. Erasing it from the set first means a freed or
        // already started thread is left alone.
        if (Remove(t)) t->Start();
    }
};

namespace {
const DWORD g_mainThread = GetCurrentThreadId();
const UINT kSyncMessage = WM_APP + 0x3A1;
const UINT kStartMessage = WM_APP + 0x3A2;

struct SyncCall {
    const std::function<void()>* method;
    std::exception_ptr error;
};

// Created on the window thread (by the first thread object or Synchronize there).
HWND SyncWindow() {
    static HWND wnd = nullptr;
    if (!wnd && GetCurrentThreadId() == g_mainThread) {
        wnd = AllocateHWnd([](TMessage& m) {
            if (m.Msg == kSyncMessage) {
                auto* call = reinterpret_cast<SyncCall*>(m.WParam);
                // An exception must not unwind through the window procedure, so it is stored here
                // and rethrown in the calling thread.
                try {
                    (*call->method)();
                } catch (...) {
                    call->error = std::current_exception();
                }
                return;
            }
            if (m.Msg == kStartMessage) {
                ThreadStarter::StartPending(reinterpret_cast<TThread*>(m.WParam));
                return;
            }
            m.Result = DefWindowProcA(m.Window, m.Msg, m.WParam, m.LParam);
        });
    }
    return wnd;
}
}  // namespace

DWORD MainThreadId() { return g_mainThread; }

TThread::TThread(bool createSuspended) {
    HWND sync = SyncWindow();
    handle_ = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &id_);
    if (!handle_) throw Exception(Format("Thread creation error: %lu", GetLastError()));
    if (!createSuspended) {
        // Execute must not run before the derived object exists.
        ThreadStarter::Add(this);
        if (!sync || !PostMessageA(sync, kStartMessage, WPARAM(this), 0)) ThreadStarter::Remove(this);
    }
}

TThread::~TThread() {
    ThreadStarter::Remove(this);
    // A thread that frees itself has set finished_ before the delete, so it does not try to wait
    // for itself here.
    if (started_ && !finished_ && GetCurrentThreadId() != id_) {
        Terminate();
        WaitFor();
    } else if (!started_ && handle_) {
        // Never started: let it run to an empty end.
        abandoned_ = true;
        // ThreadProc sees abandoned_ and returns before Execute, whose derived version is gone by
        // this point.
        ResumeThread(handle_);
        WaitForSingleObject(handle_, INFINITE);
    }
    if (handle_) CloseHandle(handle_);
}

void TThread::Start() {
    if (started_) return;
    ThreadStarter::Remove(this);
    started_ = true;
    ResumeThread(handle_);
}

DWORD TThread::WaitFor() {
    if (!started_ && ThreadStarter::Remove(this)) Start();
    if (GetCurrentThreadId() == g_mainThread) {
        for (;;) {
            DWORD r = MsgWaitForMultipleObjects(1, &handle_, FALSE, INFINITE, QS_SENDMESSAGE);
            if (r == WAIT_OBJECT_0) break;
            MSG msg;
            // Lets the calls sent from the thread run; posted messages stay queued.
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    } else {
        WaitForSingleObject(handle_, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeThread(handle_, &code);
    return code;
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (GetCurrentThreadId() == g_mainThread) {
        method();
        return;
    }
    HWND wnd = SyncWindow();
    if (!wnd) throw Exception("No window thread to synchronize with");
    // The call and the method can stay on this stack: SendMessage returns after the window thread
    // has handled them.
    SyncCall call{&method, nullptr};
    SendMessageA(wnd, kSyncMessage, WPARAM(&call), 0);
    if (call.error) std::rethrow_exception(call.error);
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

DWORD WINAPI TThread::ThreadProc(void* p) {
    auto* self = static_cast<TThread*>(p);
    if (self->abandoned_) return 0;
    try {
        self->Execute();
    } catch (...) {
        self->fatal_ = std::current_exception();
    }
    try {
        self->DoTerminate();
    } catch (...) {
        if (!self->fatal_) self->fatal_ = std::current_exception();
    }
    // Both values are copied before finished_ is set, because from then on the destructor no
    // longer waits for this thread.
    DWORD code = DWORD(self->returnValue_);
    bool free = self->freeOnTerminate_;
    self->finished_ = true;
    if (free) delete self;
    return code;
}

}  // namespace qd

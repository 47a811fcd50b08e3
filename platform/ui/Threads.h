// Threads with synchronous calls into the window thread.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>

namespace qd {

// The window thread: the thread that started the program.
DWORD MainThreadId();

class TThread {
public:
    // Suspended threads start with Start(). Others start once the window
    // thread handles its next message (after the derived constructor has
    // run), or at WaitFor, whichever comes first.
    explicit TThread(bool createSuspended);
    virtual ~TThread();  // asks a running thread to end and waits for it
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }
    // False while a suspended thread waits for Start.
    bool Started() const { return started_; }
    // Waits for the end; on the window thread it keeps handling the calls
    // other threads make through Synchronize, so they cannot deadlock it.
    DWORD WaitFor();
    HANDLE Handle() const { return handle_; }
    DWORD ThreadID() const { return id_; }
    int ReturnValue() const { return returnValue_; }
    // Deletes the object once Execute and OnTerminate are done.
    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool v) { freeOnTerminate_ = v; }
    // What Execute raised (it never leaves the thread).
    std::exception_ptr FatalException() const { return fatal_; }

    // Runs method on the window thread and waits for it; an exception it
    // raises comes back to the caller. On the window thread it runs at once.
    static void Synchronize(const std::function<void()>& method);

    // Runs on the window thread after Execute.
    std::function<void(TThread*)> OnTerminate;

protected:
    virtual void Execute() = 0;
    virtual void DoTerminate();
    void SetReturnValue(int v) { returnValue_ = v; }

private:
    friend struct ThreadStarter;
    static DWORD WINAPI ThreadProc(void* self);
    HANDLE handle_ = nullptr;
    DWORD id_ = 0;
    volatile bool terminated_ = false;
    volatile bool finished_ = false;
    volatile bool started_ = false;
    volatile bool abandoned_ = false;
    bool freeOnTerminate_ = false;
    int returnValue_ = 0;
    std::exception_ptr fatal_;
};

}  // namespace qd

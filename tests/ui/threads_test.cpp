// Threads calling into the window thread.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/ui/Threads.h"
#include "tests/ui/ui_test_util.h"

namespace qd {
namespace {

// Worker queues calls to the window thread through Synchronize, and its exit code, exception and
// OnTerminate are checked after WaitFor. Failing and Looping cover an exception that leaves
// Execute and a destructor that has to stop the loop.
struct Worker : TThread {
    std::vector<DWORD> ranOn;
    std::string caught;
    Worker() : TThread(true) {}
    void Execute() override {
        for (int i = 0; i < 3; ++i) Synchronize([this] { ranOn.push_back(GetCurrentThreadId()); });
        try {
            Synchronize([] { throw Exception("refresh failed"); });
        } catch (const Exception& e) {
            caught = e.Message();
        }
        SetReturnValue(7);
    }
};

TEST(Threads, SynchronizeRunsOnTheWindowThreadWhileItWaits) {
    Worker w;
    DWORD terminatedOn = 0;
    // Set before Start, so the thread cannot end before the handler is in place.
    w.OnTerminate = [&](TThread*) { terminatedOn = GetCurrentThreadId(); };
    w.Start();
    EXPECT_EQ(w.WaitFor(), 7u);  // handles the thread's calls meanwhile
    // The vector needs no lock: the pushes run on this thread, and it is read after WaitFor.
    EXPECT_EQ(w.ranOn, std::vector<DWORD>(3, GetCurrentThreadId()));
    EXPECT_EQ(w.caught, "refresh failed");
    EXPECT_EQ(terminatedOn, GetCurrentThreadId());
    EXPECT_TRUE(w.Finished());
}

struct Failing : TThread {
    Failing() : TThread(false) {}
    void Execute() override { throw Exception("monitor broke"); }
};

TEST(Threads, AnExceptionStaysInItsThread) {
    Failing f;
    f.WaitFor();
    ASSERT_TRUE(f.FatalException());
    EXPECT_THROW(std::rethrow_exception(f.FatalException()), Exception);
}

struct Looping : TThread {
    std::atomic<int> rounds{0};
    Looping() : TThread(false) {}
    void Execute() override {
        while (!Terminated()) {
            ++rounds;
            Sleep(1);
        }
    }
};

TEST(Threads, DestructionEndsARunningOrUnstartedThread) {
    { Looping l; }
    { Worker never; }
    SUCCEED();
}

}  // namespace
}  // namespace qd

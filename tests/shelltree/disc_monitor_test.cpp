// Folder monitors of the local tree under Wine, over real folders on C: and Z:.
#include "shelltree/disc_monitor.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Forms.h"
#include "shelltree/shell_tree.h"
#include "tests/shelltree/shell_fixture.h"
#include "tests/shelltree/ui_environment.h"

namespace qd {
namespace {

TShellnode* ChildByText(TShellnode* node, const std::string& text) {
    for (TShellnode* c = node ? node->FirstChildNode() : nullptr; c; c = c->NextSiblingNode())
        if (SameText(c->Text(), text)) return c;
    return nullptr;
}

// Bounded: under a storm of changes paint messages never run out.
void PumpOnce() {
    MSG msg;
    for (int i = 0; i < 200 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Handles messages until the condition holds; false after 10 s (a fault,
// not a slow machine: changes arrive in milliseconds).
bool PumpUntil(const std::function<bool()>& done) {
    DWORD start = GetTickCount();
    for (;;) {
        PumpOnce();
        if (done()) return true;
        if (GetTickCount() - start > 10000) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void PumpFor(DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        PumpOnce();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

int ThreadCount() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 te{};
    te.dwSize = sizeof te;
    int n = 0;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

DWORD HandleCount() {
    DWORD n = 0;
    GetProcessHandleCount(GetCurrentProcess(), &n);
    return n;
}

// Monitors of a subtree, started or not.
int MonitorsBelow(TShellnode* node) {
    int n = node->FolderMonitor ? 1 : 0;
    for (TShellnode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) n += MonitorsBelow(c);
    return n;
}

void ForEachNode(TShellnode* node, const std::function<void(TShellnode*)>& f) {
    f(node);
    for (TShellnode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) ForEachNode(c, f);
}

bool RunUnix(const std::string& exe, std::string cmd) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(("Z:" + exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Z:\a\b -> /a/b
std::string UnixPath(std::string p) {
    p = p.substr(2);
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}
// Counts the blocks of the task allocator (the shell's identifier lists)
// that are taken and not given back while it is registered.
class CountingSpy : public IMallocSpy {
public:
    LONG outstanding = 0, taken = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMallocSpy) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T cb) override { return cb; }
    void* STDMETHODCALLTYPE PostAlloc(void* p) override {
        if (p) {
            InterlockedIncrement(&outstanding);
            InterlockedIncrement(&taken);
        }
        return p;
    }
    void* STDMETHODCALLTYPE PreFree(void* p, BOOL spyed) override {
        if (p && spyed) InterlockedDecrement(&outstanding);
        return p;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T cb, void** out, BOOL) override {
        *out = p;
        return cb;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
    void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T cb, BOOL) override { return cb; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

class MonitorTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Not under Z:\tmp, whose watched listing others keep changing.
        char cwd[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, cwd);
        static int serial = 0;
        z_ = std::string(cwd) + "\\qdmon-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        MakeDir(z_);
        form_ = new TForm(nullptr);
        form_->SetBounds(20, 20, 420, 600);
        form_->SetCaption("Monitors");
    }
    void TearDown() override {
        delete form_;
        form_ = nullptr;
        EXPECT_EQ(TDiscMonitorThread::LiveCount(), 0);
        EXPECT_EQ(TDiscMonitorThread::DeferredCount(), 0);
        RemoveTree(z_);
        ShellFixture::TearDown();
    }
    const std::string& TempZ() const { return z_; }
    std::string z_;

    TShellTree* MakeTree(bool files = true) {
        tree_ = new TShellTree(form_);
        tree_->BeginLoading();
        tree_->SetParent(form_);
        tree_->SetAlign(alClient);
        if (files) tree_->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
        tree_->Loaded();
        return tree_;
    }
    // The folder's node, expanded and selected, its monitor running.
    TShellnode* Open(const std::string& dir) {
        tree_->SetPath(dir);
        TShellnode* n = tree_->SelectedNode();
        if (!n || !SameText(n->GetNodePath(), dir)) return nullptr;
        n->Expand(false);
        return n;
    }

    TForm* form_ = nullptr;
    TShellTree* tree_ = nullptr;
};

TEST_F(MonitorTest, CreatedRenamedAndDeletedItemsFollowTheDisk) {
    for (const std::string& dir : {TempC(), TempZ()}) {
        MakeDir(dir + "\\sub");
        MakeFile(dir + "\\old.txt", "o");
        TShellTree* t = MakeTree();
        TShellnode* n = Open(dir);
        ASSERT_NE(n, nullptr) << dir;
        ASSERT_NE(n->FolderMonitor, nullptr);
        EXPECT_EQ(n->FolderMonitor->NotifyFilter(), 7u);
        EXPECT_TRUE(SameText(n->FolderMonitor->WatchedDir(), dir));
        TShellnode* sub = ChildByText(n, "sub");
        ASSERT_NE(sub, nullptr);
        sub->Expand(false);

        MakeFile(dir + "\\new.txt", "n");
        EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "new.txt"); })) << dir;
        MoveFileA((dir + "\\new.txt").c_str(), (dir + "\\renamed.txt").c_str());
        EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "renamed.txt") && !ChildByText(n, "new.txt"); })) << dir;
        DeleteFileA((dir + "\\old.txt").c_str());
        EXPECT_TRUE(PumpUntil([&] { return !ChildByText(n, "old.txt"); })) << dir;
        MakeDir(dir + "\\newdir");
        EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "newdir"); })) << dir;

        // A change inside the subfolder is the subfolder's own monitor's.
        std::vector<std::string> listed;
        t->OnFileAdd = [&](const std::string& path, uint32_t, bool&) { listed.push_back(path); };
        MakeFile(dir + "\\sub\\inner.txt", "i");
        EXPECT_TRUE(PumpUntil([&] { return ChildByText(sub, "inner.txt"); })) << dir;
        PumpFor(200);
        for (const std::string& p : listed) EXPECT_FALSE(SameText(p.substr(0, p.find_last_of('\\')), dir)) << p;
        EXPECT_EQ(ChildByText(n, "sub"), sub);
        t->OnFileAdd = nullptr;
        delete t;
    }
}

// Wine keeps no change made between the signal and the re-arm: a watch
// re-armed only after its refresh would miss a file made while the folder
// is listed, and the file would never show.
TEST_F(MonitorTest, AChangeWhileTheFolderIsListedShows) {
    TShellTree* t = MakeTree();
    TShellnode* n = Open(TempC());
    ASSERT_NE(n, nullptr);
    bool made = false;
    t->OnFileAdd = [&](const std::string& path, uint32_t, bool&) {
        if (made || !SameText(path, TempC() + "\\first.txt")) return;
        made = true;
        MakeFile(TempC() + "\\during.txt", "d");
    };
    MakeFile(TempC() + "\\first.txt", "f");
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "during.txt"); }));
    EXPECT_TRUE(made);
    t->OnFileAdd = nullptr;
}

TEST_F(MonitorTest, RefreshRunsWithoutOwnerWindowAndOnlyWhileUpdAutoThread) {
    TShellTree* t = MakeTree();
    TShellnode* n = Open(TempC());
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(t->ShowMessages());
    HWND owner = t->OwnerWindow();
    ASSERT_NE(owner, nullptr);
    std::vector<HWND> ownersSeen;
    t->OnFileAdd = [&](const std::string&, uint32_t, bool&) { ownersSeen.push_back(t->GetShellOwner()); };
    MakeFile(TempC() + "\\a.txt", "a");
    ASSERT_TRUE(PumpUntil([&] { return ChildByText(n, "a.txt"); }));
    ASSERT_FALSE(ownersSeen.empty());
    for (HWND w : ownersSeen) EXPECT_EQ(w, nullptr);  // the shell gets no window to show a dialog on
    EXPECT_EQ(t->OwnerWindow(), owner);

    // Switched off: the monitors run on, the tree stays as it is. A second
    // tree on the same folder shows when the change has been reported.
    t->SetUpdAutoThread(false);
    TShellTree* other = new TShellTree(form_);
    other->BeginLoading();
    other->SetParent(form_);
    other->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
    other->Loaded();
    other->SetPath(TempC());
    TShellnode* otherNode = other->SelectedNode();
    ASSERT_NE(otherNode, nullptr);
    otherNode->Expand(false);
    MakeFile(TempC() + "\\b.txt", "b");
    ASSERT_TRUE(PumpUntil([&] { return ChildByText(otherNode, "b.txt"); }));
    PumpFor(200);
    EXPECT_EQ(ChildByText(n, "b.txt"), nullptr);
    EXPECT_FALSE(n->FolderMonitor->Finished());
    t->SetUpdAutoThread(true);
    MakeFile(TempC() + "\\c.txt", "c");
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "b.txt") && ChildByText(n, "c.txt"); }));
    t->OnFileAdd = nullptr;
}

TEST_F(MonitorTest, OnlyFileSystemFoldersGetThreadsAndOptionsReachLiveOnes) {
    MakeDir(TempC() + "\\many");
    for (int i = 0; i < 150; ++i) MakeFile(TempC() + "\\many\\f" + std::to_string(i) + ".txt", "x");
    for (int i = 0; i < 4; ++i) MakeDir(TempC() + "\\many\\d" + std::to_string(i));
    TShellTree* t = MakeTree(false);
    EXPECT_EQ(t->NotifyFilter(), 6u);
    TShellnode* computer = t->FindNodeByPidl(t->DrivesPidl(), false, true);
    ASSERT_NE(computer, nullptr);
    computer->Expand(false);
    EXPECT_EQ(computer->FolderMonitor, nullptr);  // no path: no thread, and not tried again
    EXPECT_TRUE(computer->MonitorStarted);

    TShellnode* many = Open(TempC() + "\\many");
    ASSERT_NE(many, nullptr);
    int before = TDiscMonitorThread::LiveCount();
    int threads = ThreadCount();
    t->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
    EXPECT_EQ(t->NotifyFilter(), 7u);
    ASSERT_NE(ChildByText(many, "f149.txt"), nullptr);
    // 150 file nodes and 4 subfolders: at most the subfolders gain threads
    // (under Wine none, as the shell reports subfolders for every folder
    // and so does not list them ahead).
    EXPECT_GE(MonitorsBelow(many), 1);
    EXPECT_LE(MonitorsBelow(many), 5);
    EXPECT_LE(TDiscMonitorThread::LiveCount(), before + 4);
    EXPECT_LE(ThreadCount(), threads + 4);
    TShellnode* file = ChildByText(many, "f0.txt");
    EXPECT_TRUE(file->MonitorStarted);
    EXPECT_EQ(file->FolderMonitor, nullptr);

    // A monitor made for a file all the same fails at once and is passed by.
    auto* failing = new TDiscMonitorThread(file);
    file->FolderMonitor = failing;
    failing->Start();
    failing->WaitFor();
    EXPECT_TRUE(failing->WatchFailed());
    EXPECT_EQ(failing->NotifyFilter(), 7u);

    // Every live monitor was re-armed with the file-name bit: a new file shows.
    ForEachNode(t->RootNode(), [&](TShellnode* node) {
        if (node->FolderMonitor && node->FolderMonitor != failing) {
            EXPECT_EQ(node->FolderMonitor->NotifyFilter(), 7u) << node->GetNodePath();
        }
    });
    MakeFile(TempC() + "\\many\\late.txt", "l");
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(many, "late.txt"); }));
    t->SetOptions({TF_FOLDERS});
    EXPECT_EQ(failing->NotifyFilter(), 7u);
    EXPECT_EQ(many->FolderMonitor->NotifyFilter(), 6u);
}

// Other programs change the root of C: meanwhile, so its monitor may be
// deferred too: the checks are for the folder's own.
TEST_F(MonitorTest, RefreshDuringATreeChangeWaitsForItsEnd) {
    TShellTree* t = MakeTree();
    TShellnode* n = Open(TempC());
    ASSERT_NE(n, nullptr);
    const TDiscMonitorThread* monitor = n->FolderMonitor;
    ASSERT_NE(monitor, nullptr);
    t->Items().BeginUpdate();
    MakeFile(TempC() + "\\later.txt", "l");
    EXPECT_TRUE(PumpUntil([&] { return TDiscMonitorThread::Deferred(monitor); }));
    EXPECT_EQ(ChildByText(n, "later.txt"), nullptr);
    t->Items().EndUpdate();
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "later.txt"); }));
    EXPECT_FALSE(TDiscMonitorThread::Deferred(monitor));

    // A deferred refresh whose node goes before it is due is dropped.
    t->Items().BeginUpdate();
    MakeFile(TempC() + "\\dropped.txt", "d");
    EXPECT_TRUE(PumpUntil([&] { return TDiscMonitorThread::Deferred(monitor); }));
    t->Items().EndUpdate();
    t->ResetRoot();
    EXPECT_EQ(TDiscMonitorThread::DeferredCount(), 0);
    PumpFor(150);
}

// The watch is armed when the monitor is made, not when its thread first
// runs: a change right after the listing is not lost.
TEST_F(MonitorTest, ChangeBeforeTheThreadRunsIsReported) {
    MakeTree();
    TShellnode* n = Open(TempZ());
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->FolderMonitor, nullptr);
    delete n->FolderMonitor;
    auto* monitor = new TDiscMonitorThread(n);
    n->FolderMonitor = monitor;
    MakeFile(TempZ() + "\\early.txt", "e");
    monitor->Start();
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "early.txt"); }));
}

// Nodes destroyed while their monitors hand over refreshes: the stop wins,
// the hand-overs of the others wait, nothing runs on a dying node.
TEST_F(MonitorTest, NodesDestroyedWhileChangesArrive) {
    for (int i = 0; i < 8; ++i) MakeDir(TempZ() + "\\s" + std::to_string(i));
    TShellTree* t = MakeTree();
    for (int round = 0; round < 5; ++round) {
        TShellnode* n = Open(TempZ());
        ASSERT_NE(n, nullptr);
        for (TShellnode* c = n->FirstChildNode(); c; c = c->NextSiblingNode()) {
            if (!c->Expanded()) c->Expand(false);
        }
        ASSERT_GE(MonitorsBelow(n), 9);
        // Every monitor is signalled; the window thread handles nothing
        // until the nodes go.
        for (int i = 0; i < 8; ++i) {
            std::string s = TempZ() + "\\s" + std::to_string(i) + "\\r" + std::to_string(round);
            MakeFile(s, "x");
        }
        MakeFile(TempZ() + "\\top" + std::to_string(round), "x");
        Sleep(50);
        if (round % 2)
            n->DeleteChildren();
        else
            t->ResetRoot();
        // What was deferred meanwhile belongs to live nodes and runs now.
        EXPECT_TRUE(PumpUntil([] { return TDiscMonitorThread::DeferredCount() == 0; }));
    }
    TShellnode* n = Open(TempZ());
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return ChildByText(n, "top4"); }));
}

TEST_F(MonitorTest, WatchedFolderOrDriveGoesAway) {
    MakeDir(TempZ() + "\\gone");
    MakeDir(TempZ() + "\\gone\\deeper");
    MakeFile(TempZ() + "\\gone\\deeper\\f.txt", "f");
    TShellTree* t = MakeTree();
    TShellnode* n = Open(TempZ());
    ASSERT_NE(n, nullptr);
    TShellnode* gone = ChildByText(n, "gone");
    ASSERT_NE(gone, nullptr);
    gone->Expand(false);
    TShellnode* deeper = ChildByText(gone, "deeper");
    ASSERT_NE(deeper, nullptr);
    deeper->Expand(false);
    ASSERT_NE(deeper->FolderMonitor, nullptr);
    // Removed by a program outside Wine: Wine itself keeps a folder that is
    // open for watching until the handle closes.
    ASSERT_TRUE(RunUnix("/bin/rm", "/bin/rm -rf " + UnixPath(TempZ() + "\\gone")));
    EXPECT_TRUE(PumpUntil([&] { return !ChildByText(n, "gone"); }));

    // A drive whose folder vanishes and whose letter is taken away.
    std::string unixDir = UnixPath(TempZ()) + "-drive";
    ASSERT_TRUE(RunUnix("/bin/mkdir", "/bin/mkdir -p " + unixDir + "/watched"));
    char prefix[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH), 0u);
    std::string link = std::string(prefix) + "/dosdevices/m:";
    ASSERT_TRUE(RunUnix("/bin/ln", "/bin/ln -sfn " + unixDir + " " + link));
    ASSERT_TRUE(DefineDosDeviceA(0, "M:", ("Z:" + unixDir).c_str()));
    TShellnode* watched = Open("M:\\watched");
    if (watched) {
        ASSERT_NE(watched->FolderMonitor, nullptr);
        MakeFile("M:\\watched\\x.txt", "x");
        EXPECT_TRUE(PumpUntil([&] { return ChildByText(watched, "x.txt"); }));
    }
    RunUnix("/bin/rm", "/bin/rm -rf " + unixDir);
    DefineDosDeviceA(DDD_REMOVE_DEFINITION, "M:", nullptr);
    RunUnix("/bin/rm", "/bin/rm -f " + link);
    PumpFor(300);
    if (watched) {
        // Its monitor may have ended or may still wait; either way the node
        // is listed again without harm and destroyed without a hang.
        t->RefreshNode(watched, false);
        EXPECT_EQ(watched->Count(), 0);
    }
    t->ResetRoot();
}

TEST_F(MonitorTest, ThreadsAndHandlesComeBackAfterManyCycles) {
    for (int i = 0; i < 6; ++i) {
        MakeDir(TempC() + "\\d" + std::to_string(i));
        MakeFile(TempC() + "\\d" + std::to_string(i) + "\\f.txt", "f");
    }
    auto cycle = [&](TShellTree* t) {
        TShellnode* n = Open(TempC());
        ASSERT_NE(n, nullptr);
        for (TShellnode* c = n->FirstChildNode(); c; c = c->NextSiblingNode()) c->Expand(false);
        MakeFile(TempC() + "\\d0\\g.txt", "g");
        ASSERT_TRUE(PumpUntil([&] { return ChildByText(ChildByText(n, "d0"), "g.txt"); }));
        DeleteFileA((TempC() + "\\d0\\g.txt").c_str());
        n->Collapse(true);
        t->RefreshAll();
        t->ResetRoot();
    };
    // A first run warms the shell's own caches.
    {
        TShellTree* t = MakeTree();
        cycle(t);
        delete t;
    }
    PumpFor(100);
    int threads = ThreadCount();
    DWORD handles = HandleCount();
    CountingSpy spy;
    bool spying = CoRegisterMallocSpy(&spy) == S_OK;
    TShellTree* t = MakeTree();
    for (int i = 0; i < 15; ++i) cycle(t);
    Open(TempC());
    EXPECT_GE(TDiscMonitorThread::LiveCount(), 3);
    delete form_;  // the window closes with its tree and monitors
    form_ = nullptr;
    EXPECT_EQ(TDiscMonitorThread::LiveCount(), 0);
    PumpFor(100);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_LE(HandleCount(), handles);
    if (spying) {
        EXPECT_GT(spy.taken, 1000);  // the cycles' lists went through it
        EXPECT_LE(spy.outstanding, 0) << "identifier lists not freed";
        CoRevokeMallocSpy();
    }
    form_ = new TForm(nullptr);
}

TEST_F(MonitorTest, WindowClosesWhileAnotherProgramWrites) {
    for (int i = 0; i < 4; ++i) MakeDir(TempZ() + "\\w" + std::to_string(i));
    TShellTree* t = MakeTree();
    TShellnode* n = Open(TempZ());
    ASSERT_NE(n, nullptr);
    for (TShellnode* c = n->FirstChildNode(); c; c = c->NextSiblingNode()) c->Expand(false);
    std::atomic<bool> stop{false};
    struct Writer {
        std::string dir;
        std::atomic<bool>* stop;
        static DWORD WINAPI Run(void* p) {
            auto* w = static_cast<Writer*>(p);
            for (int i = 0; !*w->stop; ++i) {
                std::string f = w->dir + "\\w" + std::to_string(i % 4) + "\\t" + std::to_string(i % 7);
                HANDLE h = CreateFileA(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
                if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
                if (i % 3 == 0) DeleteFileA(f.c_str());
                Sleep(1);
            }
            return 0;
        }
    } writer{TempZ(), &stop};
    HANDLE th = CreateThread(nullptr, 0, &Writer::Run, &writer, 0, nullptr);
    ASSERT_NE(th, nullptr);
    PumpFor(300);
    delete form_;
    form_ = nullptr;
    EXPECT_EQ(TDiscMonitorThread::LiveCount(), 0);
    stop = true;
    WaitForSingleObject(th, 10000);
    CloseHandle(th);
    PumpFor(100);
    form_ = new TForm(nullptr);
    (void)t;
}

}  // namespace
}  // namespace qd

// Not a test: how fast the local tree follows the disk, and what its folder
// monitors cost while nothing changes. Runs in the Windows build (under Wine).
//     qd_monitor_bench [folder]   (default: a new folder under C:\)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "shelltree/disc_monitor.h"
#include "shelltree/shell_tree.h"

using namespace qd;

namespace {

double Now() {
    // The lambda runs once, on the first call, so later calls cost only the counter read. The
    // frequency is fixed while the system runs.
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(freq.QuadPart);
}

// Handles what is already queued, then sleeps until new input arrives or ms milliseconds pass, so
// ms is an upper limit. A message that ends the sleep is handled by the next call, which is why
// callers loop.
void PumpWaiting(DWORD ms) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_ALLINPUT);
}

// Looks at direct children only, and returns null when none has this text.
TShellnode* Child(TShellnode* node, const std::string& text) {
    for (TShellnode* c = node->FirstChildNode(); c; c = c->NextSiblingNode())
        if (SameText(c->Text(), text)) return c;
    return nullptr;
}

// Kernel plus user time of the whole process, so work done on monitor threads counts too. FILETIME
// counts 100 ns units: 25,000,000 of them give 2.5 s.
double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto secs = [](FILETIME t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
    return secs(kernel) + secs(user);
}

void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            // Following these two entries would recurse into the same folder or climb to its
            // parent.
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(p);
            else
                DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // Works only on an empty folder, so the contents go first and the search handle is closed
    // before this.
    RemoveDirectoryA(dir.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "C:\\qd-monitor-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    std::string watched = dir + "\\watched";
    CreateDirectoryA(watched.c_str(), nullptr);
    CloseHandle(CreateFileA((watched + "\\seed.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    for (int i = 0; i < 100; ++i) CreateDirectoryA((dir + "\\idle" + std::to_string(i)).c_str(), nullptr);

    int status = 0;
    try {
        Application->Initialize();
        auto* form = new TForm(nullptr);
        form->SetBounds(10, 10, 400, 600);
        auto* tree = new TShellTree(form);
        tree->BeginLoading();
        tree->SetParent(form);
        tree->SetAlign(alClient);
        tree->SetOptions({TF_FOLDERS, TF_NONFOLDERS});
        tree->Loaded();
        form->Show();

        tree->SetPath(watched);
        TShellnode* node = tree->SelectedNode();
        // Without a monitor nothing would report the new files, and the latency loop below would
        // just run into its timeout.
        if (!node || !node->FolderMonitor) throw Exception("the watched folder has no monitor");
        node->Expand(false);

        // Latency: a file made on disk until its node is in the tree.
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            std::string name = "file" + std::to_string(i) + ".txt";
            // Taken before the file is made, so the figure includes the cost of creating it.
            double t0 = Now();
            CloseHandle(
                CreateFileA((watched + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            while (!Child(node, name)) {
                PumpWaiting(1);
                if (Now() - t0 > 10) throw Exception("a change never reached the tree");
            }
            ms.push_back((Now() - t0) * 1000);
            PumpWaiting(20);  // the next change is a new one, not part of this burst
        }
        std::sort(ms.begin(), ms.end());
        // The median averages the two middle values of the sorted 50, so the indices 24 and 25 are
        // tied to the loop count above.
        std::printf("file created on disk -> node in the tree: median %.1f ms (min %.1f, max %.1f) over %zu changes\n",
                    (ms[24] + ms[25]) / 2, ms.front(), ms.back(), ms.size());

        // Idle: 100 more folders listed and watched, then nothing happens.
        TShellnode* parent = node->ParentNode();
        for (int i = 0; i < 100; ++i) {
            TShellnode* idle = Child(parent, "idle" + std::to_string(i));
            if (idle) idle->Expand(false);
        }
        int monitors = TDiscMonitorThread::LiveCount();
        // Up to about 200 ms of pumping, so messages left from the expansions are handled before
        // the idle baseline is taken.
        for (int i = 0; i < 20; ++i) PumpWaiting(10);
        // Each wake-up recomputes the time left of the 10 s. The floor of 1 ms matters at the end:
        // 0.4 ms left would truncate to a wait of 0 and spin, adding CPU time to the figure being
        // measured.
        double cpu0 = CpuSeconds(), wall0 = Now();
        while (Now() - wall0 < 10) PumpWaiting(DWORD(std::max(1.0, (10 - (Now() - wall0)) * 1000)));
        double cpu = CpuSeconds() - cpu0, wall = Now() - wall0;
        std::printf(
            "idle with %d folder monitors: %.3f s CPU in %.1f s = %.2f%% of one core"
            " (the whole run so far: %.2f s CPU)\n",
            monitors, cpu, wall, 100 * cpu / wall, CpuSeconds());
        delete form;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_monitor_bench: %s\n", e.what());
        status = 1;
    }
    // Reached after a caught exception as well, so a failed run also removes its folders.
    RemoveTree(dir);
    return status;
}

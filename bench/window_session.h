// What the Windows benchmarks share: the process's peak working set, and the
// main window made and connected the way a user's click would.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <psapi.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "app/main_form.h"
#include "app/site_form.h"
#include "platform/ui/Dialogs.h"

namespace qd::bench {

inline long long PeakKiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return -1;
    return static_cast<long long>(pmc.PeakWorkingSetSize / 1024);
}

// The time and the calls of a window's handlers that a benchmark adds up.
struct TTally {
    const char* name = "";
    double seconds = 0;
    long calls = 0;
    int depth = 0;  // calls under way: one made inside another counts once
};

// Wraps event so that each of its calls adds to tally; several events may
// share one tally.
template <class Event>
void TimeCalls(Event& event, TTally& tally) {
    Event inner = event;
    event = [inner, &tally](auto&&... args) {
        struct Leave {
            TTally& t;
            std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
            ~Leave() {
                if (--t.depth > 0) return;
                t.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++t.calls;
            }
        } leave{tally};
        ++tally.depth;
        if (inner) inner(std::forward<decltype(args)>(args)...);
    };
}

// The main window and the site dialog, with answer standing in for the user
// at every box the window shows.
inline TMainForm* MakeMainWindow(std::function<TDialogReply(const TDialogRequest&)> answer) {
    OleInitialize(nullptr);
    Application->Initialize();
    Application->SetTitle(kAppTitle);
    TMainForm* form = CreateFormInstance<TMainForm>(nullptr, &MainForm);
    CreateFormInstance<TSiteForm>(nullptr, &SiteForm);
    SetDialogResponder(std::move(answer));
    return form;
}

// Fills the site dialog (the password from QD_FTP_PASS) and connects; an empty
// dir keeps the server's start folder.
inline void ConnectWindow(TMainForm* form, const std::string& host, int port, const std::string& user,
                          const std::string& dir = "") {
    const char* pass = std::getenv("QD_FTP_PASS");
    SiteForm->HostEd->SetText(host);
    SiteForm->PortSpn->SetValue(port);
    SiteForm->LoginEd->SetText(user);
    SiteForm->PassEd->SetText(pass ? pass : "");
    if (!dir.empty()) SiteForm->DirEd->SetText(dir);
    form->ConnectActExecute(nullptr);
    Application->ProcessMessages();
}

}  // namespace qd::bench

// Where the main window's time goes per small file, in a Windows process
// under Wine:
//   qd_perfile_bench HOST PORT USER REMOTEDIR LOCALDIR
//   qd_perfile_bench --memo
// The window connects into REMOTEDIR and downloads every file of its list
// with Download1 into LOCALDIR; then a bare client with no events fetches the
// same files. The window's handlers are timed one by one (the log pane's two,
// the work begin and end, the progress event, the message processing in the
// client's waits) and so is the log pane's painting; the rest of the window's figure is the client and its waits. The
// password comes from QD_FTP_PASS. Prints milliseconds per file. With
// --memo it prints what the log pane's edit control costs a line added, with
// word wrap and without, into an empty pane and one of 480 lines.
// Run by hand (bench/run does not): vsftpd from tests/peers/with_peers.py
// (with TMPDIR=/dev/shm its folders are on a memory file system), the files
// in the folder "small" of QD_FTP_ROOT_VSFTPD, LOCALDIR on /dev/shm too.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/text/zelStr.h"
#include "platform/net/net_antifreeze.h"
#include "bench/window_session.h"

using namespace qd;

namespace {

using Clock = std::chrono::steady_clock;

using bench::TTally;

TTally memoPaint{"log pane paint"};
WNDPROC memoProc = nullptr;

LRESULT CALLBACK TimedMemoProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg != WM_PAINT) return CallWindowProcA(memoProc, h, msg, w, l);
    const auto start = Clock::now();
    const LRESULT r = CallWindowProcA(memoProc, h, msg, w, l);
    memoPaint.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    ++memoPaint.calls;
    return r;
}

double Ms(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count() * 1000; }

void MeasureMemo(TMainForm* form) {
    const std::string line =
        "28.12.2026 05:55:14: Recv: 150 Opening BINARY mode data connection for f0001.bin (4096 bytes).<EOL>";
    auto block = [&](int n) {
        std::string text = line;
        for (int i = 1; i < n; ++i) text += "\r\n" + line;
        return text;
    };
    for (bool wrap : {true, false}) {
        form->Memo1->SetWordWrap(wrap);
        for (int before : {0, 480})
            for (int added : {1, 128}) {
                form->Memo1->Lines().SetText(before ? block(before) : std::string());
                Application->ProcessMessages();
                const auto start = Clock::now();
                form->Memo1->Lines().Add(block(added));
                const double ms = Ms(start);
                std::printf("%s, %3d lines there, %3d added in one change: %7.3f ms, %.3f ms a line\n",
                            wrap ? "word wrap" : "no wrap  ", before, added, ms, ms / added);
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool memo = argc == 2 && std::string(argv[1]) == "--memo";
    if (argc < 6 && !memo) {
        std::fprintf(stderr, "usage: qd_perfile_bench HOST PORT USER REMOTEDIR LOCALDIR | --memo\n");
        return 2;
    }
    const std::string host = argv[1], user = memo ? "" : argv[3], remoteDir = memo ? "" : argv[4],
                      localDir = memo ? "" : AddBackslash(argv[5]);
    const int port = memo ? 0 : std::atoi(argv[2]);
    const char* pass = std::getenv("QD_FTP_PASS");
    try {
        std::string failure;
        TMainForm* form = bench::MakeMainWindow([&](const TDialogRequest& q) {
            if (q.Kind == TDialogKind::BrowseFolder) return TDialogReply{0, true, localDir + "window"};
            failure = q.Text;
            return TDialogReply{};
        });
        CreateDirectoryA((localDir + "window").c_str(), nullptr);
        CreateDirectoryA((localDir + "bare").c_str(), nullptr);
        form->Show();
        if (memo) {
            MeasureMemo(form);
            return 0;
        }
        bench::ConnectWindow(form, host, port, user, remoteDir);
        if (!failure.empty()) throw Exception("the window reported: " + failure);

        std::vector<std::string> names;
        const std::vector<TRemoteEntry>& entries = form->Session().Entries();
        form->ListV->SelectRow(-1);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Kind == rkFile) {
                form->ListV->SetRowSelected(int(i), true);
                names.push_back(entries[i].Name);
            }
        if (names.size() < 2) throw Exception("the list shows fewer than two files");
        const double files = double(names.size());

        TTally logItem{"log item"}, status{"status"}, begin{"work begin"}, work{"work"}, end{"work end"},
            pump{"waits' pump"};
        bench::TimeCalls(form->NetLogDebug1->OnLogItem, logItem);
        bench::TimeCalls(form->FTP->OnStatus, status);
        bench::TimeCalls(form->FTP->OnWorkBegin, begin);
        bench::TimeCalls(form->FTP->OnWork, work);
        bench::TimeCalls(form->FTP->OnWorkEnd, end);
        // The window's messages handled while the client waits on the server
        // (among them the log pane's timer and its paints).
        std::function<void()> pumpEvent = TNetAntiFreeze::MessagePump();
        bench::TimeCalls(pumpEvent, pump);
        TNetAntiFreeze::SetMessagePump(pumpEvent);
        memoProc = WNDPROC(SetWindowLongPtrA(form->Memo1->Handle(), GWLP_WNDPROC, LONG_PTR(TimedMemoProc)));
        Application->ProcessMessages();
        memoPaint = TTally{"log pane paint"};

        auto start = Clock::now();
        form->Download1->Click();
        Application->ProcessMessages();
        const double window = std::chrono::duration<double>(Clock::now() - start).count();
        if (!failure.empty()) throw Exception("the window reported: " + failure);
        form->DisconnectActExecute(nullptr);

        TNetFTP bare;
        bare.SetHost(host);
        bare.SetPort(port);
        bare.SetUser(user);
        bare.SetPassword(pass ? pass : "");
        bare.OpenSession(true);
        bare.ChangeRemoteDirectory(remoteDir);
        start = Clock::now();
        for (const std::string& n : names) bare.DownloadToFile(n, localDir + "bare\\" + n, true);
        const double bareSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        bare.CloseSession();

        std::printf("files=%d\n", int(names.size()));
        std::printf("%-16s %8.3f ms/file\n", "window", window * 1000 / files);
        for (const TTally* t : {&logItem, &status, &begin, &work, &end, &pump, &memoPaint})
            std::printf("  %-14s %8.3f ms/file  (%ld calls, %.3f ms each)\n", t->name, t->seconds * 1000 / files,
                        t->calls, t->calls ? t->seconds * 1000 / double(t->calls) : 0.0);
        std::printf("%-16s %8.3f ms/file\n", "bare client", bareSeconds * 1000 / files);
        std::printf("window/bare      %8.2f\n", window / bareSeconds);
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "qd_perfile_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_perfile_bench: %s\n", e.what());
    }
    return 1;
}

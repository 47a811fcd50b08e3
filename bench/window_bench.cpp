// Transfers through the main window against the bare TNetFTP, in one Windows
// process under Wine, for bench/run:
//   qd_window_bench HOST PORT USER REMOTE LOCALDIR ROUNDS
// The window is shown and connected; each round downloads REMOTE and uploads
// it again once through the window (its handlers, busy cursor, progress bar
// and message processing) and twice through a bare client with the window's
// client settings doing the same, in an order that turns each round. The
// second bare run shows how much two runs of one program differ in this run.
// The password comes from QD_FTP_PASS. Prints one line per transfer ("window
// get 0.51234 own 0.01234"; "put" is an upload with the list refresh that
// follows it in the window, "send" the upload alone; "own" is the time spent
// in the window's handlers and message processing during it; "bare2" the
// second bare run) and the peak working set ("peak_kib=K").
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/log_pane.h"
#include "app/main_form.h"
#include "platform/net/net_antifreeze.h"
#include "app/text/zelStr.h"
#include "bench/window_session.h"

using namespace qd;

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
    return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: qd_window_bench HOST PORT USER REMOTE LOCALDIR ROUNDS\n");
        return 2;
    }
    const std::string host = argv[1], user = argv[3], remote = argv[4], dir = AddBackslash(argv[5]);
    const int port = std::atoi(argv[2]), rounds = std::atoi(argv[6]);
    const char* pass = std::getenv("QD_FTP_PASS");
    const std::string local = dir + "window_bench.bin";
    try {
        // The save dialog answers with the local file; any other box is a failure.
        std::string failure;
        TMainForm* form = bench::MakeMainWindow([&](const TDialogRequest& q) {
            if (q.Kind == TDialogKind::SaveFile) return TDialogReply{0, true, local};
            failure = q.Text;
            return TDialogReply{};
        });
        form->Show();
        bench::ConnectWindow(form, host, port, user);
        // Painted whole once before the first timed transfer, as a window
        // that a user has been looking at is.
        RedrawWindow(form->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Application->ProcessMessages();

        // What the window adds runs in its event handlers and in the message
        // processing that the network layer's waits call.
        bench::TTally own;
        bench::TimeCalls(form->FTP->OnWorkBegin, own);
        bench::TimeCalls(form->FTP->OnWork, own);
        bench::TimeCalls(form->FTP->OnWorkEnd, own);
        bench::TimeCalls(form->FTP->OnStatus, own);
        bench::TimeCalls(form->NetLogDebug1->OnLogItem, own);
        std::function<void()> pump = TNetAntiFreeze::MessagePump();
        bench::TimeCalls(pump, own);
        TNetAntiFreeze::SetMessagePump(pump);

        TNetFTP bare;
        bare.SetHost(host);
        bare.SetPort(port);
        bare.SetUser(user);
        bare.SetPassword(pass ? pass : "");
        bare.SetRecvBufferSize(form->FTP->RecvBufferSize());
        // A client is always watched through its work events; keep their cost.
        int64_t moved = 0;
        bare.OnWork = [&moved](TComponent*, TWorkMode, int64_t count) { moved = count; };
        bare.OpenSession(true);

        // Outside the timer: the user selects before the click.
        auto windowSelect = [&] {
            const std::vector<TRemoteEntry>& entries = form->Session().Entries();
            form->ListV->SelectRow(-1);
            for (size_t i = 0; i < entries.size(); ++i)
                if (entries[i].Name == remote) form->ListV->SetRowSelected(int(i), true);
        };
        // As the window runs a user's command: through the session's
        // one-operation rule, the log pane held for the command's lines.
        auto asCommand = [&](const std::function<void()>& operation) {
            TLogPane::THold hold(form->Log());
            form->Session().Run(operation);
        };
        auto windowGet = [&] { form->Download1->Click(); };
        // What a file dropped from the tree does.
        auto windowPut = [&] { asCommand([&] { form->UploadFile(local); }); };
        // The same upload without the list refresh that follows it.
        auto windowSend = [&] { asCommand([&] { form->Session().Upload(local); }); };
        auto bareGet = [&] { bare.DownloadToFile(remote, local, true); };
        auto bareSend = [&] { bare.UploadFromFile(local, "window_bench_up.bin", false); };
        // What the window's upload does after the transfer: the list and the folder read again.
        auto barePut = [&] {
            bareSend();
            TStringList lines;
            bare.ListDirectory(lines, "", true);
            bare.QueryCurrentDirectory();
        };

        int64_t expected = -1;
        const char* const who[] = {"window", "bare", "bare2"};
        for (int round = 0; round < rounds; ++round) {
            for (const char* direction : {"get", "put", "send"}) {
                const bool get = direction[0] == 'g', send = direction[0] == 's';
                for (int k = 0; k < 3; ++k) {
                    const int contender = (k + round) % 3;
                    const bool window = contender == 0;
                    if (window && get) windowSelect();
                    own.seconds = 0;
                    const auto start = std::chrono::steady_clock::now();
                    if (window)
                        get ? windowGet() : send ? windowSend() : windowPut();
                    else
                        get ? bareGet() : send ? bareSend() : barePut();
                    const double secs = Seconds(start);
                    if (!failure.empty()) throw Exception("the window reported: " + failure);
                    if (get) {
                        if (expected < 0) expected = FileSize(local);
                        if (FileSize(local) != expected || expected <= 0) throw Exception("short download");
                    }
                    std::printf("%s %s %.6f own %.6f\n", who[contender], direction, secs, window ? own.seconds : 0.0);
                    std::fflush(stdout);
                }
            }
        }
        bare.CloseSession();
        form->DisconnectActExecute(nullptr);
        DeleteFileA(local.c_str());
        std::printf("bytes=%lld peak_kib=%lld\n", static_cast<long long>(expected), bench::PeakKiB());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "qd_window_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_window_bench: %s\n", e.what());
    }
    return 1;
}

// Transfers through the main window against the bare TNetFTP, in one Windows
// process under Wine, for bench/run:
//   qd_window_bench HOST PORT USER REMOTE LOCALDIR ROUNDS
// The window is shown and connected; each round downloads REMOTE and uploads
// it again once through the window (its handlers, busy cursor, progress bar
// and message processing) and once through a bare client with the window's
// client settings doing the same, in alternating order. The password comes
// from QD_FTP_PASS. Prints one line per transfer ("window get 0.51234"; "put"
// is an upload with the list refresh that follows it in the window, "send"
// the upload alone) and the peak working set ("peak_kib=K").
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_form.h"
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
        auto windowGet = [&] { form->Download1->Click(); };
        auto windowPut = [&] { form->UploadFile(local); };
        // The same upload through the window's client and work handlers,
        // without the list refresh that UploadFile does after it.
        auto windowSend = [&] { form->FTP->UploadFromFile(local, "window_bench_send.bin", false); };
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
        for (int round = 0; round < rounds; ++round) {
            const bool windowFirst = round % 2 == 0;
            for (const char* direction : {"get", "put", "send"}) {
                const bool get = direction[0] == 'g', send = direction[0] == 's';
                for (int k = 0; k < 2; ++k) {
                    const bool window = (k == 0) == windowFirst;
                    if (window && get) windowSelect();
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
                    std::printf("%s %s %.6f\n", window ? "window" : "bare", direction, secs);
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

// Many small files through the main window, in a Windows process under
// Wine, for bench/run:
//   qd_smallfiles_bench HOST PORT USER REMOTEDIR LOCALDIR
// The window is shown and connected into REMOTEDIR; then every file of its
// list is selected and downloaded with Download1, the folder browser answered
// with LOCALDIR. The log-in and the selection are outside the timer. The
// password comes from QD_FTP_PASS. Prints "files=N seconds=S peak_kib=K": S
// from the click (the first transfer's first command) to the window painted
// after the last file (the last final reply), the moments that qd_bench
// getmany times for the bare client.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/main_form.h"
#include "bench/window_session.h"

using namespace qd;

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: qd_smallfiles_bench HOST PORT USER REMOTEDIR LOCALDIR\n");
        return 2;
    }
    const std::string host = argv[1], user = argv[3], remoteDir = argv[4], localDir = argv[5];
    const int port = std::atoi(argv[2]);
    try {
        // The folder browser answers with the local folder; any other box is a failure.
        std::string failure;
        TMainForm* form = bench::MakeMainWindow([&](const TDialogRequest& q) {
            if (q.Kind == TDialogKind::BrowseFolder) return TDialogReply{0, true, localDir};
            failure = q.Text;
            return TDialogReply{};
        });
        form->Show();
        bench::ConnectWindow(form, host, port, user, remoteDir);
        if (!failure.empty()) throw Exception("the window reported: " + failure);

        const std::vector<TRemoteEntry>& entries = form->Session().Entries();
        int files = 0;
        form->ListV->SelectRow(-1);
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Kind == rkFile) {
                form->ListV->SetRowSelected(int(i), true);
                ++files;
            }
        if (files < 2) throw Exception("the list shows fewer than two files");
        Application->ProcessMessages();

        const auto start = std::chrono::steady_clock::now();
        form->Download1->Click();
        Application->ProcessMessages();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!failure.empty()) throw Exception("the window reported: " + failure);

        form->DisconnectActExecute(nullptr);
        std::printf("files=%d seconds=%.6f peak_kib=%lld\n", files, seconds, bench::PeakKiB());
        return 0;
    } catch (const Exception& e) {
        std::fprintf(stderr, "qd_smallfiles_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_smallfiles_bench: %s\n", e.what());
    }
    return 1;
}

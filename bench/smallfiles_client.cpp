// Many small files through the bare TNetFTP, one after another on one session:
//   qd_smallfiles get|put HOST PORT USER REMOTEDIR LOCALDIR [passive]
// get fetches every name of REMOTEDIR's "nlst" into LOCALDIR; put sends every
// file of LOCALDIR into REMOTEDIR. The log-in, the folder change and the
// listing are not timed: the clock runs from the first transfer command to
// the last final reply. The password comes from QD_FTP_PASS. Prints
// "files=N bytes=B seconds=S ms_per_file=M cpu_ms_per_file=C" on success, C
// being the process's own processor time over the same span (under Wine
// without the time of its server process).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ftp/NetFTP.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

double CpuSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return double(ticks(kernel) + ticks(user)) / 1e7;
#else
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
#endif
}

std::string Join(std::string dir, const std::string& name) {
    if (!dir.empty() && dir.back() != kSeparator) dir += kSeparator;
    return dir + name;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (argc < 7 || (what != "get" && what != "put")) {
        std::fprintf(stderr, "usage: qd_smallfiles get|put HOST PORT USER REMOTEDIR LOCALDIR [passive]\n");
        return 2;
    }
    const char* pass = std::getenv("QD_FTP_PASS");
    const std::string localDir = argv[6];
    try {
        qd::TNetFTP ftp;
        ftp.SetHost(argv[2]);
        ftp.SetPort(qd::StrToInt(argv[3]));
        ftp.SetUser(argv[4]);
        ftp.SetPassword(pass ? pass : "");
        ftp.SetPassive(argc > 7 && std::strcmp(argv[7], "passive") == 0);
        // A real window binds the work events; keep their cost in the figure.
        int64_t moved = 0, total = 0;
        ftp.OnWork = [&moved](qd::TComponent*, qd::TWorkMode, int64_t count) { moved = count; };
        ftp.OnWorkEnd = [&](qd::TComponent*, qd::TWorkMode) {
            total += moved;
            moved = 0;
        };

        ftp.OpenSession(true);
        ftp.ChangeRemoteDirectory(argv[5]);
        std::vector<std::string> names;
        if (what == "get") {
            qd::TStringList list;
            ftp.ListDirectory(list, "", false);
            for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
        } else {
            for (const auto& entry : std::filesystem::directory_iterator(localDir))
                if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) throw qd::Exception("no files to move");

        total = 0;
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
            if (what == "get")
                ftp.DownloadToFile(name, Join(localDir, name), true);
            else
                ftp.UploadFromFile(Join(localDir, name), name, false);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        ftp.CloseSession();
        const double files = double(names.size());
        std::printf("files=%zu bytes=%lld seconds=%.6f ms_per_file=%.4f cpu_ms_per_file=%.4f\n", names.size(),
                    static_cast<long long>(total), seconds, seconds * 1000 / files, cpu * 1000 / files);
        return 0;
    } catch (const qd::Exception& e) {
        std::fprintf(stderr, "qd_smallfiles: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_smallfiles: %s\n", e.what());
    }
    return 1;
}

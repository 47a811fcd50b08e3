// One timed transfer through TNetFTP in active mode, for bench/run:
//   qd_bench get|put|getnull HOST PORT USER REMOTE LOCAL [passive]
// getnull downloads into a stream that discards the bytes (LOCAL unused), so
// the figure is the network path without the local file. The password comes from QD_FTP_PASS so it stays off the
// command line. Prints "bytes=N seconds=S session_seconds=T peak_kib=K" on success.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp/NetFTP.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

long long PeakKiB() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) return -1;
    return static_cast<long long>(pmc.PeakWorkingSetSize / 1024);
#else
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;  // KiB on Linux
#endif
}

// Counts what it is given and keeps nothing.
class NullStream : public qd::TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override {
        pos_ += count;
        if (pos_ > size_) size_ = pos_;
        return count;
    }
    int64_t Seek(int64_t offset, qd::TSeekOrigin origin) override {
        if (origin == qd::TSeekOrigin::soBeginning)
            pos_ = offset;
        else if (origin == qd::TSeekOrigin::soCurrent)
            pos_ += offset;
        else
            pos_ = size_ + offset;
        return pos_;
    }
    void SetSize(int64_t size) override { size_ = size; }

private:
    int64_t pos_ = 0, size_ = 0;
};

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (argc < 7 || (what != "get" && what != "put" && what != "getnull")) {
        std::fprintf(stderr, "usage: qd_bench get|put|getnull HOST PORT USER REMOTE LOCAL [passive]\n");
        return 2;
    }
    const char* pass = std::getenv("QD_FTP_PASS");
    try {
        qd::TNetFTP ftp;
        ftp.SetHost(argv[2]);
        ftp.SetPort(qd::StrToInt(argv[3]));
        ftp.SetUser(argv[4]);
        ftp.SetPassword(pass ? pass : "");
        ftp.SetPassive(argc > 7 && std::strcmp(argv[7], "passive") == 0);
        // A real window binds the work events; keep their cost in the figure.
        int64_t moved = 0;
        ftp.OnWork = [&moved](qd::TComponent*, qd::TWorkMode, int64_t count) { moved = count; };

        const auto session = std::chrono::steady_clock::now();
        ftp.OpenSession(true);
        const auto start = std::chrono::steady_clock::now();
        if (what == "get") {
            ftp.DownloadToFile(argv[5], argv[6], true);
        } else if (what == "getnull") {
            NullStream sink;
            ftp.DownloadToStream(argv[5], sink);
        } else {
            ftp.UploadFromFile(argv[6], argv[5], false);
        }
        const double seconds = Seconds(start);
        ftp.CloseSession();
        const double sessionSeconds = Seconds(session);
        std::printf("bytes=%lld seconds=%.6f session_seconds=%.6f peak_kib=%lld\n", static_cast<long long>(moved),
                    seconds, sessionSeconds, PeakKiB());
        return 0;
    } catch (const qd::Exception& e) {
        std::fprintf(stderr, "qd_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_bench: %s\n", e.what());
    }
    return 1;
}

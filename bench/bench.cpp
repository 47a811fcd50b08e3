// Timed transfers through TNetFTP in active mode, for bench/run:
//   qd_bench get|put|getnull HOST PORT USER REMOTE LOCAL [passive]
//   qd_bench getmany|putmany HOST PORT USER REMOTEDIR LOCALDIR NAMESFILE [passive]
//   qd_bench login HOST PORT USER [REMOTEDIR]
// getnull downloads into a stream that discards the bytes (LOCAL unused), so
// the figure is the network path without the local file. getmany and putmany
// move every file named in NAMESFILE (one a line) between REMOTEDIR and
// LOCALDIR in one session; login only logs in (and changes into REMOTEDIR),
// the part of a session that the others less it leave. The password comes
// from QD_FTP_PASS so it stays off the command line. Prints
// "bytes=N seconds=S data_seconds=D session_seconds=T cpu_seconds=C peak_kib=K" on success:
// S from the first transfer's first command to the last one's final reply
// (and the local file closed), D from the server's acceptance of the one
// transfer (the work begins) to the same end, as curl's pre-transfer time
// marks it, T the whole session from the connect to the quit, C the
// process's own processor time over S (under Wine without its server's).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ftp/NetFTP.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include <ctime>
#endif

namespace {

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

std::vector<std::string> ReadNames(const char* path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    if (names.empty()) throw qd::Exception(std::string("no names in ") + path);
    return names;
}

#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

int Usage() {
    std::fprintf(stderr,
                 "usage: qd_bench get|put|getnull HOST PORT USER REMOTE LOCAL [passive]\n"
                 "       qd_bench getmany|putmany HOST PORT USER REMOTEDIR LOCALDIR NAMESFILE [passive]\n"
                 "       qd_bench login HOST PORT USER [REMOTEDIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const bool many = what == "getmany" || what == "putmany";
    if (what == "login" ? argc < 5 : argc < 7 || (!many && what != "get" && what != "put" && what != "getnull"))
        return Usage();
    const char* pass = std::getenv("QD_FTP_PASS");
    try {
        qd::TNetFTP ftp;
        ftp.SetHost(argv[2]);
        ftp.SetPort(qd::StrToInt(argv[3]));
        ftp.SetUser(argv[4]);
        ftp.SetPassword(pass ? pass : "");
        const int passiveArg = many ? 8 : 7;
        ftp.SetPassive(argc > passiveArg && std::strcmp(argv[passiveArg], "passive") == 0);
        // A real window binds the work events; keep their cost in the figure.
        int64_t moved = 0, total = 0;
        std::chrono::steady_clock::time_point dataStart{};
        bool dataStarted = false;
        ftp.OnWorkBegin = [&](qd::TComponent*, qd::TWorkMode, int64_t) {
            dataStart = std::chrono::steady_clock::now();
            dataStarted = true;
            moved = 0;
        };
        ftp.OnWork = [&](qd::TComponent*, qd::TWorkMode, int64_t count) { moved = count; };
        ftp.OnWorkEnd = [&](qd::TComponent*, qd::TWorkMode) { total += moved; };

        const auto session = std::chrono::steady_clock::now();
        ftp.OpenSession(true);
        std::vector<std::string> names;
        if (many || (what == "login" && argc > 5)) ftp.ChangeRemoteDirectory(argv[5]);
        if (many) names = ReadNames(argv[7]);
        const double cpuStart = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (what == "get") {
            ftp.DownloadToFile(argv[5], argv[6], true);
        } else if (what == "getnull") {
            NullStream sink;
            ftp.DownloadToStream(argv[5], sink);
        } else if (what == "put") {
            ftp.UploadFromFile(argv[6], argv[5], false);
        } else if (what == "getmany") {
            for (const std::string& name : names) ftp.DownloadToFile(name, argv[6] + (kSeparator + name), true);
        } else if (what == "putmany") {
            for (const std::string& name : names) ftp.UploadFromFile(argv[6] + (kSeparator + name), name, false);
        }
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        const double cpuSeconds = CpuSeconds() - cpuStart;
        const double dataSeconds = many || !dataStarted ? 0 : std::chrono::duration<double>(end - dataStart).count();
        ftp.CloseSession();
        const double sessionSeconds = Seconds(session);
        std::printf("bytes=%lld seconds=%.6f data_seconds=%.6f session_seconds=%.6f cpu_seconds=%.6f peak_kib=%lld\n",
                    static_cast<long long>(total), seconds, dataSeconds, sessionSeconds, cpuSeconds, PeakKiB());
        return 0;
    } catch (const qd::Exception& e) {
        std::fprintf(stderr, "qd_bench: %s\n", e.Message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_bench: %s\n", e.what());
    }
    return 1;
}

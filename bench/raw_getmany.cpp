// The least a client can do to fetch many small files in active mode, with
// bare blocking sockets and no library of ours: per file a listener, PORT,
// RETR, accept, the data read into a new local file, the final reply. Built
// for Windows and natively, it shows what a file costs the system (under
// Wine: Wine's server) before any client's own work, for bench/run:
//   qd_raw_getmany HOST PORT USER REMOTEDIR LOCALDIR NAMESFILE
// The password comes from QD_FTP_PASS. Prints "files=N seconds=S" timed
// from the first file's first command to the last one's final reply.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
using socket_t = SOCKET;
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
using socket_t = int;
#define INVALID_SOCKET (-1)
#define closesocket close
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

class Control {
public:
    explicit Control(socket_t s) : s_(s) {}

    void Send(const std::string& line) {
        const std::string out = line + "\r\n";
        for (size_t at = 0; at < out.size();) {
            const int n = int(send(s_, out.data() + at, int(out.size() - at), 0));
            if (n <= 0) Fail("send failed");
            at += size_t(n);
        }
    }

    // The reply's code; a multi-line reply is read to its last line.
    int Reply() {
        std::string first = Line();
        if (first.size() < 4) Fail("short reply: " + first);
        if (first[3] == '-') {
            const std::string end = first.substr(0, 3) + " ";
            while (Line().compare(0, 4, end) != 0) {}
        }
        return std::atoi(first.c_str());
    }

private:
    std::string Line() {
        for (;;) {
            const size_t eol = buffer_.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 2);
                return line;
            }
            char chunk[4096];
            const int n = int(recv(s_, chunk, sizeof chunk, 0));
            if (n <= 0) Fail("the control connection closed");
            buffer_.append(chunk, size_t(n));
        }
    }

    socket_t s_;
    std::string buffer_;
};

void Expect(Control& c, const std::string& command, int klass) {
    if (!command.empty()) c.Send(command);
    const int code = c.Reply();
    if (code / 100 != klass) Fail(command + ": reply " + std::to_string(code));
}

// Writes the data connection's bytes to a new file, as a client must.
void ReceiveToFile(socket_t data, const std::string& path) {
    char block[65536];
#ifdef _WIN32
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) Fail("cannot create " + path);
    for (int n; (n = recv(data, block, sizeof block, 0)) > 0;) {
        DWORD written = 0;
        if (!WriteFile(f, block, DWORD(n), &written, nullptr) || written != DWORD(n)) Fail("cannot write " + path);
    }
    CloseHandle(f);
#else
    const int f = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) Fail("cannot create " + path);
    for (ssize_t n; (n = recv(data, block, sizeof block, 0)) > 0;)
        if (write(f, block, size_t(n)) != n) Fail("cannot write " + path);
    close(f);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: qd_raw_getmany HOST PORT USER REMOTEDIR LOCALDIR NAMESFILE\n");
        return 2;
    }
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const char sep = '\\';
#else
    const char sep = '/';
#endif
    try {
        std::vector<std::string> names;
        std::ifstream list(argv[6]);
        for (std::string n; std::getline(list, n);)
            if (!n.empty()) names.push_back(n);
        std::string dir = argv[5];
        if (!dir.empty() && dir.back() != sep) dir += sep;

        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(uint16_t(std::atoi(argv[2])));
        if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) Fail("HOST must be an IPv4 address");
        const socket_t cs = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (cs == INVALID_SOCKET || connect(cs, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            Fail("cannot connect");
        Control c(cs);
        const char* pass = std::getenv("QD_FTP_PASS");
        Expect(c, "", 2);
        c.Send(std::string("USER ") + argv[3]);
        if (c.Reply() == 331) Expect(c, std::string("PASS ") + (pass ? pass : ""), 2);
        Expect(c, std::string("CWD ") + argv[4], 2);
        Expect(c, "TYPE I", 2);
        sockaddr_in local{};
        socklen_t len = sizeof local;
        getsockname(cs, reinterpret_cast<sockaddr*>(&local), &len);
        const uint32_t a = ntohl(local.sin_addr.s_addr);

        const auto start = std::chrono::steady_clock::now();
        for (const std::string& name : names) {
            const socket_t ls = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            sockaddr_in at = local;
            at.sin_port = 0;
            if (ls == INVALID_SOCKET || bind(ls, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
                listen(ls, 1) != 0)
                Fail("cannot listen");
            len = sizeof at;
            getsockname(ls, reinterpret_cast<sockaddr*>(&at), &len);
            const unsigned p = ntohs(at.sin_port);
            char port[64];
            std::snprintf(port, sizeof port, "PORT %u,%u,%u,%u,%u,%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                          a & 255, p >> 8, p & 255);
            Expect(c, port, 2);
            Expect(c, "RETR " + name, 1);
            const socket_t ds = accept(ls, nullptr, nullptr);
            if (ds == INVALID_SOCKET) Fail("accept failed");
            closesocket(ls);
            ReceiveToFile(ds, dir + name);
            closesocket(ds);
            Expect(c, "", 2);
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        c.Send("QUIT");
        closesocket(cs);
        std::printf("files=%zu seconds=%.6f\n", names.size(), secs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qd_raw_getmany: %s\n", e.what());
    }
    return 1;
}

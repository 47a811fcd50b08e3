// TNetFTP against real FTP servers, directly and through real SOCKS proxies.
// tests/peers/with_peers.py starts the peers and hands their ports over in
// the environment; the servers' home folders are checked on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "ftp/NetFTP.h"

namespace qd {
namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The wrapper passes Unix paths; under Wine they are reached through Z:.
std::string LocalPath(const std::string& unixPath) {
#ifdef _WIN32
    std::string p = "Z:" + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
#else
    return unixPath;
#endif
}

// A file inside a folder given by LocalPath.
std::string Join(const std::string& dir, const std::string& name) {
#ifdef _WIN32
    return dir + "\\" + name;
#else
    return dir + "/" + name;
#endif
}

// Size and first differing offset, rather than a dump of the payloads.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got == want) return ::testing::AssertionSuccess();
    size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << got.size() << " bytes instead of " << want.size()
                                         << ", first difference at offset " << i;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    ASSERT_TRUE(f.good()) << path;
}

// Every byte value, CR LF and bare LF and CR, NULs, and a size that is no
// multiple of the 32768-byte blocks, so a conversion, a lost or a repeated
// block shows.
std::string Payload(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = char(x >> 16);
    }
    const std::string marks = "\r\n\n\r\0\r\n";
    for (size_t i = 0; i + marks.size() < size; i += 4099) s.replace(i, marks.size(), marks);
    return s;
}

struct Server {
    const char* name;
    const char* key;  // QD_<key>_PORT, QD_FTP_ROOT_<key>
};
const Server kServers[] = {{"vsftpd", "VSFTPD"}, {"pyftpdlib", "PYFTPD"}, {"pureftpd", "PUREFTPD"}};

struct Proxy {
    const char* name;
    TSocksVersion version;
    const char* portVar;
    bool auth;
};
const Proxy kProxies[] = {
    {"direct", svNoSocks, nullptr, false},
    {"socks4_dante", svSocks4, "QD_DANTE_PORT", false},
    {"socks5_dante", svSocks5, "QD_DANTE_PORT", false},
    {"socks4a_ssh", svSocks4A, "QD_SSH_SOCKS_PORT", false},
    {"socks5auth_microsocks", svSocks5, "QD_MICROSOCKS_PORT", true},
};

// Records the work events of one transfer.
struct WorkLog {
    int begins = 0, ends = 0;
    int64_t max = -1, last = 0;
    bool growing = true;
    void Bind(TNetFTP& ftp) {
        ftp.OnWorkBegin = [this](TComponent*, TWorkMode, int64_t m) {
            ++begins;
            max = m;
            last = 0;
        };
        ftp.OnWork = [this](TComponent*, TWorkMode, int64_t c) {
            if (c < last) growing = false;
            last = c;
        };
        ftp.OnWorkEnd = [this](TComponent*, TWorkMode) { ++ends; };
    }
};

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Env("QD_PEERS_DIR").empty()) GTEST_SKIP() << "run under tests/peers/with_peers.py";
    }

    // Fills in host, port and log-in of a server; false (and a skip) when
    // the wrapper did not start it (QD_PEERS_OPTIONAL=1).
    bool Setup(TNetFTP& ftp, const Server& server, const Proxy& proxy, std::string& root) {
        const std::string port = Env((std::string("QD_") + server.key + "_PORT").c_str());
        root = Env((std::string("QD_FTP_ROOT_") + server.key).c_str());
        if (port.empty() || root.empty()) return false;
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(StrToInt(port));
        ftp.SetUser(Env("QD_FTP_USER"));
        ftp.SetPassword(Env("QD_FTP_PASS"));
        ftp.SetTimeout(30000);
        if (proxy.version != svNoSocks) {
            const std::string proxyPort = Env(proxy.portVar);
            if (proxyPort.empty()) return false;
            TSocksInfo& s = ftp.SocksInfo();
            s.Version = proxy.version;
            s.Host = "127.0.0.1";
            s.Port = StrToInt(proxyPort);
            if (proxy.auth) {
                s.Authentication = saUsernamePassword;
                s.UserID = Env("QD_MICROSOCKS_USER");
                s.Password = Env("QD_MICROSOCKS_PASS");
            }
            // A name: SOCKS 4 needs it resolved here, SOCKS 4A has the proxy
            // resolve it.
            if (proxy.version == svSocks4 || proxy.version == svSocks4A) ftp.SetHost("localhost");
        }
        return true;
    }
};

using Combo = std::tuple<int, int, bool>;  // server, proxy, passive

class SessionTest : public PeerTest, public ::testing::WithParamInterface<Combo> {};

// The whole round of a session: log in, folders, upload, list, download,
// rename, delete, with the bytes checked on the server's disk.
TEST_P(SessionTest, FileAndFolderRound) {
    const Server& server = kServers[std::get<0>(GetParam())];
    const Proxy& proxy = kProxies[std::get<1>(GetParam())];
    const bool passive = std::get<2>(GetParam());
    TNetFTP ftp;
    std::string root;
    if (!Setup(ftp, server, proxy, root)) GTEST_SKIP() << "peer not started";
    ftp.SetPassive(passive);

    const std::string dir = std::string("round-") + proxy.name + (passive ? "-pasv" : "-port");
    const std::string diskDir = LocalPath(root + "/" + dir);
    const std::string local = LocalPath(Env("QD_PEERS_DIR") + "/" + server.name + "-" + dir);

    int disconnects = 0;
    ftp.OnDisconnected = [&](TComponent*) { ++disconnects; };
    ftp.OpenSession(true);
    ASSERT_TRUE(ftp.IsConnected());
    EXPECT_EQ(ftp.SystemType(), " UNIX Type: L8");

    ftp.MakeRemoteDirectory(dir);
    ASSERT_TRUE(std::filesystem::is_directory(diskDir)) << diskDir;
    ftp.ChangeRemoteDirectory(dir);
    const std::string pwd = ftp.QueryCurrentDirectory();
    EXPECT_EQ(pwd.substr(pwd.size() - dir.size() - 1), "/" + dir);

    // Upload: the file on the server's disk holds exactly our bytes.
    const std::string up = Payload(3 * 32768 + 12345, 7);
    WriteFile(local + ".up", up);
    WorkLog work;
    work.Bind(ftp);
    ftp.UploadFromFile(local + ".up", "up.bin");
    EXPECT_TRUE(SameBytes(ReadFile(Join(diskDir, "up.bin")), up));
    EXPECT_EQ(work.begins, 1);
    EXPECT_EQ(work.ends, 1);
    EXPECT_EQ(work.max, int64_t(up.size()));
    EXPECT_EQ(work.last, int64_t(up.size()));
    EXPECT_EQ(ftp.DataConnection(), nullptr);

    // Download of a file the test put there itself, not one we uploaded.
    const std::string fixture = Payload(200000, 11);
    WriteFile(Join(diskDir, "fixture.bin"), fixture);
    work = WorkLog();
    work.Bind(ftp);
    ftp.DownloadToFile("fixture.bin", local + ".down", true);
    EXPECT_TRUE(SameBytes(ReadFile(local + ".down"), fixture));
    EXPECT_EQ(work.begins, 1);
    EXPECT_EQ(work.ends, 1);
    EXPECT_EQ(work.max, 0);
    if (passive && proxy.version != svNoSocks) {
        // Data that arrived with the proxy's reply is read ahead in one block
        // and moved before the work starts, outside the running total.
        EXPECT_LE(work.last, int64_t(fixture.size()));
        EXPECT_GE(work.last, int64_t(fixture.size()) - 32768);
    } else {
        EXPECT_EQ(work.last, int64_t(fixture.size()));
    }
    EXPECT_TRUE(work.growing);
    TMemoryStream mem;
    ftp.DownloadToStream("up.bin", mem);
    EXPECT_TRUE(SameBytes(mem.DataString(), up));

    TStringList names;
    ftp.ListDirectory(names, "", false);
    std::vector<std::string> sorted;
    for (const std::string& n : names)
        if (n != "." && n != "..") sorted.push_back(n);  // pure-ftpd lists them too
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"fixture.bin", "up.bin"}));
    TStringList details;
    ftp.ListDirectory(details, "", true);
    int fileLines = 0;
    for (const std::string& line : details) {
        if (line.size() > 7 && line.compare(line.size() - 7, 7, " up.bin") == 0) {
            ++fileLines;
            EXPECT_NE(line.find(" " + std::to_string(up.size()) + " "), std::string::npos) << line;
        }
    }
    EXPECT_EQ(fileLines, 1) << details.Text();

    // A refused download leaves the conversation in step.
    try {
        ftp.DownloadToStream("missing.bin", mem);
        ADD_FAILURE() << "download of a missing file succeeded";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.ReplyCode(), 550) << e.Message();
    }
    EXPECT_EQ(ftp.DataConnection(), nullptr);

    ftp.RenameRemoteFile("up.bin", "renamed.bin");
    EXPECT_FALSE(Exists(Join(diskDir, "up.bin")));
    EXPECT_TRUE(SameBytes(ReadFile(Join(diskDir, "renamed.bin")), up));
    ftp.DeleteRemoteFile("renamed.bin");
    ftp.DeleteRemoteFile("fixture.bin");
    EXPECT_FALSE(Exists(Join(diskDir, "renamed.bin")));
    EXPECT_FALSE(Exists(Join(diskDir, "fixture.bin")));

    ftp.MakeRemoteDirectory("sub");
    ftp.ChangeRemoteDirectory("sub");
    ftp.ChangeToParentDirectory();
    EXPECT_EQ(ftp.QueryCurrentDirectory(), pwd);
    ftp.RemoveRemoteDirectory("sub");
    ftp.ChangeToParentDirectory();
    ftp.RemoveRemoteDirectory(dir);
    EXPECT_FALSE(Exists(diskDir));

    ftp.CloseSession();
    EXPECT_FALSE(ftp.IsConnected());
    EXPECT_EQ(disconnects, 1);
}

std::string ComboName(const ::testing::TestParamInfo<Combo>& info) {
    return std::string(kServers[std::get<0>(info.param)].name) + "_" + kProxies[std::get<1>(info.param)].name +
           (std::get<2>(info.param) ? "_passive" : "_active");
}

INSTANTIATE_TEST_SUITE_P(Peers, SessionTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kServers))),
                                            ::testing::Range(0, int(std::size(kProxies))), ::testing::Bool()),
                         ComboName);

// Bad log-ins and refusals come back as the server's reply.
TEST_F(PeerTest, WrongPasswordIsRefusedAndClosed) {
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        TNetFTP ftp;
        std::string root;
        if (!Setup(ftp, server, kProxies[0], root)) continue;
        ftp.SetPassword("not-the-password");
        try {
            ftp.OpenSession(true);
            ADD_FAILURE() << "log-in with a wrong password succeeded";
        } catch (const ENetProtocolReplyError& e) {
            EXPECT_EQ(e.ReplyCode(), 530) << e.Message();
        }
        EXPECT_FALSE(ftp.IsConnected());
    }
}

TEST_F(PeerTest, WrongProxyPasswordIsRefused) {
    TNetFTP ftp;
    std::string root;
    if (!Setup(ftp, kServers[1], kProxies[4], root)) GTEST_SKIP() << "peer not started";
    ftp.SocksInfo().Password = "not-the-password";
    EXPECT_THROW(ftp.OpenSession(true), ENetSocksAuthFailed);
    EXPECT_FALSE(ftp.IsConnected());
}

// Discards what it is given; only counts.
class NullStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override {
        pos_ += count;
        if (pos_ > size_) size_ = pos_;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        pos_ = origin == TSeekOrigin::soBeginning ? offset
               : origin == TSeekOrigin::soCurrent ? pos_ + offset
                                                  : size_ + offset;
        return pos_;
    }
    void SetSize(int64_t size) override { size_ = size; }

private:
    int64_t pos_ = 0, size_ = 0;
};

// Yields zeros up to its size.
class ZeroStream : public NullStream {
public:
    explicit ZeroStream(int64_t size) { SetSize(size); }
    int64_t Read(void* buffer, int64_t count) override {
        const int64_t n = std::max<int64_t>(0, std::min(count, Size() - Position()));
        std::memset(buffer, 0, size_t(n));
        Seek(n, TSeekOrigin::soCurrent);
        return n;
    }
};

// The window's abort: from the first work event, AbortTransfer and then the
// control connection closed. The transfer ends early with the connection
// closed, and the same object connects again.
TEST_F(PeerTest, AbortFromWorkEventThenReconnect) {
    const int64_t size = 256LL * 1024 * 1024;
    for (const Server& server : kServers) {
        std::string root;
        {
            TNetFTP probe;
            if (!Setup(probe, server, kProxies[0], root)) continue;
        }
        const std::string big = LocalPath(root + "/abort-big.bin");
        {
            // Sparse: large on the wire, nothing on disk.
            std::ofstream f(big, std::ios::binary | std::ios::trunc);
            f.seekp(size - 1);
            f.put('x');
        }
        for (bool upload : {false, true}) {
            for (bool passive : {false, true}) {
                SCOPED_TRACE(std::string(server.name) + (upload ? " upload" : " download") +
                             (passive ? " passive" : " active"));
                TNetFTP ftp;
                Setup(ftp, server, kProxies[0], root);
                ftp.SetPassive(passive);
                ftp.OpenSession(true);
                int64_t moved = 0;
                ftp.OnWork = [&](TComponent*, TWorkMode, int64_t count) {
                    if (moved == 0) {
                        ftp.AbortTransfer();
                        ftp.CloseConnection();
                    }
                    moved = count;
                };
                NullStream sink;
                ZeroStream source(size);
                try {
                    if (upload)
                        ftp.UploadFromStream(source, "abort-up.bin");
                    else
                        ftp.DownloadToStream("abort-big.bin", sink);
                    ADD_FAILURE() << "the aborted transfer reported success";
                } catch (const ENetConnClosedGracefully&) {
                } catch (const ENetSocketError& e) {
                    // An abort that lands inside a partly sent block.
                    EXPECT_TRUE(upload && !passive && e.ErrorCode() == 10038) << e.Message();
                }
                EXPECT_GT(moved, 0);
                EXPECT_LT(moved, size);
                EXPECT_EQ(ftp.DataConnection(), nullptr);
                EXPECT_FALSE(ftp.IsConnected());

                ftp.OnWork = nullptr;
                ftp.OpenSession(true);
                EXPECT_EQ(ftp.QueryCurrentDirectory(), "/");
                ftp.CloseSession();
            }
        }
        std::remove(big.c_str());
        std::remove(LocalPath(root + "/abort-up.bin").c_str());
    }
}

// Beyond 4 GiB the counts and the stream must not wrap.
TEST_F(PeerTest, DownloadBeyondFourGiB) {
    TNetFTP ftp;
    std::string root;
    if (!Setup(ftp, kServers[0], kProxies[0], root)) GTEST_SKIP() << "peer not started";
    const int64_t size = (int64_t(4) << 30) + 65536 + 17;
    const std::string big = LocalPath(root + "/huge.bin");
    {
        std::ofstream f(big, std::ios::binary | std::ios::trunc);
        f.seekp(size - 1);
        f.put('x');
    }
    int64_t last = 0;
    ftp.OnWork = [&](TComponent*, TWorkMode, int64_t count) { last = count; };
    ftp.OpenSession(true);
    NullStream sink;
    ftp.DownloadToStream("huge.bin", sink);
    EXPECT_EQ(last, size);
    EXPECT_EQ(sink.Size(), size);
    ftp.CloseSession();
    std::remove(big.c_str());
}

}  // namespace
}  // namespace qd

// Listings, downloads and uploads over active and passive data connections
// against the scripted server: the exact commands, the data bytes, the work
// events and the failures of the data phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "platform/net/socket_api.h"
#include "platform/rtl/paths.h"
#include "tests/ftp/ftp_session.h"

namespace qd::test {
namespace {

std::string PortLine(const ScriptedFtpServer& server) {
    std::string fields = server.PortHost();
    for (char& c : fields)
        if (c == '.') c = ',';
    int port = server.PortPort();
    return "PORT " + fields + "," + std::to_string(port / 256) + "," + std::to_string(port % 256) + "\r\n";
}

// Makes test data that can be rebuilt from its size alone. The multiple of 7 repeats after 256
// bytes, so i / 251 is added to shift later stretches: byte 0 is 0, but byte 256 is (1792 + 1) &
// 0xFF = 1. A block that is lost, doubled or swapped therefore shows up in the comparison.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 251) & 0xFF);
    return s;
}

// Owns a path in the temporary directory for the length of a scope. The random number in the name
// keeps parallel runs apart, and the file is removed at both ends, so a test starts without it and
// leaves none behind even when an ASSERT returns early.
struct TempFile {
    std::string path;
    explicit TempFile(const char* name)
        : path((std::filesystem::temp_directory_path() /
                (std::string("qd_ftp_") + name + "_" + std::to_string(std::random_device{}())))
                   .string()) {
        // Constructing the object does not create the file; it makes sure that none exists. Tests
        // that need earlier contents call Write themselves.
        std::remove(path.c_str());
    }
    ~TempFile() { std::remove(path.c_str()); }
    // Opening for output truncates, so earlier contents are replaced. Binary mode keeps CR LF and
    // bare LF as given, and the temporary stream closes at the end of the statement, which puts
    // the bytes in the file before the caller goes on.
    void Write(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
    // Gives an empty string for a missing file as well as for an empty one. A test that must tell
    // the two apart has to ask FileExists too.
    std::string Read() const {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST(FtpPort, FormatPortCommand) {
    // The last two numbers are the port divided by 256 and its remainder: 3000 gives 11,184 and
    // 65535 gives 255,255. Ports 21 and 256 pin the cases where one of the two bytes is zero and
    // must still be written. The command is compared without a line end.
    const struct {
        const char* address;
        int port;
        const char* line;
    } cases[] = {
        {"192.168.1.20", 3000, "PORT 192,168,1,20,11,184"},
        {"127.0.0.1", 21, "PORT 127,0,0,1,0,21"},
        {"10.0.0.1", 65535, "PORT 10,0,0,1,255,255"},
        {"10.0.0.1", 256, "PORT 10,0,0,1,1,0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPortCommand(c.address, c.port), c.line);
}

TEST(FtpPasv, ParsePassiveReply) {
    // The numbers are taken from between the parentheses or, without these, from after the last
    // blank. Four fields make the host and two the port, 4,1 giving 4 * 256 + 1 = 1025; a seventh
    // field is ignored. Port 0 is refused, and so are 300,0, which would be 76800, and a high byte
    // so large that multiplying it by 256 would overflow 32 bits.
    const struct {
        const char* line;
        const char* host;  // nullptr: EConvertError
        int port;
    } cases[] = {
        {"227 Entering Passive Mode (192,168,1,2,11,184).", "192.168.1.2", 3000},
        {"227 Entering Passive Mode (192,168,1,2,11,184,99)", "192.168.1.2", 3000},
        {"227 Entering Passive Mode 10,0,0,1,0,21", "10.0.0.1", 21},
        {"227 =10,0,0,1, 4,1", nullptr, 0},    // after the last blank: two fields only
        {"227 ok 10,0,0,1,4,1.", nullptr, 0},  // trailing full stop
        {"227 )10,0,0,1,4,1(", nullptr, 0},    // ")" first: nothing between
        {"227 (10,0,0,1,4)", nullptr, 0},      // missing field
        {"227 (10,0,0,1,x,1)", nullptr, 0},
        {"227 (10,0,0,1,300,0)", nullptr, 0},  // beyond 65535
        {"227 (10,0,0,1,0,0)", nullptr, 0},
        {"227 (10,0,0,1,99999999,1)", nullptr, 0},
        {"227 (a,b,,d, 4,1)", "a.b..d", 1025},  // host fields are not checked
        {"227 (1,2,3,4,\t4,1)", nullptr, 0},    // a tab is no blank
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string host;
        int port = 0;
        // A null host marks a line that must be refused. What the two output arguments hold after
        // the exception is left open.
        if (c.host == nullptr) {
            EXPECT_THROW(ParsePassiveReply(c.line, host, port), EConvertError);
        } else {
            ParsePassiveReply(c.line, host, port);
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(FtpList, ActiveListingWireAndLineEnds) {
    // Each row gives the raw bytes of a listing and the lines they must become. CR LF, a lone CR
    // and a lone LF each end a line, an empty line between two breaks is kept, and a last line
    // without a break still counts. The row with a NUL passes its length of 9, as a plain literal
    // would stop at the NUL.
    const struct {
        const char* name;
        std::string data;
        std::vector<std::string> entries;
    } cases[] = {
        {"CR LF", "a\r\nb c\r\n", {"a", "b c"}},
        {"no final break", "a\r\nb c", {"a", "b c"}},
        {"LF only", "a\nb\n", {"a", "b"}},
        {"CR only", "a\rb", {"a", "b"}},
        {"empty", "", {}},
        {"NUL ends the text", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {"bytes kept", "\xe4\xf6\t x \r\n", {"\xe4\xf6\t x "}},
        // "|" marks where the server pauses, so the pieces arrive apart.
        {"line ends split across reads", "a\r|\nb\r|c\n|\n|d", {"a", "b", "c", "", "d"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ScriptGreeting().ExpectPort().Expect("list").Reply("150 here it comes").DataConnect();
        // Sends the data piece by piece, split at each bar. For the last piece find returns npos,
        // and npos - at is then a huge count that substr cuts to the end of the string. Data
        // without a bar goes out in one piece, and empty data as one empty send.
        for (size_t at = 0;;) {
            const size_t bar = c.data.find('|', at);
            s.server.DataSend(c.data.substr(at, bar - at));
            if (bar == std::string::npos) break;
            // The pause gives the client time to read the piece before the next one is sent. In
            // the split row a CR then ends one read and its LF starts the next, and the two must
            // still count as one line end.
            s.server.Pause(30);
            at = bar + 1;
        }
        s.server.DataClose().Reply("226 done").ExpectClosed();
        s.StartAndConnect();
        TStringList list;
        // An earlier line shows that a successful listing replaces the contents of the list and
        // does not append to them.
        list.Add("old");
        s.ftp.ListDirectory(list, "", true);
        EXPECT_EQ(list.Items(), c.entries);
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        s.ftp.CloseConnection();
        // Finish returns an empty string when the script ran through as written. The checks after
        // it rely on what the server recorded, so a broken script ends the test here.
        ASSERT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.PortHost(), "127.0.0.1");
        // The expected line is built from the server's own record of the port, so the host is
        // checked against a fixed value first. Comparing the whole received text also shows that
        // no other command was sent between the two.
        EXPECT_EQ(s.server.Received(), PortLine(s.server) + "list\r\n");
    }
}

TEST(FtpList, CommandFromSpecifier) {
    // The flag picks "list" or "nlst", and a specifier follows after one blank. Trailing blanks
    // are dropped but leading ones stay, so " -la " gives two blanks in "list  -la". A specifier
    // of blanks alone counts as empty and adds nothing to the command.
    const struct {
        const char* specifier;
        bool details;
        const char* command;
    } cases[] = {
        {"", true, "list"},
        {"", false, "nlst"},
        {"   ", true, "list"},
        {" -la ", true, "list  -la"},
        {"*.txt", false, "nlst *.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        FtpSession s;
        // The opening reply is 125 here where the other tests use 150, so both codes must let the
        // data phase start.
        s.ScriptGreeting()
            .ExpectPort()
            .Expect(c.command)
            .Reply("125 go")
            .DataConnect()
            .DataSend("x\r\n")
            .DataClose()
            .Reply("226 done")
            .ExpectClosed();
        s.StartAndConnect();
        TStringList list;
        s.ftp.ListDirectory(list, c.specifier, c.details);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

// Bare line ends cost far more to keep than their bytes: a listing is bounded
// by what its lines cost, refused with a clear error, and the list keeps its
// lines.
TEST(FtpList, ListingTooLargeToKeepIsRefused) {
    // The server sends 6 * 1048576 = 6291456 bare line ends. That is only 6 MiB of data, yet it
    // must pass the limit of 256 MiB, which holds as soon as a line is charged with more than
    // about 42 bytes.
    FtpSession s;
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("list")
        .Reply("150 here it comes")
        .DataConnect()
        .DataSend(std::string(6 << 20, '\n'))
        .DataClose()
        .Reply("226 done");
    s.StartAndConnect();
    TStringList list;
    list.Add("old");
    try {
        s.ftp.ListDirectory(list);
        ADD_FAILURE() << "listed " << list.Count() << " lines";
    } catch (const ENetFTPListingTooLarge& e) {
        EXPECT_EQ(e.Message(), "The directory listing is too large (more than 256 MiB).");
    }
    EXPECT_EQ(list.Items(), std::vector<std::string>{"old"});
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    s.ftp.CloseConnection();
    // The result is not compared, because the client may give up while the server is still
    // sending, and how far the script gets is then not fixed.
    s.server.Finish();
}

TEST(FtpList, FailedListingKeepsEarlierLines) {
    // All the data arrives and the data connection closes in good order before the 451. The list
    // may therefore be changed only after the final reply has been judged, not while lines come
    // in.
    FtpSession s;
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("list")
        .Reply("150 go")
        .DataConnect()
        .DataSend("new\r\n")
        .DataClose()
        .Reply("451 local error")
        .ExpectClosed();
    s.StartAndConnect();
    TStringList list;
    list.Add("old");
    try {
        s.ftp.ListDirectory(list);
        ADD_FAILURE() << "listing succeeded";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.Message(), "451 local error");
    }
    EXPECT_EQ(list.Items(), std::vector<std::string>{"old"});
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

TEST(FtpPassive, ConnectsToControlHostNotToTheReplyAddress) {
    // The reply names an address that is not ours; only its port is used.
    FtpSession s;
    s.ftp.SetPassive(true);
    const std::string data = Pattern(100000);
    // In passive mode the server accepts the data connection before it replies 150, so the client
    // has to connect without waiting for that reply. In the active scripts the 150 comes first and
    // the server connects after it.
    s.ScriptGreeting()
        .ExpectPasv("227 Entering Passive Mode (10,255,1,2,%p).")
        .Expect("retr f")
        .DataAccept()
        .Reply("150 go")
        .DataSend(data)
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both strings of 100000 bytes.
    EXPECT_TRUE(m.DataString() == data) << "the stream differs from the data sent";
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "PASV\r\nretr f\r\n");
}

TEST(FtpPassive, MalformedReplyFailsBeforeTheCommand) {
    FtpSession s;
    s.ftp.SetPassive(true);
    // This reply has no parentheses, so the text after the last blank is parsed and the full stop
    // sticks to the last number. That is the same refusal as the "ok" row with a trailing full
    // stop in ParsePassiveReply.
    s.ScriptGreeting().ExpectPasv("227 Entering Passive Mode %a,%p.").ExpectClosed();
    s.StartAndConnect();
    TStringList list;
    EXPECT_THROW(s.ftp.ListDirectory(list), EConvertError);
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    // PASV is the one command on the wire: the reply is parsed before the listing command is sent,
    // so a bad reply leaves no transfer half started on the server.
    EXPECT_EQ(s.server.Received(), "PASV\r\n");
}

TEST(FtpPassive, RefusedCommandLeavesNothingUnread) {
    FtpSession s;
    s.ftp.SetPassive(true);
    // The data connection is already open when the command is refused, so it has to be dropped
    // without waiting for data. The PWD that follows checks the order of replies: if anything of
    // the 550 were left over, PWD would not see its 257.
    s.ScriptGreeting()
        .ExpectPasv()
        .Expect("retr missing")
        .DataAccept()
        .Reply("550 missing: no such file")
        .Expect("PWD")
        .Reply("257 \"/\"")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    EXPECT_THROW(s.ftp.DownloadToStream("missing", m), ENetProtocolReplyError);
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/");
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

TEST(FtpDownload, ToFile) {
    {
        SCOPED_TRACE("existing file, no overwrite: nothing sent, file untouched");
        TempFile f("exists");
        f.Write("keep");
        FtpSession s;
        // No command is scripted, as the check for an existing file has to come before PORT and
        // the transfer command.
        s.ScriptGreeting().ExpectClosed();
        s.StartAndConnect();
        try {
            s.ftp.DownloadToFile("a", f.path, false);
            ADD_FAILURE() << "download ran";
        } catch (const ENetFTPFileAlreadyExists& e) {
            EXPECT_EQ(e.Message(), "Destination file already exists.");
        }
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.Received(), "");
        EXPECT_EQ(f.Read(), "keep");
    }
    // An existing file is emptied only when the download brings a file:
    // a refusal leaves it whole, and a new file that got nothing goes.
    const struct {
        const char* name;
        const char* before;  // nullptr: no file
        std::function<void(ScriptedFtpServer&)> reply;
        bool fails;
        const char* after;  // nullptr: no file
    } cases[] = {
        {"refused: the file stays whole", "old contents",
         [](ScriptedFtpServer& srv) { srv.Reply("550 a: No such file"); }, true, "old contents"},
        {"cut before the first byte: the file stays whole", "old contents",
         [](ScriptedFtpServer& srv) { srv.Reply("150 go").DataConnect().DataClose().Reply("426 broken"); }, true,
         "old contents"},
        {"shorter data replaces the whole file", "old contents",
         [](ScriptedFtpServer& srv) { srv.Reply("150 go").DataConnect().DataSend("new").DataClose().Reply("226 ok"); },
         false, "new"},
        {"an empty file empties it", "old contents",
         [](ScriptedFtpServer& srv) { srv.Reply("150 go").DataConnect().DataClose().Reply("226 ok"); }, false, ""},
        {"refused: no new file is left", nullptr, [](ScriptedFtpServer& srv) { srv.Reply("550 a: No such file"); },
         true, nullptr},
        {"an empty file is made", nullptr,
         [](ScriptedFtpServer& srv) { srv.Reply("150 go").DataConnect().DataClose().Reply("226 ok"); }, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile f("overwrite");
        if (c.before) f.Write(c.before);
        FtpSession s;
        s.ScriptGreeting().ExpectPort().Expect("retr a");
        // The row adds its own part to the script between the transfer command and the close, so
        // the calls have to stay in this order.
        c.reply(s.server);
        s.server.ExpectClosed();
        s.StartAndConnect();
        if (c.fails) {
            EXPECT_THROW(s.ftp.DownloadToFile("a", f.path, true), ENetProtocolReplyError);
        } else {
            EXPECT_NO_THROW(s.ftp.DownloadToFile("a", f.path, true));
        }
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        // Existence is checked by itself because Read gives an empty string both for the empty
        // file two of the rows expect and for a file that is missing.
        EXPECT_EQ(FileExists(f.path), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(f.Read(), c.after);
        }
    }
    {
        SCOPED_TRACE("bytes stored unchanged, also in ASCII mode");
        TempFile f("data");
        // The length of 18 keeps the NUL inside the literal. The mix of CR LF, a bare LF and a NUL
        // would show a conversion of line ends or a stop at the NUL, and the 70000 bytes behind it
        // make the data longer than one block of 32768.
        const std::string data = std::string("line\r\nbare\nnul\0end", 18) + Pattern(70000);
        FtpSession s;
        s.ScriptGreeting()
            .Expect("type A")
            .Reply("200 ok")
            .ExpectPort()
            .Expect("retr dir/a b")
            .Reply("150 go")
            .DataConnect()
            .DataSend(data)
            .DataClose()
            .Reply("226 done")
            .ExpectClosed();
        s.StartAndConnect();
        // Changing the type on an open session sends "type A" at once, which is why the script
        // expects it before the PORT command.
        s.ftp.SetTransferType(ftASCII);
        EXPECT_EQ(s.ftp.DownloadToFile("dir/a b", f.path, false), int64_t(data.size())) << "the bytes received";
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_TRUE(f.Read() == data) << "the file differs from the data sent";
    }
    {
        SCOPED_TRACE("local file cannot be created");
        FtpSession s;
        s.ScriptGreeting().ExpectClosed();
        s.StartAndConnect();
        // The directory is missing, so the file cannot be created. With nothing received by the
        // server, the test shows that the local file is tried before any command goes out, and no
        // transfer has to be taken back.
        const std::string bad = (std::filesystem::temp_directory_path() / "qd_no_such_dir" / "x").string();
        EXPECT_THROW(s.ftp.DownloadToFile("a", bad, true), EFCreateError);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.Received(), "");
    }
}

// The local file is written in large pieces behind the blocks; a download
// that fails must still leave in it all that was received.
TEST(FtpDownload, FailedDownloadLeavesWhatWasReceived) {
    // About nine blocks of 32768 bytes, enough for some of them to be waiting in the file's buffer
    // when the download fails.
    const std::string data = Pattern(300000);
    for (bool failInDataPhase : {false, true}) {
        SCOPED_TRACE(failInDataPhase ? "a work event fails" : "the final reply refuses");
        TempFile f("partial");
        FtpSession s;
        int64_t handedOn = 0;
        // The count is stored before the throw, so it includes the block whose event fails. That
        // block was received and has to be in the file as well.
        s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t n) {
            handedOn = n;
            if (failInDataPhase) throw EWriteError("disk full");
        };
        s.ScriptGreeting().ExpectPort().Expect("retr a").Reply("150 go").DataConnect().DataSend(data).DataClose();
        // When the event throws, the client leaves during the data and no final reply is scripted.
        // In the other pass all the data arrives and the 451 comes last.
        if (!failInDataPhase) s.server.Reply("451 local error");
        s.StartAndConnect();
        // The two passes fail with different classes, so only the common base is asked for. The
        // contents of the file are the point here.
        EXPECT_THROW(s.ftp.DownloadToFile("a", f.path, true), Exception);
        s.ftp.CloseConnection();
        // The result is dropped because a client that throws in the data phase may leave the
        // server in the middle of its send.
        s.server.Finish();
        EXPECT_TRUE(f.Read() == data.substr(0, size_t(handedOn))) << f.Read().size() << " bytes in the file";
        // If the event failed, the file must be as long as the count of that event. If the final
        // reply refused, the count must have reached all 300000 bytes, so the comparison above
        // covers the whole file.
        EXPECT_EQ(handedOn, failInDataPhase ? int64_t(f.Read().size()) : int64_t(data.size()));
    }
}

TEST(FtpUpload, CommandsAndStartPosition) {
    const std::string data = Pattern(50000);
    // An empty remote name asks the server to choose one: the command is STOU, keeps its blank,
    // and wins over append. The start position differs by mode. From position 20000 of 50000
    // bytes, active mode sends all 50000 and passive mode the remaining 30000.
    const struct {
        const char* name;
        const char* remote;
        bool append, passive;
        int64_t position;  // of the source stream before the upload
        const char* command;
        size_t sentFrom;  // offset of the first byte the server gets
    } cases[] = {
        {"STOR", "a.bin", false, false, 0, "STOR a.bin", 0},
        {"APPE", "a.bin", true, false, 0, "APPE a.bin", 0},
        {"STOU", "", false, false, 0, "STOU ", 0},
        {"STOU ignores append", "", true, true, 0, "STOU ", 0},
        {"active sends whole stream", "a", false, false, 20000, "STOR a", 0},
        {"passive sends the rest", "a", false, true, 20000, "STOR a", 20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ftp.SetPassive(c.passive);
        s.ScriptGreeting();
        if (c.passive)
            s.server.ExpectPasv().Expect(c.command).DataAccept().Reply("150 go");
        else
            s.server.ExpectPort().Expect(c.command).Reply("150 go").DataConnect();
        s.server.DataReceiveToEnd().Reply("226 stored").ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        m.WriteBuffer(data.data(), int64_t(data.size()));
        // Writing leaves the position at the end of the stream, so it has to be set after the
        // buffer is filled. Without this a passive upload would find no bytes left to send.
        m.SetPosition(c.position);
        s.ftp.UploadFromStream(m, c.remote, c.append);
        s.ftp.CloseConnection();
        ASSERT_EQ(s.server.Finish(), "");
        EXPECT_TRUE(s.server.DataReceived() == data.substr(c.sentFrom))
            << "got " << s.server.DataReceived().size() << " bytes";
        EXPECT_EQ(s.server.Commands().back(), c.command);
    }
}

// A small file goes through the file's buffer; a large one is read straight
// into the send chunks, with the buffer only for its tail. Either way the
// work events see every block as block-sized reads gave them.
TEST(FtpUpload, FromFile) {
    // The block is 32768 bytes. 40000 is one block and 7232 bytes, 3 * 65536 + 12345 is six blocks
    // and 12345 bytes, and the last size is 37 blocks and 7 bytes. Each size thus ends in a
    // partial block, which needs a work event of its own.
    for (size_t size : {size_t(40000), size_t(3 * 65536 + 12345), size_t((1 << 20) + 5 * 32768 + 7)}) {
        SCOPED_TRACE(size);
        TempFile f("upload");
        const std::string data = Pattern(size);
        f.Write(data);
        FtpSession s;
        s.ScriptGreeting()
            .ExpectPort()
            .Expect("STOR up")
            .Reply("150 go")
            .DataConnect()
            .DataReceiveToEnd()
            .Reply("226 ok")
            .ExpectClosed();
        s.StartAndConnect();
        std::vector<int64_t> counts;
        s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t n) { counts.push_back(n); };
        s.ftp.UploadFromFile(f.path, "up", false);
        // Opening the missing file fails before a command is sent; the script expects nothing
        // after the first upload but the close.
        EXPECT_THROW(s.ftp.UploadFromFile(f.path + ".missing", "up", false), EFOpenError);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_TRUE(s.server.DataReceived() == data) << "got " << s.server.DataReceived().size() << " bytes";
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), int64_t(size));
        int64_t last = 0;
        for (int64_t n : counts) {
            EXPECT_GT(n, last);
            // Dividing by the block size gives the number of whole blocks passed, which may rise
            // by one at most from event to event. From 30000 to 40000 it goes from 0 to 1, which
            // is fine; from 30000 to 70000 it goes from 0 to 2, so an event is missing.
            EXPECT_LE(n / 32768 - last / 32768, 1) << "a block end passed without its event: " << last << " to " << n;
            last = n;
        }
    }
}

TEST(FtpWork, DownloadEventsAndOrder) {
    FtpSession s;
    s.RecordWork();
    const std::string data = Pattern(200000);
    // The data comes in two halves with a pause between them. 100000 is no multiple of 32768, so a
    // read may end with a short block there; the checks below allow short blocks and set only the
    // upper limit.
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .DataConnect()
        .DataSend(data.substr(0, 100000))
        .Pause(50)
        .DataSend(data.substr(100000))
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    ASSERT_GE(s.events.size(), 3u);
    EXPECT_EQ(s.events.front(), "begin 0 0") << "received data announces no size of its own";
    EXPECT_EQ(s.events.back(), "end 0 after '150 go'") << "the work ends before the final reply is read";
    int64_t last = 0;
    // The first and last events are begin and end, checked above, so the loop covers those
    // between. "work 0 " is seven characters long and the running total follows it. The totals
    // must rise, by one block at most, up to 200000.
    for (size_t i = 1; i + 1 < s.events.size(); ++i) {
        int64_t n = std::stoll(s.events[i].substr(7));
        EXPECT_EQ(s.events[i].substr(0, 7), "work 0 ");
        EXPECT_GT(n, last);
        EXPECT_LE(n - last, 32768) << "blocks of at most 32768 bytes";
        last = n;
    }
    EXPECT_EQ(last, 200000);
}

// The size a listing gives reaches the work begin, in both modes, and the
// caller learns how many bytes came.
TEST(FtpWork, DownloadAnnouncesTheListedSizeItIsGiven) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TempFile f("listed");
        FtpSession s;
        s.ftp.SetPassive(passive);
        s.RecordWork();
        s.ScriptGreeting();
        if (passive)
            s.server.ExpectPasv().Expect("retr f").DataAccept().Reply("150 go");
        else
            s.server.ExpectPort().Expect("retr f").Reply("150 go").DataConnect();
        s.server.DataSend("0123456789").DataClose().Reply("226 done").ExpectClosed();
        s.StartAndConnect();
        // The announced size, 5 GiB, is far from the ten bytes sent and does not fit in 32 bits.
        // It must reach the begin event unchanged, while the return value counts what really came
        // and the difference is no error.
        EXPECT_EQ(s.ftp.DownloadToFile("f", f.path, true, 5368709120LL), 10);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        ASSERT_FALSE(s.events.empty());
        EXPECT_EQ(s.events.front(), "begin 0 5368709120");
        EXPECT_EQ(f.Read(), "0123456789");
    }
}

TEST(FtpWork, UploadAnnouncesItsSize) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpSession s;
        s.ftp.SetPassive(passive);
        s.RecordWork();
        s.ScriptGreeting();
        if (passive)
            s.server.ExpectPasv().Expect("STOR f").DataAccept().Reply("150 go");
        else
            s.server.ExpectPort().Expect("STOR f").Reply("150 go").DataConnect();
        s.server.DataReceiveToEnd().Reply("226 done").ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        const std::string data = Pattern(100000);
        m.WriteBuffer(data.data(), int64_t(data.size()));
        m.SetPosition(30000);
        s.ftp.UploadFromStream(m, "f", false);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        // With the position at 30000 of 100000 bytes, passive mode sends and announces the
        // remaining 70000. Active mode sends the whole stream, so its announced size is 100000.
        const std::string size = passive ? "70000" : "100000";
        ASSERT_GE(s.events.size(), 3u);
        EXPECT_EQ(s.events.front(), "begin 1 " + size);
        // The event before the last is the final work event. Its total has to equal the announced
        // size, or a progress display would stop short of its end or run past it.
        EXPECT_EQ(s.events[s.events.size() - 2], "work 1 " + size);
        EXPECT_EQ(s.events.back(), "end 1 after '150 go'");
    }
}

TEST(FtpWork, TransferTypeCannotChangeDuringATransfer) {
    FtpSession s;
    int refused = 0;
    // The handler catches the refusal itself, because an exception that leaves a work event ends
    // the transfer, as FailedDownloadLeavesWhatWasReceived shows.
    s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t) {
        try {
            s.ftp.SetTransferType(ftASCII);
        } catch (const ENetFTPTransferRunning& e) {
            EXPECT_EQ(e.Message(), "A transfer is already running.");
            ++refused;
        }
        s.ftp.SetTransferType(ftBinary);  // unchanged: nothing to refuse
    };
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .DataConnect()
        .DataSend("abc")
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    EXPECT_EQ(s.ftp.TransferType(), ftBinary);
    EXPECT_GT(refused, 0);
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    // The two commands are PORT and the transfer command, so a refused change must put nothing on
    // the wire.
    EXPECT_EQ(s.server.Commands().size(), 2u) << "no type command";
}

// The window runs commands nested inside a transfer; a second transfer then
// must not take the one data connection (nor truncate a local file), and a
// command must not take the transfer's final reply for its own.
TEST(FtpWork, OperationsDuringATransferAreRefused) {
    TempFile f("nested");
    f.Write("keep");
    FtpSession s;
    int refused = 0;
    bool tried = false;
    s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t) {
        // One round of attempts is enough. The flag is set before the first attempt, so that a
        // further work event cannot start the round again and upset the count of refusals.
        if (tried) return;
        tried = true;
        TStringList list;
        list.Add("old");
        TMemoryStream m;
        const std::function<void()> attempts[] = {
            [&] { s.ftp.ListDirectory(list); },
            [&] { s.ftp.DownloadToStream("g", m); },
            [&] { s.ftp.DownloadToFile("g", f.path, true); },
            [&] { s.ftp.UploadFromStream(m, "g"); },
            [&] { s.ftp.UploadFromFile(f.path, "g"); },
            [&] { s.ftp.QueryCurrentDirectory(); },
            [&] { s.ftp.ChangeRemoteDirectory("d"); },
            [&] { s.ftp.ChangeToParentDirectory(); },
            [&] { s.ftp.MakeRemoteDirectory("d"); },
            [&] { s.ftp.RemoveRemoteDirectory("d"); },
            [&] { s.ftp.DeleteRemoteFile("g"); },
            [&] { s.ftp.RenameRemoteFile("g", "h"); },
            [&] { s.ftp.SendCommand("SITE chmod 644 a", -1); },
            [&] { s.ftp.ChangeRemoteMode("644", "a"); },
            [&] { s.ftp.SetTransferType(ftASCII); },
            [&] { s.ftp.SendTypeCommand(); },
            [&] { s.ftp.OpenSession(); },
            [&] { s.ftp.ReadReply(); },
            [&] { s.ftp.WriteLine("NOOP"); },
        };
        // Each call has to throw by itself, so each gets its own try block. An exception of
        // another class is not caught here; it would leave through the work event and fail the
        // outer download.
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "a second transfer ran";
            } catch (const ENetFTPTransferRunning& e) {
                EXPECT_EQ(e.Message(), "A transfer is already running.");
                ++refused;
            }
        }
        // The refusal must come before the list is cleared. The local file has the same rule,
        // checked after the transfer by its contents "keep".
        EXPECT_EQ(list.Count(), 1);
    };
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .DataConnect()
        .DataSend("abc")
        .DataSend("def")
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    EXPECT_EQ(m.DataString(), "abcdef");
    // One refusal for each of the 19 entries above; the number has to change together with the
    // list of attempts.
    EXPECT_EQ(refused, 19);
    EXPECT_EQ(f.Read(), "keep");
    EXPECT_EQ(s.ftp.TransferType(), ftBinary);
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Commands().size(), 2u) << "nothing sent for the refused operations";
}

// The window pumps messages while the transfer waits for its final reply, when
// the data connection is gone already; a command from a handler then must
// not take that reply for its own, nor a type change slip through.
TEST(FtpWork, CommandsDuringTheFinalReplyWaitAreRefused) {
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpSession s;
        s.ftp.SetPassive(passive);
        TNetAntiFreeze freeze;
        int refused = 0;
        bool tried = false;
        TMemoryStream m;
        // The pump is set for the whole class and not for one object, and it refers to variables
        // of this pass. It must therefore be taken out again before they go out of scope.
        TNetAntiFreeze::SetMessagePump([&] {
            // The pump runs in every wait: only the one after the data phase.
            if (tried || s.ftp.DataConnection() != nullptr || m.Size() == 0) return;
            tried = true;
            TStringList list;
            const std::function<void()> attempts[] = {
                [&] { s.ftp.SendCommand("SITE chmod 644 a", -1); },
                [&] { s.ftp.ChangeRemoteMode("644", "a"); },
                [&] { s.ftp.SetTransferType(ftASCII); },
                [&] { s.ftp.QueryCurrentDirectory(); },
                [&] { s.ftp.ListDirectory(list); },
                [&] { s.ftp.OpenSession(); },
            };
            for (const auto& attempt : attempts) {
                try {
                    attempt();
                    ADD_FAILURE() << "a nested command ran";
                } catch (const ENetFTPTransferRunning& e) {
                    EXPECT_EQ(e.Message(), "A transfer is already running.");
                    ++refused;
                }
            }
        });
        freeze.SetActive(true);
        s.ScriptGreeting();
        if (passive)
            s.server.ExpectPasv().Expect("retr f").DataAccept().Reply("150 go");
        else
            s.server.ExpectPort().Expect("retr f").Reply("150 go").DataConnect();
        // The pause between the end of the data and the 226 makes the client wait for its final
        // reply, which gives the pump a chance to run in exactly that gap.
        s.server.DataSend("abc").DataClose().Pause(300).Reply("226 Transfer complete.").ExpectClosed();
        s.StartAndConnect();
        // An exception is caught and reported here so that the pump is still removed below.
        try {
            s.ftp.DownloadToStream("f", m);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
        freeze.SetActive(false);
        TNetAntiFreeze::SetMessagePump(nullptr);
        EXPECT_EQ(refused, 6);
        EXPECT_EQ(m.DataString(), "abc");
        // The last reply is the transfer's own 226, so none of the nested calls read it or sent a
        // command in its place.
        EXPECT_EQ(s.ftp.LastReplyLine(), "226 Transfer complete.");
        EXPECT_EQ(s.ftp.TransferType(), ftBinary);
        EXPECT_TRUE(s.ftp.IsConnected());
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.Commands().size(), 2u) << "nothing sent for the refused commands";
    }
}

TEST(FtpWork, DataConnectionsAreNotLogged) {
    // Collects both directions of the control connection in one string. It is declared before the
    // session and so outlives it, and it is detached before the checks.
    struct Recorder : TNetConnectionIntercept {
        std::string seen;
        void Send(const std::string& b) override { seen += b; }
        void Receive(const std::string& b) override { seen += b; }
    } recorder;
    FtpSession s;
    s.ftp.SetIntercept(&recorder);
    s.ftp.SetInterceptEnabled(true);
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .DataConnect()
        .DataSend("SECRET-DATA")
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    s.ftp.CloseConnection();
    s.ftp.SetIntercept(nullptr);
    EXPECT_EQ(s.server.Finish(), "");
    // These two checks show that the recorder was really attached and saw commands and replies.
    // Without them the missing data text below would prove nothing.
    EXPECT_NE(recorder.seen.find("retr f\r\n"), std::string::npos);
    EXPECT_NE(recorder.seen.find("226 done"), std::string::npos);
    EXPECT_EQ(recorder.seen.find("SECRET"), std::string::npos);
}

// The final replies: 426 belongs to an abort, and the reply to "ABOR" follows.
// An abort that came after the server had finished is answered after its 226;
// a reply to it that never comes could answer the next command, so the
// connection is closed instead.
TEST(FtpFinalReply, Codes) {
    // Without an abort, 225, 226 and 250 count as success and a 426 is an error. After an abort a
    // 426 is passed over and the reply behind it decides: a 226 succeeds, while a 225 is raised
    // with its own text. In the last row the download succeeds, although the connection is closed
    // afterwards.
    const struct {
        const char* name;
        bool abort;                        // AbortTransfer from the first work event
        std::vector<std::string> replies;  // after the data connection closed
        const char* error;                 // "" when the transfer succeeds
        bool connected;                    // afterwards
    } cases[] = {
        {"226", false, {"226 done"}, "", true},
        {"225", false, {"225 done"}, "", true},
        {"250", false, {"250 done"}, "", true},
        {"multi-line 226", false, {"226-stats\r\n226 done"}, "", true},
        {"550", false, {"550 failed"}, "550 failed", true},
        {"426 without our abort", false, {"426 connection broken"}, "426 connection broken", true},
        {"426 then 226 after abort", true, {"426 aborted", "226 ABOR ok"}, "", true},
        {"426 then 225 after abort", true, {"426 aborted", "225 no transfer"}, "225 no transfer", true},
        {"226, then the reply to the abort", true, {"226 done", "225 no transfer"}, "", true},
        {"226 after abort, its reply never comes", true, {"226 done"}, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        bool aborted = false;
        if (c.abort)
            s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t) {
                // A second work event must not send a second ABOR, since the script expects one
                // and holds replies for one.
                if (!aborted) {
                    aborted = true;
                    s.ftp.AbortTransfer();
                }
            };
        s.ScriptGreeting().ExpectPort().Expect("retr f").Reply("150 go").DataConnect().DataSend("abc");
        // The server waits for ABOR before it closes the data connection, so the abort surely
        // falls inside the data phase and not after it.
        if (c.abort) s.server.Expect("ABOR");
        s.server.DataClose();
        for (const auto& r : c.replies) s.server.Reply(r);
        s.server.ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        try {
            s.ftp.DownloadToStream("f", m);
            // This line is reached only when nothing was thrown, so a row that expects an error
            // fails here. In the other direction, an unexpected error fails the comparison of its
            // message with the empty text.
            EXPECT_STREQ(c.error, "");
        } catch (const ENetProtocolReplyError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        EXPECT_EQ(s.ftp.IsConnected(), c.connected);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

TEST(FtpActive, ConnectionFromAnotherAddressIsRefused) {
    FtpSession s;
    // Both addresses are loopback ones, so one machine can play two peers. The stranger connects
    // first, and the client has to drop it and go on listening, because the real server connects
    // after it on the same port.
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .DataConnectExpectRejected("127.0.0.2")
        .DataConnect()
        .DataSend("real")
        .DataClose()
        .Reply("226 done")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    s.ftp.DownloadToStream("f", m);
    EXPECT_EQ(m.DataString(), "real");
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

// The work begins once the server accepted the command, so that the window's
// abort, which arrives through the pump, can end a wait for a server that
// never connects. The replies to the transfer and the abort are read: the
// next command gets its own.
TEST(FtpActive, AbortWhileWaitingForTheServerEndsTheWait) {
    FtpSession s;
    s.RecordWork();
    TNetAntiFreeze antiFreeze;
    bool aborted = false;
    TNetAntiFreeze::SetMessagePump([&] {
        // The begin event is the sign that the 150 has been read and the wait for the server has
        // started. Aborting earlier would send ABOR before the transfer command had its reply.
        if (!aborted && !s.events.empty()) {
            aborted = true;
            s.ftp.AbortTransfer();
        }
    });
    antiFreeze.SetActive(true);
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("retr f")
        .Reply("150 go")
        .Expect("ABOR")
        .Reply("426 no connection")
        .Reply("226 ABOR ok")
        .Expect("PWD")
        .Reply("257 \"/\"")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    EXPECT_THROW(s.ftp.DownloadToStream("f", m), ENetConnClosedGracefully);
    // The pump refers to the session and the flag of this test, so it is switched off and removed
    // before they are destroyed.
    antiFreeze.SetActive(false);
    TNetAntiFreeze::SetMessagePump(nullptr);
    // There is a begin and an end but no work event, as no data came. The end still sees the 150
    // as the last reply, so the work ends before the 426 and the 226 are read.
    EXPECT_EQ(s.events, (std::vector<std::string>{"begin 0 0", "end 0 after '150 go'"}));
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/");
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

TEST(FtpDataPhase, ServerThatNeverClosesHitsTheTimeLimit) {
    FtpSession s;
    s.RecordWork();
    s.ftp.SetTimeout(300);
    // The script holds no close of the data connection and no final reply after the seven bytes,
    // so only the client's time limit can end the wait.
    s.ScriptGreeting().ExpectPort().Expect("retr f").Reply("150 go").DataConnect().DataSend("partial").ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    EXPECT_THROW(s.ftp.DownloadToStream("f", m), ENetTimeout);
    // What arrived before the time ran out stays in the stream, even though the download throws.
    EXPECT_EQ(m.DataString(), "partial");
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    ASSERT_FALSE(s.events.empty());
    EXPECT_EQ(s.events.back().substr(0, 5), "end 0") << "the work ends also on failure";
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

// A device that takes no byte: a full disk.
#ifdef _WIN32
const char* const kFullDisk = "Z:\\dev\\full";
#else
// On Linux this device opens normally and fails each write for lack of space, so the error comes
// up in the data phase and not when the file is created.
const char* const kFullDisk = "/dev/full";
#endif

// After a transfer failed on the client's side the server still owes it a
// reply. It is read within a short limit, so that the next command gets its
// own; a server that does not answer in time loses the connection, and the
// message says so.
TEST(FtpPendingReply, NextCommandGetsItsOwnReplyOrTheConnectionCloses) {
    // The note is added behind the original message after a blank. The caller then learns both why
    // the transfer failed and that the session is gone.
    const std::string closed = std::string(" ") + TNetFTP::kConnectionClosedNote;
    // The rows pair a failure on the client's side with a server that answers late or not at all.
    // With an answer waiting, the connection stays and the message is the bare cause. Without one
    // the connection closes and the note follows. The full disk row leaves its error empty,
    // because part of that text comes from the system.
    const struct {
        const char* name;
        std::function<void(ScriptedFtpServer&)> after150;
        bool toFullDisk;  // else into memory
        std::string error;
        bool connected;
    } cases[] = {
        {"a local write fails; the server answers 426",
         [](ScriptedFtpServer& srv) {
             srv.DataConnect().DataSendZerosUntilClosed(int64_t(64) << 20).DataClose().Reply("426 Failure writing.");
         },
         true, "", true},
        {"the data stalls; a 426 is waiting",
         [](ScriptedFtpServer& srv) { srv.DataConnect().DataSend("part").Reply("426 Connection lost."); }, false,
         "Read timed out.", true},
        {"the data stalls; the server is silent", [](ScriptedFtpServer& srv) { srv.DataConnect().DataSend("part"); },
         false, "Read timed out." + closed, false},
        {"no data connection; a 425 is waiting",
         [](ScriptedFtpServer& srv) { srv.Reply("425 Cannot open data connection."); }, false,
         "Timed out waiting for an incoming connection.", true},
        {"no data connection; the server is silent", [](ScriptedFtpServer&) {}, false,
         "Timed out waiting for an incoming connection." + closed, false},
        {"all data, no final reply", [](ScriptedFtpServer& srv) { srv.DataConnect().DataSend("all").DataClose(); },
         false, "Read timed out." + closed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ftp.SetTimeout(400);
        s.ScriptGreeting().ExpectPort().Expect("retr f").Reply("150 go");
        c.after150(s.server);
        // Where the connection should live on, PWD is the probe: it gets its 257 only if the
        // leftover reply to the transfer was read before.
        if (c.connected) s.server.Expect("PWD").Reply("257 \"/\"");
        s.server.ExpectClosed();
        s.StartAndConnect();
        std::string error;
        try {
            if (c.toFullDisk) {
                // The device already exists, so overwriting has to be allowed; otherwise the
                // download would be refused before it began.
                s.ftp.DownloadToFile("f", kFullDisk, true);
            } else {
                TMemoryStream m;
                s.ftp.DownloadToStream("f", m);
            }
        } catch (const Exception& e) {
            error = e.Message();
        }
        if (c.toFullDisk) {
            // rfind with position 0 tests whether the text starts with the given prefix. The rest
            // is the system's own wording, so the next line asks only that it is not empty: the
            // message must be longer than the fixed text and the path together.
            EXPECT_EQ(error.rfind(std::string("Cannot write to file ") + kFullDisk + ": ", 0), 0u) << error;
            EXPECT_GT(error.size(), std::strlen("Cannot write to file : ") + std::strlen(kFullDisk)) << "the cause";
        } else {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(s.ftp.IsConnected(), c.connected);
        if (c.connected)
            EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/");
        else
            EXPECT_EQ(s.disconnects, 1);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

TEST(FtpDataPhase, AbortedUploadPassesTheFailure) {
    FtpSession s;
    s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t) {
        // The handler runs for each block sent. Asking for an open handle keeps it from aborting
        // again when the data connection is already closed or gone.
        if (s.ftp.DataConnection() && s.ftp.DataConnection()->HandleAllocated()) s.ftp.AbortTransfer();
    };
    // The server waits for ABOR before it reads any data, so the abort comes while the upload is
    // still under way, and only what was sent until then can arrive.
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("STOR big")
        .Reply("150 go")
        .DataConnect()
        .Expect("ABOR")
        .DataReceiveToEnd()
        .Reply("426 aborted")
        .Reply("226 ABOR ok")
        .Expect("PWD")
        .Reply("257 \"/\"")
        .ExpectClosed();
    s.StartAndConnect();
    TMemoryStream m;
    const std::string data = Pattern(500000);
    m.WriteBuffer(data.data(), int64_t(data.size()));
    // An aborted upload has not stored the file, so the caller must hear of it even though the
    // server's last answer is a 226. An aborted download in the test of the final replies ends
    // without an error in that case.
    EXPECT_THROW(s.ftp.UploadFromStream(m, "big", false), ENetConnClosedGracefully);
    EXPECT_EQ(s.ftp.DataConnection(), nullptr);
    EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/") << "the replies to the upload and the abort were read";
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_LT(s.server.DataReceived().size(), data.size());
}

}  // namespace
}  // namespace qd::test

namespace qd::test {
namespace {

// A stream of zeros with a size but no storage: a source of any size, and a
// sink that only counts.
class ZeroStream : public TStream {
public:
    explicit ZeroStream(int64_t size) : size_(size) {}
    int64_t Read(void* buffer, int64_t count) override {
        // The count is cut to what is left and never falls below zero. With size 10 and position 8
        // a read of 5 gives 2 bytes; with the position at 12, beyond the end, it gives 0 and not a
        // negative count.
        int64_t n = std::max<int64_t>(0, std::min(count, size_ - pos_));
        std::memset(buffer, 0, size_t(n));
        pos_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t count) override {
        pos_ += count;
        // Writing past the end makes the stream grow, while writing inside it leaves the size
        // alone. A sink that starts at size 0 thus ends with the number of bytes written to it.
        size_ = std::max(size_, pos_);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // The new position is not checked against the size. One beyond the end is allowed, and
        // Read copes with it by returning 0.
        pos_ = (origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? pos_ : size_) + offset;
        return pos_;
    }
    void SetSize(int64_t size) override { size_ = size; }

private:
    int64_t size_;
    int64_t pos_ = 0;
};

// Sizes and work counts beyond 4 GiB (a 32-bit count would wrap).
TEST(FtpLargeTransfer, BeyondFourGiBothWays) {
    // This is 4294979641. Cut to 32 bits it would be 12345, so a narrow count anywhere on the way
    // gives a plainly different number.
    const int64_t size = (int64_t(1) << 32) + 12345;
    // Starting at -1 separates an event that reported 0 from one that never came.
    int64_t maxCount = -1, lastCount = -1;
    FtpSession s;
    s.ftp.OnWorkBegin = [&](TComponent*, TWorkMode, int64_t max) { maxCount = max; };
    s.ftp.OnWork = [&](TComponent*, TWorkMode, int64_t n) { lastCount = n; };
    s.ScriptGreeting()
        .ExpectPort()
        .Expect("STOR big")
        .Reply("150 go")
        .DataConnect()
        .DataCountToEnd()
        .Reply("226 ok")
        .ExpectPort()
        .Expect("retr big")
        .Reply("150 go")
        .DataConnect()
        .DataSendZeros(size)
        .DataClose()
        .Reply("226 ok")
        .ExpectClosed();
    s.StartAndConnect();

    ZeroStream source(size);
    s.ftp.UploadFromStream(source, "big", false);
    EXPECT_EQ(maxCount, size);
    EXPECT_EQ(lastCount, size);

    ZeroStream sink(0);
    // The same session now receives as many bytes as it sent. No listed size is passed, so the
    // begin event must replace the earlier maximum with 0.
    s.ftp.DownloadToStream("big", sink);
    EXPECT_EQ(maxCount, 0);
    EXPECT_EQ(lastCount, size);
    EXPECT_EQ(sink.Size(), size);

    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.DataCounted(), size);
}

}  // namespace
}  // namespace qd::test

namespace qd::test {
namespace {

// An abort from the message pump while an upload waits for the server to
// take more data closes the socket under the block being sent. Passive mode
// drops that socket error and reads the abort's replies; active mode passes it.
TEST(FtpDataPhase, AbortDuringABlockedUpload) {
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        FtpSession s;
        s.ftp.SetPassive(passive);
        TNetAntiFreeze antiFreeze;
        bool aborted = false;
        TNetAntiFreeze::SetMessagePump([&] {
            // The pump also runs during the greeting and the command, when there is nothing to
            // abort. An open data connection together with the 150 as the last reply means that
            // the upload has begun.
            if (!aborted && s.ftp.DataConnection() && s.ftp.LastReplyLine() == "150 go") {
                aborted = true;
                s.ftp.AbortTransfer();
            }
        });
        antiFreeze.SetActive(true);
        s.ScriptGreeting();
        if (passive)
            s.server.ExpectPasv().Expect("STOR f").DataAccept().Reply("150 go");
        else
            s.server.ExpectPort().Expect("STOR f").Reply("150 go").DataConnect();
        // The data is not read: the client's send blocks until the abort.
        s.server.Expect("ABOR").DataClose();
        // Only the passive pass has replies to read after the abort. In the active pass the
        // failure goes straight to the caller, and the script expects just the close.
        if (passive) s.server.Reply("426 aborted").Reply("226 ABOR ok");
        s.server.ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        // 48 MiB is meant to be far more than the socket buffers on both ends take, so the send
        // has to block while the server does not read. The contents do not matter.
        m.SetSize(48 << 20);
        try {
            s.ftp.UploadFromStream(m, "f", false);
            EXPECT_TRUE(passive) << "active upload succeeded";
        } catch (const ENetSocketError& e) {
            EXPECT_FALSE(passive) << e.Message();
            EXPECT_EQ(e.ErrorCode(), 10038);
        } catch (const ENetConnClosedGracefully&) {
            // The pump also runs between two blocks: the next one finds the
            // socket closed.
            EXPECT_FALSE(passive) << "the abort between two blocks failed the upload";
        }
        antiFreeze.SetActive(false);
        TNetAntiFreeze::SetMessagePump(nullptr);
        // Without this check a passive upload that ran through with no abort at all would look
        // like a success.
        EXPECT_TRUE(aborted);
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

}  // namespace
}  // namespace qd::test

namespace qd::test {
namespace {

// Behind a proxy the client knows the server's address only when it resolves
// the name itself (SOCKS 4); then a data connection from elsewhere is
// refused. With SOCKS 4A the proxy resolves, so any peer must be accepted.
// The scripted server plays the proxy's part of the negotiation.
TEST(FtpActive, ExpectedPeerBehindAProxy) {
    // The lengths are given explicitly here and in the rows below because the bytes contain NULs,
    // at which a plain literal would end.
    const std::string granted("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
    const struct {
        const char* name;
        TSocksVersion version;
        std::string request;
        bool otherPeerRefused;
    } cases[] = {
        {"SOCKS 4 resolves locally", svSocks4, std::string("\x04\x01\x00\x15\x7f\x00\x00\x01\x00", 9), true},
        {"SOCKS 4A leaves it to the proxy", svSocks4A,
         std::string("\x04\x01\x00\x15\x00\x00\x00\x01\x00localhost\x00", 19), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ftp.SetHost("localhost");
        s.ftp.SetPort(21);
        // The session's host and port name the FTP server as the proxy should reach it, while the
        // proxy settings point at the scripted server. The client therefore connects to the
        // script, which first checks the request and grants it, and then goes on as the FTP
        // server.
        s.ftp.SocksInfo().Version = c.version;
        s.ftp.SocksInfo().Host = "127.0.0.1";
        s.ftp.SocksInfo().Port = s.server.Port();
        s.server.ExpectRaw(c.request).Send(granted).Reply("220 ready").ExpectPort().Expect("retr f").Reply("150 go");
        if (c.otherPeerRefused)
            s.server.DataConnectExpectRejected("127.0.0.2").DataConnect();
        else
            s.server.DataConnect("127.0.0.2");
        s.server.DataSend("data").DataClose().Reply("226 done").ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        s.ftp.DownloadToStream("f", m);
        EXPECT_EQ(m.DataString(), "data");
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

}  // namespace
}  // namespace qd::test

namespace qd::test {
namespace {

// A name with several addresses (round robin) gives another one at each
// look-up; the data connection must go to, or be expected from, the address
// the control connection reached, not a fresh look-up's.
TEST(FtpDataAddress, NameWithSeveralAddressesIsLookedUpOnce) {
    static std::atomic<int> lookups;
    sock::SetResolver([](const std::string&) -> uint32_t { return lookups++ == 0 ? 0x7F000001 : 0x7F000002; });
    // The resolver is shared by the whole process, so it is put back by a destructor. That also
    // happens when an exception leaves the test, and later tests do not see the counting resolver.
    struct Restore {
        ~Restore() { sock::SetResolver(nullptr); }
    } restore;
    const std::string granted("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active through SOCKS 4");
        // Each pass has to start from zero, or the control connection itself would already be
        // given the second address.
        lookups = 0;
        FtpSession s;
        s.ftp.SetHost("ftp.round-robin.test");
        s.ftp.SetTimeout(3000);
        s.ftp.SetPassive(passive);
        if (passive) {
            s.ScriptGreeting().ExpectPasv().Expect("retr f").DataAccept().Reply("150 go");
        } else {
            s.ftp.SetPort(21);
            s.ftp.SocksInfo().Version = svSocks4;
            s.ftp.SocksInfo().Host = "127.0.0.1";
            s.ftp.SocksInfo().Port = s.server.Port();
            s.server.ExpectRaw(std::string("\x04\x01\x00\x15\x7f\x00\x00\x01\x00", 9))
                .Send(granted)
                .Reply("220 ready")
                .ExpectPort()
                .Expect("retr f")
                .Reply("150 go")
                .DataConnect();
        }
        s.server.DataSend("data").DataClose().Reply("226 done").ExpectClosed();
        s.StartAndConnect();
        TMemoryStream m;
        // A wrong address shows up as an exception. It is reported here so that the checks below
        // still run and show the number of look-ups as well.
        try {
            s.ftp.DownloadToStream("f", m);
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message();
        }
        EXPECT_EQ(m.DataString(), "data");
        // One look-up has to serve the control and the data connection. The proxy in the active
        // pass is given as a dotted address and must not add to the count.
        EXPECT_EQ(lookups, 1);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
    }
}

}  // namespace
}  // namespace qd::test

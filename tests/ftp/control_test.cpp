// The control conversation against the scripted server: exact bytes on the
// wire, accepted codes, and the clean-up of a failed log-in.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "tests/ftp/ftp_session.h"

namespace qd::test {
namespace {

// ScriptLogin fixes the order user, pass, type, syst, and Received() is compared byte for byte, so
// the letter case of the commands and the CRLF ends count too. The system type opens with a blank
// because it is whatever follows the three digits of "215 UNIX Type: L8".
TEST(FtpLogin, SendsUserPassTypeSystInExactForm) {
    FtpSession s;
    s.ScriptLogin();
    s.server.Start();
    s.ftp.OpenSession();
    EXPECT_TRUE(s.ftp.IsConnected());
    EXPECT_EQ(s.ftp.SystemType(), " UNIX Type: L8");
    // No reply to Quit is scripted, so CloseSession has to finish without waiting for one.
    s.ftp.CloseSession();
    // Finish() hands back the script's error text; an empty string means the conversation ran as
    // scripted.
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "user u\r\npass p\r\ntype I\r\nsyst\r\nQuit\r\n");
    EXPECT_EQ(s.disconnects, 1);
}

// The password is masked where it is sent: no log target ever sees it.
TEST(FtpLogin, PasswordReachesTheLogMasked) {
    // Collects what the client passes to its intercept. It is declared before the session and so
    // destroyed after it, which keeps the pointer given to SetIntercept valid for as long as the
    // client may use it.
    struct Recorder : TNetConnectionIntercept {
        std::string sent;
        void Send(const std::string& b) override { sent += b; }
    } recorder;
    FtpSession s;
    s.ftp.SetPassword("s3cr3t pass");
    s.ftp.SetIntercept(&recorder);
    s.ftp.SetInterceptEnabled(true);
    // Spelled out instead of calling ScriptLogin, which expects "pass p". The blank inside the
    // password must reach the server unchanged.
    s.server.Reply("220 ready")
        .Expect("user u")
        .Reply("331 pw")
        .Expect("pass s3cr3t pass")
        .Reply("230 ok")
        .Expect("type I")
        .Reply("200 ok")
        .Expect("syst")
        .Reply("215 X");
    s.server.Start();
    s.ftp.OpenSession();
    // CloseConnection sends no Quit, so the recorded text ends with syst.
    s.ftp.CloseConnection();
    s.ftp.SetIntercept(nullptr);
    // The two checks belong together: the script is satisfied only if the real password went over
    // the wire, while the recorder must have seen the mask in its place.
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(recorder.sent, std::string("user u\r\npass ") + kLogPasswordMask + "\r\ntype I\r\nsyst\r\n");
}

// The reply to user decides whether a password is sent: 331 asks for one, 230 means the log-in is
// already done. An empty password is still sent after 331, as "pass " with its blank.
TEST(FtpLogin, EmptyPasswordKeepsTrailingBlankAndUser230SkipsPass) {
    {
        FtpSession s;
        s.ftp.SetPassword("");
        s.server.Reply("220 ready")
            .Expect("user u")
            .Reply("331 pw")
            .Expect("pass ")
            .Reply("230 ok")
            .Expect("type I")
            .Reply("200 ok")
            .Expect("syst")
            .Reply("215 X");
        s.server.Start();
        s.ftp.OpenSession();
        EXPECT_EQ(s.server.Finish(), "");
    }
    {
        FtpSession s;
        s.server.Reply("220 ready")
            .Expect("user u")
            .Reply("230 no password needed")
            .Expect("type I")
            .Reply("200 ok")
            .Expect("syst")
            .Reply("215 X");
        s.server.Start();
        s.ftp.OpenSession();
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.Received(), "user u\r\ntype I\r\nsyst\r\n");
    }
}

// Greetings as they arrive on the wire; the reply reader must see one reply.
TEST(FtpLogin, GreetingForms) {
    // A reply that opens with "220-" ends at the first line that starts with 220 and a blank.
    // Lines with another code, shorter than a code, or with 220 behind leading blanks do not end
    // it: "220-a", "  220 users online", "220 end" is one reply whose last line is "220 end". The
    // last line is kept trimmed, so "220 done   " becomes "220 done".
    const struct {
        const char* name;
        std::vector<std::string> parts;  // written one by one with pauses
        bool accepted;
        const char* lastLine;  // LastReplyLine, or the error message
    } cases[] = {
        {"multi-line", {"220-Welcome\r\n220-to the test\r\n220 ready\r\n"}, true, "220 ready"},
        {"split over reads", {"22", "0-Wel", "come\r", "\n220", " ready\r\n"}, true, "220 ready"},
        {"LF only and empty lines", {"\r\n\n220-a\n\n   220-b   \n\r\n220 c\n"}, true, "220 c"},
        {"continuation lines trimmed", {"220-a\r\n   xy   \r\n220 done   \r\n"}, true, "220 done"},
        {"other code inside", {"220-a\r\n230 not the end\r\n220 end\r\n"}, true, "220 end"},
        {"own code padded inside", {"220-a\r\n  220 users online\r\n220 end\r\n"}, true, "220 end"},
        {"short lines inside", {"220-Welcome\r\n*\r\nHi\r\n220 ready\r\n"}, true, "220 ready"},
        {"a preliminary reply first", {"120 ready in a moment\r\n220 ready\r\n"}, true, "220 ready"},
        {"refused code", {"421 Too many users\r\n"}, false, "421 Too many users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.server.SendSplit(c.parts);
        // Scripted for the refused greeting as well, although the client never gets as far as PWD
        // there.
        s.server.Expect("PWD").Reply("257 \"/next\"");
        s.server.ExpectClosed();
        s.server.Start();
        if (c.accepted) {
            EXPECT_NO_THROW(s.ftp.OpenSession(false));
            EXPECT_EQ(s.ftp.LastReplyLine(), c.lastLine);
            // Nothing of the greeting may be left for the next reply.
            EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/next");
        } else {
            // A try block instead of EXPECT_THROW, because the message has to be compared as well.
            // ADD_FAILURE reports the case in which nothing is thrown.
            try {
                s.ftp.OpenSession(false);
                ADD_FAILURE() << "greeting accepted";
            } catch (const ENetProtocolReplyError& e) {
                EXPECT_EQ(e.Message(), c.lastLine);
            }
            // Checked before the CloseConnection below, so it is OpenSession itself that must have
            // dropped the connection.
            EXPECT_FALSE(s.ftp.IsConnected());
        }
        s.ftp.CloseConnection();
        // Finish() is called for both outcomes, but its result counts only for accepted greetings:
        // after a refusal the client is gone before the scripted PWD, so the script cannot run to
        // its end.
        std::string error = s.server.Finish();
        if (c.accepted) {
            EXPECT_EQ(error, "");
        }
    }
}

TEST(FtpLogin, ServerClosingMidReplyFailsAndClosesOnce) {
    FtpSession s;
    // "220 wor" already has the final code and blank but no line end. It must count as an
    // unfinished line, not as the end of the greeting.
    s.server.Send("220-Hello\r\n220 wor").Close();
    s.server.Start();
    EXPECT_THROW(s.ftp.OpenSession(false), ENetConnClosedGracefully);
    EXPECT_FALSE(s.ftp.IsConnected());
    // Counts OnDisconnected events. The closed socket and the failed log-in both lead to a
    // clean-up, and together they may raise the event once, not twice.
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
}

// The log-in accepts 215, 200 and 500 as answers to syst. The first two supply the system type
// from the text behind the code, 500 yields "Unknown", and 502 makes the whole log-in fail
// although user and type were accepted.
TEST(FtpLogin, SystReplies) {
    const struct {
        const char* reply;
        const char* systemType;  // nullptr: the log-in fails with the reply
    } cases[] = {
        {"215 UNIX Type: L8", " UNIX Type: L8"},
        {"200 Windows_NT", " Windows_NT"},
        {"500 unknown command", "Unknown"},
        {"502 not implemented", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        FtpSession s;
        // The same script serves both outcomes. Its ExpectClosed is met by the test's
        // CloseConnection after a successful log-in and by OpenSession's own clean-up after a
        // failed one.
        s.server.Reply("220 ready")
            .Expect("user u")
            .Reply("230 ok")
            .Expect("type I")
            .Reply("200 ok")
            .Expect("syst")
            .Reply(c.reply)
            .ExpectClosed();
        s.server.Start();
        if (c.systemType) {
            s.ftp.OpenSession();
            EXPECT_EQ(s.ftp.SystemType(), c.systemType);
            s.ftp.CloseConnection();
        } else {
            try {
                s.ftp.OpenSession();
                ADD_FAILURE() << "log-in succeeded";
            } catch (const ENetProtocolReplyError& e) {
                EXPECT_EQ(e.Message(), c.reply);
                EXPECT_EQ(e.ReplyCode(), 502);
            }
            EXPECT_FALSE(s.ftp.IsConnected());
            EXPECT_EQ(s.disconnects, 1);
        }
        EXPECT_EQ(s.server.Finish(), "");
    }
}

// The test never closes the connection itself, so ExpectClosed and the single disconnect event
// both depend on OpenSession cleaning up before the exception reaches the caller.
TEST(FtpLogin, RefusedPasswordClosesConnection) {
    FtpSession s;
    s.server.Reply("220 ready")
        .Expect("user u")
        .Reply("331 pw")
        .Expect("pass p")
        .Reply("530 Login incorrect.")
        .ExpectClosed();
    s.server.Start();
    try {
        s.ftp.OpenSession();
        ADD_FAILURE() << "log-in succeeded";
    } catch (const ENetProtocolReplyError& e) {
        EXPECT_EQ(e.Message(), "530 Login incorrect.");
    }
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
}

// OpenSession(false) connects and reads the greeting but sends no command. The system type comes
// from the syst reply, so on a new client it is still empty.
TEST(FtpLogin, WithoutLoginSendsNothingAndKeepsSystemType) {
    FtpSession s;
    s.ScriptGreeting().ExpectClosed();
    s.StartAndConnect();
    EXPECT_EQ(s.ftp.SystemType(), "");
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "");
}

// The error is not harmless to the caller: the connection that was already open is closed too,
// without a Quit, and has to be opened again.
TEST(FtpLogin, OpenSessionWhileConnectedClosesAndRaises) {
    FtpSession s;
    s.ScriptGreeting().ExpectClosed();
    s.StartAndConnect();
    try {
        s.ftp.OpenSession();
        ADD_FAILURE() << "second OpenSession succeeded";
    } catch (const ENetAlreadyConnected& e) {
        EXPECT_EQ(e.Message(), "Already connected.");
    }
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "");
}

// A second connect (a double click on Connect) or any other command from a
// handler that runs while the log-in waits for the greeting is refused before
// anything is sent; the running log-in goes on with its connection.
TEST(FtpLogin, CommandsDuringTheGreetingWaitAreRefused) {
    FtpSession s;
    TNetAntiFreeze freeze;
    int refused = 0;
    bool tried = false;
    // The pump is static, not part of the session, and its lambda holds references to locals of
    // this test. It must be removed before they go out of scope.
    TNetAntiFreeze::SetMessagePump([&] {
        if (tried) return;
        // Set before the attempts, so that the pump does not start them again if it is called
        // during one of them or later in the log-in.
        tried = true;
        TStringList list;
        TMemoryStream m;
        // One attempt for each kind of entry point: connecting, a raw command, a type change, a
        // directory change, a listing and an upload. The nested OpenSession must report a running
        // command too, not ENetAlreadyConnected.
        const std::function<void()> attempts[] = {
            [&] { s.ftp.OpenSession(); },
            [&] { s.ftp.SendCommand("NOOP", -1); },
            [&] { s.ftp.SetTransferType(ftASCII); },
            [&] { s.ftp.ChangeRemoteDirectory("x"); },
            [&] { s.ftp.ListDirectory(list); },
            [&] { s.ftp.UploadFromStream(m, "u"); },
        };
        for (const auto& attempt : attempts) {
            try {
                attempt();
                ADD_FAILURE() << "a nested command ran";
            } catch (const ENetFTPTransferRunning& e) {
                EXPECT_EQ(e.Message(), "Another FTP command is still running.");
                ++refused;
            }
        }
    });
    freeze.SetActive(true);
    // Holds back the greeting so that OpenSession is still waiting for it when the pump runs.
    s.server.Pause(300);
    // ScriptLogin appends to the script after the pause. The PWD exchange shows later that the
    // outer log-in kept a usable connection with no stray replies in it.
    s.ScriptLogin().Expect("PWD").Reply("257 \"/\"").ExpectClosed();
    s.server.Start();
    // An exception is turned into a test failure here so that the pump and the freeze object are
    // still reset below.
    try {
        s.ftp.OpenSession();
    } catch (const Exception& e) {
        ADD_FAILURE() << e.Message();
    }
    freeze.SetActive(false);
    TNetAntiFreeze::SetMessagePump(nullptr);
    EXPECT_EQ(refused, 6);
    EXPECT_TRUE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 0);
    // The nested SetTransferType(ftASCII) was refused before it stored anything. That differs from
    // a refusal by the server, which comes after the new type is stored; see TransferTypeWrites.
    EXPECT_EQ(s.ftp.TransferType(), ftBinary);
    EXPECT_EQ(s.ftp.QueryCurrentDirectory(), "/");
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
}

// A type set while disconnected is sent by the next log-in, so the script expects "type A" in
// place of the default "type I". Closing the connection does not reset it.
TEST(FtpLogin, ReconnectKeepsTransferTypeLastStored) {
    FtpSession s;
    s.ftp.SetTransferType(ftASCII);  // not connected: stored only
    s.ScriptLogin("A").ExpectClosed();
    s.server.Start();
    s.ftp.OpenSession();
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.ftp.TransferType(), ftASCII);
}

// One command answered by one reply: what goes out and what comes back.
TEST(FtpCommands, SingleReplyCommands) {
    using Action = std::function<std::string(TNetFTP&)>;
    const Action none = nullptr;
    // Each row runs in a session of its own. The exchange lists the commands in the order they
    // must arrive, so a command missing from it is one that must not be sent.
    const struct {
        const char* name;
        Action action;
        std::vector<std::pair<std::string, std::string>> exchange;  // command, reply
        const char* result;                                         // returned text, or the error message when refused
        bool refused;
    } cases[] = {
        {"PWD",
         [](TNetFTP& f) { return f.QueryCurrentDirectory(); },
         {{"PWD", "257 \"/home/u\" is the current directory"}},
         "/home/u",
         false},
        {"PWD quote inside",
         [](TNetFTP& f) { return f.QueryCurrentDirectory(); },
         {{"PWD", "257 \"/a\"\"b\" is cwd"}},
         "/a",
         false},
        {"PWD without quotes",
         [](TNetFTP& f) { return f.QueryCurrentDirectory(); },
         {{"PWD", "257 /home/u"}},
         "",
         false},
        {"CWD",
         [](TNetFTP& f) {
             // The trailing blank belongs to the name and must survive into the command line.
             f.ChangeRemoteDirectory("pub dir ");
             return std::string();
         },
         {{"CWD pub dir ", "250 ok"}},
         "",
         false},
        {"CWD refused",
         [](TNetFTP& f) {
             f.ChangeRemoteDirectory("x");
             return std::string();
         },
         {{"CWD x", "550 x: No such file or directory."}},
         "550 x: No such file or directory.",
         true},
        {"CDUP",
         [](TNetFTP& f) {
             f.ChangeToParentDirectory();
             return std::string();
         },
         {{"CDUP", "250 ok"}},
         "",
         false},
        {"CDUP 200",
         [](TNetFTP& f) {
             // CDUP is accepted with 250 but not with 200, even though both are positive codes.
             // MKD is equally strict below: it wants 257 and refuses 250.
             f.ChangeToParentDirectory();
             return std::string();
         },
         {{"CDUP", "200 ok"}},
         "200 ok",
         true},
        {"MKD",
         [](TNetFTP& f) {
             f.MakeRemoteDirectory("new");
             return std::string();
         },
         {{"MKD new", "257 \"/new\" created"}},
         "",
         false},
        {"MKD 250",
         [](TNetFTP& f) {
             f.MakeRemoteDirectory("new");
             return std::string();
         },
         {{"MKD new", "250 ok"}},
         "250 ok",
         true},
        {"RMD",
         [](TNetFTP& f) {
             f.RemoveRemoteDirectory("old");
             return std::string();
         },
         {{"RMD old", "250 ok"}},
         "",
         false},
        {"DELE",
         [](TNetFTP& f) {
             f.DeleteRemoteFile("a.txt");
             return std::string();
         },
         {{"DELE a.txt", "250 ok"}},
         "",
         false},
        {"DELE multi-line refusal",
         [](TNetFTP& f) {
             // For a reply of several lines the error message holds just the last one: "550-No" is
             // dropped and "550 such file." remains.
             f.DeleteRemoteFile("a");
             return std::string();
         },
         {{"DELE a", "550-No\r\n550 such file."}},
         "550 such file.",
         true},
        {"rename",
         [](TNetFTP& f) {
             f.RenameRemoteFile("a", "b");
             return std::string();
         },
         {{"RNFR a", "350 ready"}, {"RNTO b", "250 ok"}},
         "",
         false},
        {"rename RNFR refused",
         [](TNetFTP& f) {
             // The exchange stops after RNFR: once that is refused, RNTO must not be sent.
             f.RenameRemoteFile("a", "b");
             return std::string();
         },
         {{"RNFR a", "550 no a"}},
         "550 no a",
         true},
        {"rename RNTO refused",
         [](TNetFTP& f) {
             f.RenameRemoteFile("a", "b");
             return std::string();
         },
         {{"RNFR a", "350 ready"}, {"RNTO b", "553 not allowed"}},
         "553 not allowed",
         true},
        {"SITE, any reply",
         [](TNetFTP& f) { return std::to_string(f.SendCommand("SITE chmod 644 a", -1)); },
         {{"SITE chmod 644 a", "504 no"}},
         "504",
         false},
        {"SITE chmod",
         [](TNetFTP& f) {
             // Mode and name go out as given, without quotes, so a blank in the name stays a plain
             // blank.
             f.ChangeRemoteMode("755", "my file");
             return std::string();
         },
         {{"SITE chmod 755 my file", "200 SITE CHMOD command ok."}},
         "",
         false},
        {"SITE chmod, a refusal accepted",
         [](TNetFTP& f) {
             // A 500 reply raises nothing here, so a caller cannot tell from a normal return that
             // the mode was changed. The leading zeros of "007" are kept because the mode is
             // passed as text.
             f.ChangeRemoteMode("007", "a");
             return std::string();
         },
         {{"SITE chmod 007 a", "500-Unknown SITE command.\r\n500 End"}},
         "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ScriptGreeting();
        // Collects the commands with their line ends, to be compared with everything the server
        // received. For the rename row this gives "RNFR a\r\nRNTO b\r\n".
        std::string wire;
        for (const auto& [command, reply] : c.exchange) {
            s.server.Expect(command).Reply(reply);
            wire += command + "\r\n";
        }
        s.server.ExpectClosed();
        s.StartAndConnect();
        try {
            // A refused command throws here, so the two checks that follow run only when it was
            // accepted; the handler does the opposite check. Other exception types are not caught
            // and fail the test.
            std::string result = c.action(s.ftp);
            EXPECT_FALSE(c.refused) << "accepted";
            EXPECT_EQ(result, c.result);
        } catch (const ENetProtocolReplyError& e) {
            EXPECT_TRUE(c.refused) << e.Message();
            EXPECT_EQ(e.Message(), c.result);
        }
        EXPECT_TRUE(s.ftp.IsConnected()) << "a refusal leaves the conversation usable";
        // Closes without Quit, which would otherwise be an extra command in Received().
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        EXPECT_EQ(s.server.Received(), wire);
    }
}

// Outside text must not add commands: refused before any byte goes out.
TEST(FtpCommands, LineBreaksAndNulInArgumentsAreRefusedBeforeSending) {
    // The length is given because the text contains a NUL; without it the string would end after
    // "a". The 8 counts the "a", the NUL and the six characters of "DELE b".
    const std::string nul("a\0DELE b", 8);
    const struct {
        const char* name;
        std::function<void(TNetFTP&)> action;
    } cases[] = {
        {"CWD", [](TNetFTP& f) { f.ChangeRemoteDirectory("a\r\nDELE b"); }},
        {"MKD", [](TNetFTP& f) { f.MakeRemoteDirectory("a\n"); }},
        {"RMD", [&](TNetFTP& f) { f.RemoveRemoteDirectory(nul); }},
        {"DELE", [](TNetFTP& f) { f.DeleteRemoteFile("a\rb"); }},
        {"RNTO name", [](TNetFTP& f) { f.RenameRemoteFile("a", "b\r\nDELE c"); }},
        {"SITE", [](TNetFTP& f) { f.SendCommand("SITE chmod 777 a\r\nDELE b", -1); }},
        {"SITE chmod name", [](TNetFTP& f) { f.ChangeRemoteMode("777", "a\r\nDELE b"); }},
        {"SITE chmod mode", [&](TNetFTP& f) { f.ChangeRemoteMode(nul, "a"); }},
        {"list specifier",
         [](TNetFTP& f) {
             TStringList l;
             f.ListDirectory(l, "-la\r\nDELE b", true);
         }},
        {"download name",
         [](TNetFTP& f) {
             TMemoryStream m;
             f.DownloadToStream("a\nDELE b", m);
         }},
        {"upload name",
         [](TNetFTP& f) {
             TMemoryStream m;
             f.UploadFromStream(m, "a\nDELE b", false);
         }},
        {"user",
         [](TNetFTP& f) {
             // User and password are sent only during a log-in, so these two rows must disconnect
             // first. The script holds a single greeting, so the refusal has to come without
             // waiting for a second one.
             f.CloseConnection();
             f.SetUser("u\r\nDELE b");
             f.OpenSession();
         }},
        {"password",
         [&](TNetFTP& f) {
             f.CloseConnection();
             f.SetPassword(nul);
             f.OpenSession();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FtpSession s;
        s.ScriptGreeting().ExpectClosed();
        s.StartAndConnect();
        EXPECT_THROW(c.action(s.ftp), ENetArgumentError);
        // The listing, download and upload rows would need a data connection; a refused argument
        // must not leave one behind.
        EXPECT_EQ(s.ftp.DataConnection(), nullptr);
        s.ftp.CloseConnection();
        EXPECT_EQ(s.server.Finish(), "");
        // For the rename row this also means that both names are checked before the first command:
        // the valid "a" must not go out as RNFR when the second name is bad.
        EXPECT_EQ(s.server.Received(), "");
    }
}

TEST(FtpCommands, TransferTypeWrites) {
    FtpSession s;
    // Two type commands are scripted for four calls: the first call matches the initial ftBinary
    // and the third repeats ftASCII, so neither sends anything.
    s.ScriptGreeting().Expect("type A").Reply("200 ok").Expect("type I").Reply("504 no").ExpectClosed();
    s.StartAndConnect();
    s.ftp.SetTransferType(ftBinary);  // unchanged: nothing sent
    s.ftp.SetTransferType(ftASCII);
    s.ftp.SetTransferType(ftASCII);
    EXPECT_THROW(s.ftp.SetTransferType(ftBinary), ENetProtocolReplyError);
    EXPECT_EQ(s.ftp.TransferType(), ftBinary) << "stored before the refusal";
    s.ftp.CloseConnection();
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "type A\r\ntype I\r\n");
}

TEST(FtpCommands, CloseSessionAndAbortOnClosedConnectionDoNothing) {
    FtpSession s;
    // Quit is followed directly by ExpectClosed, so the client has to close without an answer.
    s.ScriptGreeting().Expect("Quit").ExpectClosed();
    s.StartAndConnect();
    s.ftp.CloseSession();
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 1);
    // On a closed connection neither call may raise the event again or throw. The count stays at 1
    // and Quit appears once in the received bytes.
    s.ftp.CloseSession();
    s.ftp.AbortTransfer();
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), "Quit\r\n");
}

// Until the connection stands (here a proxy keeps silent in its
// negotiation) there is no server to hear "ABOR" or "Quit": the user's
// Disconnect only closes, sends nothing into the proxy's negotiation, and
// waits for nothing.
TEST(FtpCommands, AbortAndQuitBeforeTheConnectionStandsOnlyClose) {
    FtpSession s;
    // The scripted server plays the proxy here, so the first bytes it receives are the SOCKS
    // negotiation and not FTP.
    s.ftp.SocksInfo().Version = svSocks5;
    s.ftp.SocksInfo().Host = "127.0.0.1";
    s.ftp.SocksInfo().Port = s.server.Port();
    // Set from the server's script and read in the client's message pump, hence atomic.
    std::atomic<bool> greeted{false};
    // The SOCKS5 greeting ends in a zero byte, so its length is given explicitly; a plain literal
    // would be cut to two bytes. No reply follows, which leaves the client waiting inside the
    // negotiation.
    s.server.ExpectRaw(std::string("\x05\x01\x00", 3)).Call([&] { greeted = true; }).ExpectClosed();
    s.server.Start();
    TNetAntiFreeze freeze;
    bool done = false;
    TNetAntiFreeze::SetMessagePump([&] {
        // Waits until the greeting has arrived, so that the calls below fall within the
        // negotiation. The done flag is set first because the pump may be called again while they
        // run.
        if (done || !greeted) return;
        done = true;
        // Both calls run from the pump while OpenSession is still waiting further up the stack.
        // They close the connection under it, and OpenSession then ends with
        // ENetConnClosedGracefully.
        s.ftp.AbortTransfer();
        s.ftp.CloseSession();
    });
    freeze.SetActive(true);
    EXPECT_THROW(s.ftp.OpenSession(), ENetConnClosedGracefully);
    freeze.SetActive(false);
    TNetAntiFreeze::SetMessagePump(nullptr);
    EXPECT_FALSE(s.ftp.IsConnected());
    // Abort, close and the failing OpenSession all meet the same connection, yet the event may be
    // raised only once.
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
    EXPECT_EQ(s.server.Received(), std::string("\x05\x01\x00", 3));
}

TEST(FtpCommands, PeerClosingIsSeenAtTheNextCommand) {
    FtpSession s;
    // The server reads PWD and closes instead of replying, so the client notices the loss while it
    // waits for the reply.
    s.ScriptGreeting().Expect("PWD").Close();
    s.StartAndConnect();
    EXPECT_THROW(s.ftp.QueryCurrentDirectory(), ENetConnClosedGracefully);
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
}

// A reply that came later would be taken for the next command's.
TEST(FtpCommands, SilentServerHitsTheTimeLimitAndLosesTheConnection) {
    FtpSession s;
    // Replaces the limit of 10000 set by FtpSession, so the test does not have to wait that long.
    // It must be in place before the connection is made.
    s.ftp.SetTimeout(300);
    // PWD has no reply, and ExpectClosed requires the client to be the one that gives up and
    // closes.
    s.ScriptGreeting().Expect("PWD").ExpectClosed();
    s.StartAndConnect();
    try {
        s.ftp.QueryCurrentDirectory();
        ADD_FAILURE() << "no time limit";
    } catch (const ENetTimeout& e) {
        // The message joins the time-out text and a fixed note, so the user learns that the
        // connection was closed as well.
        EXPECT_EQ(e.Message(), std::string("Read timed out. ") + TNetFTP::kConnectionClosedNote);
    }
    EXPECT_FALSE(s.ftp.IsConnected());
    EXPECT_EQ(s.disconnects, 1);
    EXPECT_EQ(s.server.Finish(), "");
}

// The path is the text between the first two quotes. A doubled quote is not read as an escaped
// one, so "/a""b" gives /a. With no quotes, no closing quote or an empty line the result is empty,
// the same as for an empty pair, and nothing is thrown.
TEST(FtpText, ExtractQuotedPath) {
    const struct {
        const char* line;
        const char* path;
    } cases[] = {
        {"257 \"/home/u\" is cwd", "/home/u"}, {"257 \"\" empty", ""}, {"257 \"/a\"\"b\"", "/a"},
        {"257 \"/unterminated", ""},           {"257 /no/quotes", ""}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ExtractQuotedPath(c.line), c.path) << c.line;
}

}  // namespace
}  // namespace qd::test

// A TNetFTP pointed at a scripted server, with its events recorded.
#pragma once

#include <string>
#include <vector>

#include "ftp/NetFTP.h"
#include "tests/support/scripted_ftp_server.h"

namespace qd::test {

struct FtpSession {
    ScriptedFtpServer server;
    TNetFTP ftp;
    int disconnects = 0;
    std::vector<std::string> events;  // work events and what else a test notes

    FtpSession() {
        ftp.SetHost("127.0.0.1");
        ftp.SetPort(server.Port());
        ftp.SetUser("u");
        ftp.SetPassword("p");
        ftp.SetTimeout(10000);
        ftp.OnDisconnected = [this](TComponent*) { ++disconnects; };
    }

    // The script's log-in part, as a login with user u and password p sends it.
    ScriptedFtpServer& ScriptLogin(const std::string& type = "I") {
        return server.Reply("220 ready")
            .Expect("user u")
            .Reply("331 password please")
            .Expect("pass p")
            .Reply("230 logged in")
            .Expect("type " + type)
            .Reply("200 ok")
            .Expect("syst")
            .Reply("215 UNIX Type: L8");
    }

    // Greeting only; the test then calls OpenSession(false).
    ScriptedFtpServer& ScriptGreeting() { return server.Reply("220 ready"); }

    // Runs the script, connects without log-in.
    void StartAndConnect() {
        server.Start();
        ftp.OpenSession(false);
    }

    void RecordWork() {
        ftp.OnWorkBegin = [this](TComponent*, TWorkMode m, int64_t max) {
            events.push_back("begin " + std::to_string(int(m)) + " " + std::to_string(max));
        };
        ftp.OnWork = [this](TComponent*, TWorkMode m, int64_t n) {
            events.push_back("work " + std::to_string(int(m)) + " " + std::to_string(n));
        };
        ftp.OnWorkEnd = [this](TComponent*, TWorkMode m) {
            events.push_back("end " + std::to_string(int(m)) + " after '" + ftp.LastReplyLine() + "'");
        };
    }
};

}  // namespace qd::test

// Shared bits of the network layer's tests.
#pragma once

#include <string>
#include <vector>

#include "platform/net/net.h"
#include "tests/net/loopback_peer.h"

namespace qdtest {

// Records status texts, connect/disconnect events and log items in order.
struct EventRecorder {
    std::vector<std::string> events;

    void Attach(qd::TNetTCPConnection& c) {
        c.OnStatus = [this](qd::TComponent*, qd::TNetStatus, const std::string& text) { events.push_back(text); };
        c.OnConnected = [this](qd::TComponent*) { events.push_back("<connected>"); };
        c.OnDisconnected = [this](qd::TComponent*) { events.push_back("<disconnected>"); };
    }
    // Log items without their date-time prefix.
    void Attach(qd::TNetLogDebug& log) {
        log.SetActive(true);
        log.SetLogTime(false);
        log.OnLogItem = [this](qd::TComponent*, std::string& text) { events.push_back("log " + text); };
    }
};

inline void ConnectTo(qd::TNetTCPClient& client, const LoopbackPeer& peer) {
    client.SetHost("127.0.0.1");
    client.SetPort(peer.Port());
    client.OpenConnection();
}

}  // namespace qdtest

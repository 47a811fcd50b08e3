// Shared bits of the fuzz targets: a connection over a local socket pair that
// the target fills with the input, and a hard check that aborts with a reason.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/net/net.h"

namespace qdfuzz {

#define FUZZ_CHECK(cond)                                                                      \
    do {                                                                                      \
        if (!(cond)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)

// The peer's end of a socket pair: what it writes (all at once, then its end
// of data) is what the connection under test reads.
class Pair {
public:
    Pair() {
        int fds[2];
        FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
        ours_ = fds[0];
        peer_ = fds[1];
    }
    ~Pair() {
        if (peer_ >= 0) ::close(peer_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // The end the connection takes over (and closes).
    int TakeOurs() {
        int s = ours_;
        ours_ = -1;
        return s;
    }
    void PeerSendsAndEnds(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(peer_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            FUZZ_CHECK(n > 0);
            at += size_t(n);
        }
        ::shutdown(peer_, SHUT_WR);
    }
    // What the connection sent, without waiting.
    std::string PeerReceived() {
        std::string all;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(peer_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            all.append(buf, size_t(n));
        }
        return all;
    }

private:
    int ours_ = -1;
    int peer_ = -1;
};

// Gives the protected set-up of a connection to the targets.
template <class Base>
class Open : public Base {
public:
    using Base::AttachSocket;
};

}  // namespace qdfuzz

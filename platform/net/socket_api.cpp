/*
 * Wraps the system's TCP calls, Winsock on Windows and BSD sockets elsewhere, as small functions
 * on a plain handle, so that the code above needs no platform branches. Failures end up as Winsock
 * error numbers on both platforms: errno values pass through MapSystemError, and ErrorText turns
 * the number into a message. Sockets are created and accepted non-blocking, so a caller pairs
 * StartConnect, Accept, Send and Recv with Wait, and reads the outcome of a pending connect
 * through ConnectResult. Addresses and ports cross this interface in host byte order and are
 * swapped only next to the system call. Shared state is limited to the one-time Winsock start and
 * the replaceable name resolver.
 */
#include "platform/net/socket_api.h"

#include <atomic>

#include <cerrno>
#include <cstring>
#include <mutex>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace qd::sock {

namespace {

// One row of the fallback table; code is a Winsock number, the common error currency on both
// platforms.
struct ErrorTextEntry {
    int code;
    const char* text;
};

// The Windows texts, used on Linux and where Windows (or Wine) has none.
const ErrorTextEntry kErrorTexts[] = {
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040,
     "A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or "
     "the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041,
     "A protocol was specified in the socket function call that does not support the semantics of the socket type "
     "requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052,
     "The connection has been broken due to keep-alive activity detecting a failure while the operation was in "
     "progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055,
     "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a "
     "queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057,
     "A request to send or receive data was disallowed because the socket is not connected and (when sending on a "
     "datagram socket using a sendto call) no address was supplied."},
    {10058,
     "A request to send or receive data was disallowed because the socket had already been shut down in that direction "
     "with a previous shutdown call."},
    {10059, "Too many references to some kernel object."},
    {10060,
     "A connection attempt failed because the connected party did not properly respond after a period of time, or "
     "established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10062, "Cannot translate name."},
    {10063, "Name component or name was too long."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {11001, "No such host is known."},
    {11002,
     "This is usually a temporary error during hostname resolution and means that the local server did not receive a "
     "response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

// Linear search, good enough for a table this short that is read only when an error is reported.
// The null result lets ErrorText go on to its next source.
const char* TableText(int code) {
    for (const auto& e : kErrorTexts)
        if (e.code == code) return e.text;
    return nullptr;
}

// Builds the IPv4 address structure that Bind and StartConnect hand to the system, from host order
// values. The port is cut to 16 bits without a check: 65557 would become 21, so a range check
// belongs to the caller.
sockaddr_in MakeAddress(uint32_t address, int port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

#ifdef _WIN32
// The handle type is a signed integer wide enough for either platform; this brings it back to the
// type the system calls take.
SOCKET Raw(TNetSocketHandle s) { return static_cast<SOCKET>(s); }
#else
int Raw(TNetSocketHandle s) { return static_cast<int>(s); }
#endif

}  // namespace

// Winsock must be started before its first call. CreateTcp and Resolve both come through here,
// since either may be the first to touch the network; call_once makes repeated and concurrent
// calls harmless. Elsewhere there is nothing to start.
void Startup() {
#ifdef _WIN32
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
#endif
}

// Gives errno values the Winsock numbers that the rest of the layer compares against, such as
// 10048 in Bind or 10035 in StartConnect. Windows codes already have that form. A value without a
// counterpart passes through unchanged, and so does 0, which ConnectResult needs to report
// success.
int MapSystemError(int error) {
#ifdef _WIN32
    return error;
#else
    switch (error) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // On Linux EAGAIN has the same value, so a separate case for it would be a duplicate label.
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // A send after the peer's reset: Windows reports the reset itself.
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return error;
    }
#endif
}

// Call this directly after the failing call: another system call in between may replace the stored
// error.
int LastError() {
#ifdef _WIN32
    return WSAGetLastError();
#else
    return MapSystemError(errno);
#endif
}

// Looks for a text in order of preference: the system's own message on Windows, then the table,
// then strerror for an errno that MapSystemError passed through. An unknown code gives an empty
// string, not an exception.
std::string ErrorText(int wsaError) {
#ifdef _WIN32
    char buf[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(wsaError), 0,
                             buf, sizeof buf, nullptr);
    // On failure n is 0, which makes the text empty and leads on to the table. The system ends its
    // messages with a line break, which is stripped so that the text fits into a longer line.
    std::string text(buf, n);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (!text.empty()) return text;
#endif
    if (const char* t = TableText(wsaError)) return t;
#ifndef _WIN32
    // The table's numbers start at 10004, so a smaller positive code is an unmapped errno; 2, for
    // example, gives the text of ENOENT.
    if (wsaError > 0 && wsaError < 10000) return std::strerror(wsaError);
#endif
    return "";
}

// Reads the error itself, so nothing that may change it can stand between the failed call and this
// one.
void ThrowLastError() { throw ENetSocketError(LastError()); }

// Returns a new non-blocking IPv4 stream socket that the caller owns and must pass to Close.
// Non-blocking mode is needed for StartConnect to return at once and for Send and Recv to report
// kWouldBlock instead of hanging.
TNetSocketHandle CreateTcp() {
    Startup();
#ifdef _WIN32
    // A child process must not keep our sockets open after we close them.
    // Asked for at creation (one call less to Wine's server per socket); a
    // system that does not know the flag refuses it, and is told afterwards.
    SOCKET s =
        ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) ThrowLastError();
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
    // Urgent data is taken inline: otherwise Winsock's select reports it as
    // an error condition that no receive clears, and a wait would spin on it.
    // An accepted socket has the listener's options and blocking mode.
    BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_OOBINLINE, reinterpret_cast<const char*>(&on), sizeof on);
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        // Saved before closesocket, which may overwrite the last error. The socket has to be
        // closed here because the caller never receives the handle.
        const int e = LastError();
        ::closesocket(s);
        throw ENetSocketError(e);
    }
    return static_cast<TNetSocketHandle>(s);
#else
    // Both flags are set as part of the creation, so there is no moment in which another thread
    // could start a child process that inherits the socket.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (s < 0) ThrowLastError();
    return s;
#endif
}

// An invalid handle is ignored, so cleanup code need not test for one.
void Close(TNetSocketHandle s) {
    if (s == kInvalidSocket) return;
#ifdef _WIN32
    ::closesocket(Raw(s));
#else
    ::close(Raw(s));
#endif
}

void SetNonBlocking(TNetSocketHandle s) {
#ifdef _WIN32
    u_long on = 1;
    if (ioctlsocket(Raw(s), FIONBIO, &on) != 0) ThrowLastError();
#else
    // The present flags are read first so that O_NONBLOCK is added to them; setting it alone would
    // clear the others.
    int flags = fcntl(Raw(s), F_GETFL, 0);
    if (flags < 0 || fcntl(Raw(s), F_SETFL, flags | O_NONBLOCK) < 0) ThrowLastError();
#endif
}

// On switches Nagle's algorithm off, so small blocks go out without waiting for earlier ones to be
// acknowledged. The sense is the reverse of a "use Nagle" setting.
void SetNoDelay(TNetSocketHandle s, bool on) {
    int v = on ? 1 : 0;
    if (setsockopt(Raw(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&v), sizeof v) != 0)
        ThrowLastError();
}

// Closes only the sending direction: the peer reads the end of the stream after the data already
// queued, while this side can still receive.
void ShutdownSend(TNetSocketHandle s) {
#ifdef _WIN32
    ::shutdown(Raw(s), SD_SEND);
#else
    ::shutdown(Raw(s), SHUT_WR);
#endif
}

// On Windows another socket could otherwise bind the same port by asking for address reuse. The
// option has to be set before Bind to have an effect.
void ExclusiveAddressUse(TNetSocketHandle s) {
#ifdef _WIN32
    BOOL on = TRUE;
    setsockopt(Raw(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
#else
    (void)s;  // Linux refuses a second bind to a listening port unless we allowed it
#endif
}

bool ParseIPv4(const std::string& text, uint32_t& address) {
    uint32_t result = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        size_t start = i;
        uint32_t v = 0;
        // The limit of three digits keeps v at 999 or less, so it cannot overflow; a fourth digit
        // then fails as a missing dot or as trailing text.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            v = v * 10 + uint32_t(text[i++] - '0');
        if (i == start || v > 255) return false;
        result = (result << 8) | v;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    address = result;
    return true;
}

// The reverse of ParseIPv4, highest byte first: 0xC0A80102 gives 192.168.1.2.
std::string FormatIPv4(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
           "." + std::to_string(a & 255);
}

namespace {
// Atomic because one thread may set the resolver while another is resolving a name.
std::atomic<TResolver> resolver{nullptr};
}

// A null pointer brings back the system's lookup.
void SetResolver(TResolver r) { resolver = r; }

// Tries dotted text first, which needs no lookup, then the installed resolver, then getaddrinfo.
// The system lookup blocks the calling thread until it answers. Failures of that lookup raise
// ENetSocketError with one of the host lookup codes or a mapped system error.
uint32_t Resolve(const std::string& host) {
    Startup();
    uint32_t address;
    if (ParseIPv4(host, address)) return address;
    // Loaded once into a local, so that a SetResolver(nullptr) from another thread between the
    // test and the call cannot lead to a call through null.
    if (TResolver r = resolver) return r(host);
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0 || list == nullptr) {
#ifdef _WIN32
        // Winsock's codes are positive; Wine passes some of its host's
        // resolver codes through as they are (an IPv6 address: -9), which
        // have no text.
        int code = rc > 0 ? rc : 11001;
#else
        // Reasons not singled out below, such as an unknown name, are reported as "No such host is
        // known."
        int code = 11001;
        if (rc == EAI_AGAIN)
            code = 11002;
        else if (rc == EAI_FAIL)
            code = 11003;
#ifdef EAI_NODATA
        else if (rc == EAI_NODATA)
            code = 11004;
#endif
        else if (rc == EAI_SYSTEM)
            code = MapSystemError(errno);
#endif
        if (list) freeaddrinfo(list);
        throw ENetSocketError(code);
    }
    // Only the first address of the list is used, and it is copied out before the list is freed.
    address = ntohl(reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(list);
    return address;
}

// An empty address binds to all interfaces, and port 0 lets the system pick a port, which
// LocalName then reports. An address that is not dotted text is resolved as a name and may
// therefore block.
void Bind(TNetSocketHandle s, const std::string& address, int port) {
    uint32_t a = 0;  // INADDR_ANY
    if (!address.empty() && !ParseIPv4(address, a)) a = Resolve(address);
    sockaddr_in sa = MakeAddress(a, port);
    if (::bind(Raw(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        int e = LastError();
        // An address already in use has its own exception type, so that a caller can tell it from
        // other failures and try another port.
        if (e == 10048) throw ENetCouldNotBindSocket();
        throw ENetSocketError(e);
    }
}

void Listen(TNetSocketHandle s, int backlog) {
    if (::listen(Raw(s), backlog) != 0) ThrowLastError();
}

// True means the connection stands already; false means it is still under way. In that case wait
// for the socket to become writable, then ask ConnectResult how it ended. Errors known at once are
// thrown.
bool StartConnect(TNetSocketHandle s, uint32_t address, int port) {
    sockaddr_in sa = MakeAddress(address, port);
    if (::connect(Raw(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
    int e = LastError();
    // Winsock reports a pending non-blocking connect as WSAEWOULDBLOCK.
    if (e == 10036 || e == 10035) return false;
    throw ENetSocketError(e);
}

// Returns 0 for success, otherwise a Winsock number: a refused connect on Linux is read as
// ECONNREFUSED and returned as 10061. Reading SO_ERROR also clears it, so keep the result and do
// not ask twice. Before the connect has finished, 0 does not yet mean success.
int ConnectResult(TNetSocketHandle s) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(Raw(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0) return LastError();
    return MapSystemError(err);
}

// Takes one waiting connection, which the caller then owns. kInvalidSocket means that there was
// none to take, and the caller should wait again; the peer's address and port are left unset then.
TNetSocketHandle Accept(TNetSocketHandle s, uint32_t& peerAddress, int& peerPort) {
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
#ifdef _WIN32
    SOCKET c = ::accept(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len);
    if (c == INVALID_SOCKET) {
        int e = LastError();
        // A reset here concerns a client that gave up before it was accepted; the listener itself
        // still works, so this is no reason to throw.
        if (e == WSAEWOULDBLOCK || e == WSAECONNRESET) return kInvalidSocket;
        throw ENetSocketError(e);
    }
    // Wine makes an accepted socket inheritable whatever the listener is.
    SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    TNetSocketHandle result = static_cast<TNetSocketHandle>(c);
#else
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for again.
    int c = ::accept4(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
        int e = errno;
        // Besides an empty queue, an interrupted call and a client that left before it was
        // accepted count as nothing to take.
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED) return kInvalidSocket;
        throw ENetSocketError(MapSystemError(e));
    }
    TNetSocketHandle result = c;
#endif
    peerAddress = ntohl(sa.sin_addr.s_addr);
    peerPort = ntohs(sa.sin_port);
    return result;
}

// Returns the number of bytes the system took, which may be fewer than size, so the caller must
// loop over the rest. kWouldBlock asks for a Wait for writing; after kFailed, LastError still
// holds the reason if it is read at once.
int64_t Send(TNetSocketHandle s, const char* data, size_t size) {
#ifdef _WIN32
    // Winsock takes an int length. A larger block is cut to 2147483647 bytes, and the short count
    // returned makes the caller's loop send the remainder.
    int n = ::send(Raw(s), data, int(size > 0x7fffffff ? 0x7fffffff : size), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
    return n;
#else
    for (;;) {
        // Without MSG_NOSIGNAL, sending to a closed connection would raise SIGPIPE, which by
        // default ends the process. With it the call fails with EPIPE, which is mapped to 10054.
        ssize_t n = ::send(Raw(s), data, size, MSG_NOSIGNAL);
        if (n >= 0) return n;
        // A signal arrived before any byte was moved, so the call can simply be repeated.
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
    }
#endif
}

// For a size above zero, a result of 0 means that the peer has closed its sending side, which is
// distinct from kWouldBlock, where data may still come.
int64_t Recv(TNetSocketHandle s, char* data, size_t size) {
#ifdef _WIN32
    int n = ::recv(Raw(s), data, int(size > 0x7fffffff ? 0x7fffffff : size), 0);
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
    return n;
#else
    for (;;) {
        ssize_t n = ::recv(Raw(s), data, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : kFailed;
    }
#endif
}

// Returns 1 when the socket is ready, 0 when it is not yet, and -1 when the wait itself failed. A
// negative ms waits without limit, and 0 only looks. Ready includes an error or a hang-up, so the
// next Recv, Send or ConnectResult has to tell what happened.
int Wait(TNetSocketHandle s, bool forWrite, int ms) {
#ifdef _WIN32
    fd_set set, errors;
    FD_ZERO(&set);
    FD_ZERO(&errors);
    FD_SET(Raw(s), &set);
    FD_SET(Raw(s), &errors);  // a failed non-blocking connect shows only here
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. For a negative
    // ms the structure is not passed to select.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    int r = ::select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &errors, ms < 0 ? nullptr : &tv);
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
#else
    pollfd p{Raw(s), short(forWrite ? POLLOUT : POLLIN), 0};
    int r = ::poll(&p, 1, ms);
    // A signal ends the wait early with 0, so a 0 does not prove that ms have passed; a caller
    // with a time limit must measure it by its own clock.
    if (r < 0) return errno == EINTR ? 0 : -1;
    return r > 0 ? 1 : 0;
#endif
}

// Gives the socket's own end in host order, including the port the system picked after a Bind to
// port 0. On false, address and port keep their earlier values.
bool LocalName(TNetSocketHandle s, uint32_t& address, int& port) {
    if (s == kInvalidSocket) return false;
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getsockname(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
    address = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return true;
}

// The same for the remote end. It fails while the socket is not connected, for instance on a
// listener or after a failed connect, so the caller needs another source for the address then.
bool PeerName(TNetSocketHandle s, uint32_t& address, int& port) {
    if (s == kInvalidSocket) return false;
    sockaddr_in sa;
    socklen_t len = sizeof sa;
    if (getpeername(Raw(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return false;
    address = ntohl(sa.sin_addr.s_addr);
    port = ntohs(sa.sin_port);
    return true;
}

}  // namespace qd::sock

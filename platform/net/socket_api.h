// Thin portable layer over Winsock and BSD sockets, private to platform/net.
// Error numbers are Windows Sockets numbers on both systems.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/net_tcp.h"

namespace qd::sock {

// Result of one non-blocking send or recv.
constexpr int64_t kWouldBlock = -1;
constexpr int64_t kFailed = -2;

void Startup();
// Error of the last failed socket call, as a Windows Sockets number.
int LastError();
// Maps an errno value (Linux) to its Windows Sockets number; identity on Windows.
int MapSystemError(int error);
// The system's text for a Windows Sockets number ("" when none).
std::string ErrorText(int wsaError);
[[noreturn]] void ThrowLastError();

// Non-blocking, not inherited by child processes.
TNetSocketHandle CreateTcp();
void Close(TNetSocketHandle s);
void SetNonBlocking(TNetSocketHandle s);
void SetNoDelay(TNetSocketHandle s, bool on);
void ShutdownSend(TNetSocketHandle s);
// Windows: no other socket may bind our port, even with SO_REUSEADDR, so no
// other program can take over a data connection meant for us. Best effort.
void ExclusiveAddressUse(TNetSocketHandle s);

// Dotted IPv4 text only (no names, no short forms); host byte order.
bool ParseIPv4(const std::string& text, uint32_t& address);
std::string FormatIPv4(uint32_t address);
// Resolves an IPv4 address for a name; ENetSocketError 11001 etc. on failure.
uint32_t Resolve(const std::string& host);
// Replaces the system's look-up of names (not of dotted addresses) while set;
// null restores it. Lets the tests play a name with several addresses.
using TResolver = uint32_t (*)(const std::string& host);
void SetResolver(TResolver resolver);

// Binds to address:port (empty address: any). Address in use:
// ENetCouldNotBindSocket; other failures ENetSocketError.
void Bind(TNetSocketHandle s, const std::string& address, int port);
void Listen(TNetSocketHandle s, int backlog);
// Starts a non-blocking connect; true when it completed at once.
bool StartConnect(TNetSocketHandle s, uint32_t address, int port);
// After the socket became writable: 0 when connected, else the error.
int ConnectResult(TNetSocketHandle s);
// kInvalidSocket when no connection is pending; peer address filled in. The
// socket is non-blocking and not inherited, as CreateTcp's.
TNetSocketHandle Accept(TNetSocketHandle s, uint32_t& peerAddress, int& peerPort);

int64_t Send(TNetSocketHandle s, const char* data, size_t size);
// 0 when the peer closed.
int64_t Recv(TNetSocketHandle s, char* data, size_t size);

// Waits up to ms (negative: for ever). 1 ready (or failed: the next call
// tells), 0 timed out, -1 error (LastError).
int Wait(TNetSocketHandle s, bool forWrite, int ms);

bool LocalName(TNetSocketHandle s, uint32_t& address, int& port);
bool PeerName(TNetSocketHandle s, uint32_t& address, int& port);

}  // namespace qd::sock

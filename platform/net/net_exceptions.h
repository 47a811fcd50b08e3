// Exceptions of the network layer, with the texts the user sees in the
// application's error box.
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

namespace qd {

class ENetException : public Exception {
public:
    using Exception::Exception;
};

// Not shown by the application's error handling.
class ENetSilentException : public ENetException {
public:
    using ENetException::ENetException;
    bool Silent() const noexcept override { return true; }
};

class ENetConnClosedGracefully : public ENetSilentException {
public:
    ENetConnClosedGracefully() : ENetSilentException("Connection Closed Gracefully.") {}
};

// WSAENOTSOCK: also what a send reports when the socket was closed under it.
constexpr int kNotASocket = 10038;

// A socket call failed. ErrorCode is a Windows Sockets number (10061 ...),
// also on Linux, where errno is mapped onto it.
class ENetSocketError : public ENetException {
public:
    explicit ENetSocketError(int errorCode);
    ENetSocketError(int errorCode, const std::string& message) : ENetException(message), errorCode_(errorCode) {}
    int ErrorCode() const noexcept { return errorCode_; }

private:
    int errorCode_;
};

class ENetAlreadyConnected : public ENetException {
public:
    ENetAlreadyConnected() : ENetException("Already connected.") {}
};

// A reply whose code the command does not accept; the message is the reply's
// last line.
class ENetProtocolReplyError : public ENetException {
public:
    ENetProtocolReplyError(int replyCode, const std::string& lastLine)
        : ENetException(lastLine), replyCode_(replyCode) {}
    int ReplyCode() const noexcept { return replyCode_; }

private:
    int replyCode_;
};

class ENetNoDataToRead : public ENetException {
public:
    ENetNoDataToRead() : ENetException("No data to read.") {}
};

class ENetCouldNotBindSocket : public ENetException {
public:
    ENetCouldNotBindSocket() : ENetException("Could not bind socket. Address and port are already in use.") {}
};

// A wait (connect, reply, accept, data read or write) that saw no progress for
// the connection's Timeout. Deliberately not silent: the user must learn why.
class ENetTimeout : public ENetException {
public:
    ENetTimeout() : ENetException("Read timed out.") {}
    using ENetException::ENetException;
};
using ENetReadTimeout = ENetTimeout;

// Text refused before anything was sent (a line break or NUL in a command line,
// a name the SOCKS request cannot carry).
class ENetArgumentError : public ENetException {
public:
    using ENetException::ENetException;
};

// SOCKS negotiation failures.
// A reply (or a line of it) too big to be one: the connection is closed.
class ENetReplyTooLong : public ENetException {
public:
    ENetReplyTooLong() : ENetException("Reply too long.") {}
};

// A call of a conversation made from a handler while another call of it
// waits: the replies still due belong to the running one.
class ENetOperationRunning : public ENetException {
public:
    ENetOperationRunning() : ENetException("Another command is still running on this connection.") {}
    using ENetException::ENetException;
};

class ENetSocksError : public ENetException {
public:
    using ENetException::ENetException;
};
// SOCKS 4/4A status 91.
class ENetSocksRequestRejected : public ENetSocksError {
public:
    ENetSocksRequestRejected() : ENetSocksError("Request rejected or failed.") {}
};
// SOCKS 4/4A status 92.
class ENetSocksCannotConnect : public ENetSocksError {
public:
    ENetSocksCannotConnect() : ENetSocksError("Request rejected because SOCKS server cannot connect.") {}
};
// SOCKS 4/4A status 93.
class ENetSocksIdentMismatch : public ENetSocksError {
public:
    ENetSocksIdentMismatch()
        : ENetSocksError("Request rejected because the client program and identd report different user-ids.") {}
};
class ENetSocksUnknownError : public ENetSocksError {
public:
    ENetSocksUnknownError() : ENetSocksError("Unknown socks error.") {}
};
class ENetSocksNoResponse : public ENetSocksError {
public:
    ENetSocksNoResponse() : ENetSocksError("Socks server did not respond.") {}
};
class ENetSocksInvalidMethod : public ENetSocksError {
public:
    ENetSocksInvalidMethod() : ENetSocksError("Invalid socks authentication method.") {}
};
class ENetSocksAuthFailed : public ENetSocksError {
public:
    ENetSocksAuthFailed() : ENetSocksError("Authentication error to socks server.") {}
};
// SOCKS 5 reply codes 1 to 8; ReplyCode tells which.
class ENetSocksServerError : public ENetSocksError {
public:
    explicit ENetSocksServerError(int replyCode);
    int ReplyCode() const noexcept { return replyCode_; }

private:
    int replyCode_;
};

// "Socket Error # %d", CR LF, the system's text for the error.
std::string SocketErrorMessage(int errorCode);

}  // namespace qd

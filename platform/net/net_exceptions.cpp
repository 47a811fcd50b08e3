/*
 * Builds the message texts of the socket and SOCKS 5 exceptions from their numeric codes; the
 * constructors pass the text to the base class and keep the number for the caller.
 */
#include "platform/net/net_exceptions.h"

#include "platform/net/socket_api.h"

namespace qd {

namespace {

const char* Socks5ReplyText(int code) {
    static const char* const texts[] = {
        "General SOCKS server failure.", "Connection not allowed by ruleset.",
        "Network unreachable.",          "Host unreachable.",
        "Connection refused.",           "TTL expired.",
        "Command not supported.",        "Address type not supported.",
    };
    // Code 8 reads texts[7]; 0, 9 and negative codes get the general text.
    return code >= 1 && code <= 8 ? texts[code - 1] : "Unknown socks error.";
}

}  // namespace

std::string SocketErrorMessage(int errorCode) {
    return Format("Socket Error # %d", errorCode) + "\r\n" + sock::ErrorText(errorCode);
}

ENetSocketError::ENetSocketError(int errorCode) : ENetException(SocketErrorMessage(errorCode)), errorCode_(errorCode) {}

ENetSocksServerError::ENetSocksServerError(int replyCode)
    : ENetSocksError(Socks5ReplyText(replyCode)), replyCode_(replyCode) {}

}  // namespace qd

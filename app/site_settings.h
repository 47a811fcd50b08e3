// One FTP site's settings as the site dialog holds them: read from the
// dialog when connecting, and kept by the session it opened.
#pragma once

#include <string>

namespace qd {

struct TSiteSettings {
    std::string Host;
    int Port = 21;
    std::string User;
    std::string Password;
    bool SavePassword = true;
    std::string Directory;  // entered after the log-in when not empty
    bool Binary = true;     // off: the transfer type becomes ASCII

    bool UseProxy = false;
    int SocksType = -1;  // the dialog's item: 0 no socks, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5; -1 none chosen
    std::string ProxyHost;
    int ProxyPort = 0;
    bool ProxyLogin = false;
    std::string ProxyUser;
    std::string ProxyPassword;
    bool SaveProxyPassword = false;
};

}  // namespace qd

/*
 * Turns connection events into log text and releases connections from an intercept that is being
 * destroyed. The event methods of TNetLogDebug only word the event; LogItem adds the time,
 * replaces line ends and passes the result to the handler or the debug output.
 */
#include "platform/net/net_intercept.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qd {

// Tells the connections still registered that the intercept is going away. InterceptGone must not
// alter users_ while this loop walks it.
TNetConnectionIntercept::~TNetConnectionIntercept() {
    for (TNetTCPConnection* c : users_) c->InterceptGone();
    users_.clear();
}

std::string ReplaceCrLfWithEol(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a full CR LF pair is replaced: "a\r\nb" becomes "a<EOL>b", while a lone CR or LF
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "<EOL>";
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string DateTimeToLogText(std::time_t t) {
#ifdef _WIN32
    (void)t;  // the Windows formatting functions take the local time themselves
    SYSTEMTIME st;
    GetLocalTime(&st);
    // Both start empty, so a formatting call that fails adds no text.
    char date[128] = "", time[128] = "";
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
    std::string text = date;
    // At exactly midnight the text is the date alone.
    if (st.wHour != 0 || st.wMinute != 0 || st.wSecond != 0) {
        GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof time);
        text += " ";
        text += time;
    }
    return text;
#else
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    const char* fmt = (tm.tm_hour || tm.tm_min || tm.tm_sec) ? "%x %X" : "%x";
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
#endif
}

void TNetLogDebug::Connect(TNetTCPConnection* connection) {
    (void)connection;
    LogItem("Connected.");
}

void TNetLogDebug::Disconnect() { LogItem("Disconnected."); }

void TNetLogDebug::Send(const std::string& bytes) { LogItem("Sent: " + bytes); }

void TNetLogDebug::Receive(const std::string& bytes) { LogItem("Recv: " + bytes); }

void TNetLogDebug::LogItem(const std::string& body) {
    if (!active_) return;
    std::string text = logTime_ ? DateTimeToLogText(std::time(nullptr)) + ": " + body : body;
    text = ReplaceCrLfWithEol(text);
    switch (target_) {
    case ltEvent:
        if (OnLogItem) OnLogItem(this, text);
        break;
    case ltDebugOutput:
#ifdef _WIN32
        OutputDebugStringA(text.c_str());
#else
        std::fprintf(stderr, "%s\n", text.c_str());
#endif
        break;
    }
}

}  // namespace qd

// The protocol log pane: status texts and the control connection's log items.
#include "app/main_form.h"
#include "platform/net/net_intercept.h"

namespace qd {

namespace {

constexpr size_t kMaxLogLines = 500;

bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (at + i >= s.size()) return false;
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The log-in password never reaches the pane: whatever follows "pass " up to
// the closing "<EOL>" becomes a mask of fixed length. Everything after the
// command is masked, so a password that itself holds "<EOL>" hides whole.
std::string MaskLogPassword(const std::string& text) {
    static const std::string sent = "Sent: ";
    size_t body = 0;
    if (text.compare(0, sent.size(), sent) != 0) {
        size_t sep = text.find(": ");
        if (sep == std::string::npos) return text;
        body = sep + 2;
    }
    if (text.compare(body, sent.size(), sent) != 0 || !StartsWithNoCase(text, body + sent.size(), "pass "))
        return text;
    const size_t secret = body + sent.size() + 5;
    static const std::string eol = "<EOL>";
    const bool endsWithEol = text.size() >= secret + eol.size() &&
                             text.compare(text.size() - eol.size(), eol.size(), eol) == 0;
    return text.substr(0, secret) + kLogPasswordMask + (endsWithEol ? eol : "");
}

}  // namespace

void TMainForm::FTPStatus(TComponent*, TNetStatus, const std::string& statusText) {
    Memo1->Lines().Add(statusText);
    Application->ProcessMessages();
}

void TMainForm::NetLogDebug1LogItem(TComponent*, std::string& text) {
    text = MaskLogPassword(text);
    Memo1->Lines().Add(text);
}

void TMainForm::Memo1Change(TComponent*) {
    // Emptied in one step, never trimmed line by line.
    if (Memo1->Lines().Count() > int(kMaxLogLines)) Memo1->Lines().Clear();
}

}  // namespace qd

// The protocol log pane: status texts and the control connection's log items.
#include "app/main_form.h"
#include "platform/net/net_intercept.h"

namespace qd {

namespace {

bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (at + i >= s.size()) return false;
        char c = s[at + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Where an item's body begins: after the time and its ": ", if any.
size_t ItemBody(const std::string& text) {
    if (text.compare(0, 6, "Sent: ") == 0 || text.compare(0, 6, "Recv: ") == 0) return 0;
    const size_t sep = text.find(": ");
    return sep == std::string::npos ? sep : sep + 2;
}

// The log-in password never reaches the pane: whatever follows "pass " up to
// the closing "<EOL>" becomes a mask of fixed length. Everything after the
// command is masked, so a password that itself holds "<EOL>" hides whole.
std::string MaskLogPassword(const std::string& text) {
    static const std::string sent = "Sent: ";
    const size_t body = ItemBody(text);
    if (body == std::string::npos || text.compare(body, sent.size(), sent) != 0 ||
        !StartsWithNoCase(text, body + sent.size(), "pass "))
        return text;
    const size_t secret = body + sent.size() + 5;
    static const std::string eol = "<EOL>";
    const bool endsWithEol =
        text.size() >= secret + eol.size() && text.compare(text.size() - eol.size(), eol.size(), eol) == 0;
    return text.substr(0, secret) + kLogPasswordMask + (endsWithEol ? eol : "");
}

bool IsReceivedBlock(const std::string& text) {
    const size_t body = ItemBody(text);
    return body != std::string::npos && text.compare(body, 6, "Recv: ") == 0;
}

}  // namespace

TLogPane& TMainForm::Log() {
    if (!LogPane) LogPane = std::make_unique<TLogPane>(Memo1);
    return *LogPane;
}

void TMainForm::FTPStatus(TComponent*, TNetStatus, const std::string& statusText) {
    Log().Add(statusText, false);
    Log().Flush();
    Application->ProcessMessages();
}

// Masked before the pane cuts the line, so a cut never meets a password.
void TMainForm::NetLogDebug1LogItem(TComponent*, std::string& text) {
    text = MaskLogPassword(text);
    Log().Add(text, IsReceivedBlock(text));
}

// The oldest lines go once more than kMaxLogLines are shown, also when the
// user types.
void TMainForm::Memo1Change(TComponent*) { Log().Trim(); }

}  // namespace qd

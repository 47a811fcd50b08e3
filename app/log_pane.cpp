#include "app/log_pane.h"

#include <windows.h>

#include <algorithm>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace qd {

namespace {

constexpr size_t kFirstChunkBytes = 16384;

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Utf8SequenceSize(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0xC2 && b <= 0xDF) return 2;
    if (b >= 0xE0 && b <= 0xEF) return 3;
    if (b >= 0xF0 && b <= 0xF4) return 4;
    return 1;
}

}  // namespace

std::string CutLogLine(const std::string& line, unsigned codePage) {
    if (line.size() <= kMaxLogLineLength) return line;
    const UINT cp = codePage ? codePage : GetACP();
    size_t cut = kMaxLogLineLength;
    CPINFO info{};
    if (GetCPInfo(cp, &info) && info.MaxCharSize == 2) {
        size_t at = 0;
        while (at < cut) {
            const size_t size = IsDBCSLeadByteEx(cp, static_cast<BYTE>(line[at])) ? 2 : 1;
            if (at + size > cut) break;
            at += size;
        }
        cut = at;
    } else if (IsUtf8Continuation(line[cut])) {
        // Text in a single-byte code page is often UTF-8 all the same; a cut
        // sequence would show as a stray character in a UTF-8 code page.
        size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && IsUtf8Continuation(line[lead - 1])) --lead;
        if (lead > 0 && Utf8SequenceSize(line[lead - 1]) > cut - (lead - 1)) cut = lead - 1;
    }
    const size_t eol = line.find("<EOL>", cut >= 4 ? cut - 4 : 0);
    if (eol < cut) cut = eol;
    const size_t rest = line.size() - cut;
    return line.substr(0, cut) + "<CUT: " + std::to_string(rest) + (rest == 1 ? " more byte>" : " more bytes>");
}

TLogPane::TLogPane(TMemo* memo) : memo_(memo), timer_(std::make_unique<TTimer>(nullptr)) {
    timer_->SetEnabled(false);
    timer_->SetInterval(kFlushDelayMs);
    timer_->OnTimer = [this](TComponent*) { Flush(); };
}

TLogPane::~TLogPane() = default;

void TLogPane::Add(const std::string& line, bool receivedBlock) {
    blocksInARun_ = receivedBlock ? blocksInARun_ + 1 : 0;
    std::string shown = CutLogLine(line);
    if (holds_ == 0 && waiting_.empty() && blocksInARun_ <= kShownBlocksInARun) {
        memo_->Lines().Add(shown);
        return;
    }
    // Every line takes a shown line at least: older ones could never be seen.
    waiting_.push_back(std::move(shown));
    if (waiting_.size() > size_t(kMaxLogLines)) waiting_.pop_front();
    if (receivedBlock || holds_ > 0)
        timer_->SetEnabled(true);
    else
        Flush();
}

// The edit control lays each new line out at a cost that grows faster than
// its length: the waiting lines go in newest first, in growing chunks, and
// stop once they fill the pane, since the older ones would go at once.
void TLogPane::Flush() {
    timer_->SetEnabled(false);
    if (waiting_.empty() || flushing_) return;
    std::deque<std::string> lines;
    lines.swap(waiting_);
    TMemoLines& shown = memo_->Lines();
    const int before = shown.Count();
    struct Flushing {
        explicit Flushing(bool& f) : flag(f) { flag = true; }
        ~Flushing() { flag = false; }
        bool& flag;
    };
    {
        Flushing guard(flushing_);
        size_t end = lines.size();
        // Short lines go in one change: each change costs a layout and a
        // redraw of its own, whatever it holds.
        size_t chunk = 0, bytes = 0;
        while (chunk < end && (bytes += lines[end - 1 - chunk].size()) <= kFirstChunkBytes) ++chunk;
        chunk = std::max<size_t>(chunk, 16);
        while (end > 0) {
            const size_t start = end > chunk ? end - chunk : 0;
            std::string text = lines[start];
            for (size_t i = start + 1; i < end; ++i) text += "\r\n" + lines[i];
            if (end == lines.size())
                shown.Add(text);
            else
                shown.Insert(before, text);
            end = start;
            chunk *= 2;
            if (shown.Count() - before > kMaxLogLines) break;
        }
    }
    Trim();
}

void TLogPane::Trim() {
    if (!flushing_) memo_->Lines().KeepLast(kMaxLogLines);
}

}  // namespace qd

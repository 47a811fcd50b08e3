// What the protocol log pane holds: lines of bounded length, at most
// kMaxLogLines shown lines (the oldest go first), and a long run of received
// blocks shown in one step, so that a hostile reply costs the window little.
#pragma once

#include <deque>
#include <memory>
#include <string>

namespace qd {

class TMemo;
class TTimer;

// Longer lines show their first kMaxLogLineLength bytes and a mark such as
// "<CUT: 7200 more bytes>". The bound lies far above the longest line that
// can hold a password mask, so a cut never comes near one.
inline constexpr size_t kMaxLogLineLength = 1024;
inline constexpr int kMaxLogLines = 500;

// The line as the pane shows it. The cut does not split an "<EOL>" or a
// character: a double-byte one of codePage (0: the ANSI code page), or else a
// UTF-8 sequence.
std::string CutLogLine(const std::string& line, unsigned codePage = 0);

class TLogPane {
public:
    explicit TLogPane(TMemo* memo);
    ~TLogPane();
    TLogPane(const TLogPane&) = delete;
    TLogPane& operator=(const TLogPane&) = delete;

    // Adds a line at once; a block received after kShownBlocksInARun others
    // in a row waits, bounded, until the run ends (any other line), the timer
    // fires or Flush is called. While the pane is held every line waits so.
    void Add(const std::string& line, bool receivedBlock);
    void Flush();
    // Holds the pane for the life of the object: the lines of a command go in
    // together when the window next handles messages (the caller flushes
    // first), when the timer fires, or when the last hold ends. Each change
    // of the pane costs about as much as a whole burst of lines.
    class THold {
    public:
        explicit THold(TLogPane& pane) : pane_(pane) { ++pane_.holds_; }
        ~THold() {
            if (--pane_.holds_ == 0) pane_.Flush();
        }
        THold(const THold&) = delete;
        THold& operator=(const THold&) = delete;

    private:
        TLogPane& pane_;
    };
    // Drops the oldest lines while more than kMaxLogLines are shown; nothing
    // while Flush itself adds the lines.
    void Trim();

    static constexpr int kShownBlocksInARun = 8;
    static constexpr unsigned kFlushDelayMs = 100;

private:
    TMemo* memo_;
    std::unique_ptr<TTimer> timer_;
    std::deque<std::string> waiting_;
    int blocksInARun_ = 0;
    int holds_ = 0;
    bool flushing_ = false;
};

}  // namespace qd

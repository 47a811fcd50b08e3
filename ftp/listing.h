// A directory listing read once into typed entries: UNIX long-listing lines
// ("ls -l") as the servers send them, and what else a listing may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd {

enum TRemoteKind { rkFolder, rkFile, rkLink };

// One entry of a listing.
class TRemoteEntry {
public:
    std::string Name;
    TRemoteKind Kind = rkFile;
    // Month, day and year, joined by single blanks: month and day as listed,
    // the year as listed or, for an entry listed with a time of day, the one
    // it falls in ("Mar 14 2026").
    std::string Date;
    // The time of day as listed, or "00:01" for an entry listed with a year.
    std::string Time;
    // The permission field as listed ("drwxr-xr-x"); empty for a line that
    // began with a blank.
    std::string Mode;
    // What a symbolic link points to, as listed.
    std::string LinkTarget;

    // The size in bytes as the listing gives it; 0 when its field is not a
    // decimal number (see ListSizeValue).
    int64_t Size() const { return size_; }
    void SetSize(int64_t size);
    // The size field of the line: Size, plus the field itself when Size in
    // decimal would not show it ("abc", "007", a device's "1,").
    void SetListedSize(std::string_view field);
    // The size as the listing has it.
    std::string SizeText() const;

private:
    int64_t size_ = 0;
    std::string oddSize_;  // the field when it is not Size in plain decimal
};

// The local date and time a listing is read at; an entry listed with a time
// of day gets its year from it.
struct TListingClock {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;
    static TListingClock Now();
};

// One listing line; nothing for lines that hold no entry ("total 24", blank
// and other short lines).
std::optional<TRemoteEntry> ParseListingLine(const std::string& line, const TListingClock& now);

// The entries of a listing's lines in listing order. notUnderstood counts the
// lines that are neither entries nor summaries.
std::vector<TRemoteEntry> ParseListing(const std::vector<std::string>& lines, const TListingClock& now,
                                       size_t& notUnderstood);

// True for what a listing holds besides its entries: blank lines and the
// summary line ("total 24", "total 1.5M", in the language of the server's ls).
// Any other line the parser skips is one it did not understand.
bool IsListingSummaryLine(const std::string& line);

// What the log shows of a listing of which no line is an entry: a heading,
// the first of its other lines than summaries (each cut to a bounded length)
// and how many more there were. Empty when it holds only summaries.
std::vector<std::string> ListingNotUnderstoodLog(const std::vector<std::string>& lines);

// The value of a size field: a decimal 64-bit integer, anything else 0.
int64_t ListSizeValue(std::string_view text);

}  // namespace qd

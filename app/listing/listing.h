// The remote list's view of a directory listing: UNIX long-listing lines
// parsed into the five columns, and the order of the column sort.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qd {

enum TRemoteColumn { rcName = 0, rcSize = 1, rcDate = 2, rcTime = 3, rcAttributes = 4 };

// One entry of the remote list, as its columns show it.
struct TRemoteEntry {
    std::string Name;        // caption
    std::string Size;        // sub-item 0, as listed
    std::string Date;        // sub-item 1: month, day, year
    std::string Time;        // sub-item 2: time of day or "00:01"
    std::string Attributes;  // sub-item 3, as listed
    int ImageIndex = 1;      // 0 folder or link, 1 file

    // The text of a column: 0 the caption, 1..4 the sub-items.
    const std::string& Column(int column) const;
};

// The local date and time a listing is read at; an entry listed with a time
// of day gets its year from it.
struct TListingClock {
    int Year = 2000, Month = 1, Day = 1, Hour = 0, Minute = 0;
    static TListingClock Now();
};

// One listing line; nothing for lines the list skips ("total 24", blank and
// other short lines).
std::optional<TRemoteEntry> ParseListingLine(const std::string& line, const TListingClock& now);

// True for what a listing holds besides its entries: blank lines and the
// summary line ("total 24", "total 1.5M", in the language of the server's ls).
// Any other line the parser skips is one it did not understand.
bool IsListingSummaryLine(const std::string& line);

// What the log shows of a listing of which no line is an entry: a heading,
// the first of its other lines than summaries (each cut to a bounded length)
// and how many more there were. Empty when it holds only summaries.
std::vector<std::string> ListingNotUnderstoodLog(const std::vector<std::string>& lines);

// Byte-wise comparison with only the ASCII letters a-z folded to A-Z: the
// difference of the first differing codes, else the difference of the lengths.
int ListTextCompare(const std::string& a, const std::string& b);

// The value a Size text sorts by: a decimal 64-bit integer, anything else 0.
int64_t ListSizeValue(const std::string& text);

// Negative when a sorts before b under the sort column; reversed when the
// column was clicked twice in a row (sortColumn == prevSortColumn).
int CompareRemoteEntries(const TRemoteEntry& a, const TRemoteEntry& b, int sortColumn, int prevSortColumn);
// The same on the texts of the sort column alone.
int CompareRemoteTexts(const std::string& a, const std::string& b, int sortColumn, int prevSortColumn);

}  // namespace qd

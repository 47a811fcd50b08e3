#include "ftp/listing.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace qd {

namespace {

struct Span {
    size_t begin, end;
};

// The fields of a line as a run of blanks separates them: a leading run gives
// an empty first field, a trailing run an empty last one. The string helpers'
// CollapseSpaces and SplitString would give the same fields, but they lose the
// positions, and the name is cut from the line as listed, blanks and all.
void SplitFields(std::string_view line, std::vector<Span>& fields) {
    fields.clear();
    size_t start = 0;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != ' ') {
            ++i;
            continue;
        }
        fields.push_back({start, i});
        while (i < line.size() && line[i] == ' ') ++i;
        start = i;
    }
    fields.push_back({start, line.size()});
}

int MonthNumber(std::string_view s) {
    static const char* const names[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (s.size() != 3) return 0;
    char up[3];
    for (size_t i = 0; i < 3; ++i) up[i] = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
    for (int m = 0; m < 12; ++m)
        if (std::string_view(up, 3) == names[m]) return m + 1;
    return 0;
}

bool ParseSmall(std::string_view s, int& value) {
    if (s.empty() || s.size() > 2) return false;
    value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Where the date ends: the first field from the eighth on that follows a month
// name and a day and reads as a time of day or a year. Device files and
// listings with one more field put it further right than the eighth; when no
// field fits (month names in another language), the eighth it is.
size_t TimeOrYearField(std::string_view line, const std::vector<Span>& f) {
    auto field = [&](size_t i) { return line.substr(f[i].begin, f[i].end - f[i].begin); };
    for (size_t i = 7; i + 1 < f.size(); ++i) {
        if (MonthNumber(field(i - 2)) == 0) continue;
        const std::string_view d = field(i - 1), t = field(i);
        if (d.size() > 2 || !IsDigits(d)) continue;
        const size_t colon = t.find(':');
        const bool isTime =
            colon != std::string_view::npos && IsDigits(t.substr(0, colon)) && IsDigits(t.substr(colon + 1));
        if (isTime || IsDigits(t)) return i;
    }
    return 7;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A listing shows a time of day instead of the year for entries of the last
// half year or so; such a date lies in the current year unless that would put
// it more than a day ahead of now (a day's slack for clocks and time zones).
int YearOfRecentEntry(std::string_view month, std::string_view day, std::string_view time, const TListingClock& now) {
    const int m = MonthNumber(month);
    int d = 0;
    if (m == 0 || !ParseSmall(day, d) || d < 1 || d > 31) return now.Year;
    int hh = 0, mm = 0;
    const size_t colon = time.find(':');
    if (!ParseSmall(time.substr(0, colon), hh) || !ParseSmall(time.substr(colon + 1), mm)) hh = mm = 0;
    const int64_t entry = DaysFromCivil(now.Year, m, d) * 1440 + hh * 60 + mm;
    const int64_t current = DaysFromCivil(now.Year, now.Month, now.Day) * 1440 + now.Hour * 60 + now.Minute;
    return entry - current > 1440 ? now.Year - 1 : now.Year;
}

// fields is the caller's, so that a listing's lines share one.
std::optional<TRemoteEntry> ParseLine(std::string_view line, const TListingClock& now, std::vector<Span>& f) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    SplitFields(line, f);
    auto field = [&](size_t i) { return line.substr(f[i].begin, f[i].end - f[i].begin); };

    const std::string_view mode = field(0);
    const bool link = !mode.empty() && mode[0] == 'l';
    if (f.size() < 9 || (link && f.size() < 11)) return std::nullopt;
    TRemoteEntry e;
    e.Mode = mode;
    // A line that begins with a blank has no mode; the list has always shown
    // it as a folder.
    e.Kind = link ? rkLink : (mode.empty() || mode[0] == 'd') ? rkFolder : rkFile;

    // The name is everything after the time-or-year field and its one blank,
    // blanks included: taking only the last word would name another file.
    const size_t when = TimeOrYearField(line, f);
    const size_t nameStart = f[when].end + 1;
    std::string_view name = nameStart < line.size() ? line.substr(nameStart) : std::string_view();
    if (link) {
        const size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) {
            e.LinkTarget = name.substr(arrow + 4);
            name = name.substr(0, arrow);
        }
    }
    e.Name = name;

    e.SetListedSize(field(4));
    const std::string_view month = field(5), day = field(6), timeOrYear = field(when);
    std::string year;
    if (timeOrYear.find(':') != std::string_view::npos) {
        e.Time = timeOrYear;
        year = std::to_string(YearOfRecentEntry(month, day, timeOrYear, now));
    } else {
        e.Time = "00:01";
        year = timeOrYear;
    }
    e.Date.reserve(month.size() + day.size() + year.size() + 2);
    e.Date.append(month).append(1, ' ').append(day).append(1, ' ').append(year);
    return e;
}

}  // namespace

void TRemoteEntry::SetSize(int64_t size) {
    size_ = size;
    oddSize_.clear();
}

void TRemoteEntry::SetListedSize(std::string_view field) {
    size_ = ListSizeValue(field);
    char plain[24];
    const int n = std::snprintf(plain, sizeof plain, "%lld", static_cast<long long>(size_));
    if (field == std::string_view(plain, size_t(n)))
        oddSize_.clear();
    else
        oddSize_ = field;
}

std::string TRemoteEntry::SizeText() const { return oddSize_.empty() ? std::to_string(size_) : oddSize_; }

TListingClock TListingClock::Now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min};
}

std::optional<TRemoteEntry> ParseListingLine(const std::string& line, const TListingClock& now) {
    std::vector<Span> fields;
    return ParseLine(line, now, fields);
}

std::vector<TRemoteEntry> ParseListing(const std::vector<std::string>& lines, const TListingClock& now,
                                       size_t& notUnderstood) {
    std::vector<TRemoteEntry> entries;
    entries.reserve(lines.size());
    std::vector<Span> fields;
    notUnderstood = 0;
    for (const std::string& line : lines) {
        if (std::optional<TRemoteEntry> e = ParseLine(line, now, fields))
            entries.push_back(std::move(*e));
        else if (!IsListingSummaryLine(line))
            ++notUnderstood;
    }
    return entries;
}

bool IsListingSummaryLine(const std::string& line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) return true;
    // A word of letters (bytes above ASCII count as letters)...
    const size_t wordStart = i;
    while (i < line.size() && !blank(line[i])) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (!(c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
        ++i;
    }
    if (i == wordStart) return false;
    while (i < line.size() && blank(line[i])) ++i;
    // ...then a number, perhaps with a fraction and a unit letter, and nothing after it.
    if (i == line.size() || line[i] < '0' || line[i] > '9') return false;
    while (i < line.size() && ((line[i] >= '0' && line[i] <= '9') || line[i] == '.' || line[i] == ',')) ++i;
    if (i < line.size() && ((line[i] >= 'a' && line[i] <= 'z') || (line[i] >= 'A' && line[i] <= 'Z'))) ++i;
    while (i < line.size() && blank(line[i])) ++i;
    return i == line.size();
}

std::vector<std::string> ListingNotUnderstoodLog(const std::vector<std::string>& lines) {
    // Enough to recognise the server's format; a hostile listing cannot fill the pane.
    constexpr size_t kShownLines = 20, kShownLength = 200;
    std::vector<std::string> log;
    size_t count = 0;
    for (const std::string& line : lines) {
        if (IsListingSummaryLine(line)) continue;
        if (++count > kShownLines) continue;
        std::string shown = line;
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
        if (shown.size() > kShownLength) shown = shown.substr(0, kShownLength) + "...";
        log.push_back("  " + shown);
    }
    if (count == 0) return log;
    auto noun = [](size_t n) { return std::string(n == 1 ? " line" : " lines"); };
    log.insert(log.begin(), "The server's listing was not understood (" + std::to_string(count) + noun(count) + "):");
    if (count > kShownLines)
        log.push_back("  ... and " + std::to_string(count - kShownLines) + " more" + noun(count - kShownLines));
    return log;
}

int64_t ListSizeValue(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    uint64_t value = 0;
    const uint64_t limit =
        negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        if (value > (limit - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

}  // namespace qd

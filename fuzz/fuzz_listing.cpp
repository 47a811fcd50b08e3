// The listing parser and the remote list's comparisons: parsing any line
// keeps the entry's columns within the line, and every comparison is a
// consistent order (reflexive, antisymmetric, transitive), for each column and
// both directions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/text/remote_list.h"
#include "ftp/listing.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace qd;

int Sign(int v) { return (v > 0) - (v < 0); }

std::optional<int64_t> ModelSize(const std::string& s) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return std::nullopt;
    __int128 v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > (__int128(1) << 64)) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < INT64_MIN || v > INT64_MAX) return std::nullopt;
    return int64_t(v);
}

int ModelTextCompare(const std::string& a, const std::string& b) {
    auto up = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        return s;
    };
    const std::string x = up(a), y = up(b);
    // Byte-wise as unsigned: std::string::compare uses char_traits<char>,
    // which compares as unsigned char.
    return Sign(x.compare(y));
}

void CheckEntry(const std::string& line, const TRemoteEntry& e) {
    FUZZ_CHECK(e.Kind == rkFolder || e.Kind == rkFile || e.Kind == rkLink);
    FUZZ_CHECK((e.Kind == rkLink) == (!e.Mode.empty() && e.Mode[0] == 'l'));
    FUZZ_CHECK(line.find(e.Mode) == 0);
    FUZZ_CHECK(e.Mode.find(' ') == std::string::npos);
    const std::string size = e.SizeText();
    FUZZ_CHECK(line.find(size) != std::string::npos);
    FUZZ_CHECK(size.find(' ') == std::string::npos);
    FUZZ_CHECK(e.Size() == ListSizeValue(size));
    // The name is the line's end (cut at " -> " for a link, the target after it).
    if (!e.Name.empty()) FUZZ_CHECK(line.find(e.Name) != std::string::npos);
    if (!e.LinkTarget.empty()) FUZZ_CHECK(line.find(e.Name + " -> " + e.LinkTarget) != std::string::npos);
    FUZZ_CHECK(!e.Time.empty());
    // Every column can be shown (ASan catches a bad reference).
    for (int c = rcName; c <= rcAttributes; ++c) (void)RemoteColumnText(e, c).size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    TListingClock now;
    now.Year = 1990 + data[0] % 60;
    now.Month = 1 + data[1] % 12;
    now.Day = 1 + data[0] % 28;
    now.Hour = data[1] % 24;
    now.Minute = data[0] % 60;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);

    // Up to three lines; each parsed entry, and each line as a bare text, is
    // compared with the others.
    std::vector<TRemoteEntry> entries;
    std::vector<std::string> lines;
    size_t at = 0;
    while (lines.size() < 3 && at <= text.size()) {
        const size_t lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
        if (lf == std::string::npos) break;
        at = lf + 1;
    }
    for (const std::string& line : lines) {
        std::string stripped = line;
        while (!stripped.empty() && (stripped.back() == '\r' || stripped.back() == '\n')) stripped.pop_back();
        if (auto e = ParseListingLine(line, now)) {
            CheckEntry(stripped, *e);
            FUZZ_CHECK(!IsListingSummaryLine(line));
            entries.push_back(*e);
        }
        // Raw texts in every column as well, so the comparisons see any bytes
        // (short ones: the order checks are cubic).
        TRemoteEntry raw;
        raw.Name = raw.Date = raw.Time = raw.Mode = line.substr(0, 24);
        raw.SetListedSize(raw.Name);
        entries.push_back(raw);
    }

    // What the log shows of lines not understood stays small, whatever they hold.
    const std::vector<std::string> log = ListingNotUnderstoodLog(lines);
    FUZZ_CHECK(log.size() <= lines.size() + 1);
    for (const std::string& l : log) FUZZ_CHECK(l.size() <= 205);

    for (const std::string& a : lines) {
        const auto size = ModelSize(a);
        FUZZ_CHECK(ListSizeValue(a) == (size ? *size : 0));
        for (const std::string& b : lines) FUZZ_CHECK(Sign(ListTextCompare(a, b)) == ModelTextCompare(a, b));
    }

    const size_t n = entries.size();
    for (int column = rcName; column <= rcAttributes; ++column) {
        for (int prev : {column, -1}) {
            int m[6][6];
            for (size_t i = 0; i < n; ++i)
                for (size_t j = 0; j < n; ++j)
                    m[i][j] = Sign(CompareRemoteEntries(entries[i], entries[j], column, prev));
            auto cmp = [&](size_t i, size_t j) { return m[i][j]; };
            for (size_t i = 0; i < n; ++i) {
                FUZZ_CHECK(cmp(i, i) == 0);
                for (size_t j = 0; j < n; ++j) {
                    FUZZ_CHECK(cmp(i, j) == -cmp(j, i));
                    for (size_t k = 0; k < n; ++k)
                        if (cmp(i, j) <= 0 && cmp(j, k) <= 0) FUZZ_CHECK(cmp(i, k) <= 0);
                }
            }
        }
    }
    return 0;
}

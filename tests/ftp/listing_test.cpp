#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ftp/listing.h"

using namespace qd;

namespace {

const TListingClock kNow{2026, 12, 27, 14, 54};

struct LineCase {
    const char* server;
    const char* line;
    const char* name;
    const char* size;  // as listed
    int64_t bytes;
    const char* date;
    const char* time;
    const char* mode;
    TRemoteKind kind;
    const char* target;
};

// Lines as the real servers list the same folder: vsftpd and pyftpdlib pad the
// day with a zero, pure-ftpd and proftpd (ls style) with a blank.
const LineCase kLines[] = {
    {"vsftpd", "-rw-r--r--    1 0        0        5368709120 Dec 27 14:54 big.iso", "big.iso", "5368709120",
     5368709120LL, "Dec 27 2026", "14:54", "-rw-r--r--", rkFile, ""},
    {"vsftpd", "drwxr-xr-x    2 0        0            4096 Dec 27 14:54 my docs", "my docs", "4096", 4096,
     "Dec 27 2026", "14:54", "drwxr-xr-x", rkFolder, ""},
    {"vsftpd", "-rw-r--r--    1 0        0               2 Mar 05  2019 old.txt", "old.txt", "2", 2, "Mar 05 2019",
     "00:01", "-rw-r--r--", rkFile, ""},
    {"vsftpd", "lrwxrwxrwx    1 0        0               9 Dec 27 14:54 pub -> /data/pub", "pub", "9", 9, "Dec 27 2026",
     "14:54", "lrwxrwxrwx", rkLink, "/data/pub"},
    {"pyftpdlib", "-rw-r--r--   1 root     root            2 Dec 27 14:54 two  blanks.txt", "two  blanks.txt", "2", 2,
     "Dec 27 2026", "14:54", "-rw-r--r--", rkFile, ""},
    {"pyftpdlib", "lrwxrwxrwx   1 root     root            9 Dec 27 14:54 pub -> /data/pub", "pub", "9", 9,
     "Dec 27 2026", "14:54", "lrwxrwxrwx", rkLink, "/data/pub"},
    {"pure-ftpd", "-rw-r--r--    1 0          0                   2 Mar  5  2019 old.txt", "old.txt", "2", 2,
     "Mar 5 2019", "00:01", "-rw-r--r--", rkFile, ""},
    {"pure-ftpd", "-rw-r--r--    1 0          0                   2 Dec 27 14:54 two  blanks.txt", "two  blanks.txt",
     "2", 2, "Dec 27 2026", "14:54", "-rw-r--r--", rkFile, ""},
    {"proftpd", "drwxr-xr-x   2 ftp      ftp          4096 Feb  3 09:05 sub", "sub", "4096", 4096, "Feb 3 2026",
     "09:05", "drwxr-xr-x", rkFolder, ""},
    {"proftpd", "lrwxrwxrwx   1 ftp      ftp            12 Jan  2  1999 my link -> /a b/c", "my link", "12", 12,
     "Jan 2 1999", "00:01", "lrwxrwxrwx", rkLink, "/a b/c"},
    // Single blanks parse like runs of blanks; a CR left on the line is not part of the name.
    {"plain", "-rw-r--r-- 1 ftp ftp 2048 Mar 14 10:20 readme.txt\r", "readme.txt", "2048", 2048, "Mar 14 2026", "10:20",
     "-rw-r--r--", rkFile, ""},
    // A name that begins with a blank keeps it: the field ends at exactly one blank.
    {"plain", "-rw-r--r-- 1 ftp ftp 1 Mar 14 10:20  lead", " lead", "1", 1, "Mar 14 2026", "10:20", "-rw-r--r--",
     rkFile, ""},
    // An empty first field (a leading blank): a folder with an empty mode, the
    // other fields one further left.
    {"plain", " drwxr-xr-x 2 ftp ftp 512 Mar 14 10:20 docs", "docs", "ftp", 0, "512 Mar 2026", "10:20", "", rkFolder,
     ""},
    // A date that reads like one inside a name does not move the name's start.
    {"plain", "-rw-r--r-- 1 ftp ftp 1 Mar 14 10:20 Jan 02 1999 notes", "Jan 02 1999 notes", "1", 1, "Mar 14 2026",
     "10:20", "-rw-r--r--", rkFile, ""},
    // Other kinds than d and l are files; the kind letter is case-sensitive.
    {"plain", "Drwxr-xr-x 2 ftp ftp 512 Mar 14 2001 D", "D", "512", 512, "Mar 14 2001", "00:01", "Drwxr-xr-x", rkFile,
     ""},
    // A device's two numbers put the date one field further right.
    {"plain", "crw-rw-rw- 1 root root 1, 3 Mar 14 2001 null", "null", "1,", 0, "3 Mar 2001", "00:01", "crw-rw-rw-",
     rkFile, ""},
    // Sizes that are not plain decimal numbers show as listed and count as their value.
    {"plain", "-rw-r--r-- 1 ftp ftp 007 Mar 14 2001 padded", "padded", "007", 7, "Mar 14 2001", "00:01", "-rw-r--r--",
     rkFile, ""},
    {"plain", "-rw-r--r-- 1 ftp ftp -3 Mar 14 2001 minus", "minus", "-3", -3, "Mar 14 2001", "00:01", "-rw-r--r--",
     rkFile, ""},
};

}  // namespace

TEST(ParseListingLine, TakesEveryColumnAsListed) {
    for (const LineCase& c : kLines) {
        SCOPED_TRACE(std::string(c.server) + ": " + c.line);
        auto e = ParseListingLine(c.line, kNow);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->Name, c.name);
        EXPECT_EQ(e->SizeText(), c.size);
        EXPECT_EQ(e->Size(), c.bytes);
        EXPECT_EQ(e->Date, c.date);
        EXPECT_EQ(e->Time, c.time);
        EXPECT_EQ(e->Mode, c.mode);
        EXPECT_EQ(e->Kind, c.kind);
        EXPECT_EQ(e->LinkTarget, c.target);
    }
}

TEST(ParseListingLine, SkipsShortLines) {
    for (const char* line : {
             "total 24", "", " ", "226 Transfer complete",
             "-rw-r--r-- 1 ftp 2048 Mar 14 10:20",         // 7 fields
             "-rw-r--r-- 1 ftp 2048 Mar 14 10:20 a",       // 8 fields
             "lrwxrwxrwx 1 ftp ftp 9 Jan 02 1999 pub",     // a link needs 11
             "lrwxrwxrwx 1 ftp ftp 9 Jan 02 1999 pub ->",  // 10
         })
        EXPECT_FALSE(ParseListingLine(line, kNow).has_value()) << '"' << line << '"';
}

// What a folder may list besides its entries, and lines the parser skips
// because it does not understand them.
TEST(IsListingSummaryLine, TellsSummariesFromLinesNotUnderstood) {
    struct Case {
        const char* line;
        bool summary;
    } cases[] = {
        {"", true},
        {"   \t\r", true},
        {"total 0", true},
        {"total 24\r", true},
        {"  total   1.5M  ", true},
        {"insgesamt 12", true},
        {"\xC8\xF2\xEE\xE3\xEE 8", true},  // "Итого" in the Russian code page
        {"01-02-24  10:00AM       <DIR>          folder", false},
        {"01-02-24  10:00AM                 1234 file.txt", false},
        {"file.txt", false},
        {"226 Transfer complete", false},
        {"total", false},
        {"total 24 files", false},
        {"total x24", false},
        {"-rw-r--r-- 1 ftp 2048 Mar 14 10:20", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsListingSummaryLine(c.line), c.summary) << '"' << c.line << '"';
}

TEST(ListingNotUnderstoodLog, ShowsABoundedPartOfTheLinesAndCountsTheRest) {
    EXPECT_TRUE(ListingNotUnderstoodLog({"total 0", "", " "}).empty());
    EXPECT_EQ(ListingNotUnderstoodLog({"total 1", "01-02-24  10:00AM  1 a.txt\r"}),
              (std::vector<std::string>{"The server's listing was not understood (1 line):",
                                        "  01-02-24  10:00AM  1 a.txt"}));

    std::vector<std::string> lines = {std::string(5000, 'x')};
    for (int i = 1; i <= 25; ++i) lines.push_back("file" + std::to_string(i) + ".txt");
    const std::vector<std::string> log = ListingNotUnderstoodLog(lines);
    ASSERT_EQ(log.size(), 22u);
    EXPECT_EQ(log[0], "The server's listing was not understood (26 lines):");
    EXPECT_EQ(log[1], "  " + std::string(200, 'x') + "...");
    EXPECT_EQ(log[20], "  file19.txt");
    EXPECT_EQ(log[21], "  ... and 6 more lines");
}

TEST(ParseListingLine, YearOfAnEntryWithATimeOfDay) {
    struct Case {
        TListingClock now;
        const char* when;
        const char* date;
    } cases[] = {
        {{2027, 1, 1, 0, 30}, "Dec 31 23:59", "Dec 31 2026"},  // last year's evening
        {{2027, 1, 1, 0, 30}, "Jan 01 10:00", "Jan 01 2027"},  // later today
        {{2027, 1, 1, 0, 30}, "Jan 02 00:29", "Jan 02 2027"},  // less than a day ahead
        {{2027, 1, 1, 0, 30}, "Jan 02 00:31", "Jan 02 2026"},  // more than a day ahead
        {{2026, 6, 15, 12, 0}, "Dec 24 18:00", "Dec 24 2025"}, {{2026, 6, 15, 12, 0}, "Feb 29 08:00", "Feb 29 2026"},
        {{2026, 6, 15, 12, 0}, "Foo 12 08:00", "Foo 12 2026"},  // no month to judge by
    };
    for (const Case& c : cases) {
        auto e = ParseListingLine(std::string("-rw-r--r-- 1 ftp ftp 1 ") + c.when + " f", c.now);
        ASSERT_TRUE(e.has_value()) << c.when;
        EXPECT_EQ(e->Date, c.date) << c.when;
    }
}

TEST(ListSizeValue, ReadsDecimal64BitOnly) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"2048", 2048},
        {"5368709120", 5368709120LL},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"$15", 0},
        {"0x15", 0},
        {"12 ", 0},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ListSizeValue(c.text), c.value) << c.text;
}

TEST(ParseListing, KeepsTheEntriesInListingOrderAndCountsTheLinesNotUnderstood) {
    size_t notUnderstood = 99;
    const std::vector<TRemoteEntry> entries =
        ParseListing({"total 2", "-rw-r--r-- 1 u g 1 Mar 14 2001 b", "", "01-02-24  10:00AM  1 a.txt",
                      "drwxr-xr-x 2 u g 4096 Mar 14 2001 a"},
                     kNow, notUnderstood);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Name, "b");
    EXPECT_EQ(entries[1].Name, "a");
    EXPECT_EQ(notUnderstood, 1u);
}

/*
 * Checks the text, the icon and the sort order that the remote list shows for its entries. Entry
 * builds a TRemoteEntry from the strings of a listing line, and SortedNames sorts a copy of such
 * entries through CompareRemoteEntries and returns their names, so an order is compared as a list
 * of words. The column sorted by before is passed next to the new one; when the two are equal, the
 * order is reversed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/text/remote_list.h"

using namespace qd;

namespace {

TRemoteEntry Entry(const char* name, const char* size, const char* date, const char* time, const char* mode) {
    TRemoteEntry e;
    e.Name = name, e.Date = date, e.Time = time, e.Mode = mode;
    // The first letter of the mode tells the kind, as in a Unix listing: d is a folder, l a link,
    // and anything else, an empty mode included, a file.
    e.Kind = mode[0] == 'd' ? rkFolder : mode[0] == 'l' ? rkLink : rkFile;
    // The size goes in as text because a listing may have a word there, such as "ftp", which the
    // size column must still show.
    e.SetListedSize(size);
    return e;
}

std::vector<std::string> SortedNames(std::vector<TRemoteEntry> entries, int column, int prev) {
    // The sort has to be stable: entries that compare equal stay in their listed order, and the
    // expected orders below count on that.
    std::stable_sort(entries.begin(), entries.end(), [&](const TRemoteEntry& a, const TRemoteEntry& b) {
        return CompareRemoteEntries(a, b, column, prev) < 0;
    });
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.Name);
    return names;
}

}  // namespace

TEST(RemoteColumnText, EachColumnShowsItsFieldAsListed) {
    const TRemoteEntry entries[] = {Entry("readme.txt", "2048", "Mar 14 2026", "10:20", "-rw-r--r--"),
                                    Entry("pub", "9", "Jan 02 1999", "00:01", "lrwxrwxrwx"),
                                    Entry("docs", "ftp", "512 Mar 2026", "10:20", "drwxr-xr-x")};
    const struct {
        std::vector<std::string> columns;
        int image;
    } shown[] = {{{"readme.txt", "2048", "Mar 14 2026", "10:20", "-rw-r--r--"}, 1},
                 {{"pub", "9", "Jan 02 1999", "00:01", "lrwxrwxrwx"}, 0},
                 {{"docs", "ftp", "512 Mar 2026", "10:20", "drwxr-xr-x"}, 0}};
    for (size_t i = 0; i < std::size(entries); ++i) {
        // The column constants double as indexes into the expected texts, so they must run from 0
        // to 4 in the order of the columns.
        for (int c = rcName; c <= rcAttributes; ++c)
            EXPECT_EQ(RemoteColumnText(entries[i], c), shown[i].columns[size_t(c)]);
        // One past the last column gives an empty text and no failure.
        EXPECT_EQ(RemoteColumnText(entries[i], 5), "");
        EXPECT_EQ(RemoteImageIndex(entries[i]), shown[i].image) << entries[i].Name;
    }
}

TEST(ListTextCompare, FoldsOnlyAsciiLettersAndComparesUnsigned) {
    EXPECT_EQ(ListTextCompare("readme", "README"), 0);
    EXPECT_LT(ListTextCompare("abc", "abd"), 0);
    EXPECT_LT(ListTextCompare("ab", "abc"), 0);  // a prefix sorts first
    EXPECT_GT(ListTextCompare("abc", "ab"), 0);
    EXPECT_GT(ListTextCompare("_", "a"), 0);     // letters fold up: '_' (95) after 'A' (65)
    EXPECT_GT(ListTextCompare("\xE9", "z"), 0);  // high codes are unsigned and not folded
    EXPECT_NE(ListTextCompare("\xE9", "\xC9"), 0);
}

TEST(CompareRemoteEntries, EachColumnInItsOwnOrderAndReversedOnASecondClick) {
    const std::vector<TRemoteEntry> list = {
        Entry("b", "100", "Jan 02 1999", "10:20", "-rw-r--r--"),
        Entry("C", "20", "Feb 10 2000", "00:01", "drwxr-xr-x"),
        Entry("a", "abc", "Mar 14 2026", "09:05", "lrwxrwxrwx"),
        Entry("huge", "5368709120", "Dec 27 2026", "14:54", "-rwx------"),
        Entry("minus", "-5", "Dec 27 2026", "14:54", "-rwx------"),
    };
    // Equal entries keep their order both ways (huge and minus tie but by name and size).
    struct Case {
        int column;
        std::vector<std::string> order, reversed;
    } cases[] = {
        {rcName, {"a", "b", "C", "huge", "minus"}, {"minus", "huge", "C", "b", "a"}},
        // abc counts as 0; above 4 GiB sorts last
        {rcSize, {"minus", "a", "C", "b", "huge"}, {"huge", "b", "C", "a", "minus"}},
        // as text, descending: Mar, Jan, Feb, Dec
        {rcDate, {"a", "b", "C", "huge", "minus"}, {"huge", "minus", "C", "b", "a"}},
        {rcTime, {"C", "a", "b", "huge", "minus"}, {"huge", "minus", "b", "a", "C"}},
        // l before d before -
        {rcAttributes, {"a", "C", "huge", "minus", "b"}, {"b", "huge", "minus", "C", "a"}},
    };
    for (const Case& c : cases) {
        // An equal prev means a second click. Column 0 therefore gets 1 as its prev here, while
        // the others can take 0.
        EXPECT_EQ(SortedNames(list, c.column, c.column == 0 ? 1 : 0), c.order) << "column " << c.column;
        EXPECT_EQ(SortedNames(list, c.column, c.column), c.reversed) << "column " << c.column;
    }
    // For an unknown column the entries compare as equal, and the stable sort leaves the list as
    // it was.
    EXPECT_EQ(SortedNames(list, 7, 0), (std::vector<std::string>{"b", "C", "a", "huge", "minus"})) << "no such column";
}

/*
 * Runs tables of input and expected text through three string helpers. AddBackslash ends a path
 * with a backslash unless it is empty or has one, CollapseSpaces shortens a run of blanks to one,
 * and SplitString cuts a text at its separators. The last test joins the latter two on a line of a
 * directory listing.
 */
#include "app/text/zelStr.h"

#include <gtest/gtest.h>

#include <vector>

namespace qd {
namespace {

TEST(ZelStr, AddBackslash) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},     {"C:", "C:\\"},     {"C:\\", "C:\\"},
        {"\\", "\\"}, {"dir/", "dir/\\"}, {"C:\\Program Files", "C:\\Program Files\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(ZelStr, CollapseSpaces) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a  b   c", "a b c"},
        {"  a", " a"},
        {"a  ", "a "},
        {"abc", "abc"},
        {"a b", "a b"},
        {"", ""},
        {"\t\t", "\t\t"},
        {"     ", " "},
        {"-rw-r--r--    1 ftp      ftp          1024 Feb 03 12:00 x y", "-rw-r--r-- 1 ftp ftp 1024 Feb 03 12:00 x y"},
    };
    for (const auto& c : cases) EXPECT_EQ(CollapseSpaces(c.in), c.out) << "input: '" << c.in << "'";
}

TEST(ZelStr, SplitString) {
    using Pieces = std::vector<std::string>;
    // A text with n separators gives n + 1 pieces, so an empty text still gives one empty piece.
    // An empty separator cuts nowhere.
    const struct {
        std::string text, sep;
        Pieces pieces;
    } cases[] = {
        {"a b", " ", {"a", "b"}},      {"", " ", {""}},
        {" a", " ", {"", "a"}},        {"a ", " ", {"a", ""}},
        {"a  b", " ", {"a", "", "b"}}, {"a--b--c", "--", {"a", "b", "c"}},
        {"a---b", "--", {"a", "-b"}},  // occurrences never overlap
        {"abc", "", {"abc"}},          {"", "", {""}},
        {"aAb", "a", {"", "Ab"}},  // case-sensitive
    };
    for (const auto& c : cases) {
        auto list = SplitString(c.text, c.sep);
        EXPECT_EQ(list->Items(), c.pieces) << "text: '" << c.text << "' sep: '" << c.sep << "'";
    }
}

TEST(ZelStr, CollapsedListingLineSplitsWithoutInnerEmptyPieces) {
    auto list = SplitString(CollapseSpaces("  drwxr-xr-x   2 0  0   4096 Feb  3 12:00 pub  "), " ");
    // The outer blanks shrink to one but are not trimmed, so the first and the last piece are
    // empty and the mode is piece 1, not piece 0.
    const std::vector<std::string> expected = {"", "drwxr-xr-x", "2", "0", "0", "4096", "Feb", "3", "12:00", "pub", ""};
    EXPECT_EQ(list->Items(), expected);
}

}  // namespace
}  // namespace qd

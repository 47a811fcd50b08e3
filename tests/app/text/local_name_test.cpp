/*
 * Runs tables of remote names through LocalNameOf, CheckedLocalName and TLocalNames and compares
 * what comes back. The first cuts off the folders, the second also throws EConvertError for a name
 * that can be no file, and the third remembers the names it was given and refuses a later one that
 * means the same local file. The code page is passed in because letter case and digits above 127
 * depend on it.
 */
#include "app/text/local_name.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

namespace qd {
namespace {

TEST(LocalName, LastComponentAfterBackslashSlashOrColon) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x.txt", "x.txt"},
        {"..\\..\\x.txt", "x.txt"},
        {"dir/sub/x.txt", "x.txt"},
        {"C:x.txt", "x.txt"},
        {"a\\b/c:d", "d"},
        {"dir/", ""},
        {"release notes.txt", "release notes.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalNameOf(c.in), c.out) << c.in;
        // "dir/" leaves an empty name, for which CheckedLocalName throws, so that row goes through
        // LocalNameOf alone.
        if (*c.out) {
            EXPECT_EQ(CheckedLocalName(c.in), c.out) << c.in;
        }
    }
}

TEST(LocalName, NamesThatAreNoFileAreRefusedNamingTheItem) {
    // \xB9, \xB2 and \xB3 are the superscript digits 1, 2 and 3 in Latin-1
    // and Windows-1252.
    for (const char* bad : {"", ".", "..", "...", "dir/", "a\\..", "CON", "con", "nul.txt", "Aux.tar.gz", "COM1",
                            "lpt9.log", "x/PRN", "CON ", "NUL.", "COM\xB9", "com\xB2.txt", "LPT\xB3 .log", "lpt\xB9"}) {
        try {
            CheckedLocalName(bad);
            ADD_FAILURE() << "accepted: '" << bad << "'";
        } catch (const EConvertError& e) {
            // The message must quote the remote name whole: for "x/PRN" it holds "x/PRN" with the
            // folder, so the user can find the item in the list.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
        }
    }
    // Near misses of the refused names: the digit is 0 or there are two of them, the device name
    // is part of a longer word, or it stands as the extension.
    for (const char* good :
         {"COM0", "COM10", "LPT", "CONSOLE", "nullx", "x.con", ".profile", "a..b", "COM\xB9\xB9", "COM\xBC"})
        EXPECT_EQ(CheckedLocalName(good, 1252), good);
#ifdef _WIN32
    // In Windows-1251 \xB9 is the numero sign, no digit.
    EXPECT_EQ(CheckedLocalName("COM\xB9", 1251), "COM\xB9");
#endif
}

TEST(LocalName, TheLaterOfTwoItemsWithOneLocalFileIsRefusedNamingBoth) {
    struct Row {
        unsigned codePage;
        const char* first;
        const char* second;
        bool refused;
    };
    const Row rows[] = {
        {1252, "trail.", "trail", true},
        {1252, "trail", "trail . .", true},
        {1252, "A.txt", "a.TXT", true},
        {1252, "dir/readme", "other\\README", true},
        {1252, "caf\xE9.txt", "CAF\xC9.txt", true},  // e and E with acute accents
        {1252, "same", "same", false},               // one remote file listed twice
        {1252, "trail", "trail.x", false},
        {1252, "a.b", "a..b", false},
        {1252, " lead", "lead", false},  // leading blanks count
#ifdef _WIN32
        {1251, "\xE0\xE1.txt", "\xC0\xC1.txt", true},  // Cyrillic letters in both cases
#endif
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.first) + " | " + r.second);
        TLocalNames names(r.codePage);
        EXPECT_EQ(names.Claim(r.first), LocalNameOf(r.first));
        try {
            EXPECT_EQ(names.Claim(r.second), LocalNameOf(r.second));
            EXPECT_FALSE(r.refused) << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(r.refused) << e.what();
            const std::string text = e.what();
            // The refused name opens the message and the earlier one follows. The quotes are part
            // of the search, as "trail" alone would also be found inside "trail.".
            EXPECT_EQ(text.find("\"" + std::string(r.second) + "\""), 0u) << text;
            EXPECT_NE(text.find("\"" + std::string(r.first) + "\""), std::string::npos) << text;
        }
    }
    // A fresh object holds no earlier claim, so this refusal comes from the name itself.
    TLocalNames names(1252);
    EXPECT_THROW(names.Claim("x/nul.txt"), EConvertError) << "no file name";
}

}  // namespace
}  // namespace qd

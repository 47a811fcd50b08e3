/*
 * Checks how a path is cut down to a bare file name: LocalNameOf keeps what follows the last
 * separator, and CheckedLocalName also throws EConvertError when that cannot name a file on
 * Windows.
 */
#include "app/portable/local_name.h"

#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"

namespace qd {
namespace {

TEST(LocalName, LastComponentAfterBackslashSlashOrColon)
{
    const struct { const char* in; const char* out; } cases[] = {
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
        // An empty result, as for "dir/", is refused by the checked variant, so it belongs to the
        // next test.
        if (*c.out) EXPECT_EQ(CheckedLocalName(c.in), c.out) << c.in;
    }
}

TEST(LocalName, NamesThatAreNoFileAreRefusedNamingTheItem)
{
    for (const char* bad : {"", ".", "..", "...", "dir/", "a\\..", "CON", "con", "nul.txt", "Aux.tar.gz",
                            "COM1", "lpt9.log", "x/PRN", "CON ", "NUL."}) {
        try {
            CheckedLocalName(bad);
            ADD_FAILURE() << "accepted: '" << bad << "'";
        } catch (const EConvertError& e) {
            // The message must quote the whole input: "a\\.." has to appear in full, not just its
            // last part.
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos) << e.what();
        }
    }
    for (const char* good : {"COM0", "COM10", "LPT", "CONSOLE", "nullx", "x.con", ".profile", "a..b"})
        EXPECT_EQ(CheckedLocalName(good), good);
}

}  // namespace
}  // namespace qd

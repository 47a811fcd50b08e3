// The INI objects and registry access under Wine: the reading rules the host
// files and language files rely on, and the registry's missing/mistyped reads.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/rtl/IniFiles.h"
#include "platform/rtl/Registry.h"

namespace qd {
namespace {

// GetTempPathA returns the folder with its trailing backslash, so the name can be joined on
// without a separator.
std::string TempPath(const std::string& name) {
    char dir[MAX_PATH];
    GetTempPathA(MAX_PATH, dir);
    return std::string(dir) + name;
}

// Binary mode keeps the "\r\n" pairs as given; text mode would turn each "\n" into another "\r\n".
// The stream is flushed and closed when f goes out of scope, so a reader opened after this call
// sees the whole text.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Reads the raw bytes, line ends included, so that tests can check positions in the file itself. A
// file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(IniFileTest, ReadsValuesIntegersAndBooleansByTheProfileRules) {
    std::string path = TempPath("qd_ini_read.ini");
    WriteFile(path,
              "[MAIN]\r\n"
              "URL =  ftp.example.org  \r\n"
              "quoted=\"  in quotes \"\r\n"
              "single='x'\r\n"
              "empty=\r\n"
              "dec=-42\r\n"
              "hex1=0x15\r\nhex2=$15\r\nhex3=0X1f\r\nbad=abc\r\nshort=0x\r\n"
              "b0=0\r\nb7=7\r\nbno=no\r\n");
    TIniFile ini(path);
    // Section and key are found whatever their case, and blanks around an unquoted value are
    // dropped.
    EXPECT_EQ(ini.ReadString("main", "url", "d"), "ftp.example.org");
    // One surrounding pair of quotes, double or single, is taken off, and the blanks inside it
    // stay.
    EXPECT_EQ(ini.ReadString("MAIN", "quoted", "d"), "  in quotes ");
    EXPECT_EQ(ini.ReadString("MAIN", "single", "d"), "x");
    // An entry that is present but empty gives "", not the default; the default is for a missing
    // key or section.
    EXPECT_EQ(ini.ReadString("MAIN", "empty", "d"), "");
    EXPECT_EQ(ini.ReadString("MAIN", "missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("NOSECTION", "URL", "d"), "d");

    struct {
        const char* key;
        // Both "0x" and "$" mark hexadecimal: 0x15 and $15 are 16 + 5 = 21, and 0X1f is 16 + 15 =
        // 31. Text that is no number, and a prefix without digits, give the default 5 just as a
        // missing key does.
        int want;
    } ints[] = {{"dec", -42}, {"hex1", 21}, {"hex2", 21}, {"hex3", 31}, {"bad", 5}, {"short", 5}, {"missing", 5}};
    for (auto& c : ints) EXPECT_EQ(ini.ReadInteger("MAIN", c.key, 5), c.want) << c.key;

    // The default passed for b0 and b7 is the opposite of the expected answer, so a pass cannot
    // come from the default. "no" is not a number, so bno returns whichever default it is given.
    EXPECT_FALSE(ini.ReadBool("MAIN", "b0", true));
    EXPECT_TRUE(ini.ReadBool("MAIN", "b7", false));
    EXPECT_TRUE(ini.ReadBool("MAIN", "bno", true));
    EXPECT_FALSE(ini.ReadBool("MAIN", "bno", false));

    // A file that does not exist reads like an empty one, without an exception.
    TIniFile none(TempPath("qd_ini_does_not_exist.ini"));
    EXPECT_EQ(none.ReadInteger("MAIN", "port", 21), 21);
}

TEST(IniFileTest, WritingReplacesInPlaceAndKeepsForeignSections) {
    std::string path = TempPath("qd_ini_write.ini");
    WriteFile(path, "[OTHER]\r\nkeep=me\r\n[MAIN]\r\nport=1\r\n");
    TIniFile ini(path);
    ini.WriteInteger("MAIN", "port", 2121);
    ini.WriteBool("MAIN", "savepass", false);
    ini.WriteString("PROXY", "URL", "socks.example.org");
    EXPECT_EQ(ini.ReadString("OTHER", "keep", ""), "me");
    EXPECT_EQ(ini.ReadInteger("MAIN", "port", 0), 2121);
    std::string text = ReadFile(path);
    // The raw text shows where each write landed: port is replaced where it stood, the new
    // savepass follows it inside [MAIN], and the new section [PROXY] comes after both. A boolean
    // false is stored as 0.
    EXPECT_LT(text.find("[OTHER]"), text.find("[MAIN]"));
    EXPECT_LT(text.find("port=2121"), text.find("savepass=0"));
    EXPECT_LT(text.find("savepass=0"), text.find("[PROXY]"));
    EXPECT_NE(text.find("URL=socks.example.org"), std::string::npos);
}

TEST(IniFileTest, RefusesWritesThatCannotLandAsOneEntry) {
    std::string path = TempPath("qd_ini_refuse.ini");
    // Removes what an earlier run may have left, so that the reads below see only what this test
    // writes.
    DeleteFileA(path.c_str());
    TIniFile ini(path);
    // A line break in a value would plant a key of its own.
    try {
        ini.WriteString("MAIN", "URL", "host\r\nassword=planted");
        // Reached only when the write did not throw; FAIL also leaves the test at once.
        FAIL() << "no exception";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + path);
    }
    // A key name with "=" in it would read back as key "a" with the value "b=x", so it is refused
    // as well.
    EXPECT_THROW(ini.WriteString("MAIN", "a=b", "x"), EIniFileException);
    EXPECT_EQ(ini.ReadString("MAIN", "assword", "none"), "none");

    // Here the entry is well formed but its folder does not exist, so the write itself fails and
    // raises the same exception type.
    TIniFile nowhere("Z:\\no\\such\\folder\\x.ftp");
    EXPECT_THROW(nowhere.WriteString("MAIN", "URL", "x"), EIniFileException);
}

TEST(MemIniFileTest, FollowsTheInMemoryReadingRules) {
    static const char text[] =
        "before=ignored\r\n"
        "[MainForm]\n"
        "; comment=no\r"
        "\r\n"
        "MainForm.Caption=Title\r\n"
        "Key With Blank =v1\r\n"
        "lead= v2\r\n"
        "emptyval=\r\n"
        "noequals\r\n"
        "a=b=c\r\n"
        "dup=first\r\ndup=second\r\n"
        "[ Spaced ]\r\nk=s\r\n"
        "[mainform]\r\nonlysecond=x\r\n"
        "[Cut]\r\nk=v\0[After]\r\nk=w\r\n";
    TMemIniFile ini("");
    // The length is passed explicitly because the text holds a NUL in its middle, where a plain C
    // string would end. The minus one drops only the terminator of the literal.
    ini.SetText(std::string(text, sizeof text - 1));
    // A line splits at its first "=", so "a=b=c" gives "b=c". Blanks in names and values count,
    // the first of two equal keys or sections wins, and lines before the first section cannot be
    // reached. Reading stops at the NUL, so [Cut] keeps "v" and [After] does not exist.
    struct {
        const char* section;
        const char* key;
        const char* want;
    } cases[] = {
        {"MAINFORM", "MAINFORM.CAPTION", "Title"},
        {"MainForm", "Key With Blank ", "v1"},
        {"MainForm", "Key With Blank", "def"},
        {"MainForm", "lead", " v2"},
        {"MainForm", "emptyval", ""},
        {"MainForm", "noequals", "def"},
        {"MainForm", "a", "b=c"},
        {"MainForm", "dup", "first"},
        {"MainForm", "; comment", "def"},
        {"MainForm", "onlysecond", "def"},
        {" Spaced ", "k", "s"},
        {"Spaced", "k", "def"},
        {"Cut", "k", "v"},
        {"After", "k", "def"},
        {"", "before", "def"},
    };
    for (auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "def"), c.want) << c.section << "/" << c.key;
}

TEST(MemIniFileTest, ReadsTheFileOnceAndAMissingFileIsEmpty) {
    std::string path = TempPath("qd_mem.loc");
    WriteFile(path, "[SiteForm]\r\nSiteForm.Caption=Server\r\n");
    TMemIniFile ini(path);
    // The file changes after the object was built, so getting "Server" below proves that the text
    // was read in the constructor and kept in memory.
    WriteFile(path, "[SiteForm]\r\nSiteForm.Caption=Changed\r\n");
    EXPECT_EQ(ini.ReadString("SiteForm", "SiteForm.Caption", ""), "Server");
    TMemIniFile none(TempPath("qd_mem_missing.loc"));
    EXPECT_EQ(none.ReadString("SiteForm", "SiteForm.Caption", "d"), "d");
}

// The test key is deleted before and after each test, so that a run that broke off cannot leave
// values for the next. Deleting a key that is not there only returns an error code, which is
// ignored.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QDRegTest"); }
};

TEST_F(RegistryTest, CreatesKeysAndReadsBackStringsAndIntegers) {
    TRegistry reg;
    // Without the create flag a missing key is reported by false and is not made; with it, the
    // missing levels are created.
    EXPECT_FALSE(reg.OpenKey("\\Software\\QDRegTest\\A", false));
    ASSERT_TRUE(reg.OpenKey("\\Software\\QDRegTest\\A\\", true));
    // The current path is kept without the leading and the trailing backslash.
    EXPECT_EQ(reg.CurrentPath(), "Software\\QDRegTest\\A");
    reg.WriteString("Path", "C:\\prog\\");
    reg.WriteInteger("Version", 1);
    reg.WriteInteger("Neg", -5);
    // A key without a leading backslash is taken below the open key.
    ASSERT_TRUE(reg.OpenKey("Sub", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\QDRegTest\\A\\Sub");
    reg.CloseKey();

    // A second object does the reading, so the values must come from the registry and not from
    // anything reg still holds.
    TRegistry r2;
    ASSERT_TRUE(r2.OpenKeyReadOnly("\\Software\\QDRegTest\\A"));
    EXPECT_EQ(r2.ReadString("Path"), "C:\\prog\\");
    EXPECT_EQ(r2.ReadInteger("Version"), 1);
    EXPECT_EQ(r2.ReadInteger("Neg"), -5);
    EXPECT_EQ(r2.GetDataType("Version"), TRegDataType::rdInteger);
    EXPECT_TRUE(r2.KeyExists("Sub"));
    // The key was opened read-only, so writing through it throws.
    EXPECT_THROW(r2.WriteString("Path", "x"), ERegistryException);
}

TEST_F(RegistryTest, TellsMissingFromMistypedValues) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\QDRegTest", true));
    reg.WriteString("Str", "12");
    reg.WriteInteger("Int", 12);
    DWORD big[2] = {1, 2};
    // Written with the plain API through the open key to get a value that is neither a string nor
    // an integer.
    RegSetValueExA(reg.CurrentKey(), "Bin", 0, REG_BINARY, reinterpret_cast<BYTE*>(big), sizeof big);

    int i = 0;
    std::string s;
    EXPECT_EQ(reg.TryReadInteger("Int", i), TRegRead::rrOk);
    EXPECT_EQ(i, 12);
    // The text "12" is not converted: a string that looks like a number is still the wrong type.
    EXPECT_EQ(reg.TryReadInteger("Str", i), TRegRead::rrWrongType);
    EXPECT_EQ(reg.TryReadInteger("Bin", i), TRegRead::rrWrongType);
    EXPECT_EQ(reg.TryReadInteger("None", i), TRegRead::rrMissing);
    EXPECT_EQ(reg.TryReadString("Int", s), TRegRead::rrWrongType);
    EXPECT_EQ(reg.TryReadString("None", s), TRegRead::rrMissing);

    // The plain reads treat a missing value differently: ReadString gives "", while ReadInteger
    // throws with the same message as for a wrong type. A mistyped string throws too.
    EXPECT_EQ(reg.ReadString("None"), "");
    EXPECT_THROW(reg.ReadString("Int"), ERegistryException);
    try {
        reg.ReadInteger("None");
        FAIL() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'None'");
    }
    // Deletes the key by its absolute path while reg still has it open.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\QDRegTest"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\QDRegTest"));
}

}  // namespace
}  // namespace qd

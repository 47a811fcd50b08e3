// The identifier-list and path routines, on Wine's real shell allocator and
// folders, and on temporary folders under C: and Z:.
#include "shelltree/shell_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/shelltree/shell_fixture.h"

namespace qd {
namespace {

// A star ends at the first place where the next mask character fits and is not tried again further
// on: "*b" on "abcb" stops at the first b and leaves "cb" over. A question mark takes exactly one
// character, "*.*" needs a real dot, and case is ignored.
TEST(MatchMask, ExamplesTable) {
    struct Row {
        const char* name;
        const char* mask;
        bool match;
    } rows[] = {
        {"a.txt", "*.txt", true},
        {"README.TXT", "*.txt", true},
        {"file1.txt", "file*.txt", true},
        {"abxc", "ab*c", true},
        {"ab", "a?", true},
        {"abc", "a?c", true},
        {"a", "?", true},
        {"", "?", false},
        {"readme", "*.*", false},
        {"read.me", "*.*", true},
        {"ab", "ab*", true},
        {"abcb", "*b", false},
        {"a.txt.txt", "*.txt", false},
        {"", "*", true},
        {"abc", "ab?", true},
        {"abc", "abc", true},
        {"ABC", "abc", true},
        {"abcd", "abc", false},
        {"abc", "", false},
        {"", "", true},
        {"abc", "a*?", true},
        {"a", "a?", false},
    };
    for (const Row& r : rows) EXPECT_EQ(MatchMask(r.name, r.mask), r.match) << r.name << " / " << r.mask;
}

// An empty list lets a name through, while a filled one needs a mask that fits: "b.DOC" fails
// "*.txt" and is accepted by the second mask.
TEST(MatchMask, AnyMaskEmptyListPassesAndListOrderMatters) {
    TStringList none;
    EXPECT_TRUE(MatchAnyMask("anything.bin", none));
    TStringList masks;
    masks.Add("*.txt");
    masks.Add("*.doc");
    EXPECT_TRUE(MatchAnyMask("b.DOC", masks));
    EXPECT_FALSE(MatchAnyMask("c.pdf", masks));
}

// A drive root is letter and colon, so "D:work" gives "D:". A network root keeps the server name
// and the backslash after it but drops the share, and a path with neither has an empty root.
TEST(PathText, RootAndBackslashTables) {
    struct Row {
        const char* path;
        const char* root;
    } roots[] = {
        {"C:\\dir", "C:"},      {"D:work", "D:"}, {"\\\\srv\\pub\\dir", "\\\\srv\\"},
        {"\\\\srv", "\\\\srv"}, {"dir\\x", ""},   {"", ""},
    };
    for (const Row& r : roots) EXPECT_EQ(ExtractPathRoot(r.path), r.root) << r.path;

    // One backslash goes per call, so two at the end leave one, and a path that is just a
    // backslash stays whole.
    EXPECT_EQ(RemoveTrailingBackslash("\\"), "\\");
    EXPECT_EQ(RemoveTrailingBackslash("C:\\"), "C:");
    EXPECT_EQ(RemoveTrailingBackslash("C:\\\\"), "C:\\");
    EXPECT_EQ(RemoveTrailingBackslash("C:\\a"), "C:\\a");
    EXPECT_EQ(AddTrailingBackslash("C"), "C");
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("C:"), "C:\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\"), "C:\\");
}

TEST(PathText, AllBitsAndOptionTranslation) {
    EXPECT_TRUE(AllBitsSet(0, 0));
    EXPECT_TRUE(AllBitsSet(0x7, 0x5));
    EXPECT_FALSE(AllBitsSet(0x4, 0x5));
    EXPECT_EQ(VisOptionsToFlags({}), 0u);
    // 0x60 is SHCONTF_FOLDERS (0x20) together with SHCONTF_NONFOLDERS (0x40).
    EXPECT_EQ(VisOptionsToFlags({TF_FOLDERS, TF_NONFOLDERS}), 0x60u);
    EXPECT_EQ(VisOptionsToFlags({TF_HIDDEN}), 0x80u);
    EXPECT_EQ(PidlsToCsidl(PIDL_DESKTOP), 0);
    EXPECT_EQ(PidlsToCsidl(PIDL_DESKTOPDIRECTORY), 16);
    EXPECT_EQ(PidlsToCsidl(PIDL_DRIVES), 17);
    EXPECT_EQ(PidlsToCsidl(PIDL_TEMPLATES), 21);
    // A user-defined root gives -1 instead of a shell folder number; the cast value 40 gives 0,
    // the same as the desktop.
    EXPECT_EQ(PidlsToCsidl(PIDL_USERDEFINED), -1);
    EXPECT_EQ(PidlsToCsidl(TPidls(40)), 0);
}

class NearestDirTest : public ShellFixture {};

// A path that exists as a folder comes back unchanged, with or without its backslash. Otherwise
// the path is cut back to the nearest existing folder and the result ends in a backslash, so
// "sub\nope\deeper\x.txt" gives "sub\".
TEST_F(NearestDirTest, ExamplesOnCAndZ) {
    for (const std::string& base : {TempC(), TempZ()}) {
        std::string dir = base + "\\sub";
        MakeDir(dir);
        MakeFile(dir + "\\x.txt", "x");
        struct Row {
            std::string path, result;
        } rows[] = {
            {dir + "\\x.txt", dir + "\\"},
            {dir, dir},
            {dir + "\\", dir + "\\"},
            {dir + "\\nope\\deeper\\x.txt", dir + "\\"},
        };
        for (const Row& r : rows) EXPECT_EQ(NearestExistingDir(r.path), r.result) << r.path;
    }
    EXPECT_EQ(NearestExistingDir("C:\\qd-nope-missing\\deeper\\x.txt"), "C:\\");
    // Needs a machine without a Q: drive. With no existing root to fall back to, the result is
    // empty.
    EXPECT_EQ(NearestExistingDir("Q:\\x"), "");
    EXPECT_EQ(NearestExistingDir("docs\\x"), "");
    EXPECT_EQ(NearestExistingDir(""), "");
    EXPECT_FALSE(DirExists(TempC() + "\\sub\\x.txt"));
    EXPECT_TRUE(DirExists(TempZ() + "\\sub"));
}

// "C:work" has no backslash after the colon, so Windows resolves it against the current folder of
// drive C, which the test has to set first.
TEST_F(NearestDirTest, DriveRelativePathTakesCurrentFolder) {
    std::string cur = TempC();
    MakeDir(cur + "\\work");
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(cur.c_str()));
    std::string got = NearestExistingDir("C:work");
    // Put back before the check, because the current folder belongs to the whole process and later
    // tests would inherit it.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(got, cur + "\\work");
}

class PidlTest : public ShellFixture {};

TEST_F(PidlTest, SizeCountCloneStripOnRealLists) {
    std::string deep = TempC() + "\\a\\b";
    MakeDir(TempC() + "\\a");
    MakeDir(deep);
    LPITEMIDLIST list = Parse(deep);
    ASSERT_NE(list, nullptr);
    LPITEMIDLIST parent = Parse(TempC() + "\\a");
    int n = PidlItemCount(list);
    EXPECT_EQ(n, PidlItemCount(parent) + 1);
    EXPECT_GT(PidlSize(list), PidlSize(parent));

    LPITEMIDLIST copy = nullptr;
    ClonePidl(Malloc(), list, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, list);
    EXPECT_EQ(Malloc()->DidAlloc(copy), 1);  // else FreePidl would never free
    // PidlSize leaves out the two-byte terminator, so the block size and the comparison below both
    // add 2.
    EXPECT_EQ(Malloc()->GetSize(copy), SIZE_T(PidlSize(list) + 2));
    EXPECT_EQ(std::memcmp(copy, list, size_t(PidlSize(list) + 2)), 0);

    // Stripping the last item leaves the parent's list in the same block.
    LPITEMIDLIST before = copy;
    ASSERT_TRUE(StripLastItem(copy));
    EXPECT_EQ(copy, before);
    EXPECT_EQ(PidlItemCount(copy), n - 1);
    EXPECT_EQ(PathOf(copy), TempC() + "\\a");
    EXPECT_EQ(PathOf(list), deep);

    // The parent's list has n - 1 items, equal to the first n - 1 of the deeper list, so its own
    // last item sits at index n - 2.
    for (int i = 0; i < n - 1; ++i) EXPECT_TRUE(SameItemAt(i, list, ItemAt(parent, i))) << i;
    EXPECT_FALSE(SameItemAt(n - 1, list, ItemAt(parent, n - 2)));
    // Index n is the terminator; n + 1 lies beyond the list and must give false instead of reading
    // on.
    EXPECT_FALSE(SameItemAt(n + 1, list, ItemAt(list, 0)));

    FreePidl(Malloc(), copy);
    EXPECT_EQ(copy, nullptr);
    FreePidl(Malloc(), parent);
    FreePidl(Malloc(), list);
}

// The desktop is the shell's empty list, a lone two-byte terminator. It has size 0 and no items,
// yet its clone is a real block of 2 bytes that has to be freed.
TEST_F(PidlTest, EmptyAndNullLists) {
    LPITEMIDLIST desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    EXPECT_EQ(PidlSize(desktop), 0);
    EXPECT_EQ(PidlItemCount(desktop), 0);
    LPITEMIDLIST copy = nullptr;
    ClonePidl(Malloc(), desktop, copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Malloc()->GetSize(copy), SIZE_T(2));
    EXPECT_EQ(copy->mkid.cb, 0);

    // Index equal to the item count compares against the terminator.
    LPITEMIDLIST one = Parse(TempC());
    int n = PidlItemCount(one);
    EXPECT_TRUE(SameItemAt(n, one, desktop));
    EXPECT_FALSE(SameItemAt(n, one, one));
    EXPECT_FALSE(StripLastItem(desktop));

    LPITEMIDLIST null = nullptr;
    EXPECT_EQ(PidlSize(null), 0);
    EXPECT_EQ(PidlItemCount(null), 0);
    LPITEMIDLIST untouched = copy;
    // Cloning null leaves the output as it was, so untouched still points at copy's block and must
    // not be freed as well.
    ClonePidl(Malloc(), null, untouched);
    EXPECT_EQ(untouched, copy);
    FreePidl(Malloc(), null);

    FreePidl(Malloc(), copy);
    FreePidl(Malloc(), one);
    FreePidl(Malloc(), desktop);
}

// The static array did not come from the shell allocator, so DidAlloc does not return 1 and
// FreePidl just clears the pointer.
TEST_F(PidlTest, FreeLeavesForeignBlockAlone) {
    static BYTE foreign[4] = {0, 0, 0, 0};
    LPITEMIDLIST list = reinterpret_cast<LPITEMIDLIST>(foreign);
    EXPECT_NE(Malloc()->DidAlloc(list), 1);
    FreePidl(Malloc(), list);
    EXPECT_EQ(list, nullptr);
    foreign[0] = 0x55;  // still ours, still writable
    EXPECT_EQ(foreign[0], 0x55);
}

TEST_F(PidlTest, PathOfFileSystemAndVirtualItems) {
    MakeFile(TempZ() + "\\f.txt", "1");
    LPITEMIDLIST file = Parse(TempZ() + "\\f.txt");
    EXPECT_EQ(PidlToPath(file), TempZ() + "\\f.txt");
    LPITEMIDLIST drives = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &drives), S_OK);
    EXPECT_EQ(PidlToPath(drives), "");
    EXPECT_EQ(PidlToPath(nullptr), "");
    FreePidl(Malloc(), drives);
    FreePidl(Malloc(), file);
}

TEST(DisplayName, RecordFormsAndTheOneRetry) {
    // One item followed by the terminator: the size 7 counts its own 2 bytes, the 4 letters and
    // their closing zero.
    BYTE item[] = {7, 0, 'n', 'a', 'm', 'e', 0, 0, 0};
    LPCITEMIDLIST pidl = reinterpret_cast<LPCITEMIDLIST>(item);

    ScriptedFolder f;
    f.parsing = {STRRET_WSTR, "C:\\x\\parsed"};
    EXPECT_EQ(GetItemDisplayName(&f, pidl, SHGDN_NORMAL), "C:\\x\\parsed");
    // Two calls: the normal name gave no text, so the parsing name was asked for. A request that
    // is already for the parsing name is not repeated.
    EXPECT_EQ(f.calls, 2);
    f.calls = 0;
    f.parsing = {STRRET_WSTR, nullptr};
    EXPECT_EQ(GetItemDisplayName(&f, pidl, SHGDN_FORPARSING), "");
    EXPECT_EQ(f.calls, 1);
    f.calls = 0;
    EXPECT_EQ(GetItemDisplayName(&f, pidl, SHGDN_NORMAL), "");
    EXPECT_EQ(f.calls, 2);

    ScriptedFolder c;
    c.normal = {STRRET_CSTR, ""};
    c.parsing = {STRRET_CSTR, "parsed"};
    EXPECT_EQ(GetItemDisplayName(&c, pidl, SHGDN_NORMAL), "");  // empty text: no retry
    EXPECT_EQ(c.calls, 1);
    c.normal = {STRRET_CSTR, "plain"};
    EXPECT_EQ(GetItemDisplayName(&c, pidl, SHGDN_NORMAL), "plain");

    ScriptedFolder o;
    o.normal = {STRRET_OFFSET, ""};
    // STRRET_OFFSET says the text lies inside the item itself, so "name" is read from the bytes
    // after the size.
    EXPECT_EQ(GetItemDisplayName(&o, pidl, SHGDN_NORMAL), "name");
}

TEST_F(PidlTest, DisplayNameFromTheRealShell) {
    MakeFile(TempC() + "\\shown.txt", "1");
    LPITEMIDLIST dir = Parse(TempC());
    TComRef<IShellFolder> folder;
    ASSERT_EQ(Desktop()->BindToObject(dir, nullptr, IID_IShellFolder, folder.PutVoid()), S_OK);
    LPITEMIDLIST item = nullptr;
    wchar_t name[] = L"shown.txt";
    ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, name, nullptr, &item, nullptr), S_OK);
    EXPECT_EQ(GetItemDisplayName(folder.Get(), item, SHGDN_FORPARSING), TempC() + "\\shown.txt");
    std::string normal = GetItemDisplayName(folder.Get(), item, SHGDN_NORMAL);
    // The shell drops the extension when it is set to hide known ones, so both forms pass.
    EXPECT_TRUE(normal == "shown.txt" || normal == "shown") << normal;
    FreePidl(Malloc(), item);
    FreePidl(Malloc(), dir);
}

}  // namespace
}  // namespace qd

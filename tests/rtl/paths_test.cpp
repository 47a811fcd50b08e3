/*
 * Checks the path-splitting helpers on plain strings and the existence checks on a real temporary
 * file. The splitting cases come from one table, and each row goes through all four helpers, so
 * their results must agree with one another. The existence test creates its own file and removes
 * it again before probing for missing paths.
 */
#include "platform/rtl/paths.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace qd;

TEST(Paths, CutsAtTheLastBackslashOrColon) {
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* dir;
        // Starts at the last dot of the name, dot included; a dot in a folder, as in v1.2, doesn't
        // count.
        const char* extension;
    } cases[] = {
        {"", "", "", "", ""},
        {"readme.txt", "", "readme.txt", "", ".txt"},
        {"C:\\prog\\qdftp.exe", "C:\\prog\\", "qdftp.exe", "C:\\prog", ".exe"},
        {"C:\\qdftp.exe", "C:\\", "qdftp.exe", "C:\\", ".exe"},
        {"C:\\", "C:\\", "", "C:\\", ""},
        {"C:", "C:", "", "C:", ""},
        {"C:qdftp.exe", "C:", "qdftp.exe", "C:", ".exe"},
        {"C:\\dir\\", "C:\\dir\\", "", "C:\\dir", ""},
        {"\\", "\\", "", "\\", ""},
        {"\\name", "\\", "name", "\\", ""},
        {"\\\\server\\share\\a.b.c", "\\\\server\\share\\", "a.b.c", "\\\\server\\share", ".c"},
        {"\\\\server", "\\\\", "server", "\\\\", ""},
        {"C:\\v1.2\\notes", "C:\\v1.2\\", "notes", "C:\\v1.2", ""},
        {"C:\\dir\\.profile", "C:\\dir\\", ".profile", "C:\\dir", ".profile"},
        {"dir/sub/x.txt", "", "dir/sub/x.txt", "", ".txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderPart(c.path), c.folder);
        EXPECT_EQ(FileNamePart(c.path), c.name);
        // The two parts must rejoin to the input, with no separator lost or doubled.
        EXPECT_EQ(FolderPart(c.path) + FileNamePart(c.path), c.path);
        EXPECT_EQ(ExtractFileDir(c.path), c.dir);
        EXPECT_EQ(FileExtension(c.path), c.extension);
    }
}

TEST(Paths, TellsFilesFromFolders) {
    const std::string folder = testing::TempDir();
    const std::string file = folder + "paths_test.txt";
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(IsExistingFolder(file));
    EXPECT_TRUE(IsExistingFolder(folder));
    EXPECT_FALSE(FileExists(folder));
    std::remove(file.c_str());
    // The file just removed, and the empty path, must count as neither file nor folder.
    for (const std::string& missing : {file, std::string()}) {
        EXPECT_FALSE(FileExists(missing)) << missing;
        EXPECT_FALSE(IsExistingFolder(missing)) << missing;
    }
}

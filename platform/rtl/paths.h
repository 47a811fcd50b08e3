// Local Windows paths: cutting them into folder, name and extension, and
// asking what is at one. A backslash or a drive's colon ends the folder part
// ("C:name" is the name "name" on drive C: relative to its current folder);
// a slash is an ordinary character here.
#pragma once

#include <string>

namespace qd {

// The text after the last backslash or colon; the whole path when it has none.
std::string FileNamePart(const std::string& path);

// The folder part with the backslash or colon that ends it ("C:\prog\",
// "C:"); empty when the path has none.
std::string FolderPart(const std::string& path);

// The folder without its final backslash, except where that backslash is the
// root ("C:\", "\"); "C:name" gives "C:", a bare name the empty text.
std::string ExtractFileDir(const std::string& path);

// From the last full stop of the name part on (".txt"); empty when the name
// has none.
std::string FileExtension(const std::string& path);

// An existing file, not a folder.
bool FileExists(const std::string& path);

bool IsExistingFolder(const std::string& path);

}  // namespace qd

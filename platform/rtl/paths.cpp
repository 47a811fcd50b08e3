/*
 * Cuts path strings at their last backslash or colon and asks the file system what a path names.
 * The cutting works on the text alone, so the path need not exist, and the folder and name parts
 * join back to the original. The existence checks have a Windows and a POSIX form; in both, a
 * failed query counts as not there.
 */
#include "platform/rtl/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace qd {

namespace {

size_t FolderEnd(const std::string& path) { return path.find_last_of("\\:"); }

}  // namespace

std::string FileNamePart(const std::string& path) {
    const size_t cut = FolderEnd(path);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string FolderPart(const std::string& path) {
    const size_t cut = FolderEnd(path);
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ExtractFileDir(const std::string& path) {
    const size_t i = FolderEnd(path);
    if (i == std::string::npos) return {};
    // "C:\prog\a.txt" gives "C:\prog", but "C:\a.txt" keeps "C:\", because "C:" alone would mean
    // the drive's current folder.
    if (path[i] == '\\' && i > 0 && path[i - 1] != '\\' && path[i - 1] != ':') return path.substr(0, i);
    return path.substr(0, i + 1);
}

std::string FileExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t cut = FolderEnd(path);
    // A full stop before the cut belongs to a folder: "C:\a.b\c" has no extension.
    if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return "";
    return path.substr(dot);
}

#ifdef _WIN32
namespace {

DWORD Attributes(const std::string& path) {
    return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsExistingFolder(const std::string& path) {
    const DWORD a = Attributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
#else
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExistingFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

}  // namespace qd

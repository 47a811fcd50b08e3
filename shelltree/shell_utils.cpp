/*
 * Walks, copies, cuts and compares shell item lists, turns them into text, finds the nearest
 * existing folder on a path and matches names against masks. An item list is a chain of blocks,
 * each beginning with its size in bytes, and a size of 0 ends it; the walks rely on these sizes,
 * so a list must be well formed. ClonePidl allocates and FreePidl gives back through the allocator
 * the caller passes, which has to be the same one. NearestExistingDir works on text:
 * ExtractPathRoot sets the limit of its climb and DirExists tests each step.
 */
#include "shelltree/shell_utils.h"

#include <cstring>
#include <vector>

#include "platform/rtl/paths.h"

namespace qd {

namespace {

// Stands in for a null list wherever an item has to be read.
const USHORT kTerminator = 0;

const SHITEMID* FirstItem(LPCITEMIDLIST list) {
    return list ? &list->mkid : reinterpret_cast<const SHITEMID*>(&kTerminator);
}

// The size counts the whole item including its own two bytes; on the terminator it is 0 and the
// walk stays where it is.
const SHITEMID* NextItem(const SHITEMID* item) {
    return reinterpret_cast<const SHITEMID*>(reinterpret_cast<const BYTE*>(item) + item->cb);
}

std::string AnsiLower(std::string s) {
    if (!s.empty()) CharLowerBuffA(s.data(), DWORD(s.size()));
    return s;
}

}  // namespace

std::string GetItemDisplayName(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags) {
    if (!folder) return std::string();
    for (;;) {
        STRRET sr;
        // The result of the call below is not looked at. Zeroed, the record reads as STRRET_WSTR
        // with a null pointer, so a failed call that leaves it alone lands in the retry.
        std::memset(&sr, 0, sizeof sr);
        folder->GetDisplayNameOf(item, flags, &sr);
        switch (sr.uType) {
        case STRRET_WSTR:
            if (sr.pOleStr) {
                std::string s = WideToAnsi(sr.pOleStr);
                CoTaskMemFree(sr.pOleStr);
                return s;
            }
            break;
        case STRRET_OFFSET:
            if (!item) return std::string();
            return std::string(reinterpret_cast<const char*>(item) + sr.uOffset);
        case STRRET_CSTR: return std::string(sr.cStr, strnlen(sr.cStr, sizeof sr.cStr));
        default: break;
        }
        // One retry, and only from the normal name to the parsing name.
        if (flags != SHGDN_NORMAL) return std::string();
        flags = SHGDN_FORPARSING;
    }
}

std::string PidlToPath(LPCITEMIDLIST list) {
    if (!list) return std::string();
    wchar_t wide[MAX_PATH + 1];
    wide[0] = L'\0';
    if (!SHGetPathFromIDListW(list, wide)) return std::string();
    wide[MAX_PATH] = L'\0';
    // Not the ANSI call: it gives a letter that the code page lacks its
    // nearest fit, and the path then names another file.
    return WideToAnsi(wide, true);
}

bool DirExists(const std::string& path) {
    // Keeps Windows from putting up a box about an empty drive. The mode belongs to the whole
    // process, so the old one is put back.
    UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    const bool folder = IsExistingFolder(path);
    SetErrorMode(old);
    return folder;
}

// "C:\a" gives "C:" and "\\srv\share" gives "\\srv\"; a path with neither start gives the empty
// string.
std::string ExtractPathRoot(const std::string& path) {
    if (path.empty()) return std::string();
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        size_t sep = path.find('\\', 2);
        if (sep == std::string::npos) return path;
        return path.substr(0, sep + 1);
    }
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return std::string();
}

std::string RemoveTrailingBackslash(const std::string& s) {
    if (s.size() > 1 && s.back() == '\\') return s.substr(0, s.size() - 1);
    return s;
}

std::string AddTrailingBackslash(const std::string& s) {
    if (s.size() > 1 && s.back() != '\\') return s + '\\';
    return s;
}

// Cuts one component at a time until a folder exists. With only "C:\a" present, "C:\a\b\c" becomes
// "C:\a\b\" and then "C:\a\", with the backslash kept. The climb stops at the root, which is
// tested after the loop; a path without a root gives the empty string.
std::string NearestExistingDir(const std::string& path) {
    std::string root = AddTrailingBackslash(ExtractPathRoot(path));
    if (path.empty() || root.empty()) return std::string();
    std::string result = path;
    if (!DirExists(result)) {
        while (result.find('\\') != std::string::npos) {
            if (result.back() == '\\') result.pop_back();
            size_t last = result.rfind('\\');
            if (last == std::string::npos)
                result.clear();
            else
                result.resize(last + 1);
            if (result.size() <= root.size()) break;
            if (DirExists(result)) break;
        }
    }
    if (!DirExists(result)) return std::string();
    if (result.size() > 2 && result[1] == ':' && result[2] != '\\') {
        char cur[MAX_PATH + 1];
        DWORD n = GetCurrentDirectoryA(sizeof cur, cur);
        std::string current = (n > 0 && n < sizeof cur) ? std::string(cur, n) : std::string();
        result = current + '\\' + result.substr(2);
    }
    return result;
}

int PidlSize(LPCITEMIDLIST list) {
    if (!list) return 0;
    int size = 0;
    for (const SHITEMID* it = FirstItem(list); it->cb != 0; it = NextItem(it)) size += it->cb;
    return size;
}

int PidlItemCount(LPCITEMIDLIST list) {
    if (!list) return 0;
    int count = 0;
    for (const SHITEMID* it = FirstItem(list); it->cb != 0; it = NextItem(it)) ++count;
    return count;
}

void FreePidl(IMalloc* malloc, LPITEMIDLIST& list) {
    if (list && malloc && malloc->DidAlloc(list) == 1) malloc->Free(list);
    list = nullptr;
}

void ClonePidl(IMalloc* malloc, LPCITEMIDLIST source, LPITEMIDLIST& dest) {
    if (!source) return;
    // PidlSize leaves the terminator out, hence the 2: items of 20 and 30 bytes take a block of
    // 52. The old value of dest is overwritten, not freed.
    int size = PidlSize(source) + 2;
    void* block = malloc ? malloc->Alloc(ULONG(size)) : nullptr;
    if (!block) throw EOutOfMemory();
    std::memcpy(block, source, size_t(size));
    dest = static_cast<LPITEMIDLIST>(block);
}

// Turns the last item into the terminator in place, so the block itself keeps its size. A list of
// fewer than two items stays unchanged.
bool StripLastItem(LPITEMIDLIST list) {
    int n = PidlItemCount(list);
    if (n < 2) return false;
    SHITEMID* it = &list->mkid;
    for (int i = 0; i < n - 1; ++i) it = reinterpret_cast<SHITEMID*>(reinterpret_cast<BYTE*>(it) + it->cb);
    it->cb = 0;
    return true;
}

// Compares the bytes of one item, counted from 0, with the first of another list. An index equal
// to the count reaches the terminator, which matches only an empty item.
bool SameItemAt(int index, LPCITEMIDLIST list, LPCITEMIDLIST item) {
    if (PidlItemCount(list) < index) return false;
    const SHITEMID* a = FirstItem(list);
    for (int i = 0; i < index; ++i) a = NextItem(a);
    const SHITEMID* b = FirstItem(item);
    if (a->cb != b->cb) return false;
    // There is no data beyond the size field, and the subtraction below must not go negative.
    if (a->cb < 3) return true;
    return std::memcmp(a->abID, b->abID, size_t(a->cb - 2)) == 0;
}

bool AllBitsSet(uint32_t value, uint32_t mask) { return (value & mask) == mask; }

uint32_t VisOptionsToFlags(TVisOptions options) {
    uint32_t flags = 0;
    if (options.Contains(TF_FOLDERS)) flags |= SHCONTF_FOLDERS;
    if (options.Contains(TF_NONFOLDERS)) flags |= SHCONTF_NONFOLDERS;
    if (options.Contains(TF_HIDDEN)) flags |= SHCONTF_INCLUDEHIDDEN;
    return flags;
}

// The results are the shell's own folder numbers and differ from the enum's: PIDL_DRIVES is 12
// there and 17 here, so a cast would not do.
int PidlsToCsidl(TPidls pidls) {
    switch (pidls) {
    case PIDL_DESKTOP: return 0;
    case PIDL_PROGRAMS: return 2;
    case PIDL_CONTROLS: return 3;
    case PIDL_PRINTERS: return 4;
    case PIDL_PERSONAL: return 5;
    case PIDL_FAVORITES: return 6;
    case PIDL_STARTUP: return 7;
    case PIDL_RECENT: return 8;
    case PIDL_SENDTO: return 9;
    case PIDL_BITBUCKET: return 10;
    case PIDL_STARTMENU: return 11;
    case PIDL_DESKTOPDIRECTORY: return 16;
    case PIDL_DRIVES: return 17;
    case PIDL_NETWORK: return 18;
    case PIDL_NETHOOD: return 19;
    case PIDL_FONTS: return 20;
    case PIDL_TEMPLATES: return 21;
    case PIDL_USERDEFINED: return -1;
    }
    return 0;
}

bool MatchMask(const std::string& name0, const std::string& mask0) {
    const std::string name = AnsiLower(name0);
    const std::string mask = AnsiLower(mask0);
    if (mask == "*") return true;
    if (mask == "*.*" && name.find('.') != std::string::npos) return true;
    if (mask.find_first_of("*?") == std::string::npos) return mask == name;
    if (mask.empty()) return false;

    std::vector<std::string> tokens;
    for (size_t i = 0; i < mask.size();) {
        if (mask[i] == '*' || mask[i] == '?') {
            tokens.emplace_back(1, mask[i]);
            ++i;
        } else {
            size_t j = mask.find_first_of("*?", i);
            if (j == std::string::npos) j = mask.size();
            tokens.push_back(mask.substr(i, j - i));
            i = j;
        }
    }

    // Here p counts the characters already matched, and star tells whether the next literal may
    // start further on. "*.cpp" on "main.cpp" finds its literal at 4, and p becomes 8, the whole
    // length.
    size_t p = 0;
    bool star = false;
    for (const std::string& t : tokens) {
        if (t == "?") {
            if (p >= name.size()) return false;
            ++p;
        } else if (t == "*") {
            star = true;
        } else if (!star) {
            if (name.compare(p, t.size(), t) != 0) return false;
            p += t.size();
        } else {
            // Bound to the first occurrence: the matcher never backtracks.
            size_t at = name.find(t, p);
            if (at == std::string::npos) return false;
            p = at + t.size();
            star = false;
        }
    }
    // A star at the end takes the rest; otherwise the name must be used up.
    return star || p == name.size();
}

bool MatchAnyMask(const std::string& name, const TStringList& masks) {
    // An empty list means no filter.
    if (masks.Count() == 0) return true;
    for (const std::string& m : masks)
        if (MatchMask(name, m)) return true;
    return false;
}

}  // namespace qd

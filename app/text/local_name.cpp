#include "app/text/local_name.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/rtl/sysutils.h"

namespace qd {

std::string LocalNameOf(const std::string& remoteName) {
    const size_t cut = remoteName.find_last_of("\\/:");
    return cut == std::string::npos ? remoteName : remoteName.substr(cut + 1);
}

namespace {

// The name as Windows compares file names: decoded from the code page and in
// upper case, so that letters beyond ASCII fold too.
std::wstring FileNameKey(const std::string& name, unsigned codePage) {
    std::wstring wide;
#ifdef _WIN32
    const UINT cp = codePage ? codePage : CP_ACP;
    const int n = MultiByteToWideChar(cp, 0, name.data(), int(name.size()), nullptr, 0);
    if (n <= 0) return wide;
    std::wstring decoded(size_t(n), L'\0');
    MultiByteToWideChar(cp, 0, name.data(), int(name.size()), decoded.data(), n);
    wide.resize(size_t(n));
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, decoded.data(), n, wide.data(), n);
#else
    (void)codePage;
    for (unsigned char c : name) {
        wchar_t w = c;
        if ((w >= 'a' && w <= 'z') || (w >= 0xE0 && w <= 0xFE && w != 0xF7)) w -= 0x20;
        wide.push_back(w);
    }
#endif
    return wide;
}

void DropTrailingBlanksAndStops(std::wstring& name) {
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
}

bool IsDeviceName(std::wstring name) {
    // Windows strips trailing blanks and full stops and looks only at the
    // part before the first full stop when it matches a device.
    const size_t dot = name.find(L'.');
    if (dot != std::wstring::npos) name.erase(dot);
    DropTrailingBlanksAndStops(name);
    if (name == L"CON" || name == L"PRN" || name == L"AUX" || name == L"NUL") return true;
    if (name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0)) {
        // Windows counts the superscript digits as device digits too.
        const wchar_t d = name[3];
        return (d >= L'1' && d <= L'9') || d == 0xB9 || d == 0xB2 || d == 0xB3;
    }
    return false;
}

}  // namespace

std::string CheckedLocalName(const std::string& remoteName, unsigned codePage) {
    const std::string local = LocalNameOf(remoteName);
    std::string bare = local;
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '.')) bare.pop_back();
    if (bare.empty() || IsDeviceName(FileNameKey(local, codePage)))
        throw EConvertError("\"" + remoteName + "\" cannot be saved as a local file: \"" + local +
                            "\" is not a file name");
    return local;
}

std::string TLocalNames::Claim(const std::string& remoteName) {
    const std::string local = CheckedLocalName(remoteName, codePage_);
    std::wstring key = FileNameKey(local, codePage_);
    DropTrailingBlanksAndStops(key);
    const auto [earlier, added] = claimed_.emplace(std::move(key), remoteName);
    // The same name twice (a listing can repeat a line) is one remote file.
    if (!added && earlier->second != remoteName)
        throw EConvertError("\"" + remoteName + "\" cannot be saved as a local file: Windows would store it in " +
                            "the same file as \"" + earlier->second + "\", fetched before");
    return local;
}

}  // namespace qd

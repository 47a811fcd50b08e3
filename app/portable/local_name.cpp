/*
 * Cuts a remote name down to its last component and, in the checked variant, throws when that
 * component cannot serve as a file name. CheckedLocalName builds on LocalNameOf and then on the
 * device test.
 */
#include "app/portable/local_name.h"

#include <cctype>

#include "platform/rtl/sysutils.h"

namespace qd {

std::string LocalNameOf(const std::string& remoteName) {
    // "dir/sub:a.txt" gives "a.txt"; a name that ends in a separator gives an empty string.
    const size_t cut = remoteName.find_last_of("\\/:");
    return cut == std::string::npos ? remoteName : remoteName.substr(cut + 1);
}

namespace {

bool IsDeviceName(std::string name) {
    // Windows strips trailing blanks and full stops and looks only at the
    // part before the first full stop when it matches a device.
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // The cast to unsigned char matters: toupper is undefined for negative char values, which
    // non-ASCII letters can have.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "CON" || name == "PRN" || name == "AUX" || name == "NUL") return true;
    if (name.size() == 4 && (name.compare(0, 3, "COM") == 0 || name.compare(0, 3, "LPT") == 0))
        return name[3] >= '1' && name[3] <= '9';
    return false;
}

}  // namespace

std::string CheckedLocalName(const std::string& remoteName) {
    const std::string local = LocalNameOf(remoteName);
    std::string bare = local;
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '.')) bare.pop_back();
    // Trimming turns "." and ".." into an empty string, so one test catches both. The trimmed copy
    // serves only this test; local is returned unchanged.
    if (bare.empty() || IsDeviceName(local))
        throw EConvertError("\"" + remoteName + "\" cannot be saved as a local file: \"" + local +
                            "\" is not a file name");
    return local;
}

}  // namespace qd

/*
 * Wraps one open registry key below a root and reads, writes and deletes values in it. Open turns
 * a path into a base handle and a bare subkey, and replaces the open key and its recorded path
 * only after the new key has been opened. Value calls need such a key first: without one the
 * writes raise, and the queries report the value as missing. The plain reads are built on the Try
 * reads and turn their outcome into a result or an exception.
 */
#include "platform/rtl/Registry.h"

namespace qd {

namespace {

// Trims backslashes at both ends and leaves inner ones: "\Software\App\" becomes "Software\App",
// and a key of backslashes alone becomes "". The leading one must be tested before this call, as
// it is lost here.
std::string StripSlashes(const std::string& key) {
    size_t b = 0, e = key.size();
    while (b < e && key[b] == '\\') ++b;
    while (e > b && key[e - 1] == '\\') --e;
    return key.substr(b, e - b);
}

}  // namespace

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(HKEY root) {
    // The open key and its path belong to the old root, so they are dropped before the switch. The
    // root handle itself is not closed by this class.
    CloseKey();
    root_ = root;
}

// May be called repeatedly; the destructor relies on that when no key is open.
void TRegistry::CloseKey() {
    if (current_) RegCloseKey(current_);
    current_ = nullptr;
    currentPath_.clear();
}

HKEY TRegistry::BaseFor(const std::string& key, std::string& sub) const {
    bool absolute = !key.empty() && key[0] == '\\';
    sub = StripSlashes(key);
    return (absolute || !current_) ? root_ : current_;
}

bool TRegistry::Open(const std::string& key, bool canCreate, REGSAM access) {
    std::string sub;
    HKEY base = BaseFor(key, sub);
    bool relative = base == current_ && current_;
    HKEY h = nullptr;
    LONG rc;
    if (canCreate)
        rc = RegCreateKeyExA(base, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &h, nullptr);
    else
        rc = RegOpenKeyExA(base, sub.c_str(), 0, access, &h);
    if (rc != ERROR_SUCCESS) return false;
    // The path is kept without a leading backslash and relative to the root. With "Software\App"
    // open, "Fonts" gives "Software\App\Fonts", while "\Fonts" gives "Fonts".
    std::string path = relative ? (currentPath_.empty() ? sub : currentPath_ + "\\" + sub) : sub;
    // An empty relative key reopens the current one, perhaps with other access; its path must not
    // gain a trailing backslash.
    if (relative && sub.empty()) path = currentPath_;
    // The old key is closed only now, because base may be that very handle. A failed open returned
    // earlier and left the old key in use.
    CloseKey();
    current_ = h;
    currentPath_ = path;
    return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) { return Open(key, canCreate, access_); }

// Ignores access_, so a key can be read where the object's usual rights would be refused.
bool TRegistry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, KEY_READ); }

// Uses a handle of its own, so the open key and path stay as they are. A key that cannot be opened
// for reading counts as absent.
bool TRegistry::KeyExists(const std::string& key) {
    std::string sub;
    HKEY base = BaseFor(key, sub);
    HKEY h = nullptr;
    if (RegOpenKeyExA(base, sub.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
    std::string sub;
    HKEY base = BaseFor(key, sub);
    if (sub.empty()) return false;  // never the root or the open key itself
    if (RegDeleteTreeA(base, sub.c_str()) != ERROR_SUCCESS) return false;
    // The tree call may already have removed the key, in which case this delete fails; the key
    // being gone then still counts as success.
    return RegDeleteKeyA(base, sub.c_str()) == ERROR_SUCCESS || !KeyExists(key);
}

bool TRegistry::ValueExists(const std::string& name) const {
    // With no buffers given the query only tests for presence. An empty name asks for the key's
    // default value.
    return current_ && RegQueryValueExA(current_, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::DeleteValue(const std::string& name) {
    return current_ && RegDeleteValueA(current_, name.c_str()) == ERROR_SUCCESS;
}

TRegDataType TRegistry::GetDataType(const std::string& name) const {
    DWORD type = 0;
    if (!current_ || RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        return TRegDataType::rdUnknown;
    switch (type) {
    case REG_SZ: return TRegDataType::rdString;
    case REG_EXPAND_SZ: return TRegDataType::rdExpandString;
    case REG_DWORD: return TRegDataType::rdInteger;
    case REG_BINARY: return TRegDataType::rdBinary;
    // Other types, REG_MULTI_SZ for one, give the same answer as a missing value.
    default: return TRegDataType::rdUnknown;
    }
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
    // The size passed includes the terminator, as REG_SZ data should.
    if (!current_ || RegSetValueExA(current_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    DWORD(value.size() + 1)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteInteger(const std::string& name, int value) {
    DWORD data = DWORD(value);
    if (!current_ || RegSetValueExA(current_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                    sizeof data) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + name + "'");
}

TRegRead TRegistry::TryReadString(const std::string& name, std::string& value) const {
    DWORD type = 0, size = 0;
    if (!current_ || RegQueryValueExA(current_, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return TRegRead::rrMissing;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return TRegRead::rrWrongType;
    std::string data(size, '\0');
    // The value may change between the two calls; retry with the new size.
    for (;;) {
        DWORD got = DWORD(data.size());
        LONG rc = RegQueryValueExA(current_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            // got now holds the size needed, so the next round has room for the longer value.
            data.resize(got);
            continue;
        }
        if (rc != ERROR_SUCCESS) return TRegRead::rrMissing;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return TRegRead::rrWrongType;
        data.resize(got);
        break;
    }
    // Stored strings need not end with their terminator.
    size_t nul = data.find('\0');
    // Cuts at the first NUL, which drops the terminator and whatever follows it. REG_EXPAND_SZ
    // text is returned with its %variables% unexpanded, and value is left alone unless the read
    // succeeds.
    if (nul != std::string::npos) data.resize(nul);
    value = data;
    return TRegRead::rrOk;
}

TRegRead TRegistry::TryReadInteger(const std::string& name, int& value) const {
    DWORD type = 0, data = 0, size = sizeof data;
    if (!current_) return TRegRead::rrMissing;
    LONG rc = RegQueryValueExA(current_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc == ERROR_MORE_DATA) return TRegRead::rrWrongType;  // larger than a DWORD
    if (rc != ERROR_SUCCESS) return TRegRead::rrMissing;
    // A REG_DWORD stored with fewer than four bytes is refused as well, so a half-filled number
    // never gets out.
    if (type != REG_DWORD || size != sizeof data) return TRegRead::rrWrongType;
    // Reverses the cast in WriteInteger: -1 is stored as 0xFFFFFFFF and comes back as -1.
    value = int(data);
    return TRegRead::rrOk;
}

std::string TRegistry::ReadString(const std::string& name) const {
    std::string value;
    switch (TryReadString(name, value)) {
    case TRegRead::rrOk: return value;
    case TRegRead::rrMissing: return "";
    default: throw ERegistryException("Invalid data type for '" + name + "'");
    }
}

int TRegistry::ReadInteger(const std::string& name) const {
    int value = 0;
    if (TryReadInteger(name, value) != TRegRead::rrOk) throw ERegistryException("Invalid data type for '" + name + "'");
    return value;
}

}  // namespace qd

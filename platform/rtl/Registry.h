// Registry access: one open key at a time below a chosen root. Values are
// strings and 32-bit integers; reads tell a missing value from a mistyped one.
#pragma once

#include <windows.h>

#include <string>

#include "platform/rtl/sysutils.h"

namespace qd {

class ERegistryException : public Exception {
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// Outcome of a Try read.
enum class TRegRead { rrOk, rrMissing, rrWrongType };

class TRegistry {
public:
    explicit TRegistry(REGSAM access = KEY_READ | KEY_WRITE);
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root);
    HKEY CurrentKey() const { return current_; }
    const std::string& CurrentPath() const { return currentPath_; }

    // A key beginning with "\" is taken from the root, any other from the
    // open key (or the root when none is open). Returns false on failure.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool KeyExists(const std::string& key);
    // Removes the key with everything below it.
    bool DeleteKey(const std::string& key);

    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);
    TRegDataType GetDataType(const std::string& name) const;

    // Raise "Failed to set data for '<name>'".
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);

    // Empty for a missing value; "Invalid data type for '<name>'" when it is
    // not a string.
    std::string ReadString(const std::string& name) const;
    // "Invalid data type for '<name>'" when missing or not an integer.
    int ReadInteger(const std::string& name) const;

    TRegRead TryReadString(const std::string& name, std::string& value) const;
    TRegRead TryReadInteger(const std::string& name, int& value) const;

private:
    bool Open(const std::string& key, bool canCreate, REGSAM access);
    HKEY BaseFor(const std::string& key, std::string& sub) const;

    REGSAM access_;
    HKEY root_ = HKEY_CURRENT_USER;
    HKEY current_ = nullptr;
    std::string currentPath_;
};

}  // namespace qd

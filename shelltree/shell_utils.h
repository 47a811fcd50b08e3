// Free routines the local tree and its nodes share: item identifier lists on
// the shell allocator, display names, folder paths, option translation and
// the file-mask matcher. They keep no state of their own.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shellapi.h>
#include <dbt.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/rtl/classes.h"

namespace qd {

class TShellnode;

enum TVisOption : uint8_t { TF_FOLDERS, TF_NONFOLDERS, TF_HIDDEN };

// A set of TVisOption in one byte (bit n = option n).
class TVisOptions {
public:
    TVisOptions() = default;
    TVisOptions(std::initializer_list<TVisOption> options) {
        for (TVisOption o : options) bits_ |= uint8_t(1u << o);
    }
    bool Contains(TVisOption o) const { return (bits_ & (1u << o)) != 0; }
    uint8_t Bits() const { return bits_; }
    bool operator==(const TVisOptions& other) const { return bits_ == other.bits_; }
    bool operator!=(const TVisOptions& other) const { return bits_ != other.bits_; }

private:
    uint8_t bits_ = 0;
};

enum TPidls : uint8_t {
    PIDL_DESKTOP,
    PIDL_PROGRAMS,
    PIDL_CONTROLS,
    PIDL_PRINTERS,
    PIDL_PERSONAL,
    PIDL_FAVORITES,
    PIDL_STARTUP,
    PIDL_RECENT,
    PIDL_SENDTO,
    PIDL_BITBUCKET,
    PIDL_STARTMENU,
    PIDL_DESKTOPDIRECTORY,
    PIDL_DRIVES,
    PIDL_NETWORK,
    PIDL_NETHOOD,
    PIDL_FONTS,
    PIDL_TEMPLATES,
    PIDL_USERDEFINED,
};

// A counted interface reference: copies AddRef, the destructor releases.
template <class I>
class TComRef {
public:
    TComRef() = default;
    TComRef(I* p, bool addRef) : p_(p) {
        if (p_ && addRef) p_->AddRef();
    }
    TComRef(const TComRef& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    TComRef(TComRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~TComRef() { Reset(); }
    TComRef& operator=(const TComRef& o) {
        if (o.p_) o.p_->AddRef();
        Reset();
        p_ = o.p_;
        return *this;
    }
    TComRef& operator=(TComRef&& o) noexcept {
        if (this != &o) {
            Reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    void Reset() {
        if (p_) {
            I* held = p_;
            p_ = nullptr;
            held->Release();
        }
    }
    // For out parameters: drops what is held and hands out the slot.
    I** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    I* Get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    I* p_ = nullptr;
};

// Releases the reference and clears the variable when one is held.
template <class I>
void ReleaseInterface(I*& ref) {
    if (ref) {
        I* held = ref;
        ref = nullptr;
        held->Release();
    }
}

std::string GetItemDisplayName(IShellFolder* folder, LPCITEMIDLIST item, DWORD flags);
std::string PidlToPath(LPCITEMIDLIST list);

bool DirExists(const std::string& path);
std::string ExtractPathRoot(const std::string& path);
std::string RemoveTrailingBackslash(const std::string& s);
std::string AddTrailingBackslash(const std::string& s);
std::string NearestExistingDir(const std::string& path);

int PidlSize(LPCITEMIDLIST list);
int PidlItemCount(LPCITEMIDLIST list);
// Frees only a block the allocator claims as its own; clears the variable always.
void FreePidl(IMalloc* malloc, LPITEMIDLIST& list);
// Raises EOutOfMemory when no block comes; a null source stores nothing.
void ClonePidl(IMalloc* malloc, LPCITEMIDLIST source, LPITEMIDLIST& dest);
// Owns a list until someone takes it (Release); frees it otherwise, also
// when an exception passes.
class TPidlGuard {
public:
    TPidlGuard(IMalloc* malloc, LPITEMIDLIST list) : malloc_(malloc), list_(list) {}
    ~TPidlGuard() { FreePidl(malloc_, list_); }
    TPidlGuard(const TPidlGuard&) = delete;
    TPidlGuard& operator=(const TPidlGuard&) = delete;
    LPITEMIDLIST Get() const { return list_; }
    LPITEMIDLIST Release() {
        LPITEMIDLIST list = list_;
        list_ = nullptr;
        return list;
    }

private:
    IMalloc* malloc_;
    LPITEMIDLIST list_;
};
bool StripLastItem(LPITEMIDLIST list);
bool SameItemAt(int index, LPCITEMIDLIST list, LPCITEMIDLIST item);
TShellnode* FindChildByItem(TShellnode* node, LPCITEMIDLIST item);
LPITEMIDLIST ConcatPidl(IMalloc* malloc, TShellnode* parent, LPCITEMIDLIST item);

bool AllBitsSet(uint32_t value, uint32_t mask);
uint32_t VisOptionsToFlags(TVisOptions options);
int PidlsToCsidl(TPidls pidls);

bool MatchMask(const std::string& name, const std::string& mask);
bool MatchAnyMask(const std::string& name, const TStringList& masks);

}  // namespace qd

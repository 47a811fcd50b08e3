// Streams, string lists and the component base: the portable part of the
// class library that the network layer and the FTP client build on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace qd {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Byte stream with a position; sizes are 64-bit so files beyond 4 GiB work.
class TStream {
public:
    virtual ~TStream() = default;
    // Read and Write move up to count bytes and return how many moved.
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t size) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    int64_t Size();
    // Raise EReadError / EWriteError when not every byte moves.
    void ReadBuffer(void* buffer, int64_t count);
    void WriteBuffer(const void* buffer, int64_t count);
};

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    void Clear();
    const std::string& DataString() const { return data_; }

private:
    std::string data_;
    int64_t pos_ = 0;
};

// Text collected as one byte string (the listing stream).
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const std::string& text);
};

enum TFileMode : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A local file. fmCreate creates or truncates ("Cannot create file %s" on
// failure); the open modes raise "Cannot open file %s".
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }

private:
    std::string fileName_;
    intptr_t handle_ = -1;  // HANDLE on Windows, fd elsewhere
};

enum TDuplicates { dupIgnore, dupAccept, dupError };

// Ordered list of strings; Text joins with CR LF and splits at CR LF, LF or CR.
class TStringList {
public:
    // A sorted list keeps its strings in case-insensitive order: Add puts a
    // string in its place, and Duplicates decides about one already listed
    // (dupIgnore returns its index, dupError raises EStringListError).
    bool Sorted() const { return sorted_; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return duplicates_; }
    void SetDuplicates(TDuplicates d) { duplicates_ = d; }

    int Count() const { return int(items_.size()); }
    const std::string& operator[](int i) const { return items_.at(size_t(i)); }
    std::string& operator[](int i) { return items_.at(size_t(i)); }
    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(const std::string& s) const;  // case-insensitive, as the class library does
    std::string Text() const;
    void SetText(const std::string& text);
    // Replaces the lines as SetText does, taking them over without a copy.
    void AssignLines(std::vector<std::string>&& lines) { items_ = std::move(lines); }
    const std::vector<std::string>& Items() const { return items_; }
    std::vector<std::string>::const_iterator begin() const { return items_.begin(); }
    std::vector<std::string>::const_iterator end() const { return items_.end(); }

private:
    std::vector<std::string> items_;
    bool sorted_ = false;
    TDuplicates duplicates_ = dupIgnore;
};

class TComponent;
using TNotifyEvent = std::function<void(TComponent* sender)>;

enum TComponentStateFlag : unsigned { csLoading = 1, csDestroying = 2, csDesigning = 4 };

// A string property published by name. Published, when set, tells whether the
// component publishes it at all (a property some kinds of a class have).
struct TStringProperty {
    const char* name;
    std::string (*get)(const TComponent&);
    void (*set)(TComponent&, const std::string&);
    bool (*published)(const TComponent&) = nullptr;
};

// Owner/owned tree. An owner frees what it owns, last created first, and keeps
// its components in creation order (the order language files walk them in).
class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    int ComponentCount() const { return int(components_.size()); }
    TComponent* Components(int i) const { return components_.at(size_t(i)); }
    TComponent* FindComponent(const std::string& name) const;  // case-insensitive
    unsigned ComponentState() const { return state_; }
    bool Loading() const { return (state_ & csLoading) != 0; }

    // Loading bracket of a form description: BeginLoading before the
    // properties are set, Loaded once every component has them.
    void BeginLoading() { state_ |= csLoading; }
    virtual void Loaded() { state_ &= ~unsigned(csLoading); }

    // Published string properties, looked up by name (in any letter case) at
    // run time: those of StringProperties, then Name. Returns false when the
    // component has no such string property.
    bool SetStringProperty(const std::string& prop, const std::string& value);
    bool GetStringProperty(const std::string& prop, std::string& value) const;
    // The string properties a class publishes besides Name, a static table.
    virtual std::span<const TStringProperty> StringProperties() const { return {}; }

    // Class name as the type information gives it ("TButton").
    virtual std::string ClassName() const { return "TComponent"; }

    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    // A component that links to this one (not owned) asks to be told, by its
    // Notification, when this one is destroyed.
    void FreeNotification(TComponent* c);
    void RemoveFreeNotification(TComponent* c);

protected:
    // Told when an owned or linked component goes away.
    virtual void Notification(TComponent* component, bool removing) {
        (void)component;
        (void)removing;
    }

private:
    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;  // both sides record the link
    unsigned state_ = 0;
};

}  // namespace qd

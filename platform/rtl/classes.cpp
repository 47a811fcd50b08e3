/*
 * Implements streams over memory and files, a string list, and components that own one another.
 * The streams share a contract: Read and Write return the number of bytes moved, which may fall
 * short, and ReadBuffer and WriteBuffer turn a shortfall into an exception. File access has a
 * Windows and a POSIX version with the same results for position and size. Components keep two
 * kinds of links, ownership and mutual free notification, and the destructor undoes both so that
 * no surviving component is left pointing at a dead one.
 */
#include "platform/rtl/classes.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qd {

// Measures by seeking to the end and back, so the position is the same afterwards, but the stream
// has to support seeking.
int64_t TStream::Size() {
    int64_t pos = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(pos, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A short read raises only after the bytes that were there have been copied and the position
    // has moved past them.
    if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    // The position may lie beyond the end after a Seek; avail is then 0 and nothing is copied.
    int64_t avail = std::max<int64_t>(0, int64_t(data_.size()) - pos_);
    int64_t n = std::min(avail, std::max<int64_t>(count, 0));
    if (n > 0) std::memcpy(buffer, data_.data() + pos_, size_t(n));
    pos_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // Grows the data to reach the end of the write, also across a gap: with 4 bytes stored and the
    // position at 10, writing 2 bytes makes the size 12. Existing bytes under the write are
    // replaced, not shifted.
    if (int64_t(data_.size()) < pos_ + count) data_.resize(size_t(pos_ + count));
    std::memcpy(&data_[size_t(pos_)], buffer, size_t(count));
    pos_ += count;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0
                   : origin == TSeekOrigin::soCurrent ? pos_
                                                      : int64_t(data_.size());
    // Held at 0 from below but not limited by the size. With 10 bytes, an offset of -3 from the
    // end gives 7 and one of -20 gives 0.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
    data_.resize(size_t(std::max<int64_t>(0, size)));
    // Cutting 10 bytes to 4 with the position at 8 puts the position at 4, the new end.
    if (pos_ > size) pos_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    pos_ = 0;
}

TStringStream::TStringStream(const std::string& text) {
    Write(text.data(), int64_t(text.size()));
    // The write left the position at the end; going back to 0 lets the first read start with the
    // text.
    SetPosition(0);
}

#ifdef _WIN32
TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
    HANDLE h;
    // fmCreate is compared as a whole value; in other modes the low two bits choose the access and
    // the sharing bits are looked at separately.
    if (mode == fmCreate) {
        // An existing file is emptied. Others may open it for reading while this stream lives, but
        // not for writing.
        h = CreateFileA(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) throw EFCreateError("Cannot create file " + fileName);
    } else {
        DWORD access = (mode & 3) == fmOpenWrite       ? GENERIC_WRITE
                       : (mode & 3) == fmOpenReadWrite ? GENERIC_READ | GENERIC_WRITE
                                                       : GENERIC_READ;
        // Without the fmShareDenyNone bits nobody else can open the file until the stream is
        // destroyed.
        DWORD share = (mode & fmShareDenyNone) ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
        h = CreateFileA(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) throw EFOpenError("Cannot open file " + fileName);
    }
    handle_ = reinterpret_cast<intptr_t>(h);
}

// A constructor that throws never gets here, so handle_ is an open handle at this point.
TFileStream::~TFileStream() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
        // ReadFile counts in 32 bits, so large requests go in pieces of at most 1 GiB; a request
        // for 3 GiB takes at least three rounds.
        DWORD chunk = DWORD(std::min<int64_t>(count - total, 1 << 30)), got = 0;
        // An error and the end of the file both stop the loop and show only as a smaller total. A
        // negative count never enters it and gives 0.
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), p + total, chunk, &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        DWORD chunk = DWORD(std::min<int64_t>(count - total, 1 << 30)), put = 0;
        // A write that makes no progress ends the loop too, which would otherwise run for ever.
        if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p + total, chunk, &put, nullptr) || put == 0) break;
        total += put;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    LARGE_INTEGER dist, out;
    dist.QuadPart = offset;
    DWORD how = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                   : FILE_END;
    // A failed seek returns -1 and does not raise, unlike the memory stream, which moves to the
    // nearest valid position.
    if (!SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), dist, &out, how)) return -1;
    return out.QuadPart;
}

void TFileStream::SetSize(int64_t size) {
    int64_t pos = Position();
    // SetEndOfFile cuts or extends the file at the current position, so the position has to go
    // there first.
    SetPosition(size);
    if (!SetEndOfFile(reinterpret_cast<HANDLE>(handle_))) throw EStreamError("Cannot set size of " + fileName_);
    // Goes back only when the old position lies before the new end: with size 40, a position of 10
    // is restored, while one of 100 becomes 40.
    if (pos < size) SetPosition(pos);
}
#else
TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
    int fd;
    if (mode == fmCreate) {
        // O_CLOEXEC keeps the descriptor out of programs started by this process. An existing file
        // is emptied, as in the Windows version.
        fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) throw EFCreateError("Cannot create file " + fileName);
    } else {
        int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
        fd = ::open(fileName.c_str(), flags | O_CLOEXEC);
        if (fd < 0) throw EFOpenError("Cannot open file " + fileName);
    }
    handle_ = fd;
}

TFileStream::~TFileStream() { ::close(int(handle_)); }

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<char*>(buffer);
    while (total < count) {
        // One call may return fewer bytes than asked for, so the loop goes on until the count is
        // met or nothing more comes.
        ssize_t n = ::read(int(handle_), p + total, size_t(count - total));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t total = 0;
    auto* p = static_cast<const char*>(buffer);
    while (total < count) {
        ssize_t n = ::write(int(handle_), p + total, size_t(count - total));
        if (n <= 0) break;
        total += n;
    }
    return total;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int how = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    return ::lseek(int(handle_), offset, how);
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(int(handle_), size) != 0) throw EStreamError("Cannot set size of " + fileName_);
    // ftruncate leaves the position alone, so one beyond the new end is pulled back here, matching
    // the result of the Windows version.
    if (Position() > size) SetPosition(size);
}
#endif

void TStringList::SetSorted(bool sorted) {
    // Sorts only on the change from unsorted to sorted. Items that compare equal keep their order,
    // and duplicates already in the list stay. Turning sorting off leaves the items where they
    // are.
    if (sorted && !sorted_)
        std::stable_sort(items_.begin(), items_.end(),
                         [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
    sorted_ = sorted;
}

int TStringList::Add(const std::string& s) {
    if (sorted_) {
        // Finds the first item not less than s, which is both the place for a new item and the
        // only place where a run of equal ones can start. With "a" and "c" present, "b" gets index
        // 1.
        auto it = std::lower_bound(items_.begin(), items_.end(), s,
                                   [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
        if (it != items_.end() && CompareText(*it, s) == 0) {
            // Returns the index of the item already there; the list is unchanged.
            if (duplicates_ == dupIgnore) return int(it - items_.begin());
            if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
        }
        // An allowed duplicate goes in front of its equals.
        return int(items_.insert(it, s) - items_.begin());
    }
    // An unsorted list takes every string; duplicates_ has no say here.
    items_.push_back(s);
    return int(items_.size()) - 1;
}

// The index must lie between 0 and the item count; it is not checked. In a sorted list the caller
// has to keep the order, because Add's binary search depends on it.
void TStringList::Insert(int index, const std::string& s) { items_.insert(items_.begin() + index, s); }

// The index must be that of an existing item.
void TStringList::Delete(int index) { items_.erase(items_.begin() + index); }

// Searches from the front whether the list is sorted or not, and returns the first match or -1.
int TStringList::IndexOf(const std::string& s) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i], s)) return int(i);
    return -1;
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& s : items_) {
        out += s;
        // The last item gets a line break too. SetText adds no empty item for a final break, so
        // items without breaks of their own survive the round trip.
        out += "\r\n";
    }
    return out;
}

void TStringList::SetText(const std::string& text) {
    items_.clear();
    size_t i = 0, n = text.size();
    while (i < n) {
        size_t j = i;
        while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
        items_.push_back(text.substr(i, j - i));
        // Steps over "\r\n" as one break and over a lone "\r" or "\n" as one each. Empty lines are
        // kept: "a\r\n\r\nb" gives "a", "" and "b".
        if (j < n) j += (text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ? 2 : 1;
        i = j;
    }
}

TComponent::TComponent(TComponent* owner) {
    // The owner's Notification runs while only the base part of this object exists, so it must not
    // rely on the derived class yet.
    if (owner) owner->InsertComponent(this);
}

// Derived parts are already gone when the others are told, so receivers may use the pointer to
// drop their references but not to call into the derived class.
TComponent::~TComponent() {
    state_ |= csDestroying;
    while (!freeNotifies_.empty()) {
        TComponent* c = freeNotifies_.back();
        freeNotifies_.pop_back();
        // Both ends of the link are removed before the call, so the other component holds no
        // pointer to this one later. The loop looks at the back of the list afresh each time,
        // because the handler may change it.
        c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this),
                               c->freeNotifies_.end());
        c->Notification(this, true);
    }
    while (!components_.empty()) {
        TComponent* c = components_.back();
        components_.pop_back();
        // Clearing the owner first keeps the child's destructor from calling back into
        // RemoveComponent on this object. Children go in reverse order of insertion.
        c->owner_ = nullptr;
        delete c;
    }
    if (owner_) owner_->RemoveComponent(this);
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    // Components without a name would otherwise match an empty search. Only direct children are
    // looked at.
    if (name.empty()) return nullptr;
    for (TComponent* c : components_)
        if (SameText(c->name_, name)) return c;
    return nullptr;
}

namespace {

// A property with a published test counts only while that test is true for this component. The
// pointer returned leads into the table from StringProperties, so that table must outlive the
// call.
const TStringProperty* FindStringProperty(const TComponent& c, const std::string& name) {
    for (const TStringProperty& p : c.StringProperties())
        if (SameText(name, p.name) && (!p.published || p.published(c))) return &p;
    return nullptr;
}

}  // namespace

bool TComponent::SetStringProperty(const std::string& prop, const std::string& value) {
    // The table is asked before the built-in "Name", so a class can supply its own handling of it.
    // False means the property is unknown or currently not published.
    if (const TStringProperty* p = FindStringProperty(*this, prop)) {
        p->set(*this, value);
        return true;
    }
    if (SameText(prop, "Name")) {
        name_ = value;
        return true;
    }
    return false;
}

bool TComponent::GetStringProperty(const std::string& prop, std::string& value) const {
    if (const TStringProperty* p = FindStringProperty(*this, prop)) {
        value = p->get(*this);
        return true;
    }
    if (SameText(prop, "Name")) {
        value = name_;
        return true;
    }
    return false;
}

void TComponent::InsertComponent(TComponent* c) {
    // Leaving the old owner first keeps the component in one list at most, so it is deleted once.
    // Inserting it again under the same owner moves it to the end.
    if (c->owner_) c->owner_->RemoveComponent(c);
    c->owner_ = this;
    components_.push_back(c);
    Notification(c, false);
}

void TComponent::FreeNotification(TComponent* c) {
    if (!c || c == this) return;
    // The link is entered on both sides, so whichever component dies first tells the other and
    // removes itself there. Searching one list is enough because both change together. A link to
    // itself is refused above.
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), c) == freeNotifies_.end()) {
        freeNotifies_.push_back(c);
        c->freeNotifies_.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* c) {
    if (!c) return;
    // Takes the link off both sides; removing one that does not exist changes nothing.
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
    c->freeNotifies_.erase(std::remove(c->freeNotifies_.begin(), c->freeNotifies_.end(), this), c->freeNotifies_.end());
}

void TComponent::RemoveComponent(TComponent* c) {
    auto it = std::find(components_.begin(), components_.end(), c);
    if (it != components_.end()) {
        // Notification comes before the unlinking, so the handler still finds the component in the
        // list with its owner set. The component is not deleted here, and one that is not in the
        // list is ignored.
        Notification(c, true);
        components_.erase(it);
        c->owner_ = nullptr;
    }
}

}  // namespace qd

// Buffers of the transfers.
#pragma once

#include <cstddef>
#include <new>

namespace qd {

// A buffer that starts on a page boundary. A plain allocation of a large
// buffer starts 16 bytes into a page, and the kernel's copies into it (a read
// from the page cache, a receive) then write just ahead of where they read
// modulo 4 KiB, which AMD processors' string moves take at a fraction of their
// speed: an upload's file reads into such a buffer cost more than all the rest
// of it, and a download's receives a quarter of their time.
class TPageBuffer {
public:
    static constexpr size_t kAlignment = 4096;

    TPageBuffer() = default;
    explicit TPageBuffer(size_t size)
        : data_(size ? static_cast<char*>(::operator new(size, std::align_val_t(kAlignment))) : nullptr) {}
    ~TPageBuffer() { Free(); }
    TPageBuffer(const TPageBuffer&) = delete;
    TPageBuffer& operator=(const TPageBuffer&) = delete;
    TPageBuffer(TPageBuffer&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    TPageBuffer& operator=(TPageBuffer&& other) noexcept {
        if (this != &other) {
            Free();
            data_ = other.data_;
            other.data_ = nullptr;
        }
        return *this;
    }

    char* get() const { return data_; }

private:
    void Free() {
        if (data_) ::operator delete(data_, std::align_val_t(kAlignment));
    }

    char* data_ = nullptr;
};

}  // namespace qd

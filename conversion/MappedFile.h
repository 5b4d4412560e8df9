#pragma once

#include <atomic>
#include <cstddef>

namespace marlune {

/// A regular file's bytes, mapped for reading only where the system keeps them.
///
/// Should the file lose mapped bytes meanwhile (another program cuts it short), they read as
/// zeros instead of stopping the program, and Lost() says so.
class MappedFile
{
public:
    MappedFile() = default;

    /// Maps the first `size` bytes of the open regular file `fd`, or returns an empty mapping
    /// when the file is better read (a small one) or cannot be mapped.
    static MappedFile Map(int fd, std::size_t size);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    /// Returns the first byte.
    const char* Data() const { return data_; }

    /// Returns the number of bytes; 0 for an empty mapping.
    std::size_t Size() const { return size_; }

    /// Brings `size` bytes from `from` on into memory at once rather than one fault at a
    /// time; does nothing where the system cannot.
    void Populate(std::size_t from, std::size_t size) const;

    /// Returns whether the file lost any of its mapped bytes.
    bool Lost() const { return lost_ != nullptr && lost_->load(std::memory_order_relaxed); }

private:
    void Release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    // The flag the guard raises when bytes are lost.
    std::atomic<bool>* lost_ = nullptr;
};

} // namespace marlune

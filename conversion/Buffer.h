#pragma once

#include <atomic>
#include <cstddef>

namespace marlune {

/// A block of uninitialised bytes. Large blocks come straight from the system, and a block
/// that is to be filled whole can have its pages put in place at once rather than one fault
/// at a time.
class Buffer
{
public:
    Buffer() = default;

    /// Allocates `size` bytes, all backed by memory at once when `filledWhole`; throws
    /// std::bad_alloc when the memory is not there.
    explicit Buffer(std::size_t size, bool filledWhole = false);

    /// Maps the first `size` bytes of the open regular file `fd` for reading only, or returns
    /// an empty block when the file is better read (a small one) or cannot be mapped.
    ///
    /// Should the file lose mapped bytes meanwhile (another program cuts it short), they read
    /// as zeros instead of stopping the program, and Lost() says so.
    static Buffer MapFile(int fd, std::size_t size);

    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    /// Returns the first byte.
    char* Data() const { return data_; }

    /// Returns the number of bytes.
    std::size_t Size() const { return size_; }

    /// Brings `size` bytes from `from` on of a mapped file into memory at once rather than one
    /// fault at a time; does nothing where the system cannot.
    void Populate(std::size_t from, std::size_t size) const;

    /// Returns whether the file a block maps lost any of its bytes.
    bool Lost() const { return lost_ != nullptr && lost_->load(std::memory_order_relaxed); }

private:
    void Release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    // For a mapped file, the flag its guard raises when bytes are lost; see MapFile().
    std::atomic<bool>* lost_ = nullptr;
};

} // namespace marlune

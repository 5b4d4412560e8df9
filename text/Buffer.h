#pragma once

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

    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();

    /// Returns the first byte.
    char* Data() const { return data_; }

    /// Returns the number of bytes.
    std::size_t Size() const { return size_; }

private:
    void Release() noexcept;

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

} // namespace marlune

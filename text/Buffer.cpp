/*
 * Takes small blocks from new[] and large ones from an anonymous mapping, and gives each back the
 * way it came. A mapped_ above 0 marks a mapping and holds its length, so moves carry it along
 * with data_.
 */
#include "text/Buffer.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace marlune {

namespace {

// Below this the allocator does better than a mapping of our own.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

} // namespace

Buffer::Buffer(std::size_t size, bool filledWhole) : size_(size)
{
    if (size < kMappedFrom) {
        data_ = new char[size];
        return;
    }
    const int populate = filledWhole ? MAP_POPULATE : 0;
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(mapped);
    mapped_ = size;
}

Buffer::Buffer(Buffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0))
{
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    // A self-move would otherwise free the block and leave the buffer empty.
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

Buffer::~Buffer()
{
    Release();
}

void Buffer::Release() noexcept
{
    // A default-made or moved-from buffer has a null data_ and takes delete[], which ignores null.
    if (mapped_ > 0)
        ::munmap(data_, mapped_);
    else
        delete[] data_;
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

} // namespace marlune

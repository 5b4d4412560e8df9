#include "conversion/MappedFile.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

// Below this, reading the file costs less than mapping it.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

// A file that is cut short while it is mapped takes the pages past its new end away, and
// reading one of them raises SIGBUS. The guard catches it for the mapped files it knows,
// puts zeros in place of what was lost, and raises the file's flag.
struct GuardedFile
{
    std::atomic<char*> start{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> lost{false};
};

std::array<GuardedFile, 16> guardedFiles;
std::mutex guardedFilesMutex;
struct sigaction previousBusAction;
std::ptrdiff_t pageSize = 4096;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto* address = static_cast<const char*>(info->si_addr);
    for (GuardedFile& file : guardedFiles) {
        char* const start = file.start.load();
        const std::size_t size = file.size.load();
        if (start == nullptr || address < start || address >= start + size)
            continue;
        // What follows the lost page is past the end as well. The mapping starts on a page.
        char* const from = start + ((address - start) & ~(pageSize - 1));
        if (::mmap(from, size - static_cast<std::size_t>(from - start), PROT_READ,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED)
            break;
        file.lost.store(true);
        return;
    }
    // Not ours: whoever handled the signal before does, or it ends the program as ever.
    if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 &&
        previousBusAction.sa_sigaction != nullptr) {
        previousBusAction.sa_sigaction(signal, info, context);
        return;
    }
    ::sigaction(SIGBUS, &previousBusAction, nullptr);
    if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN)
        previousBusAction.sa_handler(signal);
}

/// Returns the flag of a free guard entry for `size` bytes at `start`, or null when every
/// entry is taken.
std::atomic<bool>* Guard(void* start, std::size_t size)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        pageSize = ::sysconf(_SC_PAGESIZE);
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBusAction);
    });
    const std::lock_guard lock(guardedFilesMutex);
    for (GuardedFile& file : guardedFiles) {
        if (file.start.load() != nullptr)
            continue;
        file.lost.store(false);
        file.size.store(size);
        file.start.store(static_cast<char*>(start));
        return &file.lost;
    }
    return nullptr;
}

void Unguard(std::atomic<bool>* lost)
{
    const std::lock_guard lock(guardedFilesMutex);
    for (GuardedFile& file : guardedFiles) {
        if (&file.lost == lost)
            file.start.store(nullptr);
    }
}

} // namespace

MappedFile MappedFile::Map(int fd, std::size_t size)
{
    MappedFile file;
    if (size < kMappedFrom)
        return file;
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED)
        return file;
    file.lost_ = Guard(mapped, size);
    if (file.lost_ == nullptr) {
        ::munmap(mapped, size);
        return file;
    }
    file.data_ = static_cast<char*>(mapped);
    file.size_ = size;
    return file;
}

void MappedFile::Populate(std::size_t from, std::size_t size) const
{
    if (lost_ == nullptr || from >= size_)
        return;
    // Whole pages only; an older kernel without MADV_POPULATE_READ faults them in as read.
    const std::size_t start = from & ~static_cast<std::size_t>(pageSize - 1);
    [[maybe_unused]] const int refused =
        ::madvise(data_ + start, std::min(size, size_ - from) + (from - start), MADV_POPULATE_READ);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      lost_(std::exchange(other.lost_, nullptr))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        lost_ = std::exchange(other.lost_, nullptr);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    Release();
}

void MappedFile::Release() noexcept
{
    if (lost_ == nullptr)
        return;
    Unguard(std::exchange(lost_, nullptr));
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace marlune

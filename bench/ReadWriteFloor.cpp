// The least a converter that streams its files can do: read the input once, in large pieces,
// without looking at it, write an output of a given size through a small buffer to a hidden
// file beside the target, and rename that file over the target. bench/run times it beside cp
// and the converter, so the cost of the converting can be told apart from the cost of the
// reads, the writes and the rename any converter pays.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace marlune {
namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::size_t kWriteBufferSize = 64 << 10;

/// Prints what failed with the system's reason, removes `leftover` when one is named, and exits.
[[noreturn]] void Fail(const std::string& what, const std::string& leftover = {})
{
    const int error = errno;
    if (!leftover.empty())
        ::unlink(leftover.c_str());
    std::fprintf(stderr, "marlune-bench-floor: %s: %s\n", what.c_str(), std::strerror(error));
    std::exit(1);
}

/// Writes all of `size` bytes at `bytes` to the temporary file `fd`, or removes it and fails.
void WriteAll(int fd, const char* bytes, std::size_t size, const std::string& path)
{
    for (std::size_t written = 0; written < size;) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Fail(path, path);
        written += static_cast<std::size_t>(n);
    }
}

/// Returns the hidden name beside `outputPath` for mkstemp to fill in.
std::string TemporaryName(const std::string& outputPath)
{
    const std::size_t slash = outputPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : outputPath.substr(0, slash + 1);
    const std::string name = outputPath.substr(slash == std::string::npos ? 0 : slash + 1);
    return folder + "." + name + ".floor-XXXXXX";
}

int Run(const char* inputPath, const std::string& outputPath, std::size_t outputSize)
{
    // One buffer for every read: the reads cost what the kernel's copies cost, nothing more.
    std::vector<char> in(kReadSize);
    std::size_t lastRead = 0;
    const int input = ::open(inputPath, O_RDONLY | O_CLOEXEC);
    if (input < 0)
        Fail(inputPath);
    for (;;) {
        const ssize_t n = ::read(input, in.data(), in.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Fail(inputPath);
        if (n == 0)
            break;
        lastRead = static_cast<std::size_t>(n);
    }
    ::close(input);

    // The output repeats the last bytes read; an empty input leaves a fixed line instead.
    constexpr std::string_view kFiller = "{1}{2}Nothing here was converted.\r\n";
    if (lastRead == 0) {
        std::copy(kFiller.begin(), kFiller.end(), in.begin());
        lastRead = kFiller.size();
    }

    std::string temporary = TemporaryName(outputPath);
    const int output = ::mkstemp(temporary.data());
    if (output < 0)
        Fail(temporary);
    // Each piece of output is copied into the buffer before it is written, as a converter
    // lays out its text before writing it.
    std::vector<char> buffer(kWriteBufferSize);
    std::size_t from = 0;
    for (std::size_t done = 0; done < outputSize;) {
        const std::size_t piece = std::min(buffer.size(), outputSize - done);
        for (std::size_t filled = 0; filled < piece;) {
            const std::size_t part = std::min(piece - filled, lastRead - from);
            std::memcpy(buffer.data() + filled, in.data() + from, part);
            filled += part;
            from = (from + part) % lastRead;
        }
        WriteAll(output, buffer.data(), piece, temporary);
        done += piece;
    }
    if (::close(output) != 0)
        Fail(temporary, temporary);
    if (::rename(temporary.c_str(), outputPath.c_str()) != 0)
        Fail(outputPath, temporary);
    return 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("Usage: marlune-bench-floor INPUT OUTPUT OUTPUT_BYTES\n", stderr);
        return 1;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long outputSize = std::strtoull(argv[3], &end, 10);
    if (errno != 0 || end == argv[3] || *end != '\0' || argv[3][0] == '-') {
        std::fprintf(stderr, "marlune-bench-floor: OUTPUT_BYTES must be a whole number, not '%s'\n",
                     argv[3]);
        return 1;
    }
    return marlune::Run(argv[1], argv[2], static_cast<std::size_t>(outputSize));
}

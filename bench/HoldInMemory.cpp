// The least any converter that holds its whole input and output in memory can do: read a
// file into fresh memory, lay out an output of a given size in fresh memory, write it.
// bench/run times it beside cp, so the cost of holding the files can be told apart from
// the cost of converting them.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "marlune-bench-hold: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

/// Returns `size` bytes of fresh memory with every page in place, as the converter gets it.
char* FreshMemory(std::size_t size)
{
    void* memory = ::mmap(nullptr, std::max<std::size_t>(size, 1), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        Fail("mmap");
    return static_cast<char*>(memory);
}

int Run(const char* inputPath, const char* outputPath, std::size_t outputSize)
{
    const int input = ::open(inputPath, O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (input < 0 || ::fstat(input, &status) != 0)
        Fail(inputPath);
    const auto inputSize = static_cast<std::size_t>(status.st_size);
    char* in = FreshMemory(inputSize);
    for (std::size_t got = 0; got < inputSize;) {
        const ssize_t n = ::read(input, in + got, inputSize - got);
        if (n <= 0)
            Fail(inputPath);
        got += static_cast<std::size_t>(n);
    }
    ::close(input);

    char* out = FreshMemory(outputSize);
    for (std::size_t done = 0; done < outputSize && inputSize > 0;) {
        const std::size_t piece = std::min(inputSize, outputSize - done);
        std::memcpy(out + done, in, piece);
        done += piece;
    }

    const int output = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0)
        Fail(outputPath);
    for (std::size_t written = 0; written < outputSize;) {
        const ssize_t n =
            ::write(output, out + written, std::min<std::size_t>(outputSize - written, 1 << 20));
        if (n <= 0)
            Fail(outputPath);
        written += static_cast<std::size_t>(n);
    }
    if (::close(output) != 0)
        Fail(outputPath);
    return 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("Usage: marlune-bench-hold INPUT OUTPUT OUTPUT_BYTES\n", stderr);
        return 2;
    }
    return marlune::Run(argv[1], argv[2], std::strtoull(argv[3], nullptr, 10));
}

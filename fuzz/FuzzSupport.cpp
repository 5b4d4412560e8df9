/*
 * Gives the fuzz targets files for code that takes a path: a name is joined to the process's
 * folder, bytes are written there, and a step that fails ends in abort().
 */
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace marlune::fuzz {

namespace {

class ScratchFolder
{
public:
    ScratchFolder()
    {
        // One folder per process: libFuzzer's -jobs and -fork run several at once.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "marlune-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's within the string itself, so `pattern` names the real folder
        // only after this call.
        if (::mkdtemp(pattern.data()) == nullptr)
            Fail("cannot create a scratch folder");
        path_ = pattern;
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder()
    {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace

std::string ScratchFile(std::string_view name)
{
    static const ScratchFolder folder;
    return (folder.Path() / name).string();
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows in the test below.
    out.close();
    if (!out)
        Fail("cannot write a scratch file");
}

void Fail(const char* what)
{
    std::fprintf(stderr, "marlune fuzz: %s\n", what);
    std::abort();
}

} // namespace marlune::fuzz

// Walks arbitrary bytes as a version block, the way the version texts are looked up, and reads
// the same bytes as a file through the ELF and PE readers.

#include "fuzz/FuzzSupport.h"
#include "versioninfo/VersionBlock.h"
#include "versioninfo/VersionInfo.h"
#include "versioninfo/VersionSource.h"

#include <vector>

namespace marlune::fuzz {

namespace {

/// Checks what VerQueryValue promises: a value's bytes lie inside the block.
void QueryValue(VerBlock block, std::string_view path)
{
    const auto value = VerQueryValue(block, path);
    if (value && !value->Bytes.empty() &&
        (value->Bytes.data() < block.data() ||
         value->Bytes.data() + value->Bytes.size() > block.data() + block.size()))
        Fail("a value reaches outside its block");
    VerQueryText(block, path);
}

/// Looks up what the version reader and marlune-verinfo look up in a block.
void WalkBlock(VerBlock block)
{
    const TVerTranslation translation = TVerInfo::FindTranslation(block);
    QueryValue(block, "\\");
    QueryValue(block, "\\VarFileInfo\\Translation");
    QueryValue(block, "\\StringFileInfo");
    QueryValue(block, VersionStringPath(translation, "ProductName"));
    QueryValue(block, VersionStringPath(translation, "FileVersion"));
    Utf8FromUtf16Le(block);
}

} // namespace

} // namespace marlune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace marlune;
    using namespace marlune::fuzz;

    WalkBlock(VerBlock(data, size));

    const std::string path = ScratchFile("program");
    WriteBytes(path, AsText(data, size));
    const std::uint32_t blockSize = GetFileVersionInfoSize(path);
    // The reader finds a block only inside the file, so its size is no larger than the input.
    if (blockSize > size)
        Fail("a version block larger than its file");
    std::vector<std::uint8_t> buffer(blockSize);
    if (GetFileVersionInfo(path, buffer))
        WalkBlock(buffer);

    TVerInfo info;
    info.SetFileName(path);
    info.ProductName();
    return 0;
}

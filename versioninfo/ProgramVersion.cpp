#include "versioninfo/ProgramVersion.h"

#include "versioninfo/VersionInfo.h"

#include <cstdio>
#include <string>

namespace marlune {

int PrintProgramVersion(const char* program)
{
    const TVerInfo own;
    // The product name tells a block of ours from none at all, as when the section was stripped.
    const std::string product = own.ProductName();
    const std::string version = own.FileVersion();
    if (product.empty() || version.empty()) {
        std::fprintf(stderr, "%s: no version information in its own executable\n", program);
        return 1;
    }
    std::printf("%s %s\n", program, version.c_str());
    return 0;
}

} // namespace marlune

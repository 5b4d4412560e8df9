/*
 * Prints the version texts of the files named on the command line, read through TVerInfo. main
 * passes the arguments without the program name to Run, which sorts all of them into options and
 * files before it acts, so an unknown option stops the run before any file is printed. Help goes
 * before version, and version before files. PrintFile then walks kProperties for one file and
 * sends each text through OneLine.
 */
#include "versioninfo/ProgramVersion.h"
#include "versioninfo/VersionInfo.h"

#include <cstdio>
#include <string>
#include <vector>

namespace marlune {
namespace {

constexpr const char* kProgram = "marlune-verinfo";

constexpr const char* kUsage = "Usage: marlune-verinfo FILE...\n";

constexpr const char* kHelp =
    "Usage: marlune-verinfo FILE...\n"
    "Print the version information of each FILE: the texts of the version resource of a\n"
    "Windows program or library (PE32, PE32+), or of the .version_info section of an ELF\n"
    "file such as Marlune's own programs. Each FILE gets ten 'Name: value' lines and a\n"
    "blank line; a file without version information, or one that cannot be read, gets\n"
    "empty values. An empty or blank FILE names marlune-verinfo itself.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0, also for files without version information; 1 when --version\n"
    "finds none in marlune-verinfo itself; 2 for a usage error.\n";

struct Property
{
    const char* name;
    // Points to the getter, so PrintFile can call any property through the table.
    std::string (TVerInfo::*read)() const;
};

// The order of the rows is the order of the output lines, and kHelp promises ten of them.
const Property kProperties[] = {
    {"CompanyName", &TVerInfo::CompanyName},
    {"FileDescriptions", &TVerInfo::FileDescriptions},
    {"FileVersion", &TVerInfo::FileVersion},
    {"InternalName", &TVerInfo::InternalName},
    {"LegalCopyright", &TVerInfo::LegalCopyright},
    {"LegalTradeMarks", &TVerInfo::LegalTradeMarks},
    {"OriginalFileName", &TVerInfo::OriginalFileName},
    {"ProductName", &TVerInfo::ProductName},
    {"ProductVersion", &TVerInfo::ProductVersion},
    {"Comments", &TVerInfo::Comments},
};

// Writes to stderr, which keeps the message out of redirected output, and returns the exit status
// for Run to pass on.
int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", kProgram,
                 problem.c_str(), kUsage, kProgram);
    return 2;
}

/// Returns `value` with control characters as '?', so that each property stays one line.
std::string OneLine(std::string value)
{
    for (char& c : value) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
        // control characters: 0xC3, the first byte of a UTF-8 "é", would be -61.
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = '?';
    }
    return value;
}

void PrintFile(const std::string& file)
{
    TVerInfo info;
    info.SetFileName(file);
    for (const Property& property : kProperties)
        std::printf("%s: %s\n", property.name, OneLine((info.*property.read)()).c_str());
    std::printf("\n");
}

int Run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // The size test comes first because front() needs a non-empty string. It also makes "" and
        // a lone "-" file names; after "--", even "-h" is one.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-')
            files.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "-h" || argument == "--help")
            help = true;
        else if (argument == "--version")
            version = true;
        else
            return UsageError("unknown option '" + argument + "'");
    }
    if (help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (version)
        return PrintProgramVersion(kProgram);
    if (files.empty())
        return UsageError("no file given");
    for (const std::string& file : files)
        PrintFile(file);
    return 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    return marlune::Run(std::vector<std::string>(argv + 1, argv + argc));
}

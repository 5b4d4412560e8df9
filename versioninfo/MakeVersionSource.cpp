// marlune-version-block OUTPUT VERSION NAME=VALUE...
//
// Writes a C++ source that puts a program's version block into its ELF section, where
// TVerInfo finds it: fixed information for VERSION (up to four numbers "3.0.6.31") and one
// string table with the NAME=VALUE texts in the order given.

#include "versioninfo/VersionBlockWriter.h"
#include "versioninfo/VersionSource.h"

#include <array>
#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace marlune {
namespace {

// Czech in the Central European code page 1250: the language every Marlune block has named.
constexpr std::uint16_t kLanguage = 0x0405;
// 1250 in hexadecimal.
constexpr std::uint16_t kCodePage = 0x04E2;

std::array<std::uint16_t, 4> ParseVersion(const std::string& text)
{
    std::array<std::uint16_t, 4> version{};
    std::size_t part = 0;
    unsigned long number = 0;
    bool digitSeen = false;
    // Runs one step past the last character, so that the end of the text stores the last number as
    // a dot would.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            number = number * 10 + static_cast<unsigned long>(text[i] - '0');
            digitSeen = true;
            // Checked after each digit, so number stays below 655360 and cannot overflow however
            // long the text is.
            if (number > 0xFFFF)
                throw std::invalid_argument("version part too large in '" + text + "'");
        } else if ((i == text.size() || text[i] == '.') && digitSeen && part < version.size()) {
            version[part++] = static_cast<std::uint16_t>(number);
            number = 0;
            digitSeen = false;
        } else {
            throw std::invalid_argument("not a version of up to four numbers: '" + text + "'");
        }
    }
    return version;
}

// Nothing in the generated source refers to the array, so gnu::used is what keeps the compiler
// from dropping it.
std::string SourceText(const std::vector<std::uint8_t>& block)
{
    std::string text = "// Written by marlune-version-block at build time; changes here are lost.\n"
                       "\n"
                       "namespace {\n"
                       "\n"
                       "[[gnu::section(\"";
    text += kVersionSectionName;
    text += "\"), gnu::used]] alignas(4) const unsigned char kVersionBlock[] = {";
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < block.size(); ++i) {
        text += i % 12 == 0 ? "\n    0x" : " 0x";
        // High four bits first: the byte 78 becomes "0x4E,".
        text += kDigits[block[i] >> 4];
        text += kDigits[block[i] & 0xF];
        text += ',';
    }
    text += "\n};\n\n} // namespace\n";
    return text;
}

int Run(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("Usage: marlune-version-block OUTPUT VERSION NAME=VALUE...\n", stderr);
        return 2;
    }
    std::vector<VerString> strings;
    for (int i = 3; i < argc; ++i) {
        const std::string assignment = argv[i];
        const std::size_t equals = assignment.find('=');
        // The first equals sign splits, so "Comments=a=b" has the value "a=b". An empty value is
        // accepted, an empty name is not.
        if (equals == std::string::npos || equals == 0)
            throw std::invalid_argument("not NAME=VALUE: '" + assignment + "'");
        strings.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    // Built before the output is opened, so a bad version leaves an existing file as it was.
    const auto block =
        WriteVerBlock(ProgramVersionInfo(ParseVersion(argv[2]), strings, kLanguage, kCodePage));
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << SourceText(block);
    // Closing flushes the buffer, so a late write error, such as a full disk, is seen by the check
    // below.
    out.close();
    if (!out)
        throw std::runtime_error(std::string("cannot write ") + argv[1]);
    return 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    // Bad arguments and write failures arrive here as exceptions and end with status 1, which
    // makes a build step fail; too few arguments give 2.
    try {
        return marlune::Run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "marlune-version-block: %s\n", error.what());
        return 1;
    }
}

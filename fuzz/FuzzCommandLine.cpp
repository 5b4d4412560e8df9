// Parses arguments cut from arbitrary bytes at each NUL, as the system hands them to main.

#include "cli/CommandLine.h"
#include "fuzz/FuzzSupport.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace marlune;

    std::vector<std::string> arguments;
    std::string_view rest = fuzz::AsText(data, size);
    while (!rest.empty()) {
        const std::size_t nul = rest.find('\0');
        arguments.emplace_back(rest.substr(0, nul));
        // The bytes "a", NUL, "b" give two arguments; a NUL at the very end adds no empty
        // argument, while one at the start or two in a row do.
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    // Refusing the arguments with std::invalid_argument is a valid result; any other exception
    // escapes and ends the run as a failure.
    try {
        const CommandLine line = ParseCommandLine(arguments);
        if (line.action == CommandLine::Action::Convert && line.files.empty())
            fuzz::Fail("a conversion without a file was accepted");
        if (line.frameRate && !(*line.frameRate > 0))
            fuzz::Fail("a frame rate that is not positive was accepted");
    } catch (const std::invalid_argument&) {
    }
    return 0;
}

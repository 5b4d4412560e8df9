#pragma once

#include "conversion/ConvertCommand.h"
#include "conversion/EncodingChoice.h"
#include "timing/Timecode.h"

#include <optional>
#include <string>
#include <vector>

namespace marlune {

/// What the command line asks for.
struct CommandLine
{
    enum class Action
    {
        Convert,
        Help,
        Version,
    };

    Action action = Action::Convert;
    std::optional<Direction> direction;
    /// The rate --fps gives; without it, each file's declared rate, else 23.976.
    std::optional<Extended> frameRate;
    /// What --encoding asks; without it, the bytes are kept.
    EncodingChoice encoding;
    /// The film --video names for every file; without it, each file's own is looked for.
    std::optional<std::string> video;
    bool open = false;
    bool verbose = false;
    /// --keep-codes: markup copied as text.
    bool keepCodes = false;
    std::vector<std::string> files;
};

/// Reads the arguments after the program name; throws std::invalid_argument naming the
/// problem when they are no valid command line.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// Returns the one-line synopsis.
const char* UsageText();

/// Returns the full help text.
const char* HelpText();

} // namespace marlune

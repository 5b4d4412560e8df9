/*
 * Turns the program's arguments into one CommandLine value and holds the texts that explain them.
 * A single pass sorts the arguments into files and options, and a small parser checks the value of
 * each option that takes a fixed word, a rate or an encoding. Whatever is wrong is thrown as
 * std::invalid_argument, which main prints with the synopsis before it exits with status 2, so a
 * bad option stops the run before any file is opened. No state is kept between calls.
 */
#include "cli/CommandLine.h"

#include <stdexcept>
#include <string_view>

namespace marlune {

namespace {

// The match is exact and case-sensitive, so "SRT" or an empty value is refused. Without --to the
// direction stays unset, and Run then picks one for each file from its path.
Direction ParseDirection(std::string_view value)
{
    if (value == "sub")
        return Direction::SrtToSub;
    if (value == "srt")
        return Direction::SubToSrt;
    if (value == "vtt")
        return Direction::ToWebVtt;
    throw std::invalid_argument("--to takes sub, srt or vtt, not '" + std::string(value) + "'");
}

// An empty optional from ParseFrameRate becomes the usage error here, so a rate that reaches Run
// has already been parsed.
Extended ParseRate(std::string_view value)
{
    if (const auto rate = ParseFrameRate(value))
        return *rate;
    throw std::invalid_argument(
        "--fps takes a positive decimal number such as 23.976 or 25, not '" + std::string(value) +
        "'");
}

// "auto" is tested before the lookup, so it is never taken for the name of an encoding. Only the
// Named kind carries a name.
EncodingChoice ParseEncoding(std::string_view value)
{
    if (value == "auto")
        return {EncodingChoice::Kind::Detect, {}};
    const std::string name(value);
    // Checking the name now makes a misspelt one a usage error, rather than a failure repeated for
    // each file.
    if (!IsKnownEncoding(name))
        throw std::invalid_argument("--encoding takes auto or an encoding 'iconv -l' lists, not '" +
                                    name + "'");
    return {EncodingChoice::Kind::Named, name};
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    // Once set, this stays set: after "--" even "-v" is a file name.
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The view points into the caller's vector, which outlives the loop; what the result keeps
        // is copied into its own strings.
        const std::string_view argument = arguments[i];
        // A lone "-" and an empty argument are shorter than two characters, so both count as
        // files.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            result.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // With no '=', find gives npos and substr(0, npos) is the whole argument. "--fps=25"
        // splits into the name "--fps" and the value "25".
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        // Call this at most once per option, because the separate form moves i past the value it
        // takes. That value may begin with a dash: "--video --open" names a film "--open".
        // "--video=" gives an empty value and leaves the next argument alone.
        const auto value = [&]() -> std::string_view {
            if (equals != std::string_view::npos)
                return argument.substr(equals + 1);
            if (i + 1 == arguments.size())
                throw std::invalid_argument(std::string(name) + " needs a value");
            return arguments[++i];
        };
        const auto noValue = [&] {
            if (equals != std::string_view::npos)
                throw std::invalid_argument(std::string(name) + " takes no value");
        };
        if (name == "--to") {
            // A repeated option overwrites the earlier value, so the last one wins.
            result.direction = ParseDirection(value());
        } else if (name == "--fps") {
            result.frameRate = ParseRate(value());
        } else if (name == "--encoding") {
            result.encoding = ParseEncoding(value());
        } else if (name == "--video") {
            result.video = std::string(value());
        } else if (name == "--keep-codes") {
            noValue();
            result.keepCodes = true;
        } else if (name == "--open") {
            noValue();
            result.open = true;
        } else if (name == "-v" || name == "--verbose") {
            noValue();
            result.verbose = true;
        } else if (name == "-h" || name == "--help") {
            noValue();
            // The loop goes on, so a mistake later in the arguments is still an error, and a later
            // --version replaces this action.
            result.action = CommandLine::Action::Help;
        } else if (name == "--version") {
            noValue();
            result.action = CommandLine::Action::Version;
        } else {
            throw std::invalid_argument("unknown option '" + std::string(argument) + "'");
        }
    }
    // Checked after the loop because files and options may come in any order, and --help and
    // --version need no file.
    if (result.action == CommandLine::Action::Convert && result.files.empty())
        throw std::invalid_argument("no file to convert");
    return result;
}

const char* UsageText()
{
    return "Usage: marlune-convert [--to sub|srt|vtt] [--fps RATE] [--encoding auto|NAME]\n"
           "                       [--video FILM] [--keep-codes] [--open] [-v|--verbose] FILE...\n";
}

const char* HelpText()
{
    // The first two lines repeat UsageText, so a new option has to be added to both.
    return "Usage: marlune-convert [--to sub|srt|vtt] [--fps RATE] [--encoding auto|NAME]\n"
           "                       [--video FILM] [--keep-codes] [--open] [-v|--verbose] FILE...\n"
           "Convert subtitles to MicroDVD (.sub), SubRip (.srt) or WebVTT (.vtt). SubRip,\n"
           "MicroDVD, WebVTT, MPL2, TMPlayer, SubViewer 2 and .sub files with [hh:mm:ss]\n"
           "times are read, each told by what it holds, whatever its name. Each output is\n"
           "written beside its input under the output's extension, replacing a file of\n"
           "that name.\n"
           "\n"
           "  --to sub       to MicroDVD, from any of them but MicroDVD\n"
           "  --to srt       to SubRip, from any of them but SubRip\n"
           "  --to vtt       to WebVTT, UTF-8 without a mark (read as --encoding auto\n"
           "                 reads it unless --encoding names one), from any but WebVTT\n"
           "                 (default: .srt files to sub, every other file to srt)\n"
           "  --fps RATE     frames per second: 23.976, 24, 25, 29.97, 30 or any other\n"
           "                 positive decimal number, written with '.' or ','\n"
           "                 (default: the rate a first line {1}{1}RATE or {0}{0}RATE\n"
           "                 declares, else the film's, else 23.976; the formats timed\n"
           "                 in seconds go to .srt with no rate)\n"
           "  --encoding NAME  read the text from the encoding NAME ('iconv -l' lists\n"
           "                 them) and write it as UTF-8 with a byte-order mark\n"
           "  --encoding auto  the same from the encoding detected, which is said on\n"
           "                 stderr unless the text is UTF-8 (default: the bytes are\n"
           "                 kept as they are; a byte-order mark always decides)\n"
           "  --video FILM   the film of every FILE (default: each FILE's own, FILE's\n"
           "                 name with .mkv, .mp4, .avi... beside it), whose rate and\n"
           "                 length are read, and which subtitles past its end are\n"
           "                 warned of\n"
           "  --keep-codes   copy style codes and tags as text, as the rate line, which\n"
           "                 then becomes a subtitle; no rate line is written (default:\n"
           "                 italics, bold, colours... are translated, what has no form\n"
           "                 in the output is said on stderr)\n"
           "  --open         open each output with the desktop's application for it\n"
           "  -v, --verbose  print INPUT -> OUTPUT for each file converted, and the\n"
           "                 rate and where it came from\n"
           "  -h, --help     show this help and exit\n"
           "      --version  show the version and exit\n"
           "\n"
           "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage "
           "error.\n";
}

} // namespace marlune

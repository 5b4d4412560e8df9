#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawnp so that ffmpeg gets
// the environment of the tests.
extern char** environ;

namespace marlune::test {

TempDir::TempDir()
{
    // mkdtemp writes the unique name over the six X's in place, so it needs a string it can
    // change, and the path is taken only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "marlune-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // Tests take write and search rights away; give them back so everything can go.
    std::error_code ignored;
    // A folder is visited before the walk goes into it, so its rights are back by the time it has
    // to be opened. The error codes keep the destructor from throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // chmod follows links, so a link to a folder is passed over; otherwise the rights of a
        // folder outside this one could change.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(std::string_view name) const
{
    return (path_ / name).string();
}

std::vector<std::string> TempDir::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no particular order; sorting lets tests compare against a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteBytes(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // An open that failed also leaves its mark on the stream, so this one check covers opening and
    // writing.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // ASSERT_TRUE works only in functions that return nothing. The test is marked as failed here
    // and goes on with empty text.
    EXPECT_TRUE(in.is_open()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ExecProgram(const std::string& program, const std::vector<std::string>& arguments)
{
    // A cross build's programs are for another processor: the emulator that runs the tests
    // runs them too.
    const std::string emulator = MARLUNE_EMULATOR;
    // Holds pointers into the strings of this call and its caller, which stay alive until execv
    // replaces the process. With an emulator, the program becomes its first argument.
    std::vector<char*> argv;
    // cppcheck-suppress knownConditionTrueFalse ; the emulator is named by a cross build only
    if (!emulator.empty())
        argv.push_back(const_cast<char*>(emulator.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
}

ProgramResult RunProgram(const std::string& program, const TempDir& folder,
                         const std::vector<std::string>& arguments,
                         const std::function<void()>& prepare,
                         const std::vector<std::string>& environment)
{
    // A folder apart from the program's own, so that the captured files never show up among the
    // entries a test looks at. Files also cannot fill up and block the child as a pipe would while
    // the parent waits.
    TempDir streams;
    const std::string outPath = streams.File("out");
    const std::string errPath = streams.File("err");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 means that the child could not be set up, 127 that the program could not be
        // started. _exit leaves without running the exit handlers copied from the parent.
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(folder.Path().c_str()) != 0)
            ::_exit(126);
        // putenv keeps the pointer instead of copying, which is fine as the strings outlive the
        // child's way to execv.
        for (const auto& assignment : environment)
            ::putenv(const_cast<char*>(assignment.c_str()));
        // Runs after the redirection and the change of folder, so anything it prints is captured
        // too.
        if (prepare)
            prepare();
        ExecProgram(program, arguments);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ProgramResult result;
    // A child ended by a signal reports 128 plus its number, as shells do: signal 9 gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadBytes(outPath);
    result.err = ReadBytes(errPath);
    return result;
}

bool RunFfmpeg(const std::vector<std::string>& arguments)
{
    // The first item is the program's own name. Without -nostdin ffmpeg could read the terminal of
    // the tests, and without -y it would not replace an existing file.
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(all.size() + 1);
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child;
    // Looks ffmpeg up on the PATH. A machine without it gets false instead of an exception, so the
    // caller decides what that means.
    if (::posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool MakeTestFilm(const std::string& path, const std::string& rate, int seconds)
{
    const std::string source =
        "testsrc=rate=" + rate + ":duration=" + std::to_string(seconds) + ":size=64x48";
    return RunFfmpeg({"-f", "lavfi", "-i", source, "-c:v", "mpeg4", path});
}

std::string CrLfLines(const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const auto& line : lines)
        bytes.append(line).append("\r\n");
    return bytes;
}

std::string Utf16(std::initializer_list<char16_t> units, bool bigEndian)
{
    return Utf16Text(std::u16string_view(units.begin(), units.size()), bigEndian);
}

std::string Utf16Text(std::u16string_view text, bool bigEndian)
{
    std::string bytes;
    // Units are written one by one with no check of pairs, so a test can also build broken text.
    // The unit 0142 gives the bytes 42 01, or 01 42 with the high byte first.
    for (const char16_t unit : text) {
        const auto high = static_cast<char>(unit >> 8);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::string Utf32(std::initializer_list<char32_t> values, bool bigEndian)
{
    return Utf32Text(std::u32string_view(values.begin(), values.size()), bigEndian);
}

std::string Utf32Text(std::u32string_view text, bool bigEndian)
{
    std::string bytes;
    for (const char32_t value : text) {
        std::string unit;
        // Takes the lowest byte first, then turns the four round for big-endian: 1F3AC gives AC F3
        // 01 00, or 00 01 F3 AC.
        for (int shift = 0; shift < 32; shift += 8)
            unit += static_cast<char>(value >> shift & 0xFF);
        if (bigEndian)
            std::reverse(unit.begin(), unit.end());
        bytes += unit;
    }
    return bytes;
}

std::vector<std::string> Items(const LineList& list)
{
    std::vector<std::string> items;
    for (std::size_t i = 0; i < list.Count(); ++i)
        items.emplace_back(list[i]);
    return items;
}

RecordingContext::RecordingContext(std::string inputPath, Extended rate)
    : input(std::move(inputPath)), frameRate(rate)
{
}

// Hands the outcome back so that a test can wrap the call to Convert in this one and still check
// the result.
ConversionOutcome RecordingContext::Announce(const ConversionOutcome& outcome)
{
    AnnounceOutcome(
        outcome, openAfter, [this](const std::string& path) { opened.push_back(path); },
        [this](const std::string& text) { messages.push_back(text); });
    return outcome;
}

// The field keeps only the latest value, while the log shared by all four progress calls keeps
// their order.
void RecordingContext::SetMax(std::int64_t value)
{
    max = value;
    log.push_back("max " + std::to_string(value));
}

void RecordingContext::SetPosition(std::int64_t value)
{
    position = value;
    log.push_back("pos " + std::to_string(value));
}

void RecordingContext::ShowCount(std::int64_t value)
{
    count = std::to_string(value);
    log.push_back("count " + count);
}

void RecordingContext::PumpEvents()
{
    log.push_back("pump");
}

std::filesystem::path CorpusFolder()
{
    // The environment variable goes before the folder beside the sources.
    if (const char* configured = std::getenv("MARLUNE_CORPUS"))
        return configured;
    const std::filesystem::path beside =
        std::filesystem::path(MARLUNE_SOURCE_DIR) / ".." / "shared" / "corpus";
    // With an error code, a folder that cannot be examined counts as absent instead of throwing.
    std::error_code ignored;
    return std::filesystem::is_directory(beside, ignored) ? beside : std::filesystem::path();
}

} // namespace marlune::test

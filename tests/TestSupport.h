#pragma once

#include "conversion/ConversionRun.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::test {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    /// Returns the folder's path.
    const std::filesystem::path& Path() const { return path_; }

    /// Returns the path of `name` inside the folder, as text.
    std::string File(std::string_view name) const;

    /// Returns the names of the entries in the folder, hidden ones included, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

/// Writes `bytes` to a new file at `path`, replacing any file there.
void WriteBytes(const std::string& path, std::string_view bytes);

/// Returns every byte of the file at `path`; fails the test when it cannot be read.
std::string ReadBytes(const std::string& path);

/// What a program run by RunProgram did: its exit status and what it wrote.
struct ProgramResult
{
    int status = -1;
    std::string out;
    std::string err;
};

/// Replaces this process with `program` and `arguments`, run by the emulator of a cross build
/// where there is one; returns only when that fails.
void ExecProgram(const std::string& program, const std::vector<std::string>& arguments);

/// Runs `program` with `arguments` in `folder`, with `environment` entries ("NAME=value")
/// set and `prepare` run in the child first, and collects its exit status and output.
ProgramResult RunProgram(const std::string& program, const TempDir& folder,
                         const std::vector<std::string>& arguments,
                         const std::function<void()>& prepare = {},
                         const std::vector<std::string>& environment = {});

/// Runs ffmpeg (of the build machine) with `arguments`, its messages silenced; returns
/// whether it succeeded.
bool RunFfmpeg(const std::vector<std::string>& arguments);

/// Makes a real film of ffmpeg's test picture at `path`, `seconds` long at `rate` ("25",
/// "30000/1001"); returns whether ffmpeg made it.
bool MakeTestFilm(const std::string& path, const std::string& rate, int seconds);

/// Joins `lines`, each followed by CR LF, as SaveLines writes them.
std::string CrLfLines(const std::vector<std::string>& lines);

/// Returns the UTF-16 bytes of `units`, low byte first unless `bigEndian`.
std::string Utf16(std::initializer_list<char16_t> units, bool bigEndian = false);

/// Returns the UTF-16 bytes of `text`, low byte first unless `bigEndian`.
std::string Utf16Text(std::u16string_view text, bool bigEndian = false);

/// Returns the UTF-32 bytes of `values`, low byte first unless `bigEndian`.
std::string Utf32(std::initializer_list<char32_t> values, bool bigEndian = false);

/// Returns the UTF-32 bytes of `text`, low byte first unless `bigEndian`.
std::string Utf32Text(std::u32string_view text, bool bigEndian = false);

/// Returns the items of `list`.
std::vector<std::string> Items(const LineList& list);

/// One call the converter made on its progress, as text: "max 5", "pos 3", "count 2", "pump".
using ProgressLog = std::vector<std::string>;

/// A context over a real file, recording what a window would show.
class RecordingContext : public ConversionContext, public ConversionProgress
{
public:
    explicit RecordingContext(std::string input, Extended frameRate = kDefaultFrameRate);

    std::string input;
    Extended frameRate;
    TextReading reading;
    /// How markup is treated: translated, as users have it by default.
    CueOptions options;
    bool openAfter = false;
    LineList source;
    LineList output;
    ProgressLog log;
    std::vector<std::string> opened;
    std::vector<std::string> messages;
    std::string count = "0";
    std::int64_t max = 100;
    std::int64_t position = 0;
    /// The lines between two reports: the terminal's, unless a test asks for another.
    std::int64_t linesPerReport = kLinesPerReport;

    std::string InputPath() const override { return input; }
    Extended FrameRate() const override { return frameRate; }
    TextReading Reading() const override { return reading; }
    CueOptions Options() const override { return options; }
    LineList& SourceLines() override { return source; }
    LineList& OutputLines() override { return output; }
    ConversionProgress& Progress() override { return *this; }

    /// Ends a conversion as a host does, recording the file it would open or the message it
    /// would show; returns `outcome`.
    ConversionOutcome Announce(const ConversionOutcome& outcome);

    void SetMax(std::int64_t value) override;
    void SetPosition(std::int64_t value) override;
    void ShowCount(std::int64_t value) override;
    void PumpEvents() override;
    std::int64_t LinesPerReport() const override { return linesPerReport; }
};

/// Prints a row of a case table by its name, so that test lists stay readable.
template <typename Row>
requires requires(const Row& row)
{
    row.name;
}
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

/// Returns the folder of the shared subtitle corpus, or empty when it is not there.
std::filesystem::path CorpusFolder();

} // namespace marlune::test

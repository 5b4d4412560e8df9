#include "base/ConversionError.h"
#include "cli/CommandLine.h"
#include "cli/TerminalProgress.h"
#include "film/FilmRate.h"
#include "film/FilmReader.h"
#include "film/Films.h"
#include "formats/MicroDvd.h"
#include "versioninfo/ProgramVersion.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace marlune {
namespace {

constexpr const char* kProgram = "marlune-convert";

/// Hands `path` to xdg-open as one argument, never through a shell, and does not wait.
void OpenWithDesktop(const std::string& path)
{
    // Children that have finished are collected here; the rest outlive us harmlessly.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    // An absolute path can never be taken for an option of xdg-open.
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr)
            return;
        absolute = std::string(cwd) + "/" + absolute;
        std::free(cwd);
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                           0);
    char program[] = "xdg-open";
    char* const argv[] = {program, absolute.data(), nullptr};
    pid_t child;
    ::posix_spawnp(&child, program, &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
}

class CommandLineContext : public ConversionContext
{
public:
    CommandLineContext(TerminalProgress& progress, CueOptions options)
        : progress_(progress), options_(options)
    {
    }

    /// Starts on the file at `path`, as its bytes, at the default rate.
    void SetInput(std::string path)
    {
        input_ = std::move(path);
        frameRate_ = kDefaultFrameRate;
        reading_ = {};
    }

    /// Converts the input at `frameRate`, its text read as `reading` says.
    void SetConversion(Extended frameRate, TextReading reading)
    {
        frameRate_ = frameRate;
        reading_ = std::move(reading);
    }

    std::string InputPath() const override { return input_; }
    Extended FrameRate() const override { return frameRate_; }
    TextReading Reading() const override { return reading_; }
    CueOptions Options() const override { return options_; }
    LineList& SourceLines() override { return source_; }
    LineList& OutputLines() override { return output_; }
    ConversionProgress& Progress() override { return progress_; }

private:
    TerminalProgress& progress_;
    CueOptions options_;
    std::string input_;
    Extended frameRate_ = 0;
    TextReading reading_;
    LineList source_;
    LineList output_;
};

/// Returns the last part of `path`, the name of its file.
std::string FileName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// Returns the line -v prints for the rate of a conversion: "rate 25 fps, from film.mkv".
std::string RateLine(const RateChoice& rate, const std::optional<Film>& film)
{
    std::string line = "rate " + RateText(rate.rate) + " fps, " +
                       RateSourceText(rate.source, film ? FileName(film->path) : std::string(),
                                      "given with --fps");
    // A film whose rate could not be read is said so, and nothing more.
    if (film && !film->millirate)
        line += "; " + FileName(film->path) + " " +
                (film->info.problem.empty() ? "has no frame rate" : film->info.problem);
    return line;
}

int UsageError(const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", kProgram,
                 problem.c_str(), UsageText(), kProgram);
    return 2;
}

/// Says the notes of `file` on stderr, a line each, in the order they are told.
void Report(TerminalProgress& progress, const std::string& file, const Notes& notes)
{
    for (const Note& note : notes.Told()) {
        progress.Clear();
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), NoteLine(note).c_str());
    }
}

void ReportFailure(TerminalProgress& progress, const std::string& file, const std::string& message,
                   std::size_t line = 0)
{
    progress.Clear();
    // FILE:LINE: is where editors and IDEs jump to.
    if (line != 0)
        std::fprintf(stderr, "%s: %s:%zu: %s\n", kProgram, file.c_str(), line, message.c_str());
    else
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, file.c_str(), message.c_str());
}

std::string MissingInputMessage(const std::string& file)
{
    struct stat status;
    if (::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return "is a directory";
    return "no such file";
}

int Run(const CommandLine& options)
{
    TerminalProgress progress(stderr, ::isatty(STDERR_FILENO) == 1, options.files.size());
    CommandLineContext ctx(progress, CueOptions{options.keepCodes});
    Films films;
    bool failed = false;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& file = options.files[i];
        const Direction direction = options.direction.value_or(DirectionForPath(file));
        progress.BeginFile(i);
        ConversionOutcome outcome;
        ResolvedReading resolved;
        RateChoice rate;
        FileKind input = FileKind::SubRip;
        Notes notes;
        // The film is looked for whatever decides the rate: its length tells a wrong one.
        const std::optional<Film> film = films.For(file, options.video);
        try {
            // How the text is read is said before anything else of the file, so that what
            // follows is read knowing it.
            ctx.SetInput(file);
            // WebVTT is UTF-8 only: bytes kept in another encoding would make it invalid.
            const EncodingChoice encoding =
                direction == Direction::ToWebVtt &&
                        options.encoding.kind == EncodingChoice::Kind::KeepBytes
                    ? EncodingChoice{EncodingChoice::Kind::Detect, {}}
                    : options.encoding;
            const InputSample sample = SampleInput(ctx, encoding, direction);
            resolved = sample.resolved;
            input = sample.input;
            notes.Add(ReadingNote(resolved));
            notes.Add(MarkWarning(resolved));
            rate = ChooseRate(options.frameRate, sample.declaredRate,
                              film && film->millirate
                                  ? std::optional<Extended>(MillirateToRate(*film->millirate))
                                  : std::nullopt);
            ctx.SetConversion(rate.rate, resolved.reading);
            outcome = Convert(ctx, sample);
        } catch (const ConversionError& error) {
            Report(progress, file, notes);
            ReportFailure(progress, file, error.what(), error.Line());
            failed = true;
            continue;
        } catch (const std::exception& error) {
            Report(progress, file, notes);
            ReportFailure(progress, file, error.what());
            failed = true;
            continue;
        }
        // The converters pass over a missing input without a word; a script must hear of it.
        if (!outcome.written) {
            Report(progress, file, notes);
            ReportFailure(progress, file, MissingInputMessage(file));
            failed = true;
            continue;
        }
        notes.Add(ReplacedWarning(resolved, outcome.replaced));
        notes.Add(LeftOutNote(outcome.leftOut, input, OutputKind(direction)));
        notes.Add(OutOfOrderWarning(outcome.outOfOrder));
        notes.Add(TimestampMapNote(outcome.timestampMap));
        if (film)
            notes.Add(
                DriftWarningOf(outcome.lastEnd, outcome.fromFrames, film->info.seconds, rate.rate));
        Report(progress, file, notes);
        // A command line is silent on success.
        AnnounceOutcome(outcome, options.open, OpenWithDesktop, [](const std::string&) {});
        if (options.verbose) {
            progress.Clear();
            std::printf("%s -> %s\n", file.c_str(), outcome.output.c_str());
            // Times read in seconds go to SubRip as they are.
            if (outcome.fromFrames || OutputKind(direction) == FileKind::MicroDvd)
                std::printf("%s\n", RateLine(rate, film).c_str());
            else
                std::printf("no frame rate: the times are read in seconds\n");
        }
    }
    progress.Clear();
    return failed ? 1 : 0;
}

} // namespace
} // namespace marlune

int main(int argc, char** argv)
{
    using namespace marlune;
    // Past a file size limit, writes are to fail with EFBIG and be reported, not kill us.
    std::signal(SIGXFSZ, SIG_IGN);

    CommandLine options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        return UsageError(error.what());
    }
    switch (options.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText(), stdout);
        return 0;
    case CommandLine::Action::Version:
        return PrintProgramVersion(kProgram);
    case CommandLine::Action::Convert:
        break;
    }
    return Run(options);
}

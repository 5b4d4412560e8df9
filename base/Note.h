#pragma once

#include <optional>
#include <string>
#include <vector>

namespace marlune {

// What a conversion tells the user beside its result, each text worded once; every host
// shows the notes in its own way.

/// How much a note matters: a note tells, a warning asks the user to look.
enum class Severity
{
    Note,
    Warning,
};

/// When a note was met: while the text was read, or while it was converted.
enum class NoteStage
{
    Reading,
    Conversion,
};

/// One thing a conversion tells: "text read as windows-1250", say.
struct Note
{
    Severity severity = Severity::Note;
    NoteStage stage = NoteStage::Reading;
    std::string text;

    friend bool operator==(const Note&, const Note&) = default;
};

/// The notes of one file, kept in the order they were met.
class Notes
{
public:
    /// Adds `note`, when there is one.
    void Add(const std::optional<Note>& note)
    {
        if (note)
            met_.push_back(*note);
    }

    /// Returns the notes in the order they are told: the reading notes, then the conversion
    /// notes, then the warnings, each group in the order met.
    std::vector<Note> Told() const
    {
        std::vector<Note> told;
        for (const NoteStage stage : {NoteStage::Reading, NoteStage::Conversion})
            Take(told, [stage](const Note& note) {
                return note.severity == Severity::Note && note.stage == stage;
            });
        Take(told, [](const Note& note) { return note.severity == Severity::Warning; });
        return told;
    }

    /// Returns the notes warnings first, each group in the order met, as a status line shows
    /// them.
    std::vector<Note> WarningsFirst() const
    {
        std::vector<Note> shown;
        for (const Severity severity : {Severity::Warning, Severity::Note})
            Take(shown, [severity](const Note& note) { return note.severity == severity; });
        return shown;
    }

private:
    template <typename Which> void Take(std::vector<Note>& out, Which which) const
    {
        for (const Note& note : met_) {
            if (which(note))
                out.push_back(note);
        }
    }

    std::vector<Note> met_;
};

/// Returns the line a command line prints for `note`: its text, after "warning: " for a
/// warning.
inline std::string NoteLine(const Note& note)
{
    return (note.severity == Severity::Warning ? "warning: " : "") + note.text;
}

} // namespace marlune

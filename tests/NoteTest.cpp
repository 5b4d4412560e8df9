/*
 * Checks the two orders in which collected notes are given out, using one mixed list that both
 * tests share.
 */
#include "base/Note.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlune {
namespace {

using ::testing::ElementsAre;

// Renders notes as text, so the `warning: ` prefix is checked together with the order.
std::vector<std::string> Lines(const std::vector<Note>& notes)
{
    std::vector<std::string> lines;
    lines.reserve(notes.size());
    for (const Note& note : notes)
        lines.push_back(NoteLine(note));
    return lines;
}

// Met in an order no host tells them in: a conversion note and warnings of both stages
// between the reading notes.
Notes MixedNotes()
{
    Notes notes;
    notes.Add(Note{Severity::Warning, NoteStage::Conversion, "late"});
    notes.Add(Note{Severity::Note, NoteStage::Conversion, "converted"});
    notes.Add(Note{Severity::Note, NoteStage::Reading, "read as"});
    notes.Add(std::nullopt);
    notes.Add(Note{Severity::Warning, NoteStage::Reading, "replaced"});
    notes.Add(Note{Severity::Note, NoteStage::Reading, "mark"});
    return notes;
}

// Notes are grouped by stage but warnings are not: the conversion warning was added first and
// stays first. The empty optional adds no line.
TEST(NotesTest, AreToldReadingNotesThenConversionNotesThenWarnings)
{
    EXPECT_THAT(Lines(MixedNotes().Told()),
                ElementsAre("read as", "mark", "converted", "warning: late", "warning: replaced"));
}

// Beyond the warnings the stages are reversed too, with conversion before reading; inside a group
// the order of adding holds.
TEST(NotesTest, StatusLineShowsWarningsFirst)
{
    EXPECT_THAT(Lines(MixedNotes().WarningsFirst()),
                ElementsAre("warning: late", "warning: replaced", "converted", "read as", "mark"));
}

} // namespace
} // namespace marlune

#pragma once

#include "conversion/Progress.h"
#include "formats/Cue.h"
#include "text/LineList.h"
#include "text/TextEncoding.h"
#include "timing/Timecode.h"

#include <string>

namespace marlune {

/// What a converter works on. Each value is read afresh at each use, so a change made while
/// the conversion pumps events applies from the next read on.
class ConversionContext
{
public:
    virtual ~ConversionContext() = default;

    /// Returns the path of the input subtitle file.
    virtual std::string InputPath() const = 0;

    /// Returns the frames per second.
    virtual Extended FrameRate() const = 0;

    /// Returns how the input's text is read: by default, its bytes as they are.
    virtual TextReading Reading() const { return {}; }

    /// Returns how markup is treated: by default, translated.
    virtual CueOptions Options() const { return {}; }

    /// Returns the list that holds the input file's lines.
    virtual LineList& SourceLines() = 0;

    /// Returns the list that holds the output file's lines when they cannot go to the file
    /// as they come (see ConversionRun).
    virtual LineList& OutputLines() = 0;

    /// Returns the progress operations.
    virtual ConversionProgress& Progress() = 0;
};

} // namespace marlune

#pragma once

#include "formats/Cue.h"
#include "text/LineSink.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace marlune {

// What every writer of a format is made of, and the room its quick forms lay cues out in.
//
// A writer has `kExtension`, `kByteOrderMark` (whether its output starts with the UTF-8
// mark where the input did), `kLineBreak` (how it wants lines joined that a reader gathers),
// Write(cue), OpenBlock(), Put(cue) and CloseBlock() (the cues of a quick run laid out in a
// block of the output's room, which OpenBlock() says the output has; Put() is false, having
// done nothing, for a cue that does not fit in what is left: CueWriter gives these three;
// a quick form hands Put() plain text alone, never styles nor the top mark),
// and LastEnd(rate), the end of the last cue written in seconds.

/// How many bytes must be at hand before a quick form looks at a line: room for an index and
/// a time line in full, or a MicroDVD line's frames, with their line ends.
inline constexpr std::size_t kQuickRoom = 64;

/// How much output a writer lays out at a time in the output's room.
inline constexpr std::size_t kQuickOutput = std::size_t{16} << 10;

/// The block of the output's room in which a writer lays out the cues of a quick run, to be
/// added to the output in one piece.
class LaidOutBlock
{
public:
    /// Lays out into the room of `output`.
    explicit LaidOutBlock(LineSink& output) : output_(output) {}

    /// Takes a block of room and returns true, where the output has such; returns false for
    /// an output that keeps no room.
    bool Open()
    {
        room_ = output_.Room(kQuickOutput);
        at_ = room_;
        end_ = room_ != nullptr ? room_ + kQuickOutput : nullptr;
        return room_ != nullptr;
    }

    /// Adds what was laid out to the output.
    void Close()
    {
        if (at_ != room_)
            output_.AppendLaidOut(static_cast<std::size_t>(at_ - room_));
        room_ = nullptr;
        at_ = nullptr;
        end_ = nullptr;
    }

    /// Returns whether `size` bytes fit in what is left of the open block.
    bool Fits(std::size_t size) const { return size <= static_cast<std::size_t>(end_ - at_); }

    /// Returns where the next bytes are laid out, to be moved past them.
    char*& At() { return at_; }

    /// Returns the output.
    LineSink& Output() { return output_; }

private:
    LineSink& output_;
    char* room_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
};

/// When the last cue a writer wrote ends, kept as it was read: a frame, a SubRip time or a
/// bracketed time's text.
class WrittenEnd
{
public:
    /// Notes the end of `cue`.
    void Note(const Cue<FrameNumber>& cue) { frame_ = cue.end; }
    void Note(const Cue<SrtClock>& cue) { clock_ = cue.end; }
    void Note(const Cue<BracketedTime>& cue)
    {
        textSize_ = std::min(cue.end.text.size(), BracketedTime::kLongest);
        std::copy_n(cue.end.text.begin(), textSize_, text_);
        isText_ = true;
    }

    /// Returns the end noted last in seconds, frames at `frameRate`; nothing before any.
    std::optional<Extended> Seconds(const FrameClock& frameRate) const;

private:
    std::optional<FrameNumber> frame_;
    std::optional<SrtClock> clock_;
    char text_[BracketedTime::kLongest] = {};
    std::size_t textSize_ = 0;
    bool isText_ = false;
};

/// What every writer does with the output: lays a quick run's cues out in a block of its
/// room, and a cue of the general rules in room of its own. `Derived` has CueRoom(text), the
/// most a cue with `text` takes, and LayOut(out, cue), which lays the cue out at `out` and
/// returns the end.
template <typename Derived> class CueWriter
{
public:
    /// Writes to `output`.
    explicit CueWriter(LineSink& output) : block_(output) {}

    /// Takes a block of the output's room for the cues that Put() lays out; returns false
    /// where the output keeps no room.
    bool OpenBlock() { return block_.Open(); }

    /// Adds the cues laid out in the block to the output.
    void CloseBlock() { block_.Close(); }

    /// Lays `cue` out in the open block and returns true; returns false, having done
    /// nothing, when it does not fit in what is left.
    template <typename Time> bool Put(const Cue<Time>& cue)
    {
        if (!block_.Fits(Derived::CueRoom(cue.text)))
            return false;
        block_.At() = static_cast<Derived&>(*this).LayOut(block_.At(), cue);
        return true;
    }

protected:
    /// Returns the output.
    LineSink& Output() { return block_.Output(); }

    /// Returns the block.
    LaidOutBlock& Block() { return block_; }

    /// Lays `cue` out in room of its own at the end of the output and returns true; returns
    /// false, having done nothing, where the output keeps no room.
    template <typename Time> bool WriteInRoom(const Cue<Time>& cue)
    {
        LineSink& output = block_.Output();
        char* const room = output.Room(Derived::CueRoom(cue.text));
        if (room == nullptr)
            return false;
        output.AppendLaidOut(
            static_cast<std::size_t>(static_cast<Derived&>(*this).LayOut(room, cue) - room));
        return true;
    }

    /// Lays `cue` out in room of its own at the end of the output, or where the output keeps
    /// no room in an item of the writer's own, appended whole.
    template <typename Time> void WriteLaidOut(const Cue<Time>& cue)
    {
        if (WriteInRoom(cue))
            return;
        // The item only grows, to the longest cue, so that it is filled in place.
        thread_local std::string item;
        const std::size_t room = Derived::CueRoom(cue.text);
        if (item.size() < room)
            item.resize(room);
        char* const end = static_cast<Derived&>(*this).LayOut(item.data(), cue);
        Output().AppendLines({item.data(), static_cast<std::size_t>(end - item.data())});
        // One long text must not keep its size of memory for the rest of the run.
        if (item.capacity() > kLargestKeptItem)
            std::string().swap(item);
    }

private:
    static constexpr std::size_t kLargestKeptItem = std::size_t{64} << 10;

    LaidOutBlock block_;
};

} // namespace marlune

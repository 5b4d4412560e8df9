/*
 * Stores text items and finds each by index, looking first among replacement texts, then among
 * lines still in a file, then in memory segments. Adopt() splits a buffer into lines in segment 0,
 * while AdoptSource() only records a source whose lines are read and counted later; both begin
 * with Clear(), so list state set before them is lost. Append() adds records behind either kind.
 * Memory items are reached through MoveTo() and ReadAt(), file lines through FileLine(). Even
 * const reads change the cursor, the reader or the cached line count.
 */
#include "text/LineList.h"

#include "base/ConversionError.h"
#include "text/Digits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace marlune {

namespace {

// Every this many items, the place of one is noted.
constexpr std::size_t kNoteEvery = 64;
constexpr std::size_t kFirstChunkSize = 4096;
constexpr std::size_t kLargestChunkSize = std::size_t{16} << 20;
// How many lines are split between two heartbeats.
constexpr std::size_t kLinesBetweenHeartbeats = std::size_t{1} << 18;

// An appended item is laid after its length, seven bits to a byte, lowest first, the top bit
// set on every byte but the last.

std::size_t LengthBytes(std::uint64_t length)
{
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7)
        ++bytes;
    return bytes;
}

// A length of 300 becomes 0xAC 0x02: the low seven bits, 0x2C, with the top bit set, then 300 >> 7
// = 2. The caller must have room for LengthBytes() bytes.
char* WriteLength(char* at, std::uint64_t length)
{
    for (; length >= 0x80; length >>= 7)
        *at++ = static_cast<char>((length & 0x7f) | 0x80);
    *at++ = static_cast<char>(length);
    return at;
}

std::uint64_t ReadLength(const char*& at)
{
    std::uint64_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80)
            return length;
    }
}

} // namespace

LineList::LineList(LineList&& other) noexcept
{
    *this = std::move(other);
}

// The views and places taken over stay usable because the storage they point into moves with them;
// `replacements_` is a std::list, whose strings keep their addresses when the list is moved.
// Clear() then resets the plain counters in `other`, which copying leaves set.
LineList& LineList::operator=(LineList&& other) noexcept
{
    if (this != &other) {
        source_ = std::move(other.source_);
        fileLines_ = other.fileLines_;
        stamp_ = other.stamp_;
        encoding_ = std::move(other.encoding_);
        replacedBytes_ = other.replacedBytes_;
        heartbeat_ = std::move(other.heartbeat_);
        readerNext_ = kNowhere;
        segments_ = std::move(other.segments_);
        loaded_ = other.loaded_;
        loadedFrom_ = other.loadedFrom_;
        noted_ = std::move(other.noted_);
        count_ = other.count_;
        byteOrderMark_ = other.byteOrderMark_;
        cursor_ = other.cursor_;
        replaced_ = std::move(other.replaced_);
        replacements_ = std::move(other.replacements_);
        other.Clear();
    }
    return *this;
}

// Reads the item at `place` and moves `place` on to the next one. An item must exist there, as
// nothing here checks for the end of the list.
std::string_view LineList::ReadAt(Place& place) const
{
    const char* end = segments_[place.segment].data + segments_[place.segment].used;
    // The step to the next segment waits until the read, since a place left at the end of the last
    // segment may be followed by an item appended to that segment or to a new one.
    if (place.at == end) {
        ++place.segment;
        place.at = segments_[place.segment].data;
        end = place.at + segments_[place.segment].used;
    }
    const char* const start = place.at;
    if (HoldsLines(place.segment)) {
        const char* const stop = FindLineEnd(start, end);
        place.at = SkipLineEnd(stop, end);
        return {start, static_cast<std::size_t>(stop - start)};
    }
    const auto length = static_cast<std::size_t>(ReadLength(place.at));
    const char* const text = place.at;
    place.at += length;
    return {text, length};
}

// Here `index` counts memory items only, without the lines still in a file.
const LineList::Cursor& LineList::MoveTo(std::size_t index) const
{
    if (cursor_.index == index)
        return cursor_;
    // Reading in order: the next item starts where the cursor's ends.
    if (index == cursor_.index + 1 && cursor_.index != kNowhere) {
        // The test against kNowhere matters because kNowhere + 1 wraps to 0, so item 0 would
        // otherwise seem to follow an unset cursor.
        cursor_.item = ReadAt(cursor_.next);
        cursor_.index = index;
        return cursor_;
    }
    Place place;
    std::size_t at = 0;
    // Walks on from the cursor when the item is at most 64 ahead, otherwise from the noted place
    // at or before it. With the cursor at 150, item 200 is reached by reading 151 to 200; with it
    // at 10, reading starts at noted_[3], which is item 192.
    if (cursor_.index != kNowhere && index > cursor_.index && index - cursor_.index <= kNoteEvery) {
        place = cursor_.next;
        at = cursor_.index + 1;
    } else {
        place = noted_[index / kNoteEvery];
        at = index - index % kNoteEvery;
    }
    std::string_view item;
    for (;; ++at) {
        item = ReadAt(place);
        if (at == index)
            break;
    }
    cursor_ = {index, item, place};
    return cursor_;
}

// Must run once for each item, in order and before the item is counted: items 0, 64 and 128 become
// noted_[0], noted_[1] and noted_[2], which MoveTo() relies on.
void LineList::NoteItem(const Place& place)
{
    if (count_ % kNoteEvery == 0)
        noted_.push_back(place);
    ++count_;
}

char* LineList::MakeRoom(std::size_t size)
{
    // Records never go into the segment of loaded lines, because ReadAt() chooses between the two
    // layouts by segment.
    const bool fresh = segments_.empty() || HoldsLines(segments_.size() - 1);
    if (fresh || segments_.back().bytes.Size() - segments_.back().used < size) {
        // Blocks double from 4096 bytes up to 16 MiB, and a larger item gets a block of its own
        // size. A full block is left where it is rather than regrown, so places and views into it
        // hold. The room is not taken until Append() raises `used`.
        const std::size_t grown =
            fresh ? kFirstChunkSize
                  : std::min(segments_.back().bytes.Size() * 2, kLargestChunkSize);
        Buffer bytes(std::max(grown, size));
        const char* const data = bytes.Data();
        segments_.push_back({data, 0, std::move(bytes)});
    }
    Segment& segment = segments_.back();
    return segment.bytes.Data() + segment.used;
}

std::string_view LineList::Item(std::size_t index) const
{
    if (index >= Count())
        throw ConversionError("List index out of bounds (" +
                              DecimalText(static_cast<std::int64_t>(index)) + ")");
    return (*this)[index];
}

std::string_view LineList::operator[](std::size_t index) const
{
    if (!replaced_.empty()) {
        const auto found = replaced_.find(index);
        if (found != replaced_.end())
            return found->second;
    }
    // With 1000 lines in the file, index 1003 is memory item 3. Lines held in memory count as
    // memory items, so for them the offset is 0.
    const std::size_t fileLines = FileLines();
    if (index < fileLines)
        return FileLine(index);
    return MoveTo(index - fileLines).item;
}

std::size_t LineList::CountFile() const
{
    // A reader that went through every line from the first knows them already.
    if (reader_.Ended() && readerNext_ == kNowhere)
        fileLines_ = reader_.LinesRead();
    else {
        // Counting uses a source of its own, so the position of `reader_` is not disturbed.
        const std::unique_ptr<ByteSource> counted = source_->Fresh();
        fileLines_ = CountLines(*counted, heartbeat_);
        replacedBytes_ = std::max(replacedBytes_, counted->Replaced());
    }
    return fileLines_;
}

std::size_t LineList::ReplacedBytes() const
{
    return std::max(replacedBytes_, reader_.Replaced());
}

std::string_view LineList::FileLine(std::size_t index) const
{
    if (readerNext_ != kNowhere && index + 1 == readerNext_)
        return readerLine_;
    if (readerNext_ == kNowhere || index < readerNext_) {
        // The old reader's count of replaced bytes is saved before the reset puts another source
        // in its place.
        replacedBytes_ = ReplacedBytes();
        reader_.Reset(source_->Fresh());
        readerNext_ = 0;
    }
    std::string_view line;
    while (readerNext_ <= index) {
        // Fewer lines than were counted: the file changed since.
        if (!reader_.Next(line))
            ThrowReadError();
        ++readerNext_;
    }
    readerLine_ = line;
    return line;
}

LineReader& LineList::Lines()
{
    // Marks the reader as handed out: the caller may move it at will, so FileLine() must start
    // again instead of trusting its position.
    readerNext_ = kNowhere;
    replacedBytes_ = ReplacedBytes();
    if (source_ != nullptr)
        reader_.Reset(source_->Fresh());
    else if (loaded_)
        reader_.Reset(segments_[0].data + loadedFrom_, segments_[0].used - loadedFrom_);
    else
        reader_.Reset(nullptr, 0);
    return reader_;
}

// Only the lookup changes; the stored item stays where it is. Earlier replacement texts are also
// kept until Clear(), so views of them remain valid.
void LineList::Replace(std::size_t index, std::string_view text)
{
    const std::string_view old = Item(index);
    // Compares addresses, not contents: putting an item's own view back needs no copy.
    if (text.data() == old.data() && text.size() == old.size())
        return;
    // The text is copied before anything else changes: it may be a piece of an item.
    replaced_[index] = replacements_.emplace_back(text);
}

void LineList::Append(std::string_view first, std::string_view second)
{
    const std::uint64_t length = std::uint64_t{first.size()} + second.size();
    const std::size_t recordSize = LengthBytes(length) + first.size() + second.size();
    char* const record = MakeRoom(recordSize);
    // The place is noted after MakeRoom(), which may have added the segment it names.
    NoteItem({segments_.size() - 1, record});
    char* const start = WriteLength(record, length);
    // An empty view may have no bytes at all to point to.
    if (!first.empty())
        std::memcpy(start, first.data(), first.size());
    if (!second.empty())
        std::memcpy(start + first.size(), second.data(), second.size());
    segments_.back().used += recordSize;
}

void LineList::Clear()
{
    source_.reset();
    fileLines_ = kUncounted;
    stamp_ = {};
    encoding_.clear();
    replacedBytes_ = 0;
    heartbeat_ = {};
    // The reader may point into the loaded segment, whose bytes are released below.
    reader_.Reset(nullptr, 0);
    readerNext_ = kNowhere;
    readerLine_ = {};
    segments_.clear();
    loaded_ = false;
    loadedFrom_ = 0;
    noted_.clear();
    count_ = 0;
    byteOrderMark_ = false;
    cursor_ = {};
    replaced_.clear();
    replacements_.clear();
}

void LineList::Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat, std::size_t from)
{
    Clear();
    const char* const data = bytes.Data();
    // `used` stays 0 until SplitLines() knows where the text ends.
    segments_.push_back({data, 0, std::move(bytes)});
    loadedFrom_ = from;
    SplitLines(data, size, heartbeat, from);
}

void LineList::AdoptSource(std::unique_ptr<ByteSource> source, const FileStamp& stamp,
                           const std::string& encoding, std::optional<std::size_t> lines,
                           Heartbeat heartbeat)
{
    Clear();
    source_ = std::move(source);
    // An unknown count is left for the first call that needs it, such as Count(), which may then
    // read the whole file; the heartbeat is kept for that.
    fileLines_ = lines.value_or(kUncounted);
    stamp_ = stamp;
    encoding_ = encoding;
    heartbeat_ = std::move(heartbeat);
}

void LineList::SplitLines(const char* data, std::size_t size, const Heartbeat& heartbeat,
                          std::size_t from)
{
    const char* p = data + from;
    const char* const end = data + size;
    loaded_ = true;
    // CR LF, a lone LF and a lone CR each end a line; a NUL ends the text.
    while (p < end && *p != '\0') {
        NoteItem({0, p});
        p = SkipLineEnd(FindLineEnd(p, end), end);
        if (heartbeat && count_ % kLinesBetweenHeartbeats == 0)
            heartbeat();
    }
    if (count_ == 0) {
        // Nothing to keep the bytes for.
        Clear();
        return;
    }
    // Sets where ReadAt() stops, leaving out whatever follows a NUL. For the bytes "a", CR, LF,
    // NUL, "b" the loop stops at offset 3 with one line, and `used` is 3. Any bytes skipped by
    // `from` are included, as offsets run from the start of the buffer.
    segments_[0].used = static_cast<std::size_t>(p - data);
}

} // namespace marlune

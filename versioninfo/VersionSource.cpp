/*
 * Finds the version block inside an ELF or PE file and copies its bytes out. FindBlock picks the
 * format from the first 64 bytes; the ELF path searches the section headers by name, while the PE
 * path maps the resource directory through the section table and descends by type, name and
 * language. Either path yields an Extent that lies inside the file, or nothing when a number it
 * depends on does not fit. Callers ask for the size first, allocate that much and then ask for the
 * bytes; the two calls share no state, and each opens and searches the file again.
 */
#include "versioninfo/VersionSource.h"

#include "base/Files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace marlune {

namespace {

// wLength is 16-bit, so no block needs more; a larger resource or section only has padding.
constexpr std::uint64_t kLargestBlock = 0xFFFF;

constexpr std::uint16_t kVersionResourceType = 16;
constexpr std::uint32_t kResourceSubdirectory = 0x80000000;

constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};
// A section of this type takes up no room in the file, so its offset and size describe no stored
// bytes.
constexpr std::uint32_t kElfNoBits = 8;
constexpr std::uint16_t kElfExtendedIndex = 0xFFFF;

/// Where the version block lies in a file.
struct Extent
{
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

/// An open file that is read with pread, never past its size.
class File
{
public:
    // Not blocking: naming a FIFO must not hang the reader.
    explicit File(const std::string& name)
        : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        // `size_` stays 0 for a file that cannot be opened or is not a regular one, so the header
        // read in FindBlock fails and no separate error state is needed.
        struct stat status;
        if (fd_.Get() >= 0 && ::fstat(fd_.Get(), &status) == 0 && S_ISREG(status.st_mode))
            size_ = static_cast<std::uint64_t>(status.st_size);
    }

    std::uint64_t Size() const { return size_; }

    /// Reads `out.size()` bytes from `offset`; false when any of them lies past the end.
    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const
    {
        // Subtracting instead of adding keeps a huge `offset` from wrapping around: with 100 bytes
        // in the file, 20 bytes at 90 fail because 20 > 10.
        if (offset > size_ || out.size() > size_ - offset)
            return false;
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(fd_.Get(), out.data() + done, out.size() - done,
                                        static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            // 0 means that the file has become shorter since its size was taken; stopping here
            // also keeps the loop from running forever.
            if (got <= 0)
                return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    FileDescriptor fd_;
    std::uint64_t size_ = 0;
};

/// Returns the unsigned number of `width` bytes at `p` in the given byte order.
std::uint64_t Number(const std::uint8_t* p, std::size_t width, bool bigEndian)
{
    // The bytes 12 34 give 0x1234 when big-endian and 0x3412 otherwise.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t{p[bigEndian ? width - 1 - i : i]} << (8 * i);
    return value;
}

std::uint16_t Little16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(Number(p, 2, false));
}

std::uint32_t Little32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(Number(p, 4, false));
}

/// The fields of an ELF section header that the search needs.
struct ElfSection
{
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

/// The layout of one ELF class and byte order.
struct ElfForm
{
    bool wide = false;
    bool bigEndian = false;

    std::uint64_t Field(const std::uint8_t* p, std::size_t narrow, std::size_t wideWidth) const
    {
        return Number(p, wide ? wideWidth : narrow, bigEndian);
    }
};

// Gives nothing when the entry reaches past the end of the file. `entrySize` is only the stride
// between entries; the caller has made sure that it is not below the 40 or 64 bytes read here.
std::optional<ElfSection> ReadElfSection(const File& file, const ElfForm& form,
                                         std::uint64_t tableOffset, std::uint64_t entrySize,
                                         std::uint64_t index)
{
    std::array<std::uint8_t, 64> raw{};
    const std::size_t needed = form.wide ? 64 : 40;
    if (!file.Read(tableOffset + index * entrySize, std::span(raw).first(needed)))
        return std::nullopt;
    const std::uint8_t* p = raw.data();
    ElfSection section;
    section.name = static_cast<std::uint32_t>(form.Field(p, 4, 4));
    section.type = static_cast<std::uint32_t>(form.Field(p + 4, 4, 4));
    // Name and type lie alike in both classes; the wider flags and address fields of the 64-bit
    // class shift what follows them.
    section.offset = form.Field(p + (form.wide ? 24 : 16), 4, 8);
    section.size = form.Field(p + (form.wide ? 32 : 20), 4, 8);
    section.link = static_cast<std::uint32_t>(form.Field(p + (form.wide ? 40 : 24), 4, 4));
    return section;
}

// Adding `offset` and `size` could wrap for 64-bit fields taken from the file, so `size` is
// compared with the room left after `offset`.
bool IsInFile(const File& file, std::uint64_t offset, std::uint64_t size)
{
    return offset <= file.Size() && size <= file.Size() - offset;
}

/// Returns whether the section name at `nameOffset` of the name table is the version section's.
bool HasVersionName(const File& file, const ElfSection& names, std::uint32_t nameOffset)
{
    // One byte more than the name, so that the ending 0 is compared too and a longer name that
    // merely starts the same does not match.
    std::array<std::uint8_t, kVersionSectionName.size() + 1> raw{};
    if (nameOffset > names.size || raw.size() > names.size - nameOffset ||
        !file.Read(names.offset + nameOffset, raw))
        return false;
    return std::equal(kVersionSectionName.begin(), kVersionSectionName.end(), raw.begin()) &&
           raw.back() == 0;
}

std::optional<Extent> FindElfBlock(const File& file, std::span<const std::uint8_t, 64> header)
{
    const std::uint8_t* p = header.data();
    // Byte 4 is the class, 1 for 32-bit and 2 for 64-bit; byte 5 is the byte order, 1 for
    // little-endian and 2 for big-endian.
    if (p[4] != 1 && p[4] != 2)
        return std::nullopt;
    if (p[5] != 1 && p[5] != 2)
        return std::nullopt;
    const ElfForm form{p[4] == 2, p[5] == 2};
    const std::uint64_t tableOffset = form.Field(p + (form.wide ? 0x28 : 0x20), 4, 8);
    const std::uint64_t entrySize = form.Field(p + (form.wide ? 0x3A : 0x2E), 2, 2);
    std::uint64_t count = form.Field(p + (form.wide ? 0x3C : 0x30), 2, 2);
    std::uint64_t namesIndex = form.Field(p + (form.wide ? 0x3E : 0x32), 2, 2);
    // An offset of 0 means that there is no section table. The check of the entry size also keeps
    // the division further down from dividing by 0.
    if (tableOffset == 0 || entrySize < (form.wide ? 64u : 40u))
        return std::nullopt;
    // With very many sections, the count and the name table's index live in section 0.
    if (count == 0 || namesIndex == kElfExtendedIndex) {
        const auto first = ReadElfSection(file, form, tableOffset, entrySize, 0);
        if (!first)
            return std::nullopt;
        if (count == 0)
            count = first->size;
        if (namesIndex == kElfExtendedIndex)
            namesIndex = first->link;
    }
    // The division bounds `count` first, so that `count * entrySize` cannot overflow: a 4096-byte
    // file holds at most 64 entries of 64 bytes.
    if (count == 0 || count > file.Size() / entrySize ||
        !IsInFile(file, tableOffset, count * entrySize) || namesIndex >= count)
        return std::nullopt;
    const auto names = ReadElfSection(file, form, tableOffset, entrySize, namesIndex);
    if (!names || names->type == kElfNoBits || !IsInFile(file, names->offset, names->size))
        return std::nullopt;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto section = ReadElfSection(file, form, tableOffset, entrySize, i);
        if (!section)
            return std::nullopt;
        if (section->type == kElfNoBits || !HasVersionName(file, *names, section->name))
            continue;
        // The first section with the right name decides: if its bytes do not fit in the file, the
        // search ends with nothing instead of trying later ones.
        if (!IsInFile(file, section->offset, section->size))
            return std::nullopt;
        return Extent{section->offset, section->size};
    }
    return std::nullopt;
}

/// One PE section: where a range of relative virtual addresses lies in the file.
struct PeSection
{
    std::uint32_t address = 0;
    std::uint32_t span = 0;
    std::uint32_t fileOffset = 0;
};

/// A PE file's section table, which turns relative virtual addresses into file offsets.
class PeImage
{
public:
    PeImage(const File& file, std::vector<PeSection> sections)
        : file_(file), sections_(std::move(sections))
    {
    }

    /// Returns the file offset of the `size` bytes at `address`, when one section holds them all.
    std::optional<std::uint64_t> Map(std::uint64_t address, std::uint64_t size) const
    {
        for (const PeSection& section : sections_) {
            if (address < section.address || address - section.address > section.span ||
                size > section.span - (address - section.address))
                continue;
            // A section at address 0x3000 stored at 0x1200 puts address 0x3010 at file offset
            // 0x1210.
            const std::uint64_t offset = section.fileOffset + (address - section.address);
            if (IsInFile(file_, offset, size))
                return offset;
        }
        return std::nullopt;
    }

    bool ReadAt(std::uint64_t address, std::span<std::uint8_t> out) const
    {
        const auto offset = Map(address, out.size());
        return offset && file_.Read(*offset, out);
    }

private:
    const File& file_;
    std::vector<PeSection> sections_;
};

/// The resource tree of a PE file, read by offsets from its start.
class ResourceTree
{
public:
    ResourceTree(const PeImage& image, std::uint32_t address, std::uint32_t size)
        : image_(image), address_(address), size_(size)
    {
    }

    bool Read(std::uint64_t offset, std::span<std::uint8_t> out) const
    {
        return offset <= size_ && out.size() <= size_ - offset &&
               image_.ReadAt(address_ + offset, out);
    }

    /// Returns the entries (name or id, then data or subdirectory) of the directory at `offset`.
    std::optional<std::vector<std::array<std::uint32_t, 2>>> Entries(std::uint64_t offset) const
    {
        std::array<std::uint8_t, 16> header{};
        if (!Read(offset, header))
            return std::nullopt;
        // The directory counts its named entries and its id entries separately, and both kinds
        // follow the header in one array.
        const std::size_t count =
            std::size_t{Little16(&header[12])} + std::size_t{Little16(&header[14])};
        // Refused before the allocation, so that a false count cannot ask for more memory than the
        // tree has bytes.
        if (count * 8 > size_)
            return std::nullopt;
        std::vector<std::uint8_t> raw(count * 8);
        if (!Read(offset + 16, raw))
            return std::nullopt;
        std::vector<std::array<std::uint32_t, 2>> entries(count);
        for (std::size_t i = 0; i < count; ++i)
            entries[i] = {Little32(&raw[8 * i]), Little32(&raw[8 * i + 4])};
        return entries;
    }

    /// Returns the offset of the subdirectory that `entry` points to.
    static std::optional<std::uint64_t> Subdirectory(const std::array<std::uint32_t, 2>& entry)
    {
        if ((entry[1] & kResourceSubdirectory) == 0)
            return std::nullopt;
        // The other 31 bits count from the start of the tree, not from this directory: 0x80000018
        // leads to offset 0x18.
        return entry[1] & ~kResourceSubdirectory;
    }

private:
    const PeImage& image_;
    std::uint32_t address_;
    std::uint32_t size_;
};

std::optional<Extent> FindPeBlock(const File& file, std::span<const std::uint8_t, 64> dosHeader)
{
    const std::uint32_t peOffset = Little32(&dosHeader[0x3C]);
    std::array<std::uint8_t, 24> peHeader{};
    if (!file.Read(peOffset, peHeader) || std::memcmp(peHeader.data(), "PE\0\0", 4) != 0)
        return std::nullopt;
    const std::uint16_t sectionCount = Little16(&peHeader[6]);
    const std::uint16_t optionalSize = Little16(&peHeader[20]);
    std::vector<std::uint8_t> optional(optionalSize);
    const std::uint64_t optionalOffset = std::uint64_t{peOffset} + peHeader.size();
    if (optionalSize < 2 || !file.Read(optionalOffset, optional))
        return std::nullopt;
    // The data directories start after fields whose sizes differ between PE32 (0x10B) and PE32+
    // (0x20B).
    std::size_t directoriesAt = 0;
    switch (Little16(optional.data())) {
    case 0x10B:
        directoriesAt = 96;
        break;
    case 0x20B:
        directoriesAt = 112;
        break;
    default:
        return std::nullopt;
    }
    constexpr std::size_t kResourceDirectory = 2;
    // Directory entries are 8 bytes long, so the resource entry lies at 96 + 16 = 112 or 112 + 16
    // = 128. The length check has to come first, since it also covers the number of directories,
    // stored just before the first of them.
    const std::size_t resourceAt = directoriesAt + 8 * kResourceDirectory;
    if (optional.size() < resourceAt + 8 ||
        Little32(&optional[directoriesAt - 4]) <= kResourceDirectory)
        return std::nullopt;
    const std::uint32_t resourceAddress = Little32(&optional[resourceAt]);
    const std::uint32_t resourceSize = Little32(&optional[resourceAt + 4]);
    if (resourceAddress == 0 || resourceSize == 0)
        return std::nullopt;

    const std::uint64_t tableOffset = optionalOffset + optionalSize;
    if (!IsInFile(file, tableOffset, std::uint64_t{sectionCount} * 40))
        return std::nullopt;
    std::vector<std::uint8_t> table(std::size_t{sectionCount} * 40);
    if (!file.Read(tableOffset, table))
        return std::nullopt;
    std::vector<PeSection> sections;
    for (std::size_t i = 0; i < sectionCount; ++i) {
        const std::uint8_t* p = &table[40 * i];
        const std::uint32_t virtualSize = Little32(p + 8);
        const std::uint32_t rawSize = Little32(p + 16);
        // Past its virtual size a section holds only the zeros its raw data is padded with.
        const std::uint32_t span = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        sections.push_back({Little32(p + 12), span, Little32(p + 20)});
    }
    // `tree` keeps a reference to `image`, and `image` one to `file`, so each has to outlive the
    // one built on it.
    const PeImage image(file, std::move(sections));
    const ResourceTree tree(image, resourceAddress, resourceSize);

    const auto types = tree.Entries(0);
    if (!types)
        return std::nullopt;
    // The levels below are type, name and language. A type given by name has the top bit of its
    // first number set, so it cannot equal the id.
    const auto type = std::find_if(types->begin(), types->end(), [](const auto& entry) {
        return entry[0] == kVersionResourceType;
    });
    if (type == types->end())
        return std::nullopt;
    const auto namesAt = ResourceTree::Subdirectory(*type);
    const auto names = namesAt ? tree.Entries(*namesAt) : std::nullopt;
    if (!names || names->empty())
        return std::nullopt;
    // Of several version resources or languages, the first one listed is taken.
    const auto languagesAt = ResourceTree::Subdirectory(names->front());
    const auto languages = languagesAt ? tree.Entries(*languagesAt) : std::nullopt;
    if (!languages || languages->empty() || ResourceTree::Subdirectory(languages->front()))
        return std::nullopt;
    std::array<std::uint8_t, 16> data{};
    if (!tree.Read(languages->front()[1], data))
        return std::nullopt;
    const std::uint32_t dataSize = Little32(&data[4]);
    // The data entry holds an address in the image, not an offset in the tree, so it goes through
    // Map and may lie outside the resource directory's own range.
    const auto offset = image.Map(Little32(&data[0]), dataSize);
    if (!offset)
        return std::nullopt;
    return Extent{*offset, dataSize};
}

std::optional<Extent> FindBlock(const File& file)
{
    // 64 bytes hold the whole DOS header and the longer of the two ELF headers, so both finders
    // can index into it without further checks; a shorter file counts as having no block.
    std::array<std::uint8_t, 64> header{};
    if (!file.Read(0, header))
        return std::nullopt;
    if (std::equal(kElfMagic.begin(), kElfMagic.end(), header.begin()))
        return FindElfBlock(file, header);
    if (header[0] == 'M' && header[1] == 'Z')
        return FindPeBlock(file, header);
    return std::nullopt;
}

} // namespace

std::uint32_t GetFileVersionInfoSize(const std::string& fileName)
{
    const File file(fileName);
    const auto block = FindBlock(file);
    // 0 stands for an unreadable file as well as for a missing block. The cap also makes the cast
    // to 32 bits lossless.
    return block ? static_cast<std::uint32_t>(std::min(block->size, kLargestBlock)) : 0;
}

bool GetFileVersionInfo(const std::string& fileName, std::span<std::uint8_t> buffer)
{
    // A caller that was told size 0 ends here, without the file being opened again.
    if (buffer.empty())
        return false;
    const File file(fileName);
    const auto block = FindBlock(file);
    if (!block)
        return false;
    // The file may have changed since the caller asked for the size, so the smaller of the two
    // sizes is read and the rest of the buffer is zeroed.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(block->size, buffer.size()));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(size), buffer.end(), 0);
    return file.Read(block->offset, buffer.first(size));
}

} // namespace marlune

#include "versioninfo/VersionBlock.h"

#include "base/AsciiCase.h"
#include "base/Unicode.h"

#include <algorithm>

namespace marlune {

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::uint16_t kTextType = 1;

/// Where one node and its parts lie, as offsets from the start of the block.
struct Node
{
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t valueStart = 0;
    VerHeader header;
};

/// Returns the node at `start` when it lies whole before `limit`, which is within the block.
std::optional<Node> ReadNode(VerBlock block, std::size_t start, std::size_t limit)
{
    const auto header = ReadVerHeader(block, start, limit);
    // A node shorter than its header would never let a walk over its siblings move on.
    if (!header || header->length < kHeaderSize || header->length > limit - start)
        return std::nullopt;
    const std::size_t end = start + header->length;
    if (end - header->keyEnd < 2)
        return std::nullopt;
    return Node{start, end, std::min(AlignVer(header->keyEnd + 2), end), *header};
}

std::size_t ValueEnd(const Node& node)
{
    // A text value's length counts UTF-16 units, any other value's counts bytes.
    const std::size_t units = node.header.valueLength;
    const std::size_t size = node.header.type == kTextType ? 2 * units : units;
    return std::min(node.valueStart + size, node.end);
}

bool KeyIs(VerBlock block, const Node& node, std::string_view name)
{
    const std::string key = Utf8FromUtf16Le(
        block.subspan(node.start + kHeaderSize, node.header.keyEnd - node.start - kHeaderSize));
    return EqualsAnyCase(key, name);
}

std::optional<Node> FindChild(VerBlock block, const Node& parent, std::string_view name)
{
    std::size_t at = AlignVer(ValueEnd(parent));
    while (const auto child = ReadNode(block, at, parent.end)) {
        if (KeyIs(block, *child, name))
            return child;
        at = AlignVer(child->end);
    }
    return std::nullopt;
}

std::optional<Node> FindNode(VerBlock block, std::string_view path)
{
    auto node = ReadNode(block, 0, block.size());
    while (node && !path.empty()) {
        const std::size_t separator = path.find('\\');
        const std::string_view name = path.substr(0, separator);
        path =
            separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
        if (!name.empty())
            node = FindChild(block, *node, name);
    }
    return node;
}

} // namespace

std::optional<VerHeader> ReadVerHeader(VerBlock block, std::size_t start, std::size_t limit)
{
    if (limit < kHeaderSize || start > limit - kHeaderSize)
        return std::nullopt;
    VerHeader header;
    header.length = ReadVer16(block, start);
    header.valueLength = ReadVer16(block, start + 2);
    header.type = ReadVer16(block, start + 4);
    std::size_t at = start + kHeaderSize;
    for (;; at += 2) {
        if (limit - at < 2)
            return std::nullopt;
        if (ReadVer16(block, at) == 0)
            break;
    }
    header.keyEnd = at;
    return header;
}

std::optional<VerValue> VerQueryValue(VerBlock block, std::string_view path)
{
    const auto node = FindNode(block, path);
    if (!node)
        return std::nullopt;
    return VerValue{block.subspan(node->valueStart, ValueEnd(*node) - node->valueStart),
                    node->header.type == kTextType};
}

std::optional<std::string> VerQueryText(VerBlock block, std::string_view path)
{
    const auto value = VerQueryValue(block, path);
    if (!value)
        return std::nullopt;
    return Utf8FromUtf16Le(value->Bytes);
}

std::string Utf8FromUtf16Le(VerBlock bytes)
{
    // Whole units only: a block's odd last byte is padding.
    return Utf8FromUtf16(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size() / 2 * 2), {});
}

} // namespace marlune

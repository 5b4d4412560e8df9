#include "text/LineEnd.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace marlune {
namespace {

/// Returns `size` bytes drawn from the characters that matter to the scanners: line ends,
/// the marks, the bytes next to them and bytes with the top bit set.
// cppcheck-suppress constParameter ; drawing a number moves the generator on
std::string Scramble(std::mt19937& random, std::size_t size)
{
    static const std::string kBytes("\r\n\0>|[\x0c\x0e\x0d\x0a\x80\xff\xbe\x3e ab\0", 18);
    std::string bytes(size, 'x');
    for (char& c : bytes) {
        // Mostly text, as in a file; now and then one of the bytes above.
        if (random() % 6 == 0)
            c = kBytes[random() % kBytes.size()];
    }
    return bytes;
}

template <char Mark> void ExpectEveryFormFindsWhatTheRuleFinds(const std::string& bytes)
{
    for (std::size_t from = 0; from < bytes.size(); from += 3) {
        for (std::size_t to = from; to <= bytes.size(); to += 5) {
            const char* const begin = bytes.data() + from;
            const char* const end = bytes.data() + to;
            bool scalarMarked = false;
            const char* const scalar = line_ends::FindScalar<Mark>(begin, end, &scalarMarked);
            // The rule itself: the first CR, LF or NUL, the mark noted only before it.
            const char* rule = begin;
            bool ruleMarked = false;
            for (; rule < end && !IsLineEnd(*rule); ++rule)
                ruleMarked = ruleMarked || (Mark != '\0' && *rule == Mark);
            ASSERT_EQ(scalar, rule) << from << " to " << to;
            if constexpr (Mark != '\0') {
                ASSERT_EQ(scalarMarked, ruleMarked) << from << " to " << to;
            }
            bool wordsMarked = false;
            ASSERT_EQ(line_ends::FindWords<Mark>(begin, end, &wordsMarked), rule)
                << from << " to " << to;
            if constexpr (Mark != '\0') {
                ASSERT_EQ(wordsMarked, ruleMarked) << from << " to " << to;
            }
#if MARLUNE_SSE2
            bool sse2Marked = false;
            ASSERT_EQ(line_ends::FindSse2<Mark>(begin, end, &sse2Marked), rule)
                << from << " to " << to;
            if constexpr (Mark != '\0') {
                ASSERT_EQ(sse2Marked, ruleMarked) << from << " to " << to;
            }
#endif
        }
    }
}

TEST(LineEndTest, EveryScannerFindsTheFirstLineEndAndTheMarkBeforeIt)
{
    std::mt19937 random(31);
    for (int round = 0; round < 40; ++round) {
        const std::string bytes = Scramble(random, 1 + random() % 90);
        ExpectEveryFormFindsWhatTheRuleFinds<'\0'>(bytes);
        ExpectEveryFormFindsWhatTheRuleFinds<'>'>(bytes);
        ExpectEveryFormFindsWhatTheRuleFinds<'|'>(bytes);
        ExpectEveryFormFindsWhatTheRuleFinds<'['>(bytes);
    }
}

TEST(LineEndTest, EveryCounterCountsWhatTheRuleCounts)
{
    std::mt19937 random(32);
    for (int round = 0; round < 200; ++round) {
        std::string bytes = Scramble(random, random() % 1200);
        std::erase(bytes, '\0');
        // Every LF, and every CR that no LF follows there.
        std::size_t ends = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ends += bytes[i] == '\n' ||
                            (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
                        ? 1
                        : 0;
        ASSERT_EQ(line_ends::CountScalar(bytes.data(), bytes.size()), ends) << round;
#if MARLUNE_SSE2
        ASSERT_EQ(line_ends::CountSse2(bytes.data(), bytes.size()), ends) << round;
#endif
        ASSERT_EQ(CountLineEnds(bytes.data(), bytes.size()), ends) << round;
    }
}

struct LengthCase
{
    const char* name;
    std::string bytes;
    std::size_t length;
    std::size_t lengthBeforeEnd;
};

const LengthCase kLengthCases[] = {
    {"lf", "\nx", 1, 1},
    {"crLf", "\r\nx", 2, 2},
    {"loneCr", "\rx", 0, 0},
    {"nul", std::string("\0x", 2), 0, 0},
    {"text", "ab", 0, 0},
    {"lfLast", "\n", 1, 1},
    // A CR in the last byte may be half of CR LF: not yet a line end.
    {"crLast", "\r", 0, 0},
};

class LineEndLengthTest : public ::testing::TestWithParam<LengthCase>
{
};

TEST_P(LineEndLengthTest, TakesLfAndCrLf)
{
    const auto& row = GetParam();
    const std::string padded = row.bytes + '\0';
    if (row.bytes.size() >= 2) {
        EXPECT_EQ(LineEndLength(padded.data()), row.length);
    }
    EXPECT_EQ(LineEndLength(row.bytes.data(), row.bytes.data() + row.bytes.size()),
              row.lengthBeforeEnd);
}

INSTANTIATE_TEST_SUITE_P(All, LineEndLengthTest, ::testing::ValuesIn(kLengthCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune

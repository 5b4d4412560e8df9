#include "text/LineEnd.h"

#include <algorithm>

namespace marlune::line_ends {

std::size_t CountScalar(const char* p, std::size_t size)
{
    const char* const end = p + size;
    std::size_t ends = 0;
    for (; p < end; ++p) {
        if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n')))
            ++ends;
    }
    return ends;
}

#if MARLUNE_SSE2
std::size_t CountSse2(const char* p, std::size_t size)
{
    const char* const end = p + size;
    std::size_t ends = 0;
    // Sixteen bytes at a time, the byte after them in reach: each lane counts up to two ends
    // a block, and the lanes are summed every 126 blocks, before they can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto ends16 = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(bytes, cr));
        return _mm_add_epi8(_mm_cmpeq_epi8(bytes, lf), lone);
    };
    std::size_t blocks = size > 16 ? (size - 1) / 16 : 0;
    while (blocks >= 2) {
        const std::size_t pairs = std::min<std::size_t>(blocks / 2, 63);
        blocks -= 2 * pairs;
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t pair = 0; pair < pairs; ++pair, p += 32)
            lanes = _mm_sub_epi8(_mm_sub_epi8(lanes, ends16(p)), ends16(p + 16));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
    }
    return ends + CountScalar(p, static_cast<std::size_t>(end - p));
}
#endif

} // namespace marlune::line_ends

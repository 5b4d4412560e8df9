#include "app/VectorRegisters.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace marlune {

namespace {

#if defined(__x86_64__)
__attribute__((target("avx"))) void ZeroUpperVectorHalves()
{
    _mm256_zeroupper();
}
#endif

} // namespace

// Some libraries that Qt runs leave data in the upper halves, and until they are cleared every
// SSE instruction of code built for plain x86-64, the conversion's included, waits on them: a
// conversion in the window took a third longer than the same conversion before Qt had started.
void ClearUpperVectorHalves()
{
#if defined(__x86_64__)
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        ZeroUpperVectorHalves();
#endif
}

} // namespace marlune

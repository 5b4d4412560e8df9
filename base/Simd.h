#pragma once

// MARLUNE_SSE2 is 1 where the SSE2 forms of the scanners are compiled, and 0 where their
// portable twins are: on processors without SSE2, and in builds configured with
// -DMARLUNE_NO_SIMD=ON, which test the twins on x86-64.
#if defined(__SSE2__) && !defined(MARLUNE_NO_SIMD)
#define MARLUNE_SSE2 1
#include <emmintrin.h>
#else
#define MARLUNE_SSE2 0
#endif

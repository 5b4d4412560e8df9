# Every frame number and millisecond comes from arithmetic on numbers with a 64-bit
# significand, rounded to nearest at each step. On x86-64 `long double` is that format;
# elsewhere it is not, and the frames written would silently differ, so refuse to build.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
#include <limits>
static_assert(std::numeric_limits<long double>::digits == 64);
static_assert(std::numeric_limits<long double>::radix == 2);
static_assert(std::numeric_limits<long double>::is_iec559);
int main() { return 0; }
" MARLUNE_HAS_EXTENDED_LONG_DOUBLE)
if(NOT MARLUNE_HAS_EXTENDED_LONG_DOUBLE)
    message(FATAL_ERROR
        "Marlune needs a C++ compiler whose `long double` is the x87 double-extended format "
        "(64-bit significand), such as GCC or Clang on x86-64. This platform's `long double` "
        "is another format and would compute other frame numbers.")
endif()

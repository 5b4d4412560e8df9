# Every frame number and millisecond comes from our own arithmetic on numbers with a 64-bit
# significand (base/Extended.h), the same on every machine, so any 64-bit Linux builds
# Marlune. Products and quotients take the compiler's 128-bit integers where it has them,
# and plain 64-bit steps where it does not; say which, since the speed differs.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
__extension__ typedef unsigned __int128 Wide;
int main() { Wide x = 3; return static_cast<int>(x * x / 3) - 3; }
" MARLUNE_HAS_INT128)
# The 64-bit steps can be chosen where the compiler has both, so that they are tested too:
# the arm64 build in scripts/test-arm64 uses them, and compares its output with this one's.
option(MARLUNE_NO_INT128 "Compute frames with 64-bit steps even where 128-bit integers exist" OFF)
if(MARLUNE_HAS_INT128 AND NOT MARLUNE_NO_INT128)
    message(STATUS "Frame arithmetic: 128-bit integers of the compiler")
else()
    message(STATUS "Frame arithmetic: 64-bit steps")
endif()

add_library(marlune_warnings INTERFACE)
add_library(marlune::warnings ALIAS marlune_warnings)
target_compile_options(marlune_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${MARLUNE_WERROR}>:-Werror>)

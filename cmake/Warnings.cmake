# One INTERFACE target carries the warning flags, so product, test and benchmark code
# are all built with the same ones.
add_library(morlack_warnings INTERFACE)
target_compile_options(morlack_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(MORLACK_WERROR)
  target_compile_options(morlack_warnings INTERFACE -Werror)
endif()

# Clang before 15 with libstdc++ 12 lacks std::source_location; a fallback fills the gap.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
  target_compile_options(morlack_warnings INTERFACE
    -include ${PROJECT_SOURCE_DIR}/cmake/source_location_fallback.h)
endif()

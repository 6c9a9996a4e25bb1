# One INTERFACE target carries the warning flags, so product, test and benchmark code
# are all built with the same ones.
add_library(morlack_warnings INTERFACE)
target_compile_options(morlack_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(MORLACK_WERROR)
  target_compile_options(morlack_warnings INTERFACE -Werror)
endif()

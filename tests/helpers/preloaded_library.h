// The settings a program needs for the fault library to be preloaded into it.
#pragma once

#include <cstdlib>
#include <string>

namespace morlack::testing {

// ASAN_OPTIONS for a program the library is preloaded into: a sanitized program insists on
// its runtime coming first in the library list unless told otherwise.
inline std::string AsanOptionsWithTheLibrary() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : std::string()) +
         "verify_asan_link_order=0";
}

}  // namespace morlack::testing

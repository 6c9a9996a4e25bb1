// Whether a file that a run broke off holds the start of what a clean run writes.
#pragma once

#include <string>

namespace morlack::testing {

inline bool IsPrefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

}  // namespace morlack::testing

// The ranges of place offsets. A source file whose call sites can stop the program claims
// a range of its own with a PlaceRange at namespace scope:
//
//   const support::PlaceRange kPlaces(__builtin_FILE(), 2);
//
// and a failure at one of its call sites is placed at the range's start plus the source
// line. Places are stable within one build; a report quotes them with the version. Files
// that claim no range (a test's, say) get one of the upper eight by a hash of their name.
#pragma once

#include <cstdint>
#include <string_view>

namespace morlack::support {

class PlaceRange {
 public:
  // Ranges 1 to 7 can be claimed; a second claim of one range ends the program at once,
  // before any run, so that two files can never share places.
  PlaceRange(std::string_view file, int range);
};

// The first offset of the range of the file (a path as __builtin_FILE gives it).
std::uint16_t PlaceRangeStart(std::string_view file);

}  // namespace morlack::support

// The listing a directive should become, built the obvious way, one byte at a time, for
// tests to compare the program's fast formatter against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morlack::testing {

// An item " $XX" per byte, and after every sixteenth item of the whole listing a break of
// CR LF and 12 blanks; first_index is the index of the first byte in the listing.
std::string ExpectedItems(std::string_view bytes, std::uint64_t first_index = 0);

// The whole listing of one directive: "%patch ", the address field, the items and a
// final CR LF.
std::string ExpectedListing(std::string_view address, std::string_view bytes);

}  // namespace morlack::testing

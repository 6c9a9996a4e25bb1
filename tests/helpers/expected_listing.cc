// The obvious listing builder (expected_listing.h).
#include "helpers/expected_listing.h"

#include <cstdio>

namespace morlack::testing {

std::string ExpectedItems(std::string_view bytes, std::uint64_t first_index) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    // The cast keeps a byte of 0x80 or more from being sign-extended, which would print extra F
    // digits.
    std::snprintf(item, sizeof item, " $%02X", static_cast<unsigned char>(bytes[i]));
    out += item;
    // The count runs over the whole listing: with first_index 14 the break follows the second
    // byte, as 14 + 1 + 1 = 16.
    if ((first_index + i + 1) % 16 == 0) out += "\r\n            ";
  }
  return out;
}

std::string ExpectedListing(std::string_view address, std::string_view bytes) {
  return "%patch " + std::string(address) + ExpectedItems(bytes) + "\r\n";
}

}  // namespace morlack::testing

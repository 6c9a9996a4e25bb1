// The listing of a binary file's bytes: each byte becomes the item " $HH" (upper-case
// hex), and after every sixteenth byte of the file the line breaks with CR LF and twelve
// blanks, so that the items of all lines stand in the same columns.
#pragma once

#include <cstddef>
#include <cstdint>

namespace morlack::conversion {

inline constexpr std::size_t kItemSize = 4;            // " $HH"
inline constexpr std::size_t kLineBreakSize = 2 + 12;  // CR LF and the indent

inline constexpr std::size_t kItemsPerLine = 16;

// The bytes FormatListing writes for count input bytes from the file's first byte on.
constexpr std::uint64_t ListingSize(std::uint64_t count) {
  return count * kItemSize + count / kItemsPerLine * kLineBreakSize;
}

// The most bytes FormatListing writes for count input bytes from any place in the file:
// starting within a line, they may end one more line.
constexpr std::size_t ListingCapacity(std::size_t count) {
  return static_cast<std::size_t>(ListingSize(count)) + kLineBreakSize;
}

// Writes the items of bytes[0..count) to out and returns the number of bytes written.
// first_index is the 0-based position of bytes[0] in the file; it decides where the line
// breaks fall. out must have room for ListingCapacity(count).
std::size_t FormatListing(const unsigned char* bytes, std::size_t count, std::uint64_t first_index,
                          char* out);

}  // namespace morlack::conversion

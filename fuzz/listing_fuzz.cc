// Fuzz target: the listing of a binary's bytes. Oracle: the listing parses back to the
// bytes, its line breaks fall after every sixteenth byte of the file, and formatting the
// bytes in two pieces gives the same text as in one. Every formatter this processor runs
// is checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/listing.h"
#include "conversion/listing_variants.h"

namespace {

using morlack::conversion::ListingCapacity;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is not allowed either
}

// Parses a listing of items for the file positions first_index, first_index + 1, ...
bool ParseBack(const std::string& text, std::uint64_t first_index,
               std::vector<unsigned char>* out) {
  std::size_t at = 0;
  for (std::uint64_t index = first_index; at < text.size(); ++index) {
    if (text.compare(at, 2, " $") != 0 || at + 4 > text.size()) return false;
    const int high = HexValue(text[at + 2]);
    const int low = HexValue(text[at + 3]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<unsigned char>(high * 16 + low));
    at += 4;
    if ((index + 1) % 16 == 0) {
      if (text.compare(at, 14, "\r\n            ") != 0) return false;
      at += 14;
    }
  }
  return true;
}

std::string Format(morlack::conversion::ListingFormatter format, const unsigned char* bytes,
                   std::size_t count, std::uint64_t first_index) {
  std::string out(ListingCapacity(count), '\0');
  const std::size_t n = format(bytes, count, first_index, out.data());
  if (n > out.size()) std::abort();
  out.resize(n);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // The first bytes choose where in the file the piece starts and where it is split.
  const std::uint64_t first_index = (std::uint64_t{data[0]} << 8 | data[1]) * 7;
  const std::size_t split = data[2];
  const unsigned char* bytes = data + 3;
  const std::size_t count = size - 3;

  for (const auto& variant : morlack::conversion::ListingVariants()) {
    const std::string whole = Format(variant.format, bytes, count, first_index);
    std::vector<unsigned char> parsed;
    if (!ParseBack(whole, first_index, &parsed)) std::abort();
    if (parsed != std::vector<unsigned char>(bytes, bytes + count)) std::abort();

    const std::size_t head = split < count ? split : count;
    const std::string pieces =
        Format(variant.format, bytes, head, first_index) +
        Format(variant.format, bytes + head, count - head, first_index + head);
    if (pieces != whole) std::abort();
  }
  return 0;
}

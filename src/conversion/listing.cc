// The listing formatter: turns bytes into " $HH" items and writes whole lines of sixteen
// items with their line break in one go. The portable variant copies items from a table
// of all 256 items; on x86-64 a vector variant builds the sixteen items of a line from
// the digits of the bytes' two halves, without a table lookup per byte.
#include "conversion/listing.h"

#include <array>
#include <cstring>

#include "conversion/listing_variants.h"
#include "support/text/hex_digits.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#define MORLACK_LISTING_X86 1
#endif

namespace morlack::conversion {
namespace {

using Item = std::array<char, kItemSize>;

constexpr std::array<Item, 256> MakeItems() {
  using support::kHexDigits;
  std::array<Item, 256> items{};
  for (int value = 0; value < 256; ++value) {
    items[value] = {' ', '$', kHexDigits[value >> 4], kHexDigits[value & 15]};
  }
  return items;
}

constexpr std::array<Item, 256> kItems = MakeItems();
constexpr char kLineBreak[kLineBreakSize + 1] = "\r\n            ";

inline char* PutItems(const unsigned char* bytes, std::size_t count, char* out) {
  for (std::size_t i = 0; i < count; ++i) {
    std::memcpy(out, kItems[bytes[i]].data(), kItemSize);
    out += kItemSize;
  }
  return out;
}

inline char* PutLineBreak(char* out) {
  std::memcpy(out, kLineBreak, kLineBreakSize);
  return out + kLineBreakSize;
}

// Writes one whole line: sixteen items and the break.
using LineWriter = char* (*)(const unsigned char* bytes, char* out);

inline char* PutTableLine(const unsigned char* bytes, char* out) {
  return PutLineBreak(PutItems(bytes, kItemsPerLine, out));
}

// The shared frame of every variant: the rest of a line begun before this block, whole
// lines by put_line, and the open last line.
template <LineWriter put_line>
inline std::size_t FormatWith(const unsigned char* bytes, std::size_t count,
                              std::uint64_t first_index, char* out) {
  char* const start = out;
  const std::size_t column = static_cast<std::size_t>(first_index % kItemsPerLine);
  if (column != 0) {
    const std::size_t room = kItemsPerLine - column;
    if (count < room) return static_cast<std::size_t>(PutItems(bytes, count, out) - start);
    out = PutLineBreak(PutItems(bytes, room, out));
    bytes += room;
    count -= room;
  }
  for (; count >= kItemsPerLine; count -= kItemsPerLine, bytes += kItemsPerLine) {
    out = put_line(bytes, out);
  }
  out = PutItems(bytes, count, out);
  return static_cast<std::size_t>(out - start);
}

std::size_t FormatPortable(const unsigned char* bytes, std::size_t count, std::uint64_t first_index,
                           char* out) {
  return FormatWith<PutTableLine>(bytes, count, first_index, out);
}

#ifdef MORLACK_LISTING_X86
// SSE2 is part of every x86-64 processor. The digit of a half-byte h is '0' + h, plus 7
// when h > 9; pairs of digits are then interleaved with the " $" of each item.
inline char* PutVectorLine(const unsigned char* bytes, char* out) {
  const __m128i input = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i low_mask = _mm_set1_epi8(0x0f);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(input, 4), low_mask);
  const __m128i low = _mm_and_si128(input, low_mask);
  const auto digits = [](__m128i halves) {
    const __m128i letters = _mm_cmpgt_epi8(halves, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(halves, _mm_set1_epi8('0')),
                        _mm_and_si128(letters, _mm_set1_epi8('A' - '0' - 10)));
  };
  const __m128i high_digits = digits(high);
  const __m128i low_digits = digits(low);
  // Each 16-bit lane: the high digit, then the low digit, as they stand in the text.
  const __m128i pairs_0_7 = _mm_unpacklo_epi8(high_digits, low_digits);
  const __m128i pairs_8_15 = _mm_unpackhi_epi8(high_digits, low_digits);
  const __m128i lead = _mm_set1_epi16(static_cast<short>(' ' | ('$' << 8)));
  __m128i* const items = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(items + 0, _mm_unpacklo_epi16(lead, pairs_0_7));
  _mm_storeu_si128(items + 1, _mm_unpackhi_epi16(lead, pairs_0_7));
  _mm_storeu_si128(items + 2, _mm_unpacklo_epi16(lead, pairs_8_15));
  _mm_storeu_si128(items + 3, _mm_unpackhi_epi16(lead, pairs_8_15));
  return PutLineBreak(out + kItemsPerLine * kItemSize);
}

std::size_t FormatVector(const unsigned char* bytes, std::size_t count, std::uint64_t first_index,
                         char* out) {
  return FormatWith<PutVectorLine>(bytes, count, first_index, out);
}
#endif

constexpr ListingVariant kVariants[] = {
    {"table", FormatPortable},
#ifdef MORLACK_LISTING_X86
    {"sse2", FormatVector},
#endif
};

}  // namespace

std::span<const ListingVariant> ListingVariants() { return kVariants; }

std::size_t FormatListing(const unsigned char* bytes, std::size_t count, std::uint64_t first_index,
                          char* out) {
#ifdef MORLACK_LISTING_X86
  return FormatVector(bytes, count, first_index, out);
#else
  return FormatPortable(bytes, count, first_index, out);
#endif
}

}  // namespace morlack::conversion

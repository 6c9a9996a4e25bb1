// Tests of the listing formatter and each of its variants: exact bytes on small cases,
// and agreement with a plain byte-by-byte formatter for many block positions and sizes.
#include "conversion/listing.h"

#include "conversion/listing_variants.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers/expected_listing.h"
#include "helpers/show_bytes.h"

namespace morlack::testing {
namespace {

using conversion::FormatListing;
using conversion::ListingCapacity;

// Runs the listing formatters over chosen and random blocks and compares the text with exact
// strings or with ExpectedItems. Format supplies a guarded buffer and checks the room used,
// Reference gives the expected text, and Counting makes predictable input. The first index passed
// with a block fixes its column, and so where the breaks fall. A break follows the sixteenth byte
// of a line at once, even when no byte comes after it.
const std::string kBreak = "\r\n            ";

std::string Format(const std::vector<unsigned char>& bytes, std::uint64_t first_index,
                   conversion::ListingFormatter format = FormatListing) {
  // A guard zone after the capacity shows writes past the promised room.
  const std::size_t capacity = ListingCapacity(bytes.size());
  // The filler 0x7f cannot occur in a listing, which holds only blanks, dollar signs, hex digits,
  // CR and LF, so a stray write into the guard zone changes it.
  std::string out(capacity + 64, '\x7f');
  const std::size_t written = format(bytes.data(), bytes.size(), first_index, out.data());
  EXPECT_LE(written, capacity);
  EXPECT_EQ(out.substr(capacity), std::string(64, '\x7f')) << "wrote past the capacity";
  // Drops the unused capacity and the guard zone, leaving just the bytes the formatter reported.
  out.resize(written);
  return out;
}

std::string Reference(const std::vector<unsigned char>& bytes, std::uint64_t first_index) {
  return ExpectedItems(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       first_index);
}

// Values wrap after 255, so a count of 256 starting from 0 gives each byte value exactly once.
std::vector<unsigned char> Counting(std::size_t count, unsigned char from = 0) {
  std::vector<unsigned char> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(from + i);
  return bytes;
}

TEST(ListingTest, SmallCasesGiveExactBytes) {
  const std::string first_line = " $00 $01 $02 $03 $04 $05 $06 $07 $08 $09 $0A $0B $0C $0D $0E $0F";
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    std::uint64_t first_index;
    std::string expected;
  };
  // The column is first_index modulo 16. At index 10, six bytes fill the line (10 to 15) and the
  // break comes before the seventh; at 2^32 + 15 the column is 15, so the break follows the first
  // byte.
  const Case cases[] = {
      {"nothing", {}, 0, ""},
      {"nothing in mid-line", {}, 7, ""},
      {"one byte", {10}, 0, " $0A"},
      {"extreme values", {0, 255, 0x9f, 0xa0}, 0, " $00 $FF $9F $A0"},
      {"sixteen bytes end with the break", Counting(16), 0, first_line + kBreak},
      {"twenty bytes", Counting(20), 0, first_line + kBreak + " $10 $11 $12 $13"},
      {"block at index 10 breaks after six bytes", Counting(8), 10,
       " $00 $01 $02 $03 $04 $05" + kBreak + " $06 $07"},
      {"block ending exactly at a line end", Counting(6), 10, " $00 $01 $02 $03 $04 $05" + kBreak},
      {"last byte of a line only", {0xab}, 15, " $AB" + kBreak},
      {"index past 32 bits", Counting(2), (std::uint64_t{1} << 32) + 15, " $00" + kBreak + " $01"},
  };
  for (const conversion::ListingVariant& variant : conversion::ListingVariants()) {
    for (const Case& c : cases) {
      EXPECT_EQ(ShowBytes(Format(c.bytes, c.first_index, variant.format)), ShowBytes(c.expected))
          << variant.name << ": " << c.what;
    }
  }
}

TEST(ListingTest, AllByteValuesMatchTheReference) {
  const std::vector<unsigned char> bytes = Counting(256);
  for (const conversion::ListingVariant& variant : conversion::ListingVariants()) {
    EXPECT_EQ(Format(bytes, 0, variant.format), Reference(bytes, 0)) << variant.name;
  }
}

TEST(ListingTest, EveryVariantMatchesTheReferenceOnRandomBlocks) {
  // The fixed seed makes a failing block come up again on the next run with the same standard
  // library.
  std::mt19937_64 random(20240501);
  std::uniform_int_distribution<int> byte(0, 255);
  // Sizes around the line length and around the widths a vector loop may take at once.
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 130; ++n) sizes.push_back(n);
  for (std::size_t n : {255u, 256u, 257u, 1000u, 4095u, 4096u, 4097u, 65536u + 3}) {
    sizes.push_back(n);
  }
  for (std::size_t count : sizes) {
    for (int round = 0; round < 4; ++round) {
      std::vector<unsigned char> bytes(count);
      for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(random));
      // Indexes from 0 to 99999 let blocks start in any of the sixteen columns, not just at a line
      // start.
      const std::uint64_t first_index = random() % 100000;
      const std::string expected = Reference(bytes, first_index);
      for (const conversion::ListingVariant& variant : conversion::ListingVariants()) {
        // Stops at the first mismatch, since later rounds would print more blocks of up to 65,539
        // bytes.
        ASSERT_EQ(Format(bytes, first_index, variant.format), expected)
            << variant.name << ": count " << count << ", first index " << first_index;
      }
    }
  }
}

TEST(ListingTest, CapacityCoversEveryStartingColumn) {
  // The worst case for the break count is a block that starts at the last column.
  for (std::size_t count = 0; count <= 64; ++count) {
    for (std::uint64_t column = 0; column < 16; ++column) {
      const std::vector<unsigned char> bytes = Counting(count);
      // Only the sizes are compared here; the capacity and guard checks run inside Format, for the
      // default formatter. One byte at column 15 already needs room for its item and a whole
      // break.
      EXPECT_EQ(Format(bytes, column).size(), Reference(bytes, column).size())
          << "count " << count << ", column " << column;
    }
  }
}

}  // namespace
}  // namespace morlack::testing

// The ways of formatting a listing that this build holds. FormatListing uses the fastest
// one, chosen when the program is built: the SSE2 one on x86-64, where every processor
// has those instructions, the portable table elsewhere. Tests and benchmarks reach each
// one by its entry here, so the portable one is checked on machines that never use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morlack::conversion {

using ListingFormatter = std::size_t (*)(const unsigned char* bytes, std::size_t count,
                                         std::uint64_t first_index, char* out);

struct ListingVariant {
  const char* name;
  ListingFormatter format;
};

// Every variant built in, the portable one first.
std::span<const ListingVariant> ListingVariants();

}  // namespace morlack::conversion

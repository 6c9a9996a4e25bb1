// The ways of formatting a listing that this build holds. FormatListing picks the fastest
// one the processor runs; tests and benchmarks reach each one by its entry here, so the
// portable one is checked on machines that never use it.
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
  bool (*runs_here)();  // whether this processor has the instructions it needs
};

// Every variant built in, the portable one first.
std::span<const ListingVariant> ListingVariants();

}  // namespace morlack::conversion

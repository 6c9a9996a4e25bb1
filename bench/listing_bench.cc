// Speed of the listing formatter, in bytes of input per second, for each variant built in
// and for blocks of the size the expansion hands it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "conversion/listing.h"
#include "conversion/listing_variants.h"

namespace morlack::conversion {
namespace {

std::vector<unsigned char> RandomBytes(std::size_t count) {
  std::mt19937_64 random(42);
  std::vector<unsigned char> bytes(count);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

void BM_Listing(benchmark::State& state, ListingFormatter format) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> bytes = RandomBytes(count);
  std::string out(ListingCapacity(count), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(format(bytes.data(), count, 0, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// A block that starts in mid-line, as the blocks after a short first read do.
void BM_ListingUnaligned(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<unsigned char> bytes = RandomBytes(count);
  std::string out(ListingCapacity(count), '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatListing(bytes.data(), count, 7, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

const int kRegistered = [] {
  for (const ListingVariant& variant : ListingVariants()) {
    benchmark::RegisterBenchmark((std::string("BM_Listing/") + variant.name).c_str(), BM_Listing,
                                 variant.format)
        ->Arg(4 << 10)
        ->Arg(128 << 10)  // the block size of the expansion
        ->Arg(1 << 20);
  }
  return 0;
}();

BENCHMARK(BM_ListingUnaligned)->Arg(128 << 10);

}  // namespace
}  // namespace morlack::conversion

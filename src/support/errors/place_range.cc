// The table of claimed place ranges (place_range.h).
#include "support/errors/place_range.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace morlack::support {
namespace {

constexpr int kClaimableRanges = 8;  // range 0 is never handed out
constexpr int kRangeShift = 12;      // each range holds 4,096 offsets

std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Indexed by range; a function's static, so that claims made while other files are
// initialised find it ready.
std::array<std::string_view, kClaimableRanges>& Claims() {
  static std::array<std::string_view, kClaimableRanges> claims{};
  return claims;
}

}  // namespace

PlaceRange::PlaceRange(std::string_view file, int range) {
  if (range < 1 || range >= kClaimableRanges) std::abort();
  std::string_view& claim = Claims()[static_cast<std::size_t>(range)];
  const std::string_view name = BaseName(file);
  if (!claim.empty() && claim != name) std::abort();
  claim = name;
}

std::uint16_t PlaceRangeStart(std::string_view file) {
  const std::string_view name = BaseName(file);
  const auto& claims = Claims();
  for (std::size_t range = 1; range < claims.size(); ++range) {
    if (claims[range] == name) return static_cast<std::uint16_t>(range << kRangeShift);
  }
  std::uint32_t hash = 2166136261u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return static_cast<std::uint16_t>((kClaimableRanges + hash % 8) << kRangeShift);
}

}  // namespace morlack::support

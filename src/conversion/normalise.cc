// Line-end normalisation of the loaded script into the work file.
#include "conversion/normalise.h"

#include "support/errors/place_range.h"

namespace morlack::conversion {
namespace {

const support::PlaceRange kPlaces(__builtin_FILE(), 3);

constexpr char kCr = '\r';
constexpr char kLf = '\n';

}  // namespace

std::string NormalisedBytes(std::string_view script) {
  std::string out;
  // Every byte gives at most two: the buffer never grows while it fills.
  out.reserve(script.size() * 2);
  for (std::size_t i = 0; i < script.size(); ++i) {
    const char byte = script[i];
    if (byte == kCr) {
      out += "\r\n";
      // The LF of a CR LF pair belongs to this line end; any other byte after a CR starts
      // the next line and is kept.
      if (i + 1 < script.size() && script[i + 1] == kLf) ++i;
    } else if (byte == kLf) {
      out += "\r\n";
    } else {
      out.push_back(byte);
    }
  }
  return out;
}

void WriteNormalisedScript(const support::Text& script, support::Channels& channels,
                           int work_channel) {
  channels.Write(work_channel, NormalisedBytes(script.view()), false);
}

}  // namespace morlack::conversion

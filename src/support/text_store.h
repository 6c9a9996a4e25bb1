// The text store: all text values and the buffers of open text channels share one store of
// 61,136 bytes. The model is simple: a line being read needs twice its length (it is
// assembled, then placed), beside what the other text values hold and 512 bytes for each
// open input or output channel.
#pragma once

#include <cstddef>

namespace morlack::support {

inline constexpr std::size_t kTextStoreBytes = 61136;
inline constexpr std::size_t kChannelBufferBytes = 512;

// Whether a line of line_length bytes can be placed while live_text_bytes are held by other
// text values and open_text_channels input or output channels are open.
constexpr bool LineFitsTextStore(std::size_t live_text_bytes, std::size_t line_length,
                                 std::size_t open_text_channels) {
  return live_text_bytes + 2 * line_length + kChannelBufferBytes * open_text_channels <=
         kTextStoreBytes;
}

}  // namespace morlack::support

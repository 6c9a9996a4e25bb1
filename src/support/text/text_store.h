// The text store: all text values and the buffers of open text channels share one store of
// 61,136 bytes. The model is simple: a line being read needs twice its length (it is
// assembled, then placed), beside what the other text values hold and 512 bytes for each
// open input or output channel. The text values besides the line are the script name, the
// line variable (which still holds the value before the new line) and the three line-end
// constants.
#pragma once

#include <cstddef>

#include "support/errors/where.h"

namespace morlack::support {

inline constexpr std::size_t kTextStoreBytes = 61136;
inline constexpr std::size_t kChannelBufferBytes = 512;

class TextStore {
 public:
  // LF, CR and CR LF.
  static constexpr std::size_t kLineEndConstantBytes = 4;

  explicit TextStore(std::size_t script_name_bytes) : script_name_bytes_(script_name_bytes) {}

  // The line variable now holds this many bytes.
  void HoldLine(std::size_t bytes) { line_bytes_ = bytes; }

  // Whether a new line of line_length bytes can be placed while open_text_channels input
  // or output channels are open.
  bool LineFits(std::size_t line_length, std::size_t open_text_channels) const {
    return script_name_bytes_ + line_bytes_ + kLineEndConstantBytes + 2 * line_length +
               kChannelBufferBytes * open_text_channels <=
           kTextStoreBytes;
  }
  // Raises 14 at `where` unless LineFits.
  void CheckLineFits(std::size_t line_length, std::size_t open_text_channels,
                     Where where = Where::current()) const;

 private:
  std::size_t script_name_bytes_;
  std::size_t line_bytes_ = 0;
};

}  // namespace morlack::support

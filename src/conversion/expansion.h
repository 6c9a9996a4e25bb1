// The expansion of one patchfile directive line into a "%patch" listing of the binary file
// it names, with its progress line on the console.
#pragma once

#include <cstddef>

#include "support/console/console.h"
#include "support/console/diagnostics.h"
#include "support/console/keyboard.h"
#include "support/files/channels.h"
#include "support/text/text.h"

namespace morlack::conversion {

// How a conversion step ended: it ran through, or it printed a "not found" message and
// the program is to end with a failure status.
enum class StepResult { kDone, kNotFound };

// The bytes of the binary file read and listed per step; memory stays at this size
// (and its listing) whatever the file's size. At 128 KiB the block and its listing stay
// in the processor's caches between the read, the formatting and the write; larger
// blocks measured slower and raise the peak memory.
inline constexpr std::size_t kExpansionBlockSize = std::size_t{128} << 10;

// The two fields of a directive line, cut at fixed places after its first "$": the
// address from the "$" on (five characters at most), the name from the sixth character
// after the "$" on; only blanks are trimmed from either. A line without "$" raises 5.
support::Text AddressField(const support::Text& line);
// Raises 5 when fewer than five characters follow the "$".
support::Text NameField(const support::Text& line);

// Writes the listing for the directive line to output_channel, an open output channel,
// opening the binary file under the binary channel and closing it again. When the binary
// file is missing or empty: the "Cannot find file " message and the keyboard wait, every
// channel closed, and kNotFound.
StepResult WritePatchFile(const support::Text& line, support::Channels& channels,
                          int output_channel, support::Console& console,
                          support::Keyboard& keyboard, support::Diagnostics& diagnostics);

}  // namespace morlack::conversion

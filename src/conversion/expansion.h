// The expansion of one patchfile directive (the current line) into a "%patch" listing
// of the named binary file, written to channel 2, with its progress line on the console.
#pragma once

#include <cstddef>

#include "conversion/program_state.h"
#include "support/text.h"

namespace morlack::conversion {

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

// Writes the listing for state.line. Returns kNotFound after the "Cannot find file "
// message and the keyboard wait, when the binary file is missing or empty.
StepResult WritePatchFile(ProgramState& state);

}  // namespace morlack::conversion

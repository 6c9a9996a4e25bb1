// The expansion of one patchfile directive line into a "%patch" listing of the binary file
// it names, with its progress line on the console.
#pragma once

#include <cstddef>
#include <optional>

#include "conversion/dependency_file.h"
#include "conversion/step_result.h"
#include "support/report/diagnostics.h"
#include "support/report/run_io.h"
#include "support/text/text.h"

namespace morlack::conversion {

// The bytes of the binary file read and listed per step; memory stays at this size
// (and its listing) whatever the file's size. At 128 KiB the block and its listing stay
// in the processor's caches between the read, the formatting and the write; larger
// blocks measured slower and raise the peak memory.
inline constexpr std::size_t kExpansionBlockSize = std::size_t{128} << 10;

// The two fields of a directive line, cut at fixed places after its first "$", which is
// searched for once: the address from the "$" on (five characters at most), the name from
// the sixth character after the "$" on; only blanks are trimmed from either.
struct DirectiveFields {
  support::Text address;
  // The four characters after the "$" and the separator after them, as they stand (fewer
  // where the line ends sooner).
  support::Text after_dollar;
  // None when fewer than five characters follow the "$" (with five, the name is empty).
  std::optional<support::Text> name;
};
// A line without "$" raises 5, its cause no address.
DirectiveFields CutDirectiveFields(const support::Text& line);

// What is wrong with the address field of a directive that has a name field: an address is
// four hex digits and a blank (or a tab). None when nothing is.
std::optional<support::AddressMistake> AddressMistakeOf(const DirectiveFields& fields);

// Expands one directive line: "%patch ", its address and the listing of the binary file
// it names go to output_channel, an open output channel; the binary file is opened under
// the binary channel and closed again. When the binary file is missing or empty: the
// "Cannot find file " message and the keyboard wait, every channel closed, and kNotFound.
// A line with no name field raises 5 once its address is in the output, its cause no address;
// an empty name raises 52, its cause no file name. A directive listed whose address field is
// not four hex digits and a blank is warned of. The binary file, once listed, goes into read.
StepResult ExpandDirective(const support::Text& line, support::RunIo& io, int output_channel,
                           Dependencies& read);

}  // namespace morlack::conversion

// Raising the error stop and the break (error_stop.h).
#include "support/errors/error_stop.h"

#include "support/errors/place_range.h"

namespace morlack::support {

Place PlaceOf(const Where& where) {
  const std::uint32_t offset = PlaceRangeStart(where.file_name()) + (where.line() & 0x0FFFu);
  return Place{kProgramBlock, static_cast<std::uint16_t>(offset & 0xFFFFu)};
}

void RaiseError(int number, Where where) { throw ErrorStop{number, PlaceOf(where)}; }

void RaiseError(int number, StopCause cause, Where where) {
  ErrorStop stop{number, PlaceOf(where), cause.cause};
  // Copied, because unwinding may destroy the string that the view points into.
  stop.file.Assign(cause.file);
  throw stop;
}

// The copy returns the count it wrote, at most kCapacity, so view() stays within the buffer.
void StopFile::Assign(std::string_view name) { size_ = name.copy(bytes_, kCapacity); }

void BreakInput() { throw BreakStop{}; }

}  // namespace morlack::support

// The text store's check (text_store.h).
#include "support/text/text_store.h"

#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::support {

// Turns a failed LineFits into an error stop at the caller's place. It records nothing: HoldLine
// has to be called separately.
void TextStore::CheckLineFits(std::size_t line_length, std::size_t open_text_channels,
                              Where where) const {
  if (!LineFits(line_length, open_text_channels)) RaiseError(kOutOfStringSpace, where);
}

}  // namespace morlack::support

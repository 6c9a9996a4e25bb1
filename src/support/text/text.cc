// The checked text operations (text.h): a bad position, count or length raises 5.
#include "support/text/text.h"

#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::support {

// Builds and cuts text values. Positions and counts arrive as signed longs, are range-checked, and
// only then become unsigned offsets. Slices are never longer than their source, so the
// constructor's length check cannot stop them.
Text::Text(std::string_view bytes, Where where) : bytes_(bytes) {
  if (bytes_.size() > kMaxLength) RaiseError(kIllegalFunctionCall, where);
}

Text Substring(const Text& text, long start, long count, Where where) {
  if (start < 1 || count < 0) RaiseError(kIllegalFunctionCall, where);
  const std::size_t from = static_cast<std::size_t>(start - 1);
  // substr throws when its position lies beyond the length, so such a start returns here; substr
  // itself clamps a count past the end.
  if (from >= text.length()) return Text();
  return Text(text.view().substr(from, static_cast<std::size_t>(count)));
}

Text RightPart(const Text& text, long count, Where where) {
  if (count < 0) RaiseError(kIllegalFunctionCall, where);
  const std::size_t n = static_cast<std::size_t>(count);
  if (n >= text.length()) return text;
  return Text(text.view().substr(text.length() - n));
}

long Find(const Text& text, std::string_view pattern) {
  // Without this, an empty pattern would be found at offset 0 of an empty text and give 1.
  if (text.empty()) return 0;
  const std::size_t at = text.view().find(pattern);
  return at == std::string_view::npos ? 0 : static_cast<long>(at) + 1;
}

Text TrimLeading(const Text& text) {
  const std::size_t first = text.view().find_first_not_of(' ');
  return first == std::string_view::npos ? Text() : Text(text.view().substr(first));
}

Text TrimTrailing(const Text& text) {
  const std::size_t last = text.view().find_last_not_of(' ');
  return last == std::string_view::npos ? Text() : Text(text.view().substr(0, last + 1));
}

Text Blanks(long count, Where where) {
  // Checked before the blanks are allocated, so that an oversized count raises at the caller's
  // place.
  if (count < 0 || static_cast<unsigned long>(count) > Text::kMaxLength) {
    RaiseError(kIllegalFunctionCall, where);
  }
  return Text(std::string(static_cast<std::size_t>(count), ' '));
}

}  // namespace morlack::support

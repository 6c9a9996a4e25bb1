// The text value: a counted sequence of 0 to 32,767 bytes, any byte value allowed, and
// the checked operations the conversion uses on it. A bad position, count or length
// raises error 5 at the caller's place.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/errors/where.h"

namespace morlack::support {

class Text {
 public:
  static constexpr std::size_t kMaxLength = 32767;

  Text() = default;
  // Raises 5 when bytes is longer than kMaxLength.
  explicit Text(std::string_view bytes, Where where = Where::current());

  std::size_t length() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::string_view view() const { return bytes_; }
  const std::string& bytes() const { return bytes_; }
  // Direct access for reads that replace the bytes but keep the length.
  char* data() { return bytes_.data(); }

  friend bool operator==(const Text&, const Text&) = default;

 private:
  std::string bytes_;
};

// 1-based start; a start past the end gives the empty text, a count past the end the rest.
Text Substring(const Text& text, long start, long count, Where where = Where::current());
Text RightPart(const Text& text, long count, Where where = Where::current());
// 1-based position of the first occurrence of pattern, 0 if none or text is empty.
long Find(const Text& text, std::string_view pattern);
Text TrimLeading(const Text& text);
Text TrimTrailing(const Text& text);
Text Blanks(long count, Where where = Where::current());

}  // namespace morlack::support

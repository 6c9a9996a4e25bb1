// The text value: a counted sequence of 0 to 32,767 bytes, any byte value allowed, and
// the checked operations the conversion uses on it. A bad position, count or length
// raises error 5 at the caller's place.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/where.h"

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

// A text variable of a declared length that always holds exactly that many bytes: a
// shorter value is padded with blanks, a longer one is cut.
template <std::size_t N>
class FixedText {
 public:
  FixedText() : bytes_(N, ' ') {}
  // Overwrites in place: the cell keeps its N bytes (an assign and resize here trips a
  // false -Wrestrict warning of g++ 12 at -O3).
  void Store(std::string_view value) {
    const std::size_t kept = value.size() < N ? value.size() : N;
    std::fill(bytes_.begin(), bytes_.end(), ' ');
    std::copy_n(value.begin(), kept, bytes_.begin());
  }
  std::string_view view() const { return bytes_; }
  static constexpr std::size_t length() { return N; }

 private:
  std::string bytes_;
};

Text CharacterFromCode(long code, Where where = Where::current());
// 1-based start; a start past the end gives the empty text, a count past the end the rest.
Text Substring(const Text& text, long start, long count, Where where = Where::current());
Text RightPart(const Text& text, long count, Where where = Where::current());
// 1-based position of the first occurrence of pattern, 0 if none or text is empty.
long Find(const Text& text, std::string_view pattern);
Text TrimLeading(const Text& text);
Text TrimTrailing(const Text& text);
Text Blanks(long count, Where where = Where::current());
Text Concatenate(const Text& a, const Text& b, Where where = Where::current());
int CodeOfFirst(const Text& text, Where where = Where::current());
// Upper-case hexadecimal digits without leading zeros; 0 gives "0".
Text HexText(std::uint64_t value);

}  // namespace morlack::support

// Upper-casing and the comparison that ignores case (letter_case.h).
#include "support/text/letter_case.h"

#include <algorithm>

namespace morlack::support {

std::string UpperCased(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperCaseByte(c);
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperCaseByte(x) == UpperCaseByte(y); });
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view pattern) {
  const auto found =
      std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                  [](char x, char y) { return UpperCaseByte(x) == UpperCaseByte(y); });
  return found == text.end() && !pattern.empty() ? std::string_view::npos
                                                 : static_cast<std::size_t>(found - text.begin());
}

}  // namespace morlack::support

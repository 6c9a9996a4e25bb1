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

}  // namespace morlack::support

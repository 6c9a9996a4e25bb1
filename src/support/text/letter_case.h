// Letter case as the program knows it: only the ASCII letters a to z have an upper case
// (A to Z); every other byte, those of UTF-8 sequences included, is left as it is. Names
// are matched and the command line is shown with these rules alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morlack::support {

constexpr char UpperCaseByte(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerCaseByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// Whether the byte is a letter, which a name may hold in either case.
constexpr bool IsLetter(char c) { return UpperCaseByte(c) != LowerCaseByte(c); }

std::string UpperCased(std::string_view text);

// Whether a and b have the same bytes once both are upper-cased.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// Where pattern first stands in text once both are upper-cased; npos when nowhere.
std::size_t FindIgnoringCase(std::string_view text, std::string_view pattern);

}  // namespace morlack::support

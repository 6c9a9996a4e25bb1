// Line-end normalisation: the mapping from script bytes to work-file bytes.
#include "conversion/normalise.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/show_bytes.h"

namespace morlack::testing {
namespace {

struct Case {
  std::string script;
  std::string work_file;
};

TEST(NormaliseTest, MakesEveryLineEndCrLf) {
  const Case cases[] = {
      {"", ""},
      {"A", "A"},
      {"\n", "\r\n"},
      {"\r", "\r\n"},
      {"A\r\nB", "A\r\nB"},
      {"A\nB\n", "A\r\nB\r\n"},
      {"A\rB", "A\r\nB"},  // the byte after a lone CR is kept
      {"A\rBC\rD\r", "A\r\nBC\r\nD\r\n"},
      {"\r\r\n", "\r\n\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"\n\r", "\r\n\r\n"},
      {"\r\n\n", "\r\n\r\n"},
      {"\r\n\r", "\r\n\r\n"},
      {"line\r\nlast", "line\r\nlast"},  // a last line without line end keeps none
      {std::string("\0\t\x1a\x7f\x80\xff", 6), std::string("\0\t\x1a\x7f\x80\xff", 6)},
      {std::string("A\x1a\nB", 4), std::string("A\x1a\r\nB", 5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowBytes(conversion::NormalisedBytes(c.script)), ShowBytes(c.work_file))
        << "script " << ShowBytes(c.script);
  }
}

TEST(NormaliseTest, KeepsEveryOtherByteValueInOrder) {
  std::string script;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') script.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(conversion::NormalisedBytes(script), script);
}

}  // namespace
}  // namespace morlack::testing

// End-to-end tests of listings too large to spell out: a listing is parsed back into bytes,
// or compared with what coreutils' od makes of the same file.
#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "e2e/end_to_end.h"

namespace morlack::testing {
namespace {

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(count, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 255);
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a listing back into the bytes it lists, holding it strictly to its layout: the
// head, sixteen items a line, every further line indented by 12 blanks, a last line of
// fewer than sixteen items (none when the count is a multiple of sixteen), CR LF after
// each line and nothing after the last. Returns nothing, with *why set, if it deviates.
std::optional<std::string> ParseListing(const std::string& text, const std::string& head,
                                        std::string* why) {
  std::string bytes;
  bytes.reserve(text.size() / 4);
  auto fail = [&](const std::string& what, std::size_t at) {
    *why = what + " at offset " + std::to_string(at) + ": " + ShowBytes(text.substr(at, 40));
    return std::nullopt;
  };
  if (text.compare(0, head.size(), head) != 0) return fail("no head", 0);
  std::size_t at = head.size();
  for (;;) {
    int items = 0;
    while (items < 16 && at + 4 <= text.size() && text[at] == ' ' && text[at + 1] == '$') {
      const int high = HexDigit(text[at + 2]);
      const int low = HexDigit(text[at + 3]);
      if (high < 0 || low < 0) return fail("not an upper-case hex item", at);
      bytes.push_back(static_cast<char>(high * 16 + low));
      at += 4;
      ++items;
    }
    if (text.compare(at, 2, "\r\n") != 0) return fail("no CR LF after the items", at);
    at += 2;
    if (items < 16) break;
    if (text.compare(at, 12, std::string(12, ' ')) != 0) return fail("no indent", at);
    at += 12;
  }
  if (at != text.size()) return fail("text after the last line", at);
  return bytes;
}

TEST(ParseListingTest, ReadsBackWhatTheBuilderWrites) {
  for (const std::size_t count : {1u, 15u, 16u, 17u, 32u, 1000u}) {
    SCOPED_TRACE(count);
    const std::string bytes = RandomBytes(count, 7);
    std::string why;
    EXPECT_EQ(ParseListing(ExpectedListing("$C000", bytes), "%patch $C000", &why), bytes) << why;
  }
  std::string why;
  EXPECT_FALSE(ParseListing("%patch $C000 $0a\r\n", "%patch $C000", &why));
  EXPECT_FALSE(
      ParseListing(ExpectedListing("$C000", CountingBytes(16)) + "x", "%patch $C000", &why));
  EXPECT_FALSE(
      ParseListing(ExpectedListing("$C000", CountingBytes(17)).erase(80, 1), "%patch $C000", &why));
}

// Larger than the 16,777,216 bytes that a single-precision counter can count exactly.
TEST_F(EndToEndTest, BinaryBeyondSixteenMebibytesIsListedWhole) {
  const std::string binary = RandomBytes((17u << 20) + 5, 20240501);
  Write("PATCH.PAT", "before\r\n%patchfile $8000 HUGE.BIN\r\nafter\r\n");
  Write("HUGE.BIN", binary);
  const RunResult r = Run({}, "", 300);
  EXPECT_TRUE(r.ExitedWith(0));
  EXPECT_TRUE(SameBytes(r.standard_output, "Writing HUGE.BIN to patch...done.\r\n"));
  std::string output = Read("OUTPUT.PAT");
  const std::string before = "before\r\n";
  const std::string after = "after\r\n";
  ASSERT_GT(output.size(), before.size() + after.size());
  ASSERT_EQ(output.substr(0, before.size()), before);
  ASSERT_EQ(output.substr(output.size() - after.size()), after);
  output = output.substr(before.size(), output.size() - before.size() - after.size());
  std::string why;
  const std::optional<std::string> listed = ParseListing(output, "%patch $8000", &why);
  ASSERT_TRUE(listed) << why;
  ASSERT_EQ(listed->size(), binary.size());
  EXPECT_TRUE(*listed == binary) << "the listed bytes differ from the file";
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
}

// The hex items compared with od's dump of the same file, regrouped sixteen to a line.
TEST(ListingOracleTest, ItemsAgreeWithOd) {
  for (const std::size_t count : {10000u, 10007u}) {
    SCOPED_TRACE(count);
    TempDir dir;
    WriteFile(dir / "PATCH.PAT", "%patchfile $C000 R.BIN\r\n");
    WriteFile(dir / "R.BIN", RandomBytes(count, 99));
    const std::string command = "od -An -v -tx1 '" + (dir / "R.BIN") + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected = "%patch $C000";
    std::size_t items = 0;
    char token[8];
    while (std::fscanf(pipe, "%7s", token) == 1) {
      ASSERT_EQ(std::string(token).size(), 2u) << token;
      expected += " $";
      for (const char* t = token; *t != '\0'; ++t) {
        expected += static_cast<char>(std::toupper(static_cast<unsigned char>(*t)));
      }
      if (++items % 16 == 0) expected += "\r\n" + std::string(12, ' ');
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(items, count);
    expected += "\r\n";

    RunOptions options;
    options.directory = dir.path();
    const RunResult r = RunMorlack(options);
    EXPECT_TRUE(r.ExitedWith(0));
    EXPECT_TRUE(SameBytes(r.standard_output, "Writing R.BIN to patch...done.\r\n"));
    EXPECT_TRUE(ReadFile(dir / "OUTPUT.PAT") == expected) << "OUTPUT.PAT differs from od";
  }
}

}  // namespace
}  // namespace morlack::testing

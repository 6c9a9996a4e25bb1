// Whole conversions run in-process on a temporary folder through the fault-injecting host:
// the files and console bytes of the main path, the two "not found" ends with the fate of
// the empty file, the oversized script, and the listing across block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conversion/expansion.h"
#include "conversion/program.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/exit_status.h"
#include "support/place_range.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

// The obvious listing of bytes after a head, one item at a time.
std::string ExpectedListing(const std::string& head, const std::string& bytes) {
  std::string out = head;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, " $%02X", static_cast<unsigned char>(bytes[i]));
    out += item;
    if ((i + 1) % 16 == 0) out += "\r\n            ";
  }
  return out + "\r\n";
}

class ConversionRunTest : public ::testing::Test {
 protected:
  ConversionRunTest() : saved_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~ConversionRunTest() override { fs::current_path(saved_); }

  int Run(std::vector<std::string> arguments = {}) {
    return conversion::RunProgram(host_, arguments);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      names.push_back(e.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  fs::path saved_;
  FaultHost host_;
};

TEST_F(ConversionRunTest, ConvertsScriptAndRemovesWorkFile) {
  std::string logo;
  for (int i = 0; i < 20; ++i) logo.push_back(static_cast<char>(i));
  dir_.Write("LOGO.BIN", logo);
  dir_.Write("PATCH.PAT", "; head\n%patchfile $C000 LOGO.BIN\r\ntail");

  EXPECT_EQ(Run(), support::kExitSuccess);
  EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")),
            ShowBytes("; head\r\n"
                      "%patch $C000 $00 $01 $02 $03 $04 $05 $06 $07 $08 $09 $0A $0B $0C $0D "
                      "$0E $0F\r\n"
                      "             $10 $11 $12 $13\r\n"
                      "tail\r\n"));
  EXPECT_EQ(ShowBytes(host_.standard_output), "Writing LOGO.BIN to patch...done.<CR><LF>");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"LOGO.BIN", "OUTPUT.PAT", "PATCH.PAT"}));
}

TEST_F(ConversionRunTest, ListsBinaryLargerThanOneBlockWhole) {
  // Sizes around the block boundary: the line breaks must follow the file's byte index,
  // not the position within a block.
  std::string bytes(conversion::kExpansionBlockSize * 2 + 23, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  dir_.Write("BIG.BIN", bytes);
  dir_.Write("PATCH.PAT", "%patchfile $0801 big.bin\n");

  ASSERT_EQ(Run(), support::kExitSuccess) << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") == ExpectedListing("%patch $0801", bytes));
}

TEST_F(ConversionRunTest, MissingScriptIsReportedAndNoFileIsLeft) {
  host_.standard_input = "\n";
  EXPECT_EQ(Run({"  my.pat"}), support::kExitFailure);
  EXPECT_EQ(
      host_.standard_output.rfind("I couldn't find MY.PAT are you sure you got it right?\r\n? ", 0),
      0u)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

TEST_F(ConversionRunTest, EmptyScriptOfTheUserIsReportedAndKept) {
  dir_.Write("PATCH.PAT", "");
  host_.standard_input = "\n";
  EXPECT_EQ(Run(), support::kExitFailure);
  EXPECT_EQ(host_.standard_output.rfind("I couldn't find PATCH.PAT are", 0), 0u)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(Entries(), std::vector<std::string>{"PATCH.PAT"});
}

TEST_F(ConversionRunTest, MissingBinaryIsRemovedBeforeTheWaitFails) {
  dir_.Write("PATCH.PAT", "first\n%patchfile $C000 nope.bin\nlast\n");
  // Standard input ends before a line end: the wait fails with 62.
  EXPECT_EQ(Run(), support::kExitFailure);
  EXPECT_EQ(host_.standard_output.rfind("Cannot find file nope.bin\r\n? \r\nInput past end", 0), 0u)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), "first<CR><LF>%patch $C000");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"OUTPUT.PAT", "PATCH.PAT", "TEMP.TXT"}));
}

TEST_F(ConversionRunTest, EmptyBinaryOfTheUserIsKept) {
  dir_.Write("PATCH.PAT", "%patchfile $C000 empty.bin\nnever\n");
  dir_.Write("EMPTY.BIN", "");
  host_.standard_input = "\r\n";
  EXPECT_EQ(Run(), support::kExitFailure);
  EXPECT_EQ(host_.standard_output.rfind("Cannot find file empty.bin\r\n? ", 0), 0u)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), "%patch $C000");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"EMPTY.BIN", "OUTPUT.PAT", "PATCH.PAT", "TEMP.TXT"}));
}

TEST_F(ConversionRunTest, ScriptTooLongForOneTextFailsBeforeReading) {
  for (const std::size_t size : {std::size_t{32768}, std::size_t{65536 + 10}}) {
    dir_.Write("PATCH.PAT", std::string(size, 'x'));
    host_.standard_output.clear();
    EXPECT_EQ(Run(), support::kExitFailure) << size;
    EXPECT_EQ(host_.standard_output.rfind("\r\nIllegal function call in module", 0), 0u)
        << size << ": " << ShowBytes(host_.standard_output);
    EXPECT_EQ(dir_.Read("TEMP.TXT"), "") << size;
    EXPECT_FALSE(dir_.Exists("OUTPUT.PAT")) << size;
  }
}

TEST_F(ConversionRunTest, LongestScriptIsConverted) {
  // 32,767 bytes: lines of 99 characters and LF, then a last line without line end.
  const std::string line(99, 'x');
  const std::size_t lines = 32767 / 100;
  const std::string last(32767 - lines * 100, 'y');
  std::string script, expected;
  for (std::size_t i = 0; i < lines; ++i) {
    script += line + "\n";
    expected += line + "\r\n";
  }
  dir_.Write("PATCH.PAT", script + last);

  EXPECT_EQ(Run(), support::kExitSuccess) << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") == expected + last + "\r\n");
}

TEST_F(ConversionRunTest, MalformedDirectivesFailAtDistinctPlaces) {
  // No "$": nothing is written for the directive. Too short after the "$": the head and
  // the address are written first.
  struct Case {
    std::string directive;
    std::string output;
  };
  const Case cases[] = {
      {"%patchfile C000 LOGO.BIN", "ok<CR><LF>"},
      {"%patchfile $C0", "ok<CR><LF>%patch $C0"},
  };
  std::vector<std::string> reports;
  for (const Case& c : cases) {
    dir_.Write("PATCH.PAT", "ok\n" + c.directive + "\nnever\n");
    host_.standard_output.clear();
    EXPECT_EQ(Run(), support::kExitFailure) << c.directive;
    EXPECT_EQ(host_.standard_output.rfind("\r\nIllegal function call in module MORLACK  at", 0), 0u)
        << ShowBytes(host_.standard_output);
    EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), c.output) << c.directive;
    EXPECT_TRUE(dir_.Exists("TEMP.TXT")) << c.directive;
    reports.push_back(host_.standard_output);
  }
  EXPECT_NE(reports[0], reports[1]) << "both failures report the same place";
}

TEST_F(ConversionRunTest, HelpAndVersionTouchNoFile) {
  EXPECT_EQ(Run({"--version"}), support::kExitSuccess);
  EXPECT_EQ(host_.standard_output.rfind("morlack ", 0), 0u) << host_.standard_output;
  EXPECT_GT(host_.standard_output.size(), 9u);
  host_.standard_output.clear();
  EXPECT_EQ(Run({"  --Help"}), support::kExitSuccess);
  EXPECT_NE(host_.standard_output.find("%patchfile"), std::string::npos);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  // Anything more is a script name.
  host_.standard_output.clear();
  host_.standard_input = "\n";
  EXPECT_EQ(Run({"--help", "x"}), support::kExitFailure);
  EXPECT_EQ(host_.standard_output.rfind("I couldn't find --HELP X are", 0), 0u);
}

// Two call sites on the same line of two conversion files must not share a place.
TEST(PlaceRanges, EachConversionFileHasARangeOfItsOwn) {
  std::set<std::uint16_t> starts;
  for (const char* file : {"driver.cc", "normalise.cc", "directives.cc", "expansion.cc"}) {
    const std::uint16_t start = support::PlaceRangeStart(std::string("src/conversion/") + file);
    EXPECT_LT(start, 0x8000) << file << " claims no range";
    starts.insert(start);
  }
  EXPECT_EQ(starts.size(), 4u);
  EXPECT_DEATH(support::PlaceRange("elsewhere.cc", 2), "") << "a range claimed twice";
}

}  // namespace
}  // namespace morlack::testing

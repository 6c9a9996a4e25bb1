// Whole conversions run in-process on a temporary folder through the fault-injecting host:
// the files and console bytes of the main path, the two "not found" ends with the fate of
// the empty file, the oversized script, the listing across block boundaries and at every
// start within a page, and the disk space a listing stopped early leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/expansion.h"
#include "conversion/program.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/exit_status.h"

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

// Comment lines that make exactly size bytes of output (a line is at least its CR LF,
// so size 1 cannot be made).
std::string LinesOfSize(std::size_t size) {
  std::string lines;
  while (lines.size() < size) {
    const std::size_t left = size - lines.size();
    std::size_t width = std::min<std::size_t>(left, 64);
    if (left - width == 1) --width;
    lines += width > 2 ? ";" + std::string(width - 3, '-') + "\r\n" : "\r\n";
  }
  return lines;
}

std::string ScrambledBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// The disk space the file holds, in bytes.
std::uint64_t HeldBytes(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::uint64_t>(status.st_blocks) * 512;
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

// Where the listing starts within a page of the output file decides how its buffer is
// laid out; the bytes written must not depend on it. A listing this long is written
// straight from that buffer, not through the channel's own.
TEST_F(ConversionRunTest, ListingIsTheSameAfterAnyNumberOfBytes) {
  const std::string bytes = ScrambledBytes(20011);
  dir_.Write("P.BIN", bytes);
  const std::string listing = ExpectedListing("%patch $C000", bytes);
  for (std::size_t before = 0; before <= 4200; before += before == 0 ? 2 : 1) {
    SCOPED_TRACE("bytes before the directive: " + std::to_string(before));
    const std::string lines = LinesOfSize(before);
    dir_.Write("PATCH.PAT", lines + "%patchfile $C000 P.BIN\r\n");
    ASSERT_EQ(Run(), support::kExitSuccess) << ShowBytes(host_.standard_output);
    ASSERT_TRUE(dir_.Read("OUTPUT.PAT") == lines + listing);
  }
}

TEST_F(ConversionRunTest, ListingAcrossBlocksIsTheSameAtUnalignedStarts) {
  constexpr std::size_t kBlock = conversion::kExpansionBlockSize;
  for (const std::size_t size : {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 23}) {
    const std::string bytes = ScrambledBytes(size);
    dir_.Write("P.BIN", bytes);
    const std::string listing = ExpectedListing("%patch $C000", bytes);
    for (const std::size_t before : {0, 2, 7, 35, 4095, 4097}) {
      SCOPED_TRACE(std::to_string(size) + " bytes after " + std::to_string(before));
      const std::string lines = LinesOfSize(before);
      dir_.Write("PATCH.PAT", lines + "%patchfile $C000 P.BIN\r\nend\r\n");
      ASSERT_EQ(Run(), support::kExitSuccess) << ShowBytes(host_.standard_output);
      const std::string output = dir_.Read("OUTPUT.PAT");
      ASSERT_TRUE(output == lines + listing + "end\r\n");
      EXPECT_LT(HeldBytes(dir_ / "OUTPUT.PAT"), output.size() + (64 << 10));
    }
  }
}

// Space set aside for a long listing and never written does not stay with OUTPUT.PAT
// when the run stops in the middle of the listing.
TEST_F(ConversionRunTest, AListingStoppedEarlyLeavesNoSpaceSetAside) {
  const std::string bytes = ScrambledBytes(4 * conversion::kExpansionBlockSize + 5);
  dir_.Write("P.BIN", bytes);
  dir_.Write("PATCH.PAT", "; head\r\n%patchfile $C000 P.BIN\r\n");
  FaultHost clean;
  ASSERT_EQ(conversion::RunProgram(clean, {}), support::kExitSuccess);
  const std::uint64_t full_size = dir_.Read("OUTPUT.PAT").size();
  // The work file's write, the head's, four blocks, the last line's: fail the third block.
  ASSERT_EQ(clean.Count(CallKind::kWrite), 7);
  host_.FailCall(CallKind::kWrite, 5, ENOSPC);

  EXPECT_EQ(Run(), support::kExitFailure);
  EXPECT_NE(host_.standard_output.find("Disk full"), std::string::npos)
      << ShowBytes(host_.standard_output);
  const std::string output = dir_.Read("OUTPUT.PAT");
  EXPECT_LT(output.size(), full_size / 2);
  EXPECT_TRUE(output ==
              ("; head\r\n" + ExpectedListing("%patch $C000", bytes)).substr(0, output.size()));
  EXPECT_LT(HeldBytes(dir_ / "OUTPUT.PAT"), output.size() + (64 << 10));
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

}  // namespace
}  // namespace morlack::testing

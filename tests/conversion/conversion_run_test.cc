// A whole conversion run in-process on a temporary folder through the test host: a listing
// across block boundaries, which the end-to-end cases do not reach (the other ends of a
// run are checked on the built program, in tests/e2e); and the place ranges of the
// conversion files.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "conversion/expansion.h"
#include "conversion/program.h"
#include "helpers/expected_listing.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/exit_status.h"
#include "support/place_range.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

class ConversionRunTest : public ::testing::Test {
 protected:
  ConversionRunTest() : saved_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~ConversionRunTest() override { fs::current_path(saved_); }

  TempDir dir_;
  fs::path saved_;
  FaultHost host_;
};

TEST_F(ConversionRunTest, ListsBinaryLargerThanOneBlockWhole) {
  // Sizes around the block boundary: the line breaks must follow the file's byte index,
  // not the position within a block.
  std::string bytes(conversion::kExpansionBlockSize * 2 + 23, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  dir_.Write("BIG.BIN", bytes);
  dir_.Write("PATCH.PAT", "%patchfile $0801 big.bin\n");

  ASSERT_EQ(conversion::RunProgram(host_, {}), support::kExitSuccess)
      << ShowBytes(host_.standard_output);
  EXPECT_TRUE(dir_.Read("OUTPUT.PAT") == ExpectedListing("$0801", bytes));
}

// The folder's lock comes before any file call: a run refused it touches nothing; a folder
// that cannot be locked at all is converted unguarded.
TEST_F(ConversionRunTest, FolderLockComesFirstAndOnlyAnotherHolderStopsTheRun) {
  dir_.Write("PATCH.PAT", "text\n");
  struct Case {
    int lock_error;
    int status;
  };
  const Case kCases[] = {{EWOULDBLOCK, support::kExitFailure},
                         {EACCES, support::kExitSuccess},
                         {ENOLCK, support::kExitSuccess},
                         {EOPNOTSUPP, support::kExitSuccess}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lock_error);
    fs::remove(dir_ / "OUTPUT.PAT");
    FaultHost host;
    host.lock_error = c.lock_error;
    int file_calls_before_lock = -1;
    host.observer = [&](const FileCall& call) {
      if (host.locked_folders.empty() && call.kind != CallKind::kCurrentDirectory) {
        file_calls_before_lock = call.number;
      }
    };
    EXPECT_EQ(conversion::RunProgram(host, {}), c.status) << ShowBytes(host.standard_output);
    EXPECT_EQ(host.locked_folders, std::vector<std::string>{fs::current_path().string()});
    EXPECT_EQ(file_calls_before_lock, -1) << "a file call came before the lock";
    if (c.status == support::kExitFailure) {
      const std::string head = "\r\nPermission denied in module MORLACK  at address 1F3A:";
      EXPECT_EQ(host.standard_output.rfind(head, 0), 0u) << ShowBytes(host.standard_output);
      EXPECT_EQ(host.standard_output.size(), head.size() + 6) << "one report and nothing else";
      EXPECT_EQ(host.Count(CallKind::kOpen), 0);
      EXPECT_FALSE(dir_.Exists("OUTPUT.PAT"));
    } else {
      EXPECT_EQ(dir_.Read("OUTPUT.PAT"), "text\r\n");
    }
  }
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

// Tests of the wait for any key at a terminal: it takes the one key with the rest of its
// sequence, and stops after a bounded number of reads however long a key is held or
// however the reads go, leaving what follows for the next program to read.
#include "support/console/keyboard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "support/console/console.h"

namespace morlack::testing {
namespace {

// The wait reads its key into a buffer of this size, once and then at most eight times
// more while the key's bytes keep coming.
constexpr std::size_t kKeyBuffer = 64;
constexpr std::size_t kMostReads = 9;
constexpr std::size_t kFailed = FaultHost::kFailedRead;

TEST(KeyboardTest, TheKeyWaitTakesOneKeyAndLeavesTheRest) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::size_t> reads;  // FaultHost::input_reads
    std::size_t left;
  };
  const std::string held(1000, 'q');
  const Case cases[] = {
      {"a letter", "q", {}, 0},
      {"an arrow key byte by byte", "\x1b[A", {1, 1, 1}, 0},
      {"a held key, a byte a read", held, std::vector<std::size_t>(held.size(), 1),
       held.size() - kMostReads},
      {"a held key, full reads", held, {}, held.size() - kMostReads * kKeyBuffer},
      {"a failed read ends the wait", "abc", {1, kFailed}, 2},
      {"an empty read ends the wait", "abc", {0}, 3},
      {"a failed first read", "abc", {kFailed}, 3},
  };
  for (const Case& c : cases) {
    FaultHost host;
    host.input_terminal = true;
    host.output_terminal = true;
    host.standard_input = c.input;
    host.input_reads = c.reads;
    const support::Console console(host);
    support::Keyboard keyboard(host, console);
    keyboard.TakeAnyKey();
    EXPECT_EQ(host.InputLeft(), c.left) << c.name;
    EXPECT_EQ(ShowBytes(host.standard_output), "") << c.name;
  }
}

}  // namespace
}  // namespace morlack::testing

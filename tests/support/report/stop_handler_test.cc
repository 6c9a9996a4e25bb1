// Tests of the ends of an error stop and of a break: the report bytes with a diagnostic
// after each, the close-down of the channels (pending output reaches its file; a failing
// close reports again with the first place), the key wait only when both standard streams
// are terminals, after the diagnostic, and the exit statuses.
#include "support/report/stop_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/errors/error_stop.h"
#include "support/errors/exit_status.h"
#include "support/errors/place_range.h"
#include "support/files/channels.h"
#include "support/text/text.h"

namespace morlack::testing {
namespace {

using support::Channels;
using support::Console;
using support::ErrorStop;
using support::Mode;
using support::Place;
using support::Text;

constexpr char kHitAnyKey[] = "<CR><LF>Hit any key to return to system<CR><LF>";

// What the ends of a run work on, over one host, and those ends called on it.
struct Ends {
  explicit Ends(FaultHost& host)
      : console(host), keyboard(host, console), diagnostics(host), channels(host) {}
  int Stop(const ErrorStop& stop) { return support::FinishErrorStop(stop, io); }
  // A stop that comes before the channel table is made.
  int StopWithoutChannels(const ErrorStop& stop) {
    support::RunIo without{console, keyboard, diagnostics};
    return support::FinishErrorStop(stop, without);
  }
  int Break() { return support::FinishBreak(io); }

  Console console;
  support::Keyboard keyboard;
  support::Diagnostics diagnostics;
  Channels channels;
  support::RunIo io{console, keyboard, diagnostics, &channels};
};

class StopHandlerTest : public ::testing::Test {
 protected:
  // Which standard streams are terminals, and the keys that standard input gives.
  static void SetConsole(FaultHost& host, bool input_terminal, bool output_terminal,
                         std::string keys) {
    host.input_terminal = input_terminal;
    host.output_terminal = output_terminal;
    host.standard_input = std::move(keys);
  }
  Text Name(const std::string& file) const { return Text(dir_ / file); }

  // Opens an output channel on a file of the folder and writes bytes to it, unflushed.
  void OpenWithPending(Channels& channels, int channel, const std::string& file,
                       const std::string& bytes) {
    channels.Open(Name(file), channel, Mode::kOutput);
    channels.Write(channel, bytes, true);
  }

  TempDir dir_;
  FaultHost host_;
};

TEST_F(StopHandlerTest, ReportBytes) {
  struct Case {
    int number;
    Place place;
    const char* expected;
  };
  const Case cases[] = {
      {61, {0x1F3A, 0x0123}, "\r\nDisk full in module MORLACK  at address 1F3A:0123\r\n"},
      {5,
       {0x0000, 0x000F},
       "\r\nIllegal function call in module MORLACK  at address 0000:000F\r\n"},
      {62,
       {0xFFFF, 0xABCD},
       "\r\nInput past end of file in module MORLACK  at address FFFF:ABCD\r\n"},
      {200, {0x1F3A, 0x0001}, "\r\nUnprintable error in module MORLACK  at address 1F3A:0001\r\n"},
      {0, {0x1F3A, 0x0001}, "\r\nUnprintable error in module MORLACK  at address 1F3A:0001\r\n"},
  };
  for (const Case& c : cases) {
    FaultHost host;
    Ends ends(host);
    EXPECT_EQ(ends.Stop(ErrorStop{c.number, c.place}), support::kExitFailure);
    EXPECT_EQ(ShowBytes(host.standard_output), ShowBytes(c.expected)) << c.number;
  }
}

TEST_F(StopHandlerTest, PendingOutputReachesItsFileAtTheCloseDown) {
  Ends ends(host_);
  OpenWithPending(ends.channels, 2, "OUTPUT.PAT", "first line");
  ends.channels.Write(2, "no line end", false);
  ends.channels.Open(Name("SCRIPT.PAT"), 1, Mode::kBinary);

  ends.Stop(ErrorStop{53, {0x1F3A, 0x0042}});

  EXPECT_EQ(ShowBytes(dir_.Read("OUTPUT.PAT")), "first line<CR><LF>no line end");
  EXPECT_FALSE(ends.channels.IsOpen(1));
  EXPECT_FALSE(ends.channels.IsOpen(2));
  EXPECT_EQ(ShowBytes(host_.standard_output),
            "<CR><LF>File not found in module MORLACK  at address 1F3A:0042<CR><LF>");
}

TEST_F(StopHandlerTest, FailingClosesReportAgainWithTheFirstPlace) {
  Ends ends(host_);
  OpenWithPending(ends.channels, 2, "OUTPUT.PAT", "listing");
  OpenWithPending(ends.channels, 3, "TEMP.TXT", "work");
  ends.channels.Open(Name("SCRIPT.PAT"), 1, Mode::kBinary);
  host_.FailCall(CallKind::kWrite, 1, ENOSPC, /*persistent=*/true);

  const int status = ends.Stop(ErrorStop{5, {0x1F3A, 0x0077}});

  EXPECT_EQ(status, support::kExitFailure);
  // One report for the stop, then one more for each channel whose close failed.
  EXPECT_EQ(ShowBytes(host_.standard_output),
            "<CR><LF>Illegal function call in module MORLACK  at address 1F3A:0077<CR><LF>"
            "<CR><LF>Disk full in module MORLACK  at address 1F3A:0077<CR><LF>"
            "<CR><LF>Disk full in module MORLACK  at address 1F3A:0077<CR><LF>");
  // A diagnostic for each report; the closes name their own files, as they were opened.
  EXPECT_EQ(host_.standard_error,
            "morlack: Illegal function call\n"
            "morlack: " +
                dir_ / "OUTPUT.PAT" +
                ": No space left on device\n"
                "morlack: " +
                dir_ / "TEMP.TXT" + ": No space left on device\n");
  for (int channel : {1, 2, 3}) EXPECT_FALSE(ends.channels.IsOpen(channel)) << channel;
}

// Standard output and standard error in one transcript, to show their order.
class TranscriptHost : public FaultHost {
 public:
  std::string transcript;

  host::Outcome WriteStandardOutput(const void* data, std::size_t count) override {
    transcript.append(static_cast<const char*>(data), count);
    return FaultHost::WriteStandardOutput(data, count);
  }
  void WriteDiagnostic(std::string_view line, bool fresh_row) override {
    transcript += std::string("[") + (fresh_row ? "fresh row: " : "") + std::string(line) + "]";
  }
};

TEST_F(StopHandlerTest, DiagnosticComesAfterTheReportAndBeforeTheKeyWait) {
  TranscriptHost host;
  SetConsole(host, true, true, "k");
  Ends ends(host);
  ErrorStop stop{61, {0x1F3A, 0x0010}, ENOSPC};
  stop.file.Assign("OUTPUT.PAT");
  ends.Stop(stop);
  EXPECT_EQ(ShowBytes(host.transcript),
            "<CR><LF>Disk full in module MORLACK  at address 1F3A:0010<CR><LF>"
            "[morlack: OUTPUT.PAT: No space left on device]" +
                std::string(kHitAnyKey));
}

TEST_F(StopHandlerTest, BreakDiagnosticStartsAFreshRowOnlyAtATerminal) {
  for (const bool terminals : {false, true}) {
    TranscriptHost host;
    SetConsole(host, terminals, terminals, "k");
    Ends ends(host);
    ends.Break();
    EXPECT_EQ(ShowBytes(host.transcript),
              terminals ? "*Break*[fresh row: morlack: interrupted at the prompt]" +
                              std::string(kHitAnyKey)
                        : std::string("*Break*[morlack: interrupted at the prompt]"));
  }
}

TEST_F(StopHandlerTest, KeyWaitOnlyWhenBothStreamsAreTerminals) {
  struct Case {
    bool input_terminal;
    bool output_terminal;
    bool waits;
  };
  const Case cases[] = {
      {true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
  const std::string report = "<CR><LF>Disk full in module MORLACK  at address 1F3A:0010<CR><LF>";
  // The stop before the channel table exists (no memory for it) ends the same way.
  for (const bool with_channels : {true, false}) {
    for (const Case& c : cases) {
      FaultHost host;
      SetConsole(host, c.input_terminal, c.output_terminal, "k");
      Ends ends(host);
      const ErrorStop stop{61, {0x1F3A, 0x0010}};
      if (with_channels) {
        ends.Stop(stop);
      } else {
        ends.StopWithoutChannels(stop);
      }
      EXPECT_EQ(ShowBytes(host.standard_output), report + (c.waits ? kHitAnyKey : ""))
          << "input " << c.input_terminal << " output " << c.output_terminal << " channels "
          << with_channels;
    }
  }
}

// Keys typed before an interrupt at a terminal are dropped, not left for the shell, also
// when no key wait follows (which drops them itself).
TEST_F(StopHandlerTest, BreakDropsTypeAheadAtATerminal) {
  class DiscardCountingHost : public FaultHost {
   public:
    int discards = 0;
    void DiscardTypeAhead() override { ++discards; }
  };
  struct Case {
    bool input_terminal;
    bool output_terminal;
    int discards;
  };
  const Case cases[] = {{false, false, 0}, {false, true, 0}, {true, false, 1}, {true, true, 2}};
  for (const Case& c : cases) {
    DiscardCountingHost host;
    SetConsole(host, c.input_terminal, c.output_terminal, "k");
    Ends ends(host);
    ends.Break();
    EXPECT_EQ(host.discards, c.discards)
        << "input " << c.input_terminal << " output " << c.output_terminal;
  }
}

// The output is written out and closed; standard error holds the break's one line and
// nothing of the close-down, which met no failure.
TEST_F(StopHandlerTest, BreakWritesBreakAndClosesDown) {
  struct Case {
    bool terminals;
    std::string expected;
    std::string diagnostic;
  };
  const Case cases[] = {
      {false, "*Break*", "morlack: interrupted at the prompt\n"},
      {true, std::string("*Break*") + kHitAnyKey, "\nmorlack: interrupted at the prompt\n"}};
  for (const Case& c : cases) {
    TempDir dir;
    FaultHost host;
    SetConsole(host, c.terminals, c.terminals, "\x1b[A");
    Ends ends(host);
    ends.channels.Open(Text(dir / "OUTPUT.PAT"), 2, Mode::kOutput);
    ends.channels.Write(2, "kept", true);

    EXPECT_EQ(ends.Break(), support::kExitInterrupted);
    EXPECT_EQ(ShowBytes(host.standard_output), c.expected);
    EXPECT_EQ(ShowBytes(host.standard_error), ShowBytes(c.diagnostic));
    EXPECT_EQ(ShowBytes(dir.Read("OUTPUT.PAT")), "kept<CR><LF>");
  }
}

// A close that fails after a break has no first place to carry: its report names the
// close-down's own place, in the stop handler's claimed range, not in one of the upper
// eight that a file claiming none falls into by the hash of its name.
TEST_F(StopHandlerTest, ACloseThatFailsAfterABreakIsReportedInTheStopHandlersRange) {
  FaultHost host;
  SetConsole(host, false, false, "");
  Ends ends(host);
  ends.channels.Open(Name("OUTPUT.PAT"), 2, Mode::kOutput);
  ends.channels.Write(2, "kept", true);
  host.FailCall(CallKind::kWrite, 1, ENOSPC);

  EXPECT_EQ(ends.Break(), support::kExitInterrupted);
  const std::string head = "*Break*\r\nDisk full in module MORLACK  at address 1F3A:";
  const std::string& shown = host.standard_output;
  ASSERT_TRUE(shown.starts_with(head) && shown.size() == head.size() + 6 && shown.ends_with("\r\n"))
      << ShowBytes(shown);
  const unsigned offset =
      static_cast<unsigned>(std::stoul(shown.substr(head.size(), 4), nullptr, 16));
  const unsigned range = support::PlaceRangeStart("src/support/report/stop_handler.cc");
  EXPECT_LT(range, 0x8000u) << "the stop handler claims no range";
  EXPECT_EQ(offset & 0xF000u, range) << ShowBytes(shown);
}

TEST_F(StopHandlerTest, KeyWaitEndsWhenStandardInputEnds) {
  host_.input_terminal = true;
  host_.output_terminal = true;
  Console console(host_);
  support::Keyboard keyboard(host_, console);
  support::WaitForAnyKey(console, keyboard);
  EXPECT_EQ(ShowBytes(host_.standard_output), kHitAnyKey);
}

}  // namespace
}  // namespace morlack::testing

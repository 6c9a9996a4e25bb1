// The built program at a real pseudo-terminal under what a user's session does to it:
// signals from other programs and from job control while the terminal is in raw mode, a
// terminal left in non-blocking mode, and output redirected away from the terminal. The
// terminal must come back as it was whatever ends or stops the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <string>

#include "helpers/cooked_terminal.h"
#include "helpers/emulator_report.h"
#include "helpers/pty_session.h"
#include "helpers/run_program.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {
namespace {

constexpr char kHitAnyKey[] = "Hit any key to return to system";

std::string Describe(const PtyExit& exit) {
  if (exit.timed_out) return "still running at the deadline";
  if (exit.exited) return "exited with status " + std::to_string(exit.status);
  return std::string("ended by signal ") + strsignal(exit.signal);
}

// Where the program sits in raw mode waiting for the user.
struct Wait {
  const char* name;
  std::vector<std::string> arguments;
  std::string shown;  // what the terminal shows once the wait has begun
};

const Wait kWaits[] = {
    // The script is missing: the "not found" prompt.
    {"prompt", {}, "? "},
    // A name the program refuses: the error stop's key wait.
    {"key wait", {"BAD*NAME"}, kHitAnyKey},
};

PtyOptions At(const TempDir& dir, const Wait& wait) {
  PtyOptions options;
  options.directory = dir.path();
  options.arguments = wait.arguments;
  return options;
}

// The signals that end a run from outside write their line, on a row of its own at the
// terminal; the others end it as they would any program. SIGINT at the prompt is a break
// instead (TerminalTest.BreakEndsWithTheKeyWait), but at "Hit any key" it ends the run too.
TEST(TerminalSignals, TerminatingSignalRestoresTheTerminalAndEndsTheProgramBySignal) {
  struct Ending {
    int signal_number;
    const char* line;  // nullptr: none
  };
  const Ending kEndings[] = {
      {SIGTERM, "morlack: terminated"},
      {SIGHUP, "morlack: hung up"},
      {SIGQUIT, "morlack: quit"},
      {SIGINT, "morlack: interrupted"},
      {SIGUSR1, nullptr},
      {SIGUSR2, nullptr},
      {SIGALRM, nullptr},
      {SIGVTALRM, nullptr},
      {SIGPROF, nullptr},
      {SIGXCPU, nullptr},
  };
  for (const Wait& wait : kWaits) {
    for (const Ending& ending : kEndings) {
      const int signal_number = ending.signal_number;
      if (signal_number == SIGINT && wait.shown == std::string("? ")) continue;
      const std::string name = std::string(wait.name) + ", " + sigabbrev_np(signal_number);
      TempDir dir;
      PtySession session(At(dir, wait));
      ASSERT_TRUE(session.ReadUntil(wait.shown)) << name << ": " << ShowBytes(session.output());
      ASSERT_TRUE(session.WaitForRawMode()) << name;
      const std::size_t before = session.output().size();
      session.Signal(signal_number);
      const PtyExit exit = session.Wait();
      EXPECT_FALSE(exit.exited || exit.timed_out) << name << ": " << Describe(exit);
      EXPECT_EQ(exit.signal, signal_number) << name << ": " << Describe(exit);
      EXPECT_TRUE(IsCooked(session.Settings())) << name;
      const std::string line = ending.line ? std::string("\r\n") + ending.line + "\r\n" : "";
      EXPECT_EQ(ShowBytes(WithoutEmulatorReport(session.output().substr(before))), ShowBytes(line))
          << name;
    }
  }
}

// Ctrl-Z from the shell, then `fg`: while stopped the terminal is the shell's, cooked; once
// continued the program takes raw mode again, so what is typed is echoed once, by the
// program's own line editor.
TEST(TerminalSignals, StopGivesTheTerminalBackAndContinueTakesRawModeAgain) {
  TempDir dir;
  PtyOptions options;
  options.directory = dir.path();
  options.as_job = true;
  PtySession session(options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.ReadUntil("? ")) << ShowBytes(session.output());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntilStopped()) << "the program did not stop";
  EXPECT_TRUE(IsCooked(session.Settings())) << "while the program is stopped";
  const std::size_t before_continue = session.output().size();
  ASSERT_TRUE(session.Continue()) << "the program was not continued";
  EXPECT_TRUE(session.WaitForRawMode()) << "raw mode was not taken again after the continue";
  session.Send("ab\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1)) << Describe(exit);
  const std::string after = session.output().substr(before_continue);
  EXPECT_EQ(ShowBytes(after), ShowBytes("ab\r\r\n")) << "what the terminal showed after fg";
  EXPECT_TRUE(IsCooked(session.Settings())) << "after the end";
}

// A terminal that an earlier program left non-blocking: the waits still wait for the user.
TEST(TerminalSignals, NonBlockingTerminalStillWaitsForTheUser) {
  struct Case {
    Wait wait;
    std::string key;
  };
  const Case cases[] = {{kWaits[0], "\r"}, {kWaits[1], "q"}};
  for (const Case& c : cases) {
    TempDir dir;
    PtyOptions options = At(dir, c.wait);
    options.non_blocking_terminal = true;
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil(c.wait.shown))
        << c.wait.name << ": " << ShowBytes(session.output());
    const PtyExit early = session.Wait(1500, /*keep_running=*/true);
    ASSERT_TRUE(early.timed_out) << c.wait.name << ": " << Describe(early)
                                 << " before any key was pressed; shown "
                                 << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode()) << c.wait.name;
    session.Send(c.key);
    const PtyExit exit = session.Wait();
    EXPECT_TRUE(exit.ExitedWith(1)) << c.wait.name << ": " << Describe(exit);
    EXPECT_TRUE(IsCooked(session.Settings())) << c.wait.name;
  }
}

// With standard output redirected, the input terminal gets the line end after Enter, as
// its own echo would have given, while the console's line end still goes to the output.
TEST(TerminalSignals, EnterMovesTheInputTerminalToANewRowWhenOutputIsRedirected) {
  TempDir dir;
  PtyOptions options;
  options.directory = dir.path();
  options.program = "/bin/sh";
  options.arguments = {"-c", "exec \"$0\" > console.txt", ProgramPath()};
  PtySession session(options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send("typed\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1)) << Describe(exit);
  // The terminal turns a "\n" written by the program into "\r\n", and "\r\n" into "\r\r\n".
  const std::string& shown = session.output();
  // Standard error stays at the terminal: the diagnostic, which says that the prompt waits
  // for Enter, comes before the prompt's echo.
  const std::string diagnostic =
      "morlack: PATCH.PAT: No such file or directory; the run ends: press Enter\r\n";
  EXPECT_TRUE(shown == diagnostic + "typed\r\n" || shown == diagnostic + "typed\r\r\n")
      << "the input terminal showed " << ShowBytes(shown);
  EXPECT_EQ(ShowBytes(dir.Read("console.txt")),
            ShowBytes("I couldn't find PATCH.PAT are you sure you got it right?\r\n? \r\n"));
}

}  // namespace
}  // namespace morlack::testing

// The built program at a real pseudo-terminal: the "not found" message fitted to the
// window's width, the keyboard wait's line editor, Ctrl-C and an interrupt ending in a
// break with the key wait, and the terminal's settings put back after every way out.
// Standard error is the same terminal, so each end's diagnostic shows between the console's
// message and the prompt or key wait. The terminal turns each "\n" the program writes into
// "\r\n".
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "helpers/cooked_terminal.h"
#include "helpers/pty_session.h"
#include "helpers/run_program.h"
#include "helpers/screen.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {
namespace {

// At a terminal the diagnostic says that the prompt after it waits for Enter.
constexpr char kNotFoundDiagnostic[] =
    "morlack: PATCH.PAT: No such file or directory; the run ends: press Enter\r\n";
constexpr char kNotFound[] =
    "I couldn't find PATCH.PAT are you sure you got it right?\r\r\n"
    "morlack: PATCH.PAT: No such file or directory; the run ends: press Enter\r\n? ";
constexpr char kHitAnyKey[] = "\r\r\nHit any key to return to system";

PtyOptions InFolder(const TempDir& dir, int columns = 80) {
  PtyOptions options;
  options.directory = dir.path();
  options.columns = columns;
  return options;
}

// What the screen shows once the session's output has been fed to a screen model.
Screen ScreenOf(const PtySession& session, int columns) {
  Screen screen(columns);
  screen.Feed(session.output());
  return screen;
}

TEST(TerminalTest, EnterEndsTheWait) {
  for (const std::string enter : {"\r", "\n"}) {
    TempDir dir;
    PtySession session(InFolder(dir));
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.ReadUntil(kNotFound)) << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode());
    session.Send("typed" + enter);
    const PtyExit exit = session.Wait();
    EXPECT_TRUE(exit.ExitedWith(1)) << ShowBytes(enter) << " status " << exit.status;
    EXPECT_EQ(ShowBytes(session.output()), ShowBytes(std::string(kNotFound) + "typed\r\r\n"));
    EXPECT_TRUE(IsCooked(session.Settings())) << "after " << ShowBytes(enter);
    EXPECT_FALSE(dir.Exists("PATCH.PAT"));
  }
}

struct EditCase {
  const char* name;
  int columns;
  std::string keys;
  std::string rows;  // the screen's rows from the prompt's on, joined by "|"; Enter has
                     // moved the cursor to the row after the typed line
};

TEST(TerminalTest, LineEditing) {
  const std::string twenty = "abcdefghijklmnopqrst";
  const EditCase cases[] = {
      {"backspace and delete", 80, "helo\bp!\x7f", "? help|"},
      {"esc clears the line", 80, "wrong\x1bright", "? right|"},
      {"arrow and function keys are ignored", 80, "a\x1b[Db\x1b[15~c\x1bOQ", "? abc|"},
      {"spaces are typed like letters", 80, " a b", "?  a b|"},
      // 20 columns: "? " and 18 typed bytes fill the first row.
      {"backspace over a row break", 20, twenty + "\b\b\bZ", "? abcdefghijklmnopqZ|"},
      {"esc over two row breaks", 20, twenty + twenty + "\x1bok", "? ok||"},
  };
  for (const EditCase& c : cases) {
    TempDir dir;
    PtySession session(InFolder(dir, c.columns));
    ASSERT_TRUE(session.started()) << c.name;
    ASSERT_TRUE(session.ReadUntil("? ")) << c.name << ": " << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode()) << c.name;
    session.Send(c.keys + "\r");
    const PtyExit exit = session.Wait();
    EXPECT_TRUE(exit.ExitedWith(1)) << c.name;
    const Screen screen = ScreenOf(session, c.columns);
    const std::string shown = screen.Rows(screen.FindRow("? "));
    EXPECT_EQ(shown, c.rows) << c.name << ": " << ShowBytes(session.output());
    EXPECT_TRUE(IsCooked(session.Settings())) << c.name;
  }
}

// With standard output redirected the typed keys are still echoed at the terminal, and
// erasing follows that terminal's width, not the 80 columns of redirected output.
TEST(TerminalTest, EchoFollowsTheInputTerminalsWidthWhenOutputIsRedirected) {
  TempDir dir;
  PtyOptions options = InFolder(dir, 20);
  options.program = "/bin/sh";
  options.arguments = {"-c", "exec \"$0\" > console.txt", ProgramPath()};
  PtySession session(options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send(std::string(25, 'a') + "\x1bok\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1));
  // The diagnostic takes the first four rows; the echo follows it.
  EXPECT_TRUE(session.output().starts_with(kNotFoundDiagnostic)) << ShowBytes(session.output());
  const Screen screen = ScreenOf(session, 20);
  EXPECT_EQ(screen.Rows(4), "ok|") << ShowBytes(session.output());
  EXPECT_EQ(ShowBytes(dir.Read("console.txt")),
            ShowBytes("I couldn't find PATCH.PAT are you sure you got it right?\r\n? \r\n"));
  EXPECT_TRUE(IsCooked(session.Settings())) << "redirected output";
}

TEST(TerminalTest, LineHoldsAtMost255BytesAndRingsForMore) {
  TempDir dir;
  PtySession session(InFolder(dir));
  ASSERT_TRUE(session.ReadUntil("? "));
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send(std::string(257, 'k') + "\r");
  EXPECT_TRUE(session.Wait().ExitedWith(1));
  const Screen screen = ScreenOf(session, 80);
  EXPECT_EQ(screen.bells(), 2);
  std::string shown;
  for (std::size_t row = screen.FindRow("? "); row < screen.cursor_row(); ++row) {
    shown += screen.Row(row);
  }
  EXPECT_EQ(shown, "? " + std::string(255, 'k'));
}

// Presses one key at "Hit any key": the program drops keys typed during its short pause,
// so the key is pressed again until the program ends.
PtyExit PressAnyKey(PtySession& session, const std::string& key) {
  EXPECT_TRUE(session.WaitForRawMode());
  for (int attempt = 0; attempt < 50; ++attempt) {
    session.Send(key);
    const PtyExit exit = session.Wait(200, /*keep_running=*/true);
    if (!exit.timed_out) return exit;
  }
  return session.Wait(1000);
}

TEST(TerminalTest, BreakEndsWithTheKeyWait) {
  struct Case {
    const char* name;
    bool signal;  // an interrupt sent to the process rather than Ctrl-C typed
    std::string key;
  };
  const Case cases[] = {
      {"ctrl-c", false, "x"},
      {"ctrl-c, then an arrow key", false, "\x1b[A"},
      {"interrupt signal", true, "\r"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PtySession session(InFolder(dir));
    ASSERT_TRUE(session.ReadUntil("? ")) << c.name;
    ASSERT_TRUE(session.WaitForRawMode()) << c.name;
    session.Send("abc");
    ASSERT_TRUE(session.ReadUntil("? abc")) << c.name;
    if (c.signal) {
      session.Interrupt();
    } else {
      session.Send("\x03");
    }
    // The console leaves its row open after "*Break*": the diagnostic starts a row of its own.
    ASSERT_TRUE(session.ReadUntil(
        std::string("? abc*Break*\r\nmorlack: interrupted at the prompt\r\n") + kHitAnyKey))
        << c.name << ": " << ShowBytes(session.output());
    const PtyExit exit = PressAnyKey(session, c.key);
    EXPECT_TRUE(exit.ExitedWith(130))
        << c.name << ": status " << exit.status << " signal " << exit.signal;
    EXPECT_TRUE(session.output().ends_with(std::string(kHitAnyKey) + "\r\r\n"))
        << c.name << ": " << ShowBytes(session.output());
    EXPECT_TRUE(IsCooked(session.Settings())) << c.name;
  }
}

// Job control at the prompt: each stop gives the terminal back cooked, also a second one
// in the same wait, and each continue takes raw mode again, keeping what the user changed
// in the settings meanwhile (also when the program was started with continues ignored); a
// stop the program cannot see (SIGSTOP) leaves the settings as they are, and the continue
// after it takes raw mode again over whatever the shell set meanwhile. What is typed
// after all that is echoed once, by the line editor.
TEST(TerminalTest, StopsAndContinuesDuringOneWait) {
  struct Case {
    const char* name;
    std::vector<int> stops;
    bool continue_ignored = false;
  };
  const Case cases[] = {
      {"two stops", {SIGTSTP, SIGTSTP}},
      {"a stop with continues ignored", {SIGTSTP}, true},
      {"an outside stop", {SIGSTOP}},
      {"an outside stop, then Ctrl-Z", {SIGSTOP, SIGTSTP}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PtyOptions options = InFolder(dir);
    options.as_job = true;
    if (c.continue_ignored) {
      options.program = "/bin/sh";
      options.arguments = {"-c", "trap '' CONT; exec \"$0\"", ProgramPath()};
    }
    PtySession session(options);
    ASSERT_TRUE(session.started()) << c.name;
    const termios cooked = session.InitialSettings();
    ASSERT_TRUE(IsCooked(cooked)) << c.name;
    ASSERT_TRUE(session.ReadUntil("? ")) << c.name << ": " << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode()) << c.name;
    cc_t erase = cooked.c_cc[VERASE];
    for (const int stop : c.stops) {
      session.Signal(stop);
      ASSERT_TRUE(session.WaitUntilStopped()) << c.name << ": the program did not stop";
      if (stop == SIGTSTP) {
        termios now = session.Settings();
        EXPECT_TRUE(IsCooked(now)) << c.name << ": while stopped";
        // The user sets another erase key at the shell meanwhile.
        now.c_cc[VERASE] = erase = static_cast<cc_t>(erase == 8 ? 127 : 8);
        session.SetSettings(now);
      } else {
        session.SetSettings(cooked);  // the shell takes the terminal back
      }
      ASSERT_TRUE(session.Continue()) << c.name << ": the program was not continued";
      EXPECT_TRUE(session.WaitForRawMode()) << c.name << ": raw mode not taken again";
    }
    const std::size_t before_keys = session.output().size();
    session.Send("ab\r");
    const PtyExit exit = session.Wait();
    EXPECT_TRUE(exit.ExitedWith(1)) << c.name << ": status " << exit.status;
    EXPECT_EQ(ShowBytes(session.output().substr(before_keys)), ShowBytes("ab\r\r\n")) << c.name;
    EXPECT_TRUE(IsCooked(session.Settings())) << c.name << ": after the end";
    EXPECT_EQ(session.Settings().c_cc[VERASE], erase) << c.name << ": the erase key set meanwhile";
  }
}

// The prompt through a stop and continue from job control: the line typed so far is kept,
// the wait goes on, and the run ends as the line's Enter says, with no break.
TEST(TerminalTest, PromptOutlastsAStop) {
  TempDir dir;
  PtyOptions options = InFolder(dir);
  options.as_job = true;
  PtySession session(options);
  ASSERT_TRUE(session.ReadUntil(kNotFound)) << ShowBytes(session.output());
  ASSERT_TRUE(session.WaitForRawMode());
  session.Send("ab");
  ASSERT_TRUE(session.ReadUntil("? ab")) << ShowBytes(session.output());
  session.Signal(SIGTSTP);
  ASSERT_TRUE(session.WaitUntilStopped()) << "the program did not stop";
  ASSERT_TRUE(session.Continue()) << "the program was not continued";
  ASSERT_TRUE(session.WaitForRawMode()) << "raw mode not taken again";
  const PtyExit early = session.Wait(300, /*keep_running=*/true);
  EXPECT_TRUE(early.timed_out) << "the prompt ended at the continue, status " << early.status;
  session.Send("c\r");
  const PtyExit exit = session.Wait();
  EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
  EXPECT_EQ(session.output().find("*Break*"), std::string::npos) << ShowBytes(session.output());
  const Screen screen = ScreenOf(session, 80);
  EXPECT_EQ(screen.Rows(screen.FindRow("? ")), "? abc|") << ShowBytes(session.output());
  EXPECT_TRUE(IsCooked(session.Settings()));
}

// The key wait of an error stop: a stop and continue from job control do not end it, and
// a key pressed during its first pause is dropped unseen: only a key pressed later ends it.
TEST(TerminalTest, KeyWaitOutlastsAStopAndDropsAnEarlyKey) {
  {
    TempDir dir;
    PtyOptions options = InFolder(dir);
    options.arguments = {"BAD*NAME"};
    options.as_job = true;
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil(kHitAnyKey)) << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode());
    // Past the wait's first pause, so that the stop breaks off the read of the key.
    ASSERT_TRUE(session.Wait(400, /*keep_running=*/true).timed_out);
    session.Signal(SIGTSTP);
    ASSERT_TRUE(session.WaitUntilStopped()) << "the program did not stop";
    EXPECT_TRUE(IsCooked(session.Settings())) << "while stopped";
    ASSERT_TRUE(session.Continue()) << "the program was not continued";
    ASSERT_TRUE(session.WaitForRawMode()) << "raw mode not taken again";
    const PtyExit early = session.Wait(300, /*keep_running=*/true);
    EXPECT_TRUE(early.timed_out) << "the key wait ended at the continue, status " << early.status;
    const PtyExit exit = PressAnyKey(session, "q");
    EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
    EXPECT_TRUE(IsCooked(session.Settings())) << "after the end";
  }
  {
    TempDir dir;
    PtyOptions options = InFolder(dir);
    options.arguments = {"BAD*NAME"};
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil(kHitAnyKey)) << ShowBytes(session.output());
    const auto shown = std::chrono::steady_clock::now();
    // A moment into the wait's first pause of 200 ms: a program that dropped the keys typed
    // ahead at once, without the pause, would take this key.
    session.Wait(60, /*keep_running=*/true);
    session.Send("q");
    const auto sent = std::chrono::steady_clock::now();
    const PtyExit early = session.Wait(300, /*keep_running=*/true);
    // Only a key that surely came within the pause shows the drop.
    if (sent - shown < std::chrono::milliseconds(120)) {
      EXPECT_TRUE(early.timed_out) << "a key pressed during the wait's first pause was taken";
    }
    if (early.timed_out) {
      const PtyExit exit = PressAnyKey(session, "q");
      EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
    }
    EXPECT_TRUE(IsCooked(session.Settings())) << "after the end";
  }
}

// The key that ends the key wait is read whole, also when its bytes come one by one, so
// that nothing of it is left over for the shell that reads the terminal next.
TEST(TerminalTest, KeyWaitReadsTheWholeKeyAndLeavesNothingForTheShell) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // sent 10 ms apart, within one key's gap
  };
  const Case cases[] = {
      {"a letter", {"q"}},
      {"an arrow key at once", {"\x1b[A"}},
      {"an arrow key byte by byte", {"\x1b", "[", "A"}},
      {"a function key byte by byte", {"\x1b", "[", "1", "5", "~"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PtyOptions options = InFolder(dir);
    options.program = "/bin/sh";
    options.arguments = {"-c", "\"$0\" 'BAD*NAME'; read -r rest; echo \"left:[$rest]\"",
                         ProgramPath()};
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil(kHitAnyKey)) << c.name << ": " << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode()) << c.name;
    // Past the wait's first pause, which drops what is typed during it.
    ASSERT_TRUE(session.Wait(400, /*keep_running=*/true).timed_out) << c.name;
    for (const std::string& piece : c.pieces) {
      session.Send(piece);
      session.Wait(10, /*keep_running=*/true);
    }
    bool cooked = false;
    for (int i = 0; i < 200 && !cooked; ++i) {
      cooked = IsCooked(session.Settings());
      if (!cooked) session.Wait(10, /*keep_running=*/true);
    }
    ASSERT_TRUE(cooked) << c.name << ": the key wait did not end";
    session.Send("\n");
    const PtyExit exit = session.Wait();
    EXPECT_TRUE(exit.ExitedWith(0)) << c.name << ": status " << exit.status;
    EXPECT_NE(session.output().find("left:[]"), std::string::npos)
        << c.name << ": " << ShowBytes(session.output());
  }
}

TEST(TerminalTest, ErrorStopEndsWithTheKeyWait) {
  TempDir dir;
  PtyOptions options = InFolder(dir);
  options.arguments = {"BAD*NAME"};
  PtySession session(options);
  ASSERT_TRUE(session.ReadUntil(kHitAnyKey)) << ShowBytes(session.output());
  const PtyExit exit = PressAnyKey(session, "q");
  EXPECT_TRUE(exit.ExitedWith(1)) << "status " << exit.status << " signal " << exit.signal;
  const std::string& shown = session.output();
  EXPECT_TRUE(shown.starts_with("\r\r\nBad file name in module MORLACK  at address 1F3A:"))
      << ShowBytes(shown);
  EXPECT_TRUE(shown.ends_with(
      std::string(
          "\r\r\nmorlack: BAD*NAME: not a valid file name; '*' is not allowed in a name\r\n") +
      kHitAnyKey + "\r\r\n"))
      << ShowBytes(shown);
  EXPECT_TRUE(IsCooked(session.Settings())) << "after the error stop";
}

// No control byte of a name reaches the terminal as it is: the console shows it as "?", the
// diagnostic on standard error escaped. (Redirected, the console keeps it: the table of
// diagnostics_test.cc.)
TEST(TerminalTest, ControlBytesOfNamesNeverReachTheTerminal) {
  {
    TempDir dir;
    dir.Write("PATCH.PAT", "%patchfile $C000 X\x7fY.BIN\r\n");
    PtySession session(InFolder(dir));
    ASSERT_TRUE(session.ReadUntil("? ")) << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode());
    session.Send("\r");
    EXPECT_TRUE(session.Wait().ExitedWith(1));
    EXPECT_EQ(ShowBytes(session.output()),
              ShowBytes("Cannot find file X?Y.BIN\r\r\nmorlack: PATCH.PAT:1: X\\177Y.BIN: No such "
                        "file or directory; the run ends: press Enter\r\n? \r\r\n"));
  }
  {
    TempDir dir;
    PtyOptions options = InFolder(dir);
    options.arguments = {
        "A\x7f"
        "B"};
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil("? ")) << ShowBytes(session.output());
    ASSERT_TRUE(session.WaitForRawMode());
    session.Send("\r");
    EXPECT_TRUE(session.Wait().ExitedWith(1));
    EXPECT_TRUE(session.output().starts_with("I couldn't find A?B are you sure you got it right?"))
        << ShowBytes(session.output());
  }
  {
    // A name that would set the window's title and turn the text red.
    TempDir dir;
    dir.Write("PATCH.PAT", "%patchfile $C000 X\033]0;TITLE\007\033[31mRED\r\n");
    PtySession session(InFolder(dir));
    ASSERT_TRUE(session.ReadUntil(kHitAnyKey)) << ShowBytes(session.output());
    EXPECT_TRUE(PressAnyKey(session, "q").ExitedWith(1));
    const std::string& shown = session.output();
    EXPECT_NE(shown.find("morlack: PATCH.PAT:1: X\\033]0;TITLE\\a\\033[31mRED: not a valid file "
                         "name; '\\033' is not allowed in a name\r\n"),
              std::string::npos)
        << ShowBytes(shown);
    EXPECT_EQ(shown.find_first_of("\033\007"), std::string::npos) << ShowBytes(shown);
  }
}

TEST(TerminalTest, MessageFitsTheWindowWidth) {
  struct Case {
    int columns;
    std::vector<std::string> arguments;
    std::string message;
  };
  const std::string name40(40, 'N');
  const Case cases[] = {
      {80, {}, "I couldn't find PATCH.PAT are you sure you got it right?\r\r\n"},
      {40, {}, "I couldn't find PATCH.PAT\r\r\n are you sure you got it right?\r\r\n"},
      {80, {name40}, "I couldn't find " + name40 + "\r\r\n are you sure you got it right?\r\r\n"},
      {100, {name40}, "I couldn't find " + name40 + " are you sure you got it right?\r\r\n"},
      // A terminal that reports no width counts as 80 columns wide.
      {0, {}, "I couldn't find PATCH.PAT are you sure you got it right?\r\r\n"},
      {0, {name40}, "I couldn't find " + name40 + "\r\r\n are you sure you got it right?\r\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    PtyOptions options = InFolder(dir, c.columns);
    options.arguments = c.arguments;
    PtySession session(options);
    ASSERT_TRUE(session.ReadUntil("? ")) << c.columns;
    ASSERT_TRUE(session.WaitForRawMode()) << c.columns;
    session.Send("\r");
    EXPECT_TRUE(session.Wait().ExitedWith(1)) << c.columns;
    EXPECT_EQ(ShowBytes(session.output()),
              ShowBytes(c.message + "morlack: " + (c.arguments.empty() ? "PATCH.PAT" : name40) +
                        ": No such file or directory; the run ends: press Enter\r\n? \r\r\n"))
        << c.columns << " columns";
  }
}

}  // namespace
}  // namespace morlack::testing

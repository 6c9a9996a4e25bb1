// Runs the built morlack program on a fresh pseudo-terminal of a chosen size, as a user at
// a terminal would: keys are sent to the terminal, what the program shows is read back
// with deadlines, and the terminal's settings can be read after the program has ended.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>
#include <vector>

namespace morlack::testing {

struct PtyOptions {
  std::string directory;               // the current directory of the program
  std::vector<std::string> arguments;  // after the program's name
  int columns = 80;
  int rows = 24;
  std::string program;  // defaults to ProgramPath()
  // Runs the program as the foreground job of a small job-control shell that leads the
  // terminal's session, as an interactive shell would; only then does a stop signal really
  // stop it (the kernel ignores stops for a group with no parent in its session).
  bool as_job = false;
  // Leaves the terminal's open file in non-blocking mode, as some programs leave it.
  bool non_blocking_terminal = false;
};

struct PtyExit {
  bool exited = false;  // ended by exit, not by a signal
  int status = -1;
  int signal = 0;
  bool timed_out = false;

  bool ExitedWith(int s) const { return exited && status == s; }
};

class PtySession {
 public:
  explicit PtySession(const PtyOptions& options);
  ~PtySession();  // a program still running is killed
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }

  // Types keys at the terminal.
  void Send(std::string_view keys);
  // Sends SIGINT to the program, as `kill -INT` would.
  void Interrupt() { Signal(SIGINT); }
  // Sends a signal to the program, as `kill` would.
  void Signal(int signal_number);
  // With as_job: waits until the program has stopped; false at the deadline.
  bool WaitUntilStopped(int timeout_ms = 5000);
  // With as_job: gives the terminal back to the stopped program and continues it, as `fg`,
  // and waits until it runs again, so that a stop seen later is a new one; false at the
  // deadline.
  bool Continue(int timeout_ms = 5000);
  // Reads the program's output until everything read since the start holds text, or the
  // deadline passes; true when the text was seen.
  bool ReadUntil(std::string_view text, int timeout_ms = 5000);
  // Waits until the program has put the terminal into raw mode (no line editing of its
  // own), reading its output meanwhile; keys sent before then would be echoed by the
  // terminal itself.
  bool WaitForRawMode(int timeout_ms = 5000);
  // Everything read from the terminal so far (the terminal turns "\n" into "\r\n").
  const std::string& output() const { return output_; }

  // Waits for the program to end, reading the rest of its output. At the deadline the
  // program is killed, or, with keep_running, left running (timed_out tells).
  PtyExit Wait(int timeout_ms = 10000, bool keep_running = false);
  // The terminal's settings as they stand now; after Wait, as the program left them.
  termios Settings() const;
  // Changes the terminal's settings, as a shell does while the program is stopped.
  void SetSettings(const termios& settings);
  // The settings the terminal had before the program started: a shell's line mode. (Read
  // from the live terminal at a moment of the test's, they may already be the program's.)
  const termios& InitialSettings() const { return initial_settings_; }

 private:
  // Reads what is there within timeout_ms; false when the terminal is closed.
  bool ReadSome(int timeout_ms);
  // Whether the program is stopped now, as /proc shows it.
  bool Stopped() const;

  int master_ = -1;
  pid_t pid_ = -1;          // the child: the program, or with as_job the shell
  pid_t program_pid_ = -1;  // the program itself
  bool reaped_ = false;
  std::string output_;
  termios initial_settings_{};
};

}  // namespace morlack::testing

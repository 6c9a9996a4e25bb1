// Raw mode guarded against signals (posix_raw_mode.h). The handlers use only calls that are
// safe in a signal handler (tcgetattr, tcsetattr, sigaction, sigprocmask, raise) and data
// that is set before they are installed and changed only while they cannot run.
#include "host/posix_raw_mode.h"

#include <signal.h>
#include <termios.h>

#include <cerrno>

#include "host/posix_default_action.h"
#include "host/posix_interrupted.h"

namespace morlack::host {
namespace {

// The stop from job control and the continue after it, and the signals whose default
// action ends the program and that another program may send while the user sits at a
// wait. SIGINT, SIGPIPE and SIGXFSZ are the host's own business (caught or ignored), so are
// SIGTERM, SIGHUP and SIGQUIT once the host ends the run on them (then they are not guarded
// here), and the faults of the program itself (SIGSEGV and the like) are left alone. Each
// with whether its handler is installed and the action that handler replaced.
struct Guard {
  int signal_number;
  bool installed{};
  struct sigaction previous {};
};
Guard guards[] = {{SIGTSTP}, {SIGCONT}, {SIGTERM},   {SIGHUP},  {SIGQUIT}, {SIGUSR1},
                  {SIGUSR2}, {SIGALRM}, {SIGVTALRM}, {SIGPROF}, {SIGXCPU}};

// Set only while every guarded signal is blocked, or from inside a handler (which blocks
// the others), so a handler never sees them half written.
int terminal_fd = -1;
struct termios saved_settings;
struct termios raw_settings;
volatile sig_atomic_t raw_in_force = 0;

// Enter arrives as CR and Ctrl-C as the byte 3; output processing stays as it was.
struct termios RawFrom(const struct termios& cooked) {
  struct termios settings = cooked;
  settings.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

bool SetTerminal(const struct termios& settings) {
  return RepeatWhileInterrupted([&] { return ::tcsetattr(terminal_fd, TCSANOW, &settings); }) == 0;
}

void GuardedSet(sigset_t* set) {
  sigemptyset(set);
  for (const Guard& guard : guards) sigaddset(set, guard.signal_number);
}

// The terminal back as it was, then the signal's own default action: the program ends by
// that same signal, as it would have without raw mode.
extern "C" void EndWithTerminalBack(int signal_number) {
  PutTerminalBackBeforeTheEnd();
  ActByDefault(signal_number);
}

void Install(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action = {};
  action.sa_handler = handler;
  GuardedSet(&action.sa_mask);  // no handler of these runs inside another
  action.sa_flags = 0;          // no SA_RESTART: the host's reads repeat on EINTR themselves
  ::sigaction(signal_number, &action, previous);
}

// Ctrl-Z or a stop from the shell: the terminal goes back cooked for the shell, the program
// stops by the signal's default action (which the kernel drops, as usual, for a process
// group with no shell to continue it), and on the continue takes raw mode again from the
// settings the terminal has then, in case the user changed them meanwhile.
extern "C" void StopWithTerminalBack(int signal_number) {
  const int saved_errno = errno;
  if (raw_in_force) SetTerminal(saved_settings);
  ActByDefault(signal_number);
  // Continued; the handler's return blocks the signal again until then.
  Install(signal_number, StopWithTerminalBack, nullptr);
  if (raw_in_force) {
    struct termios now;
    if (::tcgetattr(terminal_fd, &now) == 0) {
      saved_settings = now;
      raw_settings = RawFrom(now);
    }
    SetTerminal(raw_settings);
  }
  errno = saved_errno;
}

// A continue after a stop the program did not see (SIGSTOP): raw mode again, over whatever
// the shell set while the program was stopped.
extern "C" void TakeRawModeAgain(int) {
  const int saved_errno = errno;
  if (raw_in_force) SetTerminal(raw_settings);
  errno = saved_errno;
}

// Installs a handler only over the signal's default action: a signal the user had ignored
// (nohup, a shell without job control) stays ignored, and one that the host ends the run on
// (posix_ending_signals.h) keeps that handler, which puts the terminal back itself.
bool InstallOverDefault(int signal_number, void (*handler)(int), struct sigaction* previous) {
  struct sigaction current;
  if (::sigaction(signal_number, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
      current.sa_handler != SIG_DFL) {
    return false;
  }
  Install(signal_number, handler, previous);
  return true;
}

using SignalHandler = void (*)(int);

// The guard a signal gets.
SignalHandler HandlerFor(int signal_number) {
  if (signal_number == SIGTSTP) return StopWithTerminalBack;
  if (signal_number == SIGCONT) return TakeRawModeAgain;
  return EndWithTerminalBack;
}

void BlockGuarded(sigset_t* before) {
  sigset_t guarded{};
  GuardedSet(&guarded);
  ::sigprocmask(SIG_BLOCK, &guarded, before);
}

}  // namespace

void PutTerminalBackBeforeTheEnd() {
  if (raw_in_force) SetTerminal(saved_settings);
}

bool EnterGuardedRawMode(int fd) {
  if (raw_in_force) return true;
  struct termios cooked;
  if (::tcgetattr(fd, &cooked) != 0) return false;
  sigset_t before{};  // filled by BlockGuarded
  BlockGuarded(&before);
  terminal_fd = fd;
  saved_settings = cooked;
  raw_settings = RawFrom(cooked);
  for (Guard& guard : guards) {
    guard.installed =
        InstallOverDefault(guard.signal_number, HandlerFor(guard.signal_number), &guard.previous);
  }
  raw_in_force = 1;
  const bool raw = SetTerminal(raw_settings);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!raw) LeaveGuardedRawMode();
  return raw;
}

void LeaveGuardedRawMode() {
  if (!raw_in_force) return;
  sigset_t before{};  // filled by BlockGuarded
  BlockGuarded(&before);
  SetTerminal(saved_settings);
  raw_in_force = 0;
  for (const Guard& guard : guards) {
    if (guard.installed) ::sigaction(guard.signal_number, &guard.previous, nullptr);
  }
  // A signal that came while blocked is delivered now, under its old disposition.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace morlack::host

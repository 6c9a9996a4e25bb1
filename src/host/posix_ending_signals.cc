// The end of a run by a signal from outside (posix_ending_signals.h). The handler calls only
// what is safe in a signal handler (fstat, ftruncate, tcsetattr, write, sigaction,
// sigprocmask, raise, _exit) and reads data that is whole before it is installed, or that is
// one sig_atomic_t per entry.
#include "host/posix_ending_signals.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>
#include <string_view>

#include "host/posix_default_action.h"
#include "host/posix_diagnostic_line.h"
#include "host/posix_interrupted.h"
#include "host/posix_raw_mode.h"

namespace morlack::host {
namespace {

// Each signal with the line it writes.
struct EndingSignal {
  int signal_number;
  std::string_view OutsideEndLines::*line;
};
constexpr EndingSignal kEndingSignals[] = {
    {SIGINT, &OutsideEndLines::interrupted},
    {SIGQUIT, &OutsideEndLines::quit},
    {SIGTERM, &OutsideEndLines::terminated},
    {SIGHUP, &OutsideEndLines::hung_up},
};

struct HeldLine {
  char bytes[kOutsideEndLineBytes];
  std::size_t size;
};
HeldLine held_lines[std::size(kEndingSignals)];
bool lines_on_a_fresh_row = false;

// The files with space set aside, each as its descriptor + 1, so that 0 is a free entry and
// the table needs no setting up. A run writes one output at a time; a few entries spare.
volatile sig_atomic_t noted_files[8];

void GiveBackSpace() {
  for (const volatile sig_atomic_t& entry : noted_files) {
    const int fd = entry - 1;
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) continue;
    // Setting the length the file already has frees the blocks past its end.
    RepeatWhileInterrupted([&] { return ::ftruncate(fd, status.st_size); });
  }
}

// Every signal is blocked while it runs (its sa_mask), so it runs once, whatever else comes.
extern "C" void EndRun(int signal_number) {
  GiveBackSpace();
  PutTerminalBackBeforeTheEnd();
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (kEndingSignals[i].signal_number != signal_number) continue;
    WriteDiagnosticLine({held_lines[i].bytes, held_lines[i].size}, lines_on_a_fresh_row);
  }
  ActByDefault(signal_number);
  // Reached only as the first process of a PID namespace, whose kernel drops a signal it
  // sends itself at the default action: the status a shell gives a process ended by it.
  ::_exit(128 + signal_number);
}

}  // namespace

void EndRunOnSignals(const OutsideEndLines& lines, bool fresh_row) {
  lines_on_a_fresh_row = fresh_row;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    const std::string_view line = lines.*kEndingSignals[i].line;
    held_lines[i].size = line.copy(held_lines[i].bytes, sizeof held_lines[i].bytes);
  }
  for (const EndingSignal& ending : kEndingSignals) {
    struct sigaction current;
    if (::sigaction(ending.signal_number, nullptr, &current) != 0 ||
        ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN)) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = EndRun;
    sigfillset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(ending.signal_number, &action, nullptr);
  }
}

bool NoteSpaceSetAside(int fd) {
  volatile sig_atomic_t* free_entry = nullptr;
  for (volatile sig_atomic_t& entry : noted_files) {
    if (entry == fd + 1) return true;
    if (entry == 0 && free_entry == nullptr) free_entry = &entry;
  }
  if (free_entry == nullptr) return false;
  *free_entry = fd + 1;
  return true;
}

void ForgetSpaceSetAside(int fd) {
  for (volatile sig_atomic_t& entry : noted_files) {
    if (entry == fd + 1) entry = 0;
  }
}

}  // namespace morlack::host

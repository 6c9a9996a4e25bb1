// Standard input and the console on Windows (windows_console.h). The control handler runs
// on a thread of its own, so what it shares with the rest is atomic.
#include "host/windows_console.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "host/windows_errors.h"
#include "host/windows_outside_end.h"
#include "host/windows_scoped_handle.h"
#include "host/windows_transfer.h"

namespace morlack::host {
namespace {

// Where the system gives no wait for an event (a pipe's bytes, an empty pipe left in no-wait
// mode, the control handler's note of Ctrl-C), the console looks again this often.
constexpr DWORD kPollMilliseconds = 10;
// How long a read that Ctrl-C may have ended waits for the control handler to note it.
constexpr DWORD kHandlerNoteMilliseconds = 200;

// Set by the console control handler. `interrupt_arrived` stays set for InterruptArrived;
// `interrupt_pending` is taken by the one read of standard input that it breaks off.
std::atomic<bool> catching_interrupts{false};
std::atomic<bool> interrupt_arrived{false};
std::atomic<bool> interrupt_pending{false};
HANDLE main_thread = nullptr;
// Whether raw mode is in force, and the input mode it replaced; the control handler puts
// that mode back too.
std::atomic<bool> raw_mode_on{false};
std::atomic<DWORD> mode_before_raw{0};

BOOL WINAPI OnConsoleControl(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (interrupt && catching_interrupts) {
    interrupt_arrived = true;
    interrupt_pending = true;
    // A read of standard input that blocks on a pipe or file comes back at once.
    if (main_thread != nullptr) ::CancelSynchronousIo(main_thread);
    return TRUE;  // handled: the process goes on
  }
  if (!interrupt && event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT &&
      event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  // The run ends from outside: the space set aside given back and the line written, the
  // console's input mode put back, and the process ended as Windows ends a program on
  // Ctrl-C; for the other events the system's own handling ends it as it would have.
  EndRunFromOutside(event, main_thread);
  if (raw_mode_on.exchange(false)) {
    ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), mode_before_raw.load());
  }
  if (interrupt) ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return FALSE;
}

// The bytes one key press gives in raw mode: its character, or the escape sequence a
// terminal sends for a cursor or editing key; nothing for keys such as Shift alone.
std::string KeyBytes(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return {};
  const char c = key.uChar.AsciiChar;
  std::string one;
  if (c != 0) {
    one.assign(1, c);
  } else {
    switch (key.wVirtualKeyCode) {
      case VK_UP:
        one = "\x1b[A";
        break;
      case VK_DOWN:
        one = "\x1b[B";
        break;
      case VK_RIGHT:
        one = "\x1b[C";
        break;
      case VK_LEFT:
        one = "\x1b[D";
        break;
      case VK_HOME:
        one = "\x1b[H";
        break;
      case VK_END:
        one = "\x1b[F";
        break;
      case VK_DELETE:
        one = "\x1b[3~";
        break;
      default:
        return {};
    }
  }
  std::string out;
  for (WORD i = 0; i < (key.wRepeatCount > 0 ? key.wRepeatCount : 1); ++i) out += one;
  return out;
}

// The input or output mode of a console handle; false when h is no console.
bool ConsoleMode(HANDLE h, DWORD* mode) {
  return IsOpenHandle(h) && ::GetConsoleMode(h, mode) != 0;
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return ConsoleMode(h, &mode);
}

int ColumnsOf(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!IsOpenHandle(console) || ::GetConsoleScreenBufferInfo(console, &info) == 0) return 0;
  return info.dwSize.X;
}

// One read of a redirected standard input. A pipe that an earlier program left in
// no-wait mode answers a read at once with ERROR_NO_DATA while it is empty: the read waits
// for its bytes instead of taking their absence for an answer (an interrupt that is
// caught still ends the wait).
Outcome ReadWaiting(HANDLE in, void* buffer, std::size_t count) {
  for (;;) {
    const Outcome got = ReadHandle(in, buffer, count);
    // EPIPE from a read is ERROR_NO_DATA: a writer that has gone reads as the end.
    if (got.error != EPIPE) return got;
    if (catching_interrupts && interrupt_pending) return Outcome::Failure(EINTR);
    ::Sleep(kPollMilliseconds);
  }
}

// Gives the control handler up to kHandlerNoteMilliseconds to note an interrupt.
void AwaitInterruptNote() {
  for (DWORD waited = 0; waited < kHandlerNoteMilliseconds && !interrupt_pending;
       waited += kPollMilliseconds) {
    ::Sleep(kPollMilliseconds);
  }
}

}  // namespace

HANDLE StandardHandle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::kInput ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

void WindowsConsole::Prepare(const OutsideEndLines& lines) {
  ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                    &main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  DWORD error_mode = 0;
  KeepOutsideEndLines(lines, ConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &error_mode));
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  // The echo of the keyboard wait moves the cursor with the terminal's escape sequences.
  for (HANDLE console : {StandardHandle(StandardStream::kOutput), ConsoleOutput()}) {
    DWORD mode = 0;
    if (ConsoleMode(console, &mode)) {
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

bool WindowsConsole::IsTerminal(StandardStream stream) { return IsConsole(StandardHandle(stream)); }

// On standard input the columns are those of the console where typed keys are echoed.
int WindowsConsole::TerminalColumns(StandardStream stream) {
  if (stream == StandardStream::kInput) {
    return IsTerminal(StandardStream::kInput) ? ColumnsOf(ConsoleOutput()) : 0;
  }
  return ColumnsOf(StandardHandle(StandardStream::kOutput));
}

Outcome WindowsConsole::ReadStandardInput(void* buffer, std::size_t count) {
  if (catching_interrupts && interrupt_pending.exchange(false)) return Outcome::Failure(EINTR);
  HANDLE in = StandardHandle(StandardStream::kInput);
  const Outcome got = raw_mode_on ? ReadKeys(in, static_cast<char*>(buffer), count)
                                  : ReadWaiting(in, buffer, count);
  if (catching_interrupts) {
    // The control handler runs on a thread of its own: a console read that Ctrl-C ended
    // (where the console turns Ctrl-C into a control event even in raw mode) may come back,
    // empty or failed, before the handler has noted it.
    const bool ended = !got.ok() || got.value == 0;
    if (ended && IsTerminal(StandardStream::kInput)) AwaitInterruptNote();
    if (interrupt_pending.exchange(false)) return Outcome::Failure(EINTR);
  }
  return got;
}

Outcome WindowsConsole::WriteInputTerminal(const void* data, std::size_t count) {
  return WithOpenHandle(ConsoleOutput(),
                        [&](HANDLE console) { return WriteAll(console, data, count); });
}

bool WindowsConsole::EnterRawMode() {
  if (raw_mode_on) return true;
  HANDLE in = StandardHandle(StandardStream::kInput);
  DWORD mode = 0;
  if (!ConsoleMode(in, &mode)) return false;
  mode_before_raw = mode;
  // Keys arrive one by one as events, Ctrl-C among them; nothing is echoed.
  mode &= ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                              ENABLE_VIRTUAL_TERMINAL_INPUT);
  raw_mode_on = true;
  if (::SetConsoleMode(in, mode) == 0) {
    raw_mode_on = false;
    return false;
  }
  return true;
}

void WindowsConsole::RestoreTerminal() {
  if (!raw_mode_on.exchange(false)) return;
  ::SetConsoleMode(StandardHandle(StandardStream::kInput), mode_before_raw);
  typed_.clear();
}

void WindowsConsole::DiscardTypeAhead() {
  typed_.clear();
  HANDLE in = StandardHandle(StandardStream::kInput);
  if (IsConsole(in)) ::FlushConsoleInputBuffer(in);
}

bool WindowsConsole::WaitForInput(int milliseconds) {
  if (!typed_.empty()) return true;
  HANDLE in = StandardHandle(StandardStream::kInput);
  const ULONGLONG end = ::GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
  const bool console = IsConsole(in);
  const DWORD type = ::GetFileType(in);
  for (;;) {
    const ULONGLONG now = ::GetTickCount64();
    const DWORD left = now < end ? static_cast<DWORD>(end - now) : 0;
    if (console) {
      // Events that give no byte (a key let go, the mouse, a change of focus) are
      // dropped, so that only a key that types something counts as input.
      INPUT_RECORD record;
      DWORD got = 0;
      if (::PeekConsoleInputA(in, &record, 1, &got) == 0) return false;
      if (got == 1) {
        if (record.EventType == KEY_EVENT && !KeyBytes(record.Event.KeyEvent).empty()) {
          return true;
        }
        ::ReadConsoleInputA(in, &record, 1, &got);
        continue;
      }
      if (left == 0 || ::WaitForSingleObject(in, left) != WAIT_OBJECT_0) return false;
    } else if (type == FILE_TYPE_PIPE) {
      DWORD available = 0;
      // A pipe whose writer has gone reads as its end, which a read gives at once.
      if (::PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) == 0) return true;
      if (available > 0) return true;
      if (left == 0) return false;
      ::Sleep(left < kPollMilliseconds ? left : kPollMilliseconds);
    } else {
      return true;  // a file or a device: a read does not wait
    }
  }
}

void WindowsConsole::CatchInterrupts(bool on) {
  if (on) {
    interrupt_arrived = false;
    interrupt_pending = false;
  }
  catching_interrupts = on;
}

bool WindowsConsole::InterruptArrived() const { return interrupt_arrived; }

Outcome WindowsConsole::ReadKeys(HANDLE in, char* buffer, std::size_t count) {
  while (typed_.empty()) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (::ReadConsoleInputA(in, &record, 1, &got) == 0) return LastError();
    if (got == 1 && record.EventType == KEY_EVENT) {
      for (char c : KeyBytes(record.Event.KeyEvent)) typed_.push_back(c);
    }
  }
  std::size_t done = 0;
  while (done < count && !typed_.empty()) {
    buffer[done++] = typed_.front();
    typed_.pop_front();
  }
  return Outcome::Success(static_cast<std::int64_t>(done));
}

HANDLE WindowsConsole::ConsoleOutput() {
  if (console_output_ == nullptr) {
    console_output_ =
        ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return console_output_;
}

}  // namespace morlack::host

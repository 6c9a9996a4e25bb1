// The ends of a run from outside on Windows (windows_outside_end.h). What the control
// handler's thread reads is set before the handler is installed, or is atomic.
#include "host/windows_outside_end.h"

#include <atomic>
#include <cstddef>

#include "host/windows_errors.h"
#include "host/windows_transfer.h"

namespace morlack::host {
namespace {

struct HeldLine {
  char bytes[kOutsideEndLineBytes];
  std::size_t size;
  std::string_view view() const { return {bytes, size}; }
};
HeldLine interrupted_line;  // Ctrl-C, Ctrl-Break
HeldLine terminated_line;   // log-off, shut-down
HeldLine hung_up_line;      // the console closed
bool lines_on_a_fresh_row = false;

// A run writes one output at a time; a few entries spare.
std::atomic<HANDLE> noted_files[8];

void Hold(std::string_view line, HeldLine* held) {
  held->size = line.copy(held->bytes, sizeof held->bytes);
}

}  // namespace

void KeepOutsideEndLines(const OutsideEndLines& lines, bool fresh_row) {
  Hold(lines.interrupted, &interrupted_line);
  Hold(lines.terminated, &terminated_line);
  Hold(lines.hung_up, &hung_up_line);
  lines_on_a_fresh_row = fresh_row;
}

bool NoteSpaceSetAside(HANDLE file) {
  for (std::atomic<HANDLE>& entry : noted_files) {
    if (entry.load() == file) return true;
  }
  for (std::atomic<HANDLE>& entry : noted_files) {
    HANDLE free_entry = nullptr;
    if (entry.compare_exchange_strong(free_entry, file)) return true;
  }
  return false;
}

void ForgetSpaceSetAside(HANDLE file) {
  for (std::atomic<HANDLE>& entry : noted_files) {
    HANDLE noted = file;
    entry.compare_exchange_strong(noted, nullptr);
  }
}

Outcome GiveBackSpacePastTheEnd(HANDLE file) {
  FILE_ALLOCATION_INFO allocation = {};
  if (::GetFileSizeEx(file, &allocation.AllocationSize) == 0) return LastError();
  if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation) == 0) {
    return LastError();
  }
  return Outcome::Success();
}

void WriteDiagnosticLine(std::string_view line, bool fresh_row) {
  char bytes[kDiagnosticLineBytes + 4];  // the fresh row's CR LF, the line, its own CR LF
  std::size_t size = 0;
  if (fresh_row) size += std::string_view("\r\n").copy(bytes, 2);
  size += line.copy(bytes + size, kDiagnosticLineBytes);
  size += std::string_view("\r\n").copy(bytes + size, 2);
  WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes, size);
}

void EndRunFromOutside(DWORD event, HANDLE program_thread) {
  if (program_thread != nullptr) ::SuspendThread(program_thread);
  for (std::atomic<HANDLE>& entry : noted_files) {
    if (HANDLE file = entry.load(); file != nullptr) GiveBackSpacePastTheEnd(file);
  }
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const HeldLine& line = interrupt                   ? interrupted_line
                         : event == CTRL_CLOSE_EVENT ? hung_up_line
                                                     : terminated_line;
  WriteDiagnosticLine(line.view(), lines_on_a_fresh_row);
}

}  // namespace morlack::host

// The one write of a diagnostic line (posix_diagnostic_line.h).
#include "host/posix_diagnostic_line.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>

#include "host/host.h"
#include "host/posix_interrupted.h"
#include "host/whole_transfer.h"

namespace morlack::host {

void WriteDiagnosticLine(std::string_view line, bool fresh_row) {
  // One write, so that the line is not torn apart by another process's output.
  char bytes[kDiagnosticLineBytes + 2];  // the fresh row's LF, the line, its own LF
  std::size_t size = 0;
  if (fresh_row) bytes[size++] = '\n';
  size += line.copy(bytes + size, std::min(kDiagnosticLineBytes, sizeof bytes - size - 1));
  bytes[size++] = '\n';
  WriteUntilDone(
      [](const char* data, std::size_t left) {
        const ssize_t wrote =
            RepeatWhileInterrupted([&] { return ::write(STDERR_FILENO, data, left); });
        return wrote < 0 ? Outcome::Failure(errno) : Outcome::Success(wrote);
      },
      bytes, size);
}

}  // namespace morlack::host

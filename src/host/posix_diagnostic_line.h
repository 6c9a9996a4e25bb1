// The one write of a diagnostic line to standard error (Host::WriteDiagnostic), which the
// handlers of the signals that end a run make too: nothing is allocated and only write(2) is
// called, so that it is safe in a signal handler. Used only by the POSIX host.
#pragma once

#include <string_view>

namespace morlack::host {

// The line, cut at kDiagnosticLineBytes, then LF; with fresh_row an LF before it too. A
// failure is ignored.
void WriteDiagnosticLine(std::string_view line, bool fresh_row);

}  // namespace morlack::host

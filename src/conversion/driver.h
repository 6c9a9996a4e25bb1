// The conversion driver: the order of work of one run, from the command-line text to the
// deleted work file, and the "not found" end for a missing or empty script.
#pragma once

#include "conversion/command_line.h"
#include "host/host.h"
#include "support/report/run_io.h"

namespace morlack::conversion {

// Runs the conversion for the command line (the script name as typed; its text is that
// upper-cased), with no channel open at the start and none at the end, and returns the
// exit status: success at the normal end, failure after the "not found" message. The
// current folder's lock is taken first and kept to the end of the process. After a
// conversion that succeeded, the dependency file is written when one is asked for.
// Failures of operations are thrown as support::ErrorStop or support::BreakStop.
int RunConversion(host::Host& host, support::RunIo& io, const CommandLine& command_line);

}  // namespace morlack::conversion

// The conversion driver: the order of work of one run, from the command-line text to the
// deleted work file, and the "not found" end for a missing or empty script.
#pragma once

#include <string>
#include <vector>

#include "conversion/run_io.h"
#include "host/host.h"

namespace morlack::conversion {

// The arguments joined by single blanks, then: leading blanks skipped (tabs kept), cut at
// the first CR or NUL, trailing blanks kept. Blanks only give "".
std::string CommandLineAsTyped(const std::vector<std::string>& arguments);

// Runs the conversion for the command line as typed (its text is that upper-cased), with
// no channel open at the start and none at the end, and returns the exit status: success
// at the normal end, failure after the "not found" message. The current folder's lock is
// taken first and kept to the end of the process. Failures of operations are thrown as
// support::ErrorStop or support::BreakStop.
int RunConversion(host::Host& host, RunIo& io, const std::string& typed);

}  // namespace morlack::conversion

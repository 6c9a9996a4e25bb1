// The directive pass: the work file is copied line by line into the output script, and
// each line holding "%patchfile" is replaced by the listing of its binary file.
#pragma once

#include <string_view>

#include "conversion/dependency_file.h"
#include "conversion/step_result.h"
#include "support/report/run_io.h"
#include "support/text/text_store.h"

namespace morlack::conversion {

inline constexpr std::string_view kDirectiveWord = "%patchfile";

// Opens the work file (input; it must still be work_file, the file the first pass made)
// and the output script under their channels, and closes both when the work file has
// ended. Each line passes the text store's check before it is taken, and is then held as
// the line variable. Returns kNotFound, with every channel closed, when a directive's
// binary file was missing or empty. The output script and each binary file listed go into
// read.
StepResult ExpandDirectives(support::RunIo& io, support::TextStore& store,
                            host::FileIdentity work_file, Dependencies& read);

}  // namespace morlack::conversion

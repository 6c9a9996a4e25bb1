// The directive pass: the work file is copied line by line into the output script, and
// each line holding "%patchfile" is replaced by the listing of its binary file.
#pragma once

#include <string_view>

#include "conversion/program_state.h"

namespace morlack::conversion {

inline constexpr std::string_view kDirectiveWord = "%patchfile";

// Opens the work file as channel 1 and the output script as channel 2 and leaves both
// open. Returns kNotFound when a directive's binary file was missing or empty.
StepResult ExpandDirectives(ProgramState& state);

}  // namespace morlack::conversion

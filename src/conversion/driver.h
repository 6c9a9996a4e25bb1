// The conversion driver: the order of work of one run, from the command-line text to the
// deleted work file, and the "not found" end for a missing or empty script.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "conversion/program_state.h"

namespace morlack::conversion {

inline constexpr std::string_view kDefaultScriptName = "PATCH.PAT";
inline constexpr std::string_view kWorkFileWriteName = "Temp.txt";
inline constexpr std::string_view kWorkFileReadName = "temp.txt";
inline constexpr std::string_view kOutputScriptName = "OUTPUT.PAT";

// The arguments joined by single blanks, then: leading blanks skipped (tabs kept), cut at
// the first CR or NUL, a-z upper-cased, trailing blanks kept. Blanks only give "".
std::string CommandLineText(const std::vector<std::string>& arguments);

// Runs the conversion for the command-line text and returns the exit status: success at
// the normal end, failure after the "not found" message. Failures of operations are
// thrown as support::ErrorStop or support::BreakStop.
int RunConversion(ProgramState& state, const std::string& command_line);

}  // namespace morlack::conversion

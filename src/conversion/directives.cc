// The directive pass: the work file becomes the output script, line by line.
#include "conversion/directives.h"

#include "conversion/driver.h"
#include "conversion/expansion.h"

namespace morlack::conversion {

StepResult ExpandDirectives(ProgramState& state) {
  support::Channels& channels = state.channels;
  channels.Open(support::Text(kWorkFileReadName), 1, support::Mode::kInput);
  channels.Open(support::Text(kOutputScriptName), 2, support::Mode::kOutput);
  while (!channels.AtEnd(1)) {
    state.line = channels.ReadLine(1, state.LiveTextBytes());
    if (support::Find(state.line, kDirectiveWord) > 0) {
      if (WritePatchFile(state) == StepResult::kNotFound) return StepResult::kNotFound;
    } else {
      channels.Write(2, state.line.view(), true);
    }
  }
  return StepResult::kDone;
}

}  // namespace morlack::conversion

// The conversion driver: settles the script name, probes and loads the script, runs the
// two passes and removes the work file.
#include "conversion/driver.h"

#include <algorithm>
#include <limits>

#include "conversion/directives.h"
#include "conversion/keyboard_wait.h"
#include "conversion/normalise.h"
#include "support/error_numbers.h"
#include "support/error_stop.h"
#include "support/exit_status.h"

namespace morlack::conversion {
namespace {

using support::Mode;
using support::Text;

// The "not found" end for the script: the probe's empty file is removed only when this
// run created it, then the message, the wait and the end.
int ReportMissingScript(ProgramState& state) {
  const bool created = state.channels.CreatedByOpen(1);
  state.channels.CloseAll();
  if (created) state.channels.Delete(state.script_name);
  state.console.Print("I couldn't find ");
  state.console.Print(state.script_name.view());
  state.console.Print(" are you sure you got it right?");
  state.console.EndLine();
  KeyboardWait(state.host, state.console, state.line);
  state.channels.CloseAll();
  return support::kExitFailure;
}

}  // namespace

std::string CommandLineText(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
  }
  std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  std::size_t end = joined.find_first_of(std::string_view("\r\0", 2), start);
  if (end == std::string::npos) end = joined.size();
  std::string text = joined.substr(start, end - start);
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

int RunConversion(ProgramState& state, const std::string& command_line) {
  support::Channels& channels = state.channels;

  state.lf_cell.Store(support::CharacterFromCode(10).view());
  state.cr_cell.Store(support::CharacterFromCode(13).view());
  state.line_end_cell.Store(std::string(state.cr_cell.view()) + std::string(state.lf_cell.view()));

  // A name longer than a text value is longer than any path the host takes.
  if (command_line.size() > Text::kMaxLength) support::RaiseError(support::kBadFileName);
  state.script_name = Text(command_line);
  if (state.script_name.empty()) state.script_name = Text(kDefaultScriptName);

  channels.Open(state.script_name, 1, Mode::kBinary);
  const std::uint64_t length = channels.Length(1);
  if (length == 0) return ReportMissingScript(state);

  channels.Open(Text(kWorkFileWriteName), 2, Mode::kOutput);
  // A script longer than one text value fails here, before any of it is read; the work
  // file just opened stays behind, empty.
  const long wanted =
      static_cast<long>(std::min<std::uint64_t>(length, std::numeric_limits<long>::max()));
  state.line = support::Blanks(wanted);
  channels.ReadAt(1, 1, state.line);
  NormaliseLineEnds(state.line, channels);
  channels.CloseAll();

  const StepResult result = ExpandDirectives(state);
  if (result == StepResult::kNotFound) return support::kExitFailure;

  channels.CloseAll();
  channels.Delete(Text(kWorkFileReadName));
  return support::kExitSuccess;
}

}  // namespace morlack::conversion

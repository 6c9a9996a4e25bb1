// The conversion driver: takes the folder's lock, settles the script name, probes and
// loads the script, runs the two passes and removes the work file.
#include "conversion/driver.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "conversion/dependency_file.h"
#include "conversion/directives.h"
#include "conversion/keyboard_wait.h"
#include "conversion/normalise.h"
#include "conversion/run_files.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/exit_status.h"
#include "support/errors/place_range.h"
#include "support/errors/reasons.h"
#include "support/names/folder_lock.h"
#include "support/text/letter_case.h"
#include "support/text/text_store.h"

namespace morlack::conversion {
namespace {

using support::Mode;
using support::Text;

const support::PlaceRange kPlaces(__builtin_FILE(), 2);

// The script name of the command-line text; PATCH.PAT when it is empty.
Text ScriptName(const std::string& command_line) {
  // A name longer than a text value is longer than any path the host takes.
  if (command_line.size() > Text::kMaxLength) support::RaiseError(support::kBadFileName);
  return command_line.empty() ? Text(kDefaultScriptName) : Text(command_line);
}

// The "not found" end for the script, whose probe is still open: the message, the wait,
// then the close and the end. The probe created nothing, so nothing is removed.
int ReportMissingScript(const Text& script_name, support::RunIo& io) {
  io.console.Print({"I couldn't find ", script_name.view(), " are you sure you got it right?"},
                   /*end_line=*/true);
  io.diagnostics.ReportScriptNotFound(io.channels->HasFile(kScriptChannel),
                                      io.keyboard.is_terminal());
  KeyboardWait(io.console, io.keyboard);
  io.channels->CloseAll();
  return support::kExitFailure;
}

// The script's first length bytes from its open channel, as one text value. A script
// longer than one text value fails here, before any of it is read. Bytes the script no
// longer has (it shrank since its length was taken) are zero bytes.
Text LoadScript(support::Channels& channels, std::uint64_t length, const Text& name) {
  if (length > Text::kMaxLength) {
    support::RaiseError(support::kIllegalFunctionCall, {support::kCauseScriptTooLong, name.view()});
  }
  const long wanted =
      static_cast<long>(std::min<std::uint64_t>(length, std::numeric_limits<long>::max()));
  Text script = support::Blanks(wanted);
  const std::size_t got = channels.ReadBlock(kScriptChannel, 0, script.data(), script.length());
  std::memset(script.data() + got, 0, script.length() - got);
  return script;
}

}  // namespace

int RunConversion(host::Host& host, support::RunIo& io, const CommandLine& command_line) {
  const std::string& typed = command_line.typed;
  if (command_line.dependency_file) CheckDependencyFileName(host, *command_line.dependency_file);
  support::Diagnostics& diagnostics = io.diagnostics;
  diagnostics.SetWorkFile(kWorkFileName);
  support::LockCurrentFolder(host);
  // The name as shown is upper-cased; it is looked up as typed, which only matters in a
  // folder that may be searched but not listed.
  const Text script_name = ScriptName(support::UpperCased(typed));
  const Text script_as_typed = ScriptName(typed);
  diagnostics.SetScript(script_as_typed.view());

  support::Channels& channels = *io.channels;
  channels.Open(script_as_typed, kScriptChannel, Mode::kBinary);
  const std::uint64_t length = channels.Length(kScriptChannel);
  if (length == 0) return ReportMissingScript(script_name, io);
  Dependencies read;
  read.Add(channels.OnDisk(kScriptChannel));

  // The first pass. The work file just opened stays behind, empty, when the script is
  // too long to load.
  channels.OpenNew(Text(kWorkFileName), kWorkFileOutChannel);
  const host::FileIdentity work_file = channels.KeepFile(kWorkFileOutChannel);
  const Text script = LoadScript(channels, length, script_as_typed);
  WriteNormalisedScript(script, channels, kWorkFileOutChannel);
  channels.CloseAll();

  // The second pass; the line variable still holds the whole script when it begins.
  support::TextStore store(script_name.length());
  store.HoldLine(script.length());
  if (ExpandDirectives(io, store, work_file, read) == StepResult::kNotFound) {
    return support::kExitFailure;
  }
  channels.DeleteOwn(Text(kWorkFileName), work_file);
  if (command_line.dependency_file) {
    ReplaceDependencyFile(host, *command_line.dependency_file, read.MakeRule(), read);
  }
  return support::kExitSuccess;
}

}  // namespace morlack::conversion

// The program's entry: sets up the process, the console and the channels, answers
// --help and --version, and otherwise runs one conversion, turning an error stop, a
// break or a failed allocation into its report, close-down and exit status.
#include "conversion/program.h"

#include <new>

#include "conversion/command_line.h"
#include "conversion/driver.h"
#include "conversion/usage.h"
#include "support/console/console.h"
#include "support/console/keyboard.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/exit_status.h"
#include "support/errors/memory_reserve.h"
#include "support/errors/place_range.h"
#include "support/files/channels.h"
#include "support/report/diagnostics.h"
#include "support/report/run_io.h"
#include "support/report/stop_handler.h"
#include "support/text/letter_case.h"

namespace morlack::conversion {
namespace {

const support::PlaceRange kPlaces(__builtin_FILE(), 1);

// The whole command-line text, after the name rules, that asks for help or the version
// instead of naming a script.
constexpr std::string_view kHelpRequest = "--HELP";
constexpr std::string_view kVersionRequest = "--VERSION";

// Memory can run out anywhere (a text, a channel's buffer, a listing block): every such
// failure is error 7 at the program's entry.
support::ErrorStop OutOfMemory(support::Where where = support::Where::current()) {
  return support::ErrorStop{support::kOutOfMemory, support::PlaceOf(where)};
}

int RunCommandLine(host::Host& host, support::RunIo& io,
                   const std::vector<std::string>& arguments) {
  try {
    const CommandLine line = ReadCommandLine(arguments);
    const std::string command_line = support::UpperCased(line.typed);
    if (command_line == kHelpRequest || command_line == kVersionRequest) {
      // In the line ends of the system's own text, as its other programs write theirs.
      const std::string_view line_end = host::TextLineEnd();
      io.console.WriteRaw(command_line == kHelpRequest ? UsageText(line_end)
                                                       : VersionText(line_end));
      return support::kExitSuccess;
    }
    return RunConversion(host, io, line);
  } catch (const support::ErrorStop& stop) {
    return support::FinishErrorStop(stop, io);
  } catch (const support::BreakStop&) {
    return support::FinishBreak(io);
  } catch (const std::bad_alloc&) {
    return support::FinishErrorStop(OutOfMemory(), io);
  }
}

}  // namespace

int RunProgram(host::Host& host, const std::vector<std::string>& arguments) {
  host.PrepareProcess(support::OutsideEndDiagnostics());
  support::Console console(host);
  support::Keyboard keyboard(host, console);
  support::Diagnostics diagnostics(host);
  support::RunIo io{console, keyboard, diagnostics};
  const support::MemoryReserve reserve;
  if (!reserve.held()) return support::FinishErrorStop(OutOfMemory(), io);
  try {
    support::Channels channels(host);
    io.channels = &channels;
    // Every message first has the files write out their whole blocks, so that the console
    // never runs ahead of them; a write that fails there stops at the message's place.
    console.SetBeforeMessage(
        [&channels](support::Where where) { channels.WriteOutWholeBlocks(where); });
    return RunCommandLine(host, io, arguments);
  } catch (const std::bad_alloc&) {
    // Only the channel table itself can fail here: RunCommandLine ends every later failure.
    // It is gone by now, and had no channel open.
    io.channels = nullptr;
    return support::FinishErrorStop(OutOfMemory(), io);
  }
}

}  // namespace morlack::conversion

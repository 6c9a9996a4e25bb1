// The program's entry: sets up the process, the console and the channels, answers
// --help and --version, and otherwise runs one conversion, turning an error stop or a
// break into its report, close-down and exit status.
#include "conversion/program.h"

#include "conversion/driver.h"
#include "conversion/usage.h"
#include "support/channels.h"
#include "support/console.h"
#include "support/error_stop.h"
#include "support/exit_status.h"
#include "support/file_names.h"
#include "support/keyboard.h"
#include "support/stop_handler.h"

namespace morlack::conversion {
namespace {

// The whole command-line text, after the name rules, that asks for help or the version
// instead of naming a script.
constexpr std::string_view kHelpRequest = "--HELP";
constexpr std::string_view kVersionRequest = "--VERSION";

}  // namespace

int RunProgram(host::Host& host, const std::vector<std::string>& arguments) {
  host.PrepareProcess();
  support::Console console(host);
  support::Channels channels(host);

  const std::string typed = CommandLineAsTyped(arguments);
  const std::string command_line = support::UpperCased(typed);
  if (command_line == kHelpRequest || command_line == kVersionRequest) {
    const std::string text =
        command_line == kHelpRequest ? std::string(UsageText()) : VersionText();
    console.WriteRaw(text);
    return support::kExitSuccess;
  }

  support::Keyboard keyboard(host, console);
  try {
    return RunConversion(host, channels, console, keyboard, typed);
  } catch (const support::ErrorStop& stop) {
    return support::FinishErrorStop(stop, channels, console, keyboard);
  } catch (const support::BreakStop&) {
    return support::FinishBreak(channels, console, keyboard);
  }
}

}  // namespace morlack::conversion

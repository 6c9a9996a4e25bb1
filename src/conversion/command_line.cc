// The command line (command_line.h).
#include "conversion/command_line.h"

#include <string_view>

#include "support/text/letter_case.h"

namespace morlack::conversion {
namespace {

// Compared without regard to letter case; its length also marks where FILE begins in the argument.
constexpr std::string_view kDependencyFileOption = "--DEPFILE=";

}  // namespace

std::string CommandLineAsTyped(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    joined += arguments[i];
  }
  std::size_t start = joined.find_first_not_of(' ');
  if (start == std::string::npos) return {};
  // The explicit length 2 keeps the NUL in the set, where a plain literal would end before it. A
  // CR as first non-blank gives "".
  std::size_t end = joined.find_first_of(std::string_view("\r\0", 2), start);
  if (end == std::string::npos) end = joined.size();
  return joined.substr(start, end - start);
}

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> script;
  for (const std::string& argument : arguments) {
    // For an argument shorter than the option, substr gives just what is there.
    const std::string_view start =
        std::string_view(argument).substr(0, kDependencyFileOption.size());
    if (support::EqualIgnoringCase(start, kDependencyFileOption)) {
      // "--depfile=" alone stores an empty name, not nullopt, so CheckDependencyFileName still
      // runs and raises.
      line.dependency_file = argument.substr(kDependencyFileOption.size());
    } else {
      script.push_back(argument);
    }
  }
  line.typed = CommandLineAsTyped(script);
  return line;
}

}  // namespace morlack::conversion

// The command line: the arguments the program was started with, as the script name typed
// and the one option that can stand beside it, --depfile=FILE.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace morlack::conversion {

// The arguments joined by single blanks, then: leading blanks skipped (tabs kept), cut at
// the first CR or NUL, trailing blanks kept. Blanks only give "".
std::string CommandLineAsTyped(const std::vector<std::string>& arguments);

struct CommandLine {
  std::string typed;  // the script name as typed: CommandLineAsTyped of the other arguments
  std::optional<std::string> dependency_file;  // FILE of the last --depfile=FILE
};

// An argument that starts with "--depfile=" (in any letter case) names the dependency
// file; no script name can hold "=", so none is lost. The other arguments are the script
// name.
CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

}  // namespace morlack::conversion

// The program's entry: runs one conversion with the given host and arguments and returns
// the exit status.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"

namespace morlack::conversion {

int RunProgram(host::Host& host, const std::vector<std::string>& arguments);

}  // namespace morlack::conversion

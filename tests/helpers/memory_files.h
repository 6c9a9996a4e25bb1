// Files held in memory, for the test host to use in place of the disk (FaultHost's file
// back end): one flat directory, kMemoryDirectory. Fast and deterministic, so that a fuzz
// run spends its time in the program's own code.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/host.h"

namespace morlack::testing {

inline constexpr const char* kMemoryDirectory = "/disk";

// A back end whose directory holds files (contents by name), which its calls read and
// change. Its console and process calls are never made through FaultHost and do nothing.
std::unique_ptr<host::Host> MemoryFiles(std::map<std::string, std::string>& files);

}  // namespace morlack::testing

// A small conversion used by the tests that run the built program against real faults:
// a patch script with one directive, the binary it names, and the files a clean run of
// the program leaves, to compare a faulted run with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "helpers/run_program.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {

inline constexpr const char* kScenarioScript =
    "; one listing\r\n%patchfile $C000 DATA.BIN\r\nafter the listing\r\n";

inline std::string ScenarioBinary(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
  return bytes;
}

// Puts the script and a binary of binary_size bytes into folder.
inline void WriteScenario(const TempDir& folder, std::size_t binary_size) {
  folder.Write("PATCH.PAT", kScenarioScript);
  folder.Write("DATA.BIN", ScenarioBinary(binary_size));
}

// Puts the scenario into folder; options for a run of the built program there.
inline RunOptions ScenarioRun(const TempDir& folder, std::size_t binary_size) {
  WriteScenario(folder, binary_size);
  RunOptions options;
  options.directory = folder.path();
  return options;
}

// OUTPUT.PAT of a clean run of the built program on the scenario.
inline std::string CleanScenarioOutput(std::size_t binary_size) {
  TempDir folder;
  const RunResult run = RunMorlack(ScenarioRun(folder, binary_size));
  EXPECT_TRUE(run.ExitedWith(0)) << "clean run: " << run.standard_output;
  return folder.Exists("OUTPUT.PAT") ? folder.Read("OUTPUT.PAT") : std::string();
}

// The error report for a message, as it stands on standard output, without its place.
inline std::string ReportHead(const std::string& message) {
  return "\r\n" + message + " in module MORLACK  at address 1F3A:";
}

}  // namespace morlack::testing

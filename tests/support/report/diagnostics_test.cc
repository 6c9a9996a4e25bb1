// The diagnostics' rules that a run through the program shows only when another program
// changes the folder under it, called here directly: what a new line of the script
// forgets, and where a name missing from the current folder is looked for beside the
// script.
#include "support/report/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

support::ErrorStop InputOutputErrorAt(std::string_view file) {
  support::ErrorStop stop(support::kDeviceIoError, support::Place{}, EIO);
  stop.file.Assign(file);
  return stop;
}

// A line of the script holds no directive's name and no address mistake until its own
// directive sets them: a stop on a later line at the file an earlier directive named is
// that file's alone, and a later directive's report says nothing of the earlier address.
TEST(Diagnostics, ANewLineForgetsTheDirectiveBeforeIt) {
  FaultHost host;
  support::Diagnostics diagnostics(host);
  diagnostics.SetScript("PATCH.PAT");
  diagnostics.SetLine(1);
  support::AddressMistake mistake;
  mistake.shorter = true;
  mistake.taken = "$AB X";
  diagnostics.SetAddressMistake(mistake);
  diagnostics.SetDirectiveName("A.BIN");
  diagnostics.SetLine(2);

  diagnostics.ReportStop(InputOutputErrorAt("A.BIN"));
  EXPECT_EQ(host.standard_error, "morlack: A.BIN: Input/output error\n");

  host.standard_error.clear();
  diagnostics.SetDirectiveName("B.BIN");
  diagnostics.ReportDirectiveFileNotFound(/*exists=*/true, /*enter_awaited=*/false);
  EXPECT_EQ(host.standard_error, "morlack: PATCH.PAT:2: B.BIN: is empty\n");
}

// The directive's file was missing when it was opened and is there when the report is
// made, as if another program had just made it. Only a script with a folder of its own
// has a place beside it: a drive alone names the drive's current folder (here the run's),
// a name without any folder has none, whatever files start like the script's name.
TEST(Diagnostics, AFileBesideTheScriptIsLookedForOnlyUnderTheScriptsFolder) {
  struct Case {
    const char* script;
    std::vector<std::string> files;
    bool hint;
  };
  const Case kCases[] = {
      {"sub/x.pat", {"sub/NOPE.BIN"}, true},
      {"c:x.pat", {"NOPE.BIN"}, true},
      {"PATCH.PAT", {"NOPE.BIN", "PATCH.PATNOPE.BIN"}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    const fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directory(dir / "sub");
    for (const std::string& file : c.files) dir.Write(file, "x");
    FaultHost host;
    support::Diagnostics diagnostics(host);
    diagnostics.SetScript(c.script);
    diagnostics.SetLine(1);
    diagnostics.SetDirectiveName("NOPE.BIN");
    diagnostics.ReportDirectiveFileNotFound(/*exists=*/false, /*enter_awaited=*/false);
    fs::current_path(saved);
    const std::string hint =
        c.hint ? "; names are looked up from the current folder, not the script's" : "";
    EXPECT_EQ(host.standard_error, "morlack: " + std::string(c.script) +
                                       ":1: NOPE.BIN: No such file or directory" + hint + "\n");
  }
}

}  // namespace
}  // namespace morlack::testing

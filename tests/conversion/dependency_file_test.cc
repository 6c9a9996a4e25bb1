// The dependency file: names written for make, each file once, and whole runs with
// --depfile in-process through the test host: the rule after a success, and a file that is
// only ever the old one or the new one whichever call of the run fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/dependency_file.h"
#include "conversion/program.h"
#include "helpers/fault_host.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/errors/exit_status.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

TEST(MakeNameTest, EscapesWhatMakeWouldReadOtherwise) {
  const struct {
    const char* name;
    const char* written;
  } cases[] = {
      {"LOGO.BIN", "LOGO.BIN"},
      {"sub/My File.bin", "sub/My\\ File.bin"},
      {"two  blanks", "two\\ \\ blanks"},
      {"cost$5.bin", "cost$$5.bin"},
      {"#1.bin", "\\#1.bin"},
      // Backslashes before a blank are doubled, others are not.
      {"a\\ b", "a\\\\\\ b"},
      {"a\\b", "a\\b"},
      // A drive's colon before "/" stays; any other colon is escaped.
      {"C:/game/LOGO.BIN", "C:/game/LOGO.BIN"},
      {"D:GAME.PAT", "D\\:GAME.PAT"},
      {"x:y", "x\\:y"},
      // Only one letter before the colon, and the colon then before a separator, is a drive.
      {"ab/c:d", "ab/c\\:d"},
      {"1:/c", "1\\:/c"},
      // A drive is a letter: the bytes just outside A-Z and a-z are not one.
      {"a:/c", "a:/c"},
      {"z:/c", "z:/c"},
      {"Z:/c", "Z:/c"},
      {"@:/c", "@\\:/c"},
      {"[:/c", "[\\:/c"},
      {"`:/c", "`\\:/c"},
      {"{:/c", "{\\:/c"},
      {"C:", "C\\:"},
      {"../Sub/DATA.BIN", "../Sub/DATA.BIN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(conversion::MakeName(c.name), c.written) << c.name;
  }
}

TEST(DependenciesTest, EachFileOnceInTheOrderFirstRead) {
  conversion::Dependencies files;
  files.SetTarget({"OUTPUT.PAT", 1, 10});
  files.Add({"PATCH.PAT", 1, 11});
  files.Add({"LOGO.BIN", 1, 12});
  files.Add({"./LOGO.BIN", 1, 12});  // the same file by another name
  files.Add({"my file.bin", 1, 13});
  files.Add({"PATCH.PAT", 1, 11});  // a directive naming the script
  EXPECT_EQ(files.MakeRule(), "OUTPUT.PAT: PATCH.PAT LOGO.BIN my\\ file.bin\n");
  EXPECT_TRUE(files.IsFileOfTheRun(1, 10));
  EXPECT_TRUE(files.IsFileOfTheRun(1, 13));
  EXPECT_FALSE(files.IsFileOfTheRun(2, 13));
}

// Whole runs in a temporary folder, which is the current directory while the test runs.
class DependencyFileRun : public ::testing::Test {
 protected:
  DependencyFileRun() : saved_(fs::current_path()) {
    fs::current_path(dir_.path());
    fs::create_directory(dir_ / "Sub");
    dir_.Write("Patch.pat",
               "; two binaries\r\n%patchfile $C000 logo.bin\r\n"
               "%patchfile $C100 SUB/./data.BIN\r\n%patchfile $C200 ./Logo.Bin\r\n");
    dir_.Write("Logo.Bin", "\x01\x02");
    dir_.Write("Sub/Data.bin", "\x03");
  }
  ~DependencyFileRun() override { fs::current_path(saved_); }

  // The folder's names, the test host's console files left out.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The rule a clean run writes: the names spelled as on disk where the lookup reads each
  // folder, as given where the file system matches them itself.
  std::string CleanRule() {
    return host_.FileSystemIgnoresCase() ? "OUTPUT.PAT: patch.pat logo.bin SUB/./data.BIN\n"
                                         : "OUTPUT.PAT: Patch.pat Logo.Bin Sub/./Data.bin\n";
  }

  TempDir dir_;
  fs::path saved_;
  FaultHost host_;
};

TEST_F(DependencyFileRun, WritesTheRuleAfterASuccess) {
  dir_.Write("OUT.D", "old rule\n");
  ASSERT_EQ(conversion::RunProgram(host_, {"patch.pat", "--depfile=OUT.D"}), support::kExitSuccess)
      << ShowBytes(host_.standard_output);
  EXPECT_EQ(dir_.Read("OUT.D"), CleanRule());
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"Logo.Bin", "OUT.D", "OUTPUT.PAT", "Patch.pat", "Sub"}));
}

// A new file another run left behind is never touched: the next name is taken.
TEST_F(DependencyFileRun, LeavesANewFileOfAnotherRunAlone) {
  dir_.Write("OUT.D.new", "another run's");
  ASSERT_EQ(conversion::RunProgram(host_, {"--depfile=OUT.D", "patch.pat"}), support::kExitSuccess);
  EXPECT_EQ(dir_.Read("OUT.D"), CleanRule());
  EXPECT_EQ(dir_.Read("OUT.D.new"), "another run's");
  EXPECT_FALSE(dir_.Exists("OUT.D.new1"));
}

// The script, a binary file and the output script are never taken for the dependency
// file: the run stops, and the file is as it was.
TEST_F(DependencyFileRun, NeverReplacesAFileOfTheRun) {
  for (const char* name : {"Patch.pat", "Sub/Data.bin", "OUTPUT.PAT"}) {
    SCOPED_TRACE(name);
    FaultHost host;
    const std::string before = fs::exists(name) ? dir_.Read(name) : "";
    EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", std::string("--depfile=") + name}),
              support::kExitFailure);
    EXPECT_NE(host.standard_output.find("File already open"), std::string::npos)
        << ShowBytes(host.standard_output);
    if (std::string(name) != "OUTPUT.PAT") {
      EXPECT_EQ(dir_.Read(name), before);
    }
    EXPECT_FALSE(dir_.Exists(std::string(name) + ".new"));
  }
}

// A dependency file whose folder is missing, or is a file, stops the run before the
// conversion: no output script is made.
TEST_F(DependencyFileRun, FolderThatIsNoFolderStopsTheRunFirst) {
  for (const char* name : {"nodir/OUT.D", "Logo.Bin/OUT.D", "Logo.Bin/sub/OUT.D"}) {
    SCOPED_TRACE(name);
    FaultHost host;
    EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", std::string("--depfile=") + name}),
              support::kExitFailure);
    EXPECT_NE(host.standard_output.find("Path not found"), std::string::npos)
        << ShowBytes(host.standard_output);
    EXPECT_FALSE(dir_.Exists("OUTPUT.PAT"));
  }
}

// Every call of a run with --depfile failed in turn, once: a run that still succeeds has
// written the new rule; one that stops has left the old file whole; and no new file is
// ever left beside it.
TEST_F(DependencyFileRun, EveryFaultLeavesTheOldFileOrTheNewOne) {
  const CallKind kinds[] = {CallKind::kOpen,         CallKind::kWrite,  CallKind::kClose,
                            CallKind::kStat,         CallKind::kRename, CallKind::kDelete,
                            CallKind::kListDirectory};
  int failed_runs = 0;
  for (const CallKind kind : kinds) {
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, 1000) << CallKindName(kind);
      dir_.Write("OUT.D", "old rule\n");
      fs::remove(dir_ / "OUTPUT.PAT");
      fs::remove(dir_ / "TEMP.TXT");
      FaultHost host;
      host.FailCall(kind, nth, EIO);
      const int status = conversion::RunProgram(host, {"--depfile=OUT.D", "patch.pat"});
      if (!host.FaultMet()) break;
      const std::string what = std::string(CallKindName(kind)) + " #" + std::to_string(nth);
      const std::string rule = dir_.Read("OUT.D");
      if (status == support::kExitSuccess) {
        EXPECT_EQ(rule, CleanRule()) << what;
      } else {
        ++failed_runs;
        EXPECT_EQ(rule, "old rule\n") << what << ": " << ShowBytes(host.standard_output);
      }
      for (const std::string& name : Entries()) {
        EXPECT_EQ(name.find("OUT.D.new"), std::string::npos) << what << " left " << name;
      }
    }
  }
  EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace morlack::testing

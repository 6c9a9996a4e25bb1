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
      {" lead", "\\ lead"},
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
      {"A:/c", "A:/c"},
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

// A folder's name, or a name that ends in a separator, is no file to write: the run stops
// before the conversion and makes nothing of that name.
TEST_F(DependencyFileRun, NameOfAFolderStopsTheRunFirst) {
  for (const char* name : {"OUT.D/", "Sub/", ".", "/"}) {
    SCOPED_TRACE(name);
    FaultHost host;
    EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", std::string("--depfile=") + name}),
              support::kExitFailure);
    EXPECT_NE(host.standard_output.find("Path/File access error"), std::string::npos)
        << ShowBytes(host.standard_output);
    EXPECT_FALSE(dir_.Exists("OUTPUT.PAT"));
    EXPECT_FALSE(dir_.Exists("OUT.D"));
  }
}

// Only a folder that is surely not there stops the run first: a status query of the folder
// that is refused leaves the name to the write, which here succeeds.
TEST_F(DependencyFileRun, RefusedStatusOfTheFolderIsNoMissingFolder) {
  // The check comes before the run opens its folder, and the machine's host keeps the
  // folder of an earlier run in this process: each run here starts from this folder, as a
  // process of its own would.
  int folder_stat = 0;
  {
    FaultHost counting;
    ASSERT_TRUE(counting.OpenRunFolder().ok());
    counting.observer = [&](const FileCall& call) {
      if (call.kind == CallKind::kStat && fs::path(call.path).filename() == "Sub" &&
          folder_stat == 0) {
        folder_stat = counting.CountOnFile(CallKind::kStat, "Sub");
      }
    };
    ASSERT_EQ(conversion::RunProgram(counting, {"patch.pat", "--depfile=Sub/OUT.D"}),
              support::kExitSuccess);
  }
  ASSERT_GT(folder_stat, 0);
  fs::remove(dir_ / "Sub/OUT.D");
  FaultHost host;
  ASSERT_TRUE(host.OpenRunFolder().ok());
  host.FailCallOnFile(CallKind::kStat, "Sub", folder_stat, EACCES);
  EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", "--depfile=Sub/OUT.D"}),
            support::kExitSuccess)
      << ShowBytes(host.standard_output);
  EXPECT_TRUE(host.FaultMet());
  EXPECT_EQ(dir_.Read("Sub/OUT.D"), CleanRule());
}

// New files left beside the dependency file are passed over, up to a hundred names
// (OUT.D.new, OUT.D.new1 to OUT.D.new99); with every one taken the run stops. Either way
// the files left are not touched and the old rule stays until a new one replaces it.
TEST_F(DependencyFileRun, TriesAHundredNamesForItsNewFile) {
  const auto new_file = [](int i) { return "OUT.D.new" + (i == 0 ? "" : std::to_string(i)); };
  const struct {
    int first, last;  // the new files left, by number
    bool succeeds;
  } cases[] = {{0, 98, true}, {1, 99, true}, {0, 99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(new_file(c.first) + " to " + new_file(c.last));
    for (const std::string& name : Entries()) {
      if (name.rfind("OUT.D", 0) == 0) fs::remove(dir_ / name);
    }
    fs::remove(dir_ / "OUTPUT.PAT");
    dir_.Write("OUT.D", "old rule\n");
    for (int i = c.first; i <= c.last; ++i) dir_.Write(new_file(i), "left\n");
    FaultHost host;
    const int status = conversion::RunProgram(host, {"patch.pat", "--depfile=OUT.D"});
    EXPECT_EQ(status, c.succeeds ? support::kExitSuccess : support::kExitFailure)
        << ShowBytes(host.standard_output);
    EXPECT_EQ(dir_.Read("OUT.D"), c.succeeds ? CleanRule() : "old rule\n");
    for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(dir_.Read(new_file(i)), "left\n") << i;
    const auto entries = Entries();
    EXPECT_EQ(
        std::count_if(entries.begin(), entries.end(),
                      [](const std::string& name) { return name.rfind("OUT.D.new", 0) == 0; }),
        c.last - c.first + 1)
        << "a new file was left";
  }
}

// A new file that cannot be written, closed or renamed over the old one is reported as the
// failure of that step: a full disk at the write or close is "Disk full", a full folder at
// the rename is "Too many files", as at the create.
TEST_F(DependencyFileRun, AFullDiskIsReportedByTheStepItStopped) {
  const struct {
    CallKind kind;
    const char* message;
  } cases[] = {{CallKind::kOpen, "Too many files"},
               {CallKind::kWrite, "Disk full"},
               {CallKind::kClose, "Disk full"},
               {CallKind::kRename, "Too many files"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(CallKindName(c.kind));
    dir_.Write("OUT.D", "old rule\n");
    int nth = 0;
    {
      FaultHost counting;
      counting.observer = [&](const FileCall& call) {
        // A rename is seen by the name it replaces; a host may name the files in full.
        const char* name = c.kind == CallKind::kRename ? "OUT.D" : "OUT.D.new";
        if (call.kind == c.kind && fs::path(call.path).filename() == name) nth = call.number;
      };
      ASSERT_EQ(conversion::RunProgram(counting, {"patch.pat", "--depfile=OUT.D"}),
                support::kExitSuccess);
    }
    ASSERT_GT(nth, 0);
    dir_.Write("OUT.D", "old rule\n");
    FaultHost host;
    host.FailCall(c.kind, nth, ENOSPC);
    EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", "--depfile=OUT.D"}),
              support::kExitFailure);
    EXPECT_TRUE(host.FaultMet());
    EXPECT_NE(host.standard_output.find(std::string("\r\n") + c.message + " in module"),
              std::string::npos)
        << ShowBytes(host.standard_output);
    EXPECT_EQ(dir_.Read("OUT.D"), "old rule\n");
    EXPECT_FALSE(dir_.Exists("OUT.D.new"));
  }
}

// Where the name of the dependency file starts (the current folder of its drive) is asked
// once more when it is replaced; a host that cannot say then stops the run as the check at
// the start would, and nothing is written.
TEST_F(DependencyFileRun, NameStartNotFoundAtTheReplacementStopsTheRun) {
  int last = 0;
  {
    FaultHost counting;
    counting.observer = [&](const FileCall& call) {
      if (call.kind == CallKind::kCurrentDirectory) last = call.number;
    };
    ASSERT_EQ(conversion::RunProgram(counting, {"patch.pat", "--depfile=OUT.D"}),
              support::kExitSuccess);
  }
  ASSERT_GT(last, 0);
  dir_.Write("OUT.D", "old rule\n");
  FaultHost host;
  host.FailCall(CallKind::kCurrentDirectory, last, EIO);
  EXPECT_EQ(conversion::RunProgram(host, {"patch.pat", "--depfile=OUT.D"}), support::kExitFailure);
  EXPECT_TRUE(host.FaultMet());
  EXPECT_NE(host.standard_output.find("\r\nDevice unavailable in module"), std::string::npos)
      << ShowBytes(host.standard_output);
  EXPECT_EQ(dir_.Read("OUT.D"), "old rule\n");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"Logo.Bin", "OUT.D", "OUTPUT.PAT", "Patch.pat", "Sub"}));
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

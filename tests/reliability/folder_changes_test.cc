// The built program while other programs change its folder under it: the work file
// removed, replaced or made a link between the passes or before its removal, the folder
// renamed and made again, the output a link to a listed binary, a folder deeper than the
// path limit, a removed folder whose lock another run holds, FIFOs with a writer waiting, no
// descriptor left for a folder listing. The changes happen at a known moment: the preloaded library
// runs a command just before a chosen call of the program (FAULT_RUN). In every case the run
// touches no file it did not make or was not told to write, and never reports success for what it
// did not convert.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "helpers/address_sanitizer.h"
#include "helpers/preloaded_library.h"
#include "helpers/run_program.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUserNotes = "the user's own notes\r\n";

// Runs the built program in directory with the library preloaded: command runs just
// before the nth call of kind op on a path holding path_text. The log tells whether it ran.
RunResult RunChangingFolder(const std::string& directory, const std::string& op, int nth,
                            const std::string& path_text, const std::string& command,
                            const std::string& log_path) {
  RunOptions options;
  options.directory = directory;
  options.in_child = [=] {
    setenv("LD_PRELOAD", MORLACK_FAULT_SHIM_PATH, 1);
    setenv("FAULT_OP", op.c_str(), 1);
    setenv("FAULT_NTH", std::to_string(nth).c_str(), 1);
    setenv("FAULT_PATH", path_text.c_str(), 1);
    setenv("FAULT_RUN", command.c_str(), 1);
    setenv("FAULT_LOG", log_path.c_str(), 1);
    setenv("ASAN_OPTIONS", AsanOptionsWithTheLibrary().c_str(), 1);
    return 0;
  };
  return RunMorlack(options);
}

bool CommandRan(const std::string& log_path) {
  return fs::exists(log_path) && ReadFile(log_path).find("\nran\n") != std::string::npos;
}

// A moment of the run, as the call on the work file that it comes just before.
struct Moment {
  const char* op;
  int nth;
};
// The first pass has written the work file and still holds it open.
constexpr Moment kAfterTheFirstPass = {"close", 1};
// The work file is closed, and the second pass is about to open it: a file made now could
// be given the number of a removed one.
constexpr Moment kBeforeTheSecondPass = {"open", 2};
// The second pass is over; the work file is about to be removed.
constexpr Moment kAfterTheSecondPass = {"close", 2};
// The work file has been looked up for its removal, which asks once more what stands at its
// name before it removes it (the first two such calls come as the old work file is removed
// to make it anew).
constexpr Moment kJustBeforeTheRemoval = {"lstat", 3};

class FolderChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MORLACK_EMULATED) {
      GTEST_SKIP() << "a cross build's program is linked statically and run by an emulator: "
                      "no library can be preloaded into it";
    }
  }

  // The scenario in folder_ with the user's Temp.txt beside the work file; the run with
  // command run just before the moment's call on TEMP.TXT.
  RunResult RunWithTheWorkFileChanged(const Moment& moment, const std::string& command) {
    fs::remove(log_);
    WriteScenario(folder_, 100);
    // An old work file and the user's file of the same name in other letters: the run makes
    // its work file anew in place of the first in byte order, TEMP.TXT, and leaves the other.
    folder_.Write("TEMP.TXT", "an old work file");
    folder_.Write("Temp.txt", kUserNotes);
    run_ = RunChangingFolder(folder_.path(), moment.op, moment.nth, "TEMP.TXT", command, log_);
    EXPECT_TRUE(CommandRan(log_)) << "the folder was not changed during the run";
    return run_;
  }

  // The run stopped with 53, said why, and left the user's Temp.txt as it was.
  void ExpectStoppedAtTheReplacedWorkFile() const {
    EXPECT_TRUE(run_.ExitedWith(1)) << ShowBytes(run_.standard_output);
    EXPECT_NE(run_.standard_output.find(ReportHead("File not found")), std::string::npos)
        << ShowBytes(run_.standard_output);
    EXPECT_EQ(run_.standard_error, "morlack: TEMP.TXT: was replaced or removed during the run\n");
    EXPECT_EQ(folder_.Read("Temp.txt"), kUserNotes);
  }

  TempDir folder_;
  TempDir logs_;
  std::string log_ = logs_ / "shim.log";
  RunResult run_;
};

TEST_F(FolderChanges, WorkFileRemovedBetweenThePasses) {
  RunWithTheWorkFileChanged(kAfterTheFirstPass, "rm TEMP.TXT");
  ExpectStoppedAtTheReplacedWorkFile();
  EXPECT_FALSE(folder_.Exists("OUTPUT.PAT")) << "the user's notes were converted";
}

TEST_F(FolderChanges, WorkFileReplacedOrLinkedBetweenThePasses) {
  for (const Moment& moment : {kAfterTheFirstPass, kBeforeTheSecondPass})
    for (const char* command :
         {"rm TEMP.TXT && printf other > TEMP.TXT", "rm TEMP.TXT && ln -s Temp.txt TEMP.TXT"}) {
      SCOPED_TRACE(std::string(moment.op) + ": " + command);
      RunWithTheWorkFileChanged(moment, command);
      ExpectStoppedAtTheReplacedWorkFile();
      EXPECT_FALSE(folder_.Exists("OUTPUT.PAT"));
      EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / "TEMP.TXT")));
      fs::remove(folder_ / "TEMP.TXT");
    }
}

// After the second pass, before the work file is removed, also once its removal has looked
// it up: whatever stands at its name now is another program's, and stays.
TEST_F(FolderChanges, WorkFileReplacedBeforeItsRemoval) {
  struct Case {
    const char* command;
    const char* left_at_the_name;  // nullptr: nothing
  };
  const Case cases[] = {
      {"rm TEMP.TXT", nullptr},
      {"rm TEMP.TXT && printf other > TEMP.TXT", "other"},
      {"rm TEMP.TXT && ln -s Temp.txt TEMP.TXT", kUserNotes},
  };
  for (const Moment& moment : {kAfterTheSecondPass, kJustBeforeTheRemoval})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(moment.op) + ": " + c.command);
      RunWithTheWorkFileChanged(moment, c.command);
      ExpectStoppedAtTheReplacedWorkFile();
      EXPECT_TRUE(folder_.Exists("OUTPUT.PAT"));
      EXPECT_EQ(folder_.Exists("TEMP.TXT"), c.left_at_the_name != nullptr);
      if (c.left_at_the_name != nullptr) {
        EXPECT_EQ(folder_.Read("TEMP.TXT"), c.left_at_the_name);
      }
      fs::remove(folder_ / "TEMP.TXT");
    }
}

// The folder renamed and another made at its name while the run works: the run stays in
// the folder it locked, converts there and leaves the new folder alone, also when another
// run holds the new folder's lock.
TEST_F(FolderChanges, FolderRenamedAndMadeAgain) {
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "the new folder locked by another run" : "the new folder free");
    TempDir parent;
    const std::string run = parent / "build";
    const std::string fresh = parent / "fresh";
    fs::create_directory(run);
    fs::create_directory(fresh);
    WriteFile(fresh + "/TEMP.TXT", "another run's work file");
    const int lock = ::open(fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    if (locked) {
      ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    }
    WriteFile(run + "/PATCH.PAT", kScenarioScript);
    WriteFile(run + "/DATA.BIN", ScenarioBinary(100));
    fs::remove(log_);
    const RunResult result = RunChangingFolder(
        run, "close", 1, "TEMP.TXT", "cd .. && mv build build.old && mv fresh build", log_);
    ::close(lock);
    ASSERT_TRUE(CommandRan(log_));
    EXPECT_TRUE(result.ExitedWith(0))
        << ShowBytes(result.standard_output) << ShowBytes(result.standard_error);
    EXPECT_TRUE(fs::exists(parent / "build.old/OUTPUT.PAT"));
    EXPECT_FALSE(fs::exists(parent / "build.old/TEMP.TXT"));
    EXPECT_EQ(ReadFile(parent / "build/TEMP.TXT"), "another run's work file");
    EXPECT_FALSE(fs::exists(parent / "build/OUTPUT.PAT"));
  }
}

// A folder removed before the run, whose lock another run holds: the report names it "."
// since no path leads to it any more.
TEST_F(FolderChanges, RemovedFolderLockedElsewhereIsNamedAsDot) {
  TempDir parent;
  const std::string run = parent / "gone";
  fs::create_directory(run);
  WriteFile(run + "/PATCH.PAT", kScenarioScript);
  const int lock = ::open(run.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  RunOptions options;
  options.directory = run;
  options.timeout_seconds = 20;
  // The child is in the folder already: it removes it from under itself.
  options.in_child = [run] {
    return ::unlink((run + "/PATCH.PAT").c_str()) == 0 && ::rmdir(run.c_str()) == 0 ? 0 : 120;
  };
  const RunResult result = RunMorlack(options);
  ::close(lock);
  ASSERT_FALSE(fs::exists(run));
  EXPECT_TRUE(result.ExitedWith(1))
      << "exited " << result.exited << " status " << result.status << " signal " << result.signal;
  EXPECT_EQ(result.standard_error.rfind("morlack: .: ", 0), 0u) << ShowBytes(result.standard_error);
}

// OUTPUT.PAT that leads to a listed binary, and a directive that names the output itself:
// the binary is refused as the file being written, before any of it is listed.
TEST_F(FolderChanges, BinaryThatIsTheOutputIsRefused) {
  struct Case {
    const char* name;
    const char* directive_file;
    void (*make)(const TempDir&);
  };
  const Case cases[] = {
      {"a symbolic link", "DATA.BIN",
       [](const TempDir& d) { fs::create_symlink("DATA.BIN", d / "OUTPUT.PAT"); }},
      {"a hard link", "DATA.BIN",
       [](const TempDir& d) { fs::create_hard_link(d / "DATA.BIN", d / "OUTPUT.PAT"); }},
      {"the output by another letter case", "output.pat", [](const TempDir&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    folder.Write("PATCH.PAT",
                 std::string("%patchfile $C000 ") + c.directive_file + "\r\nafter\r\n");
    folder.Write("DATA.BIN", ScenarioBinary(100));
    c.make(folder);
    RunOptions options;
    options.directory = folder.path();
    const RunResult result = RunMorlack(options);
    EXPECT_TRUE(result.ExitedWith(1));
    EXPECT_NE(result.standard_output.find(ReportHead("File already open")), std::string::npos)
        << ShowBytes(result.standard_output);
    EXPECT_EQ(result.standard_error, std::string("morlack: PATCH.PAT:1: ") + c.directive_file +
                                         ": is the output file this run is writing\n");
    EXPECT_EQ(result.standard_output.find("Writing"), std::string::npos);
    EXPECT_EQ(folder.Read("OUTPUT.PAT"), "%patch $C000");
  }
}

// A current folder whose path is longer than the system's path limit converts as any other.
TEST_F(FolderChanges, FolderDeeperThanThePathLimit) {
  // The test reaches the folder step by step, as its own calls on a path this long fail.
  const fs::path previous = fs::current_path();
  fs::current_path(folder_.path());
  const std::string level(200, 'd');
  for (std::size_t depth = 0; depth <= 4200; depth += level.size() + 1) {
    ASSERT_EQ(::mkdir(level.c_str(), 0755), 0);
    fs::current_path(level);
  }
  WriteFile("PATCH.PAT", kScenarioScript);
  WriteFile("DATA.BIN", ScenarioBinary(40));
  RunOptions options;
  options.directory = ".";
  const RunResult result = RunMorlack(options);
  const bool converted = fs::exists("OUTPUT.PAT") && !fs::exists("TEMP.TXT");
  const std::string output = converted ? ReadFile("OUTPUT.PAT") : std::string();
  fs::current_path(previous);
  // rm takes such a tree apart; the folder's own removal cannot.
  EXPECT_EQ(std::system(("rm -rf '" + (folder_ / level) + "'").c_str()), 0);
  EXPECT_TRUE(result.ExitedWith(0))
      << ShowBytes(result.standard_output) << ShowBytes(result.standard_error);
  EXPECT_TRUE(converted);
  EXPECT_EQ(output, CleanScenarioOutput(40));
}

// A script or binary that is a FIFO with a writer waiting at its other end is not found,
// and is never opened: the writer stays blocked, and none of its bytes is lost.
TEST_F(FolderChanges, FifoWithAWaitingWriterIsNeverOpened) {
  for (const char* fifo : {"PATCH.PAT", "DATA.BIN"}) {
    SCOPED_TRACE(fifo);
    TempDir folder;
    WriteScenario(folder, 100);
    fs::remove(folder / fifo);
    ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0644), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      const int fd = ::open((folder / fifo).c_str(), O_WRONLY);  // waits for a reader
      _exit(fd >= 0 && ::write(fd, "bytes", 5) == 5 ? 0 : 1);
    }
    RunOptions options;
    options.directory = folder.path();
    const RunResult result = RunMorlack(options);
    int status = 0;
    const pid_t ended = ::waitpid(writer, &status, WNOHANG);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(ended, 0) << "the writer got through: the FIFO was opened";
    EXPECT_TRUE(result.ExitedWith(1));
    const std::string message = std::string(fifo) == "PATCH.PAT"
                                    ? "I couldn't find PATCH.PAT are you sure you got it right?"
                                    : "Cannot find file DATA.BIN";
    EXPECT_NE(result.standard_output.find(message), std::string::npos)
        << ShowBytes(result.standard_output);
  }
}

// No descriptor left for the folder's listing: the diagnostic gives the system's cause.
// The script is named in lower case, so that its lookup needs the listing (a name in upper
// case is asked for as it is first).
TEST_F(FolderChanges, DescriptorLimitAtTheFolderListingKeepsItsCause) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own this early";
  }
  TempDir folder;
  WriteScenario(folder, 100);
  RunOptions options;
  options.directory = folder.path();
  options.arguments = {"patch.pat"};
  // The descriptors the program starts with, and the folder the run holds: none more (the
  // loader's own opens, at start, need only that one).
  options.in_child = [] {
    const int highest = ::open("/dev/null", O_RDONLY);
    const rlim_t count = static_cast<rlim_t>(highest) + 2;
    const struct rlimit limit = {count, count};
    return highest >= 0 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : 77;
  };
  const RunResult result = RunMorlack(options);
  EXPECT_TRUE(result.ExitedWith(1));
  EXPECT_NE(result.standard_output.find(ReportHead("Path/File access error")), std::string::npos)
      << ShowBytes(result.standard_output);
  EXPECT_EQ(result.standard_error, "morlack: patch.pat: Too many open files\n");
}

}  // namespace
}  // namespace morlack::testing

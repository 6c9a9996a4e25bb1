// Faults made by the real system rather than by a test host: a full device, a small disk
// that runs out, file-size and descriptor limits, read-only and immutable files, a busy
// executable and a real refusal to an unprivileged user. Each runs the built program in
// its own folder and checks the report, the exit status and what the files kept. A test
// skips only when this machine cannot make its fault.
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "helpers/is_prefix.h"
#include "helpers/show_bytes.h"
#include "reliability/child_setup.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

void ExpectErrorStop(const RunResult& run, const std::string& message) {
  EXPECT_TRUE(run.ExitedWith(1)) << "exited " << run.exited << " status " << run.status
                                 << " signal " << run.signal;
  EXPECT_NE(run.standard_output.find(ReportHead(message)), std::string::npos)
      << ShowBytes(run.standard_output);
}

void CopyOut(const char* name, const std::string& to) {
  std::error_code ignored;
  fs::copy_file(name, to, fs::copy_options::overwrite_existing, ignored);
}

class SystemFault : public ::testing::Test {
 protected:
  RunResult Run(std::function<int()> in_child = {}) {
    RunOptions options;
    options.directory = folder_.path();
    options.in_child = std::move(in_child);
    RunResult run = RunMorlack(options);
    if (run.ExitedWith(kSkip)) skipped_ = true;
    return run;
  }

  TempDir folder_;
  bool skipped_ = false;
};

// OUTPUT.PAT follows a link as a tool's output does (the work file never does).
TEST_F(SystemFault, OutputsOnAFullDeviceReportDiskFull) {
  TempDir folder;
  const RunOptions options = ScenarioRun(folder, 100);
  ASSERT_EQ(symlink("/dev/full", (folder / "OUTPUT.PAT").c_str()), 0);
  const RunResult run = RunMorlack(options);
  ExpectErrorStop(run, "Disk full");
  EXPECT_EQ(fs::read_symlink(folder / "OUTPUT.PAT"), "/dev/full") << "the link was replaced";
}

TEST_F(SystemFault, SmallDiskRunsOutInTheMiddleOfAListing) {
  constexpr std::size_t kBinarySize = 60000;  // a listing of about 290 KB
  const std::string clean = CleanScenarioOutput(kBinarySize);
  ASSERT_GT(clean.size(), 256u * 1024);
  TempDir source;
  WriteScenario(source, kBinarySize);
  const std::string disk = folder_ / "disk";
  fs::create_directory(disk);
  const std::string kept = folder_ / "kept-output";
  const std::string kept_work = folder_ / "kept-work";

  RunOptions options;
  options.directory = folder_.path();
  options.in_child = [&]() -> int {
    if (PrivateMounts() != 0) return kSkip;
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) return kSkip;
    if (chdir(disk.c_str()) != 0) return 125;
    std::error_code error;
    fs::copy_file(source / "PATCH.PAT", "PATCH.PAT", error);
    fs::copy_file(source / "DATA.BIN", "DATA.BIN", error);
    if (error) return 125;
    return RunAndKeep([&] {
      CopyOut("OUTPUT.PAT", kept);
      CopyOut("TEMP.TXT", kept_work);
    });
  };
  const RunResult run = RunMorlack(options);
  if (run.ExitedWith(kSkip)) GTEST_SKIP() << "cannot mount a tmpfs in a private namespace";

  ExpectErrorStop(run, "Disk full");
  EXPECT_NE(run.standard_output.find("Writing DATA.BIN to patch..."), std::string::npos);
  EXPECT_EQ(run.standard_output.find("done."), std::string::npos);
  ASSERT_TRUE(fs::exists(kept));
  const std::string output = ReadFile(kept);
  // The disk took whole pages up to its end: everything before the failing write is in
  // the file, and the file breaks off inside the listing.
  EXPECT_TRUE(IsPrefix(output, clean)) << "kept " << output.size() << " bytes";
  EXPECT_GT(output.size(), 100u * 1024);
  EXPECT_LT(output.size(), clean.size());
  EXPECT_EQ(output.size() % 4096, 0u) << "the file does not end where the disk ran out";
  EXPECT_TRUE(fs::exists(kept_work)) << "the work file stays after an error stop";
}

TEST_F(SystemFault, FileSizeLimitIsADiskFullNotADeath) {
  constexpr std::size_t kLimit = 5000;
  const std::string clean = CleanScenarioOutput(4000);
  ASSERT_GT(clean.size(), kLimit);
  WriteScenario(folder_, 4000);
  const RunResult run = Run([] {
    signal(SIGXFSZ, SIG_DFL);  // what a shell leaves; the program must guard itself
    const rlimit limit{kLimit, kLimit};
    return setrlimit(RLIMIT_FSIZE, &limit) == 0 ? 0 : kSkip;
  });
  if (skipped_) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
  EXPECT_EQ(run.signal, 0) << "killed by signal " << run.signal;
  ExpectErrorStop(run, "Disk full");
  ASSERT_TRUE(folder_.Exists("OUTPUT.PAT"));
  EXPECT_EQ(folder_.Read("OUTPUT.PAT"), clean.substr(0, kLimit));
}

TEST_F(SystemFault, DescriptorLimitAtTheBinarysOpen) {
  if (RunningUnderValgrind()) GTEST_SKIP() << "valgrind fakes RLIMIT_NOFILE";
  WriteScenario(folder_, 100);
  // While the binary is opened, the run's folder, the work file, the handle kept on it and
  // OUTPUT.PAT are open besides descriptors 0 to 2, so seven descriptors let every earlier
  // step through and stop this one.
  const RunResult run = Run([] {
    close_range(3, ~0U, 0);
    const rlimit limit{7, 7};
    return setrlimit(RLIMIT_NOFILE, &limit) == 0 ? 0 : kSkip;
  });
  if (skipped_) GTEST_SKIP() << "cannot lower RLIMIT_NOFILE";
  ExpectErrorStop(run, "Path/File access error");
  EXPECT_EQ(run.standard_output.find("Writing"), std::string::npos);
  ASSERT_TRUE(folder_.Exists("OUTPUT.PAT"));
  // The head of the listing is written before the binary is opened.
  EXPECT_EQ(folder_.Read("OUTPUT.PAT"), "; one listing\r\n%patch $C000");
}

TEST_F(SystemFault, ReadOnlyMountRefusesTheWorkFile) {
  WriteScenario(folder_, 100);
  const std::string dir = folder_.path();
  const RunResult run = Run([dir] {
    if (ReadOnlyFolder(dir) != 0) return kSkip;
    return chdir(dir.c_str()) == 0 ? 0 : 125;
  });
  if (skipped_) GTEST_SKIP() << "cannot make a read-only bind mount";
  ExpectErrorStop(run, "Permission denied");
  EXPECT_EQ(run.standard_error,
            "morlack: TEMP.TXT: Read-only file system; the current folder must be writable\n");
  EXPECT_FALSE(folder_.Exists("TEMP.TXT"));
  EXPECT_FALSE(folder_.Exists("OUTPUT.PAT"));
}

class ImmutableOutput : public SystemFault {
 protected:
  void TearDown() override { SetImmutable(false); }

  // Sets or clears the immutable flag of OUTPUT.PAT; false when the system refuses.
  bool SetImmutable(bool on) {
    const int fd = open((folder_ / "OUTPUT.PAT").c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
  }
};

TEST_F(ImmutableOutput, RefusesEvenRoot) {
  WriteScenario(folder_, 100);
  folder_.Write("OUTPUT.PAT", "old content\r\n");
  if (!SetImmutable(true)) GTEST_SKIP() << "this system refuses the immutable flag";
  const RunResult run = Run();
  ExpectErrorStop(run, "Path/File access error");
  EXPECT_EQ(folder_.Read("OUTPUT.PAT"), "old content\r\n");
  EXPECT_TRUE(folder_.Exists("TEMP.TXT")) << "the work file stays after an error stop";
}

TEST_F(SystemFault, RunningExecutableAsTheOutput) {
  WriteScenario(folder_, 100);
  const std::string busy = folder_ / "OUTPUT.PAT";
  fs::copy_file("/bin/sleep", busy);
  fs::permissions(busy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const pid_t sleeper = fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    execl(busy.c_str(), "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the copy is really running, so that writing it is refused.
  const std::string exe = "/proc/" + std::to_string(sleeper) + "/exe";
  for (int i = 0; i < 500; ++i) {
    std::error_code error;
    if (fs::read_symlink(exe, error) == busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const std::string before = folder_.Read("OUTPUT.PAT");
  const RunResult run = Run();
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  ExpectErrorStop(run, "Permission denied");
  EXPECT_TRUE(folder_.Read("OUTPUT.PAT") == before) << "the running executable was changed";
}

// Runs the built program as user 65534 in folder_, which belongs to root and lets others
// in but not write. The program is copied into the folder first, since the build tree may
// not be reachable for another user.
class UnprivilegedUser : public SystemFault {
 protected:
  RunResult RunAsNobody() {
    RunOptions options;
    options.directory = folder_.path();
    options.program = ProgramReachableFrom(folder_);
    options.in_child = BecomeNobody;
    RunResult run = RunMorlack(options);
    if (run.ExitedWith(kSkip) || run.ExitedWith(122)) skipped_ = true;
    return run;
  }
};

TEST_F(UnprivilegedUser, IsRefusedTheWorkFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  WriteScenario(folder_, 100);
  const RunResult run = RunAsNobody();
  if (skipped_) GTEST_SKIP() << "cannot run the program as user 65534";
  ExpectErrorStop(run, "Path/File access error");
  EXPECT_EQ(run.standard_error,
            "morlack: TEMP.TXT: Permission denied; the current folder must be writable\n");
  EXPECT_FALSE(folder_.Exists("TEMP.TXT"));
  EXPECT_EQ(folder_.Read("PATCH.PAT"), kScenarioScript);
}

// A script the user may write but not read: its binary open, for reading only, is refused,
// before anything else is made.
TEST_F(UnprivilegedUser, WriteOnlyScriptIsRefusedItsRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  WriteScenario(folder_, 100);
  ASSERT_EQ(chown((folder_ / "PATCH.PAT").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chown(folder_.path().c_str(), kNobody, kNobody), 0);  // the work file can be made
  fs::permissions(folder_ / "PATCH.PAT", fs::perms::owner_write);
  const RunResult run = RunAsNobody();
  if (skipped_) GTEST_SKIP() << "cannot run the program as user 65534";
  ExpectErrorStop(run, "Path/File access error");
  // The hint about the folder is for the work file only.
  EXPECT_EQ(run.standard_error, "morlack: PATCH.PAT: Permission denied\n");
  EXPECT_EQ(folder_.Read("PATCH.PAT"), kScenarioScript);
  EXPECT_FALSE(folder_.Exists("TEMP.TXT")) << "the refusal came after the script's open";
  EXPECT_FALSE(folder_.Exists("OUTPUT.PAT"));
}

}  // namespace
}  // namespace morlack::testing

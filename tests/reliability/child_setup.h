// Steps that a test runs in the program's child process before it execs the program, to
// give it a real condition: a mount namespace of its own, a read-only folder, another user.
// Each returns 0 when done and kSkip when this machine cannot make the condition. Also the
// parent's side of those conditions: a program another user can run, and whether the runs
// are watched by valgrind.
#pragma once

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "helpers/run_program.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {

// A child that ends with this status makes the test skip.
inline constexpr int kSkip = 77;
inline constexpr int kNobody = 65534;

// Gives the child a mount namespace of its own whose mounts the machine never sees.
inline int PrivateMounts() {
  if (unshare(CLONE_NEWNS) != 0) return kSkip;
  if (mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip;
  return 0;
}

// Makes dir read-only in the child's own mount namespace.
inline int ReadOnlyFolder(const std::string& dir) {
  if (PrivateMounts() != 0) return kSkip;
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return kSkip;
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return kSkip;
  }
  return 0;
}

// Makes dir the child's root folder, and its current folder, with the system's own folders
// of programs and libraries, and /dev and /proc (which a sanitizer's runtime reads),
// reachable there read-only, so that a program copied into dir runs as it would in the real
// root folder. Only for root.
inline int RootedAt(const std::string& dir) {
  if (PrivateMounts() != 0) return kSkip;
  for (const char* top : {"bin", "dev", "lib", "lib32", "lib64", "libx32", "proc", "sbin", "usr"}) {
    const std::string system = std::string("/") + top;
    const std::string inside = dir + "/" + top;
    std::error_code error;
    const auto status = std::filesystem::symlink_status(system, error);
    if (error) continue;
    if (std::filesystem::is_symlink(status)) {
      std::filesystem::copy_symlink(system, inside, error);
    } else if (std::filesystem::is_directory(status)) {
      std::filesystem::create_directory(inside, error);
      if (!error &&
          (mount(system.c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
           mount(nullptr, inside.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
               0)) {
        return kSkip;
      }
    }
    if (error) return kSkip;
  }
  if (chroot(dir.c_str()) != 0 || chdir("/") != 0) return kSkip;
  return 0;
}

// Goes on as user and group 65534 with no supplementary groups.
inline int BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) return kSkip;
  return 0;
}

// Whether user 65534 may read and run the file at path, as a child that becomes that user
// finds out; false also where this process cannot become it.
inline bool NobodyCanRun(const std::string& path) {
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) _exit(BecomeNobody() == 0 && access(path.c_str(), R_OK | X_OK) == 0 ? 0 : 1);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lets another user into a folder made by TempDir (which only its owner may enter), and
// puts there what runs the program, since the build tree may be out of that user's reach
// (a checkout in a home folder of mode 0700): a copy of the executable and, for a cross
// build, a script that runs that copy under the emulator, itself copied there when the
// user cannot run it where it is. The path to start, removed with the folder.
inline std::string ProgramReachableFrom(const TempDir& dir) {
  namespace fs = std::filesystem;
  const auto reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  const auto copy_for_everyone = [&](const std::string& file, const std::string& copy) {
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, reachable);
    return copy;
  };
  fs::permissions(dir.path(), reachable);
  const ProgramFiles files = ProgramToRun();
  const std::string program = copy_for_everyone(files.executable, dir / "morlack-copy");
  if (files.emulator.empty()) return program;
  const std::string emulator = NobodyCanRun(files.emulator)
                                   ? files.emulator
                                   : copy_for_everyone(files.emulator, dir / "emulator-copy");
  const std::string script = dir / "morlack-emulated";
  WriteFile(script, "#!/bin/bash\nexec \"" + emulator + "\" " + files.emulator_arguments + " \"" +
                        program + "\" \"$@\"\n");
  fs::permissions(script, reachable);
  return script;
}

// Whether the test runs under valgrind, which fakes some limits and runs the program in
// an address space of its own.
inline bool RunningUnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::string(preload).find("valgrind") != std::string::npos;
}

// In the child: forks the program off (the hook returns 0 in the grandchild, which goes on
// to exec it), waits for it, and runs keep() while the private mounts still exist. The
// child then ends as the program did.
inline int RunAndKeep(const std::function<void()>& keep) {
  const pid_t program = fork();
  if (program < 0) return 125;
  if (program == 0) return 0;
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  keep();
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace morlack::testing

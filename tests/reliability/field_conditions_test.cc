// The built program under conditions it meets in real use rather than in a test double:
// other runs converting in the same folder at the same time, links where the work file
// goes, files it may only read, folders it may not write or list, a disk that fails while
// the console still reports progress, standard output pointed at its own files, and a
// memory limit. Each condition is made for real where this machine allows it; a test
// skips with the reason where it does not.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "e2e/end_to_end.h"
#include "helpers/address_sanitizer.h"
#include "helpers/is_prefix.h"
#include "helpers/pty_session.h"
#include "helpers/show_bytes.h"
#include "reliability/child_setup.h"
#include "reliability/scenario.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kDone[] = "Writing DATA.BIN to patch...done.\r\n";

std::string Describe(const RunResult& run) {
  if (run.timed_out) return "timed out";
  if (!run.exited) return "ended by signal " + std::to_string(run.signal);
  return "exited " + std::to_string(run.status) + ", output " + ShowBytes(run.standard_output);
}

RunResult RunIn(const std::string& dir, std::vector<std::string> arguments = {},
                std::string standard_input = "", std::function<int()> in_child = {},
                std::string program = {}) {
  RunOptions options;
  options.directory = dir;
  options.arguments = std::move(arguments);
  options.standard_input = std::move(standard_input);
  options.in_child = std::move(in_child);
  options.program = std::move(program);
  return RunMorlack(options);
}

// Every entry of a folder with its content (a link shows as its target), so that a run
// that touched anything shows.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      entries[name] = ReadFile(entry.path().string());
    } else {
      entries[name] = "(not a file)";
    }
  }
  return entries;
}

std::string Show(const std::map<std::string, std::string>& entries) {
  std::string out;
  for (const auto& [name, content] : entries) {
    out += "\n  " + name + ": " + ShowBytes(content.substr(0, 60));
  }
  return out;
}

void GiveToNobody(const std::string& path) { ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0); }

// A run at a terminal that stops at "Cannot find file MISSING.BIN" and waits there, in the
// middle of its conversion: its work file and OUTPUT.PAT are in the folder.
std::unique_ptr<PtySession> RunHeldAtAMissingBinary(const TempDir& dir) {
  dir.Write("HOLD.PAT", "held run\r\n%patchfile $C000 MISSING.BIN\r\n");
  PtyOptions options;
  options.directory = dir.path();
  options.arguments = {"HOLD.PAT"};
  auto session = std::make_unique<PtySession>(options);
  EXPECT_TRUE(session->ReadUntil("Cannot find file MISSING.BIN")) << ShowBytes(session->output());
  EXPECT_TRUE(session->WaitForRawMode());
  return session;
}

// ---------------------------------------------------------------------------------------
// One conversion per folder at a time.

TEST(SharedFolder, RunIsRefusedWhileAnotherRunConvertsThereAndNotAfterThatRunIsKilled) {
  TempDir dir;
  WriteScenario(dir, 100);
  const std::string clean = CleanScenarioOutput(100);
  auto held = RunHeldAtAMissingBinary(dir);
  ASSERT_TRUE(dir.Exists("TEMP.TXT")) << "the held run is not converting";
  const auto before = Snapshot(dir.path());

  const RunResult refused = RunIn(dir.path());
  EXPECT_TRUE(refused.ExitedWith(1)) << Describe(refused);
  EXPECT_TRUE(IsReport(refused.standard_output, "", "Permission denied"));
  const auto after = Snapshot(dir.path());
  EXPECT_TRUE(after == before) << "the refused run changed the folder\nbefore:" << Show(before)
                               << "\nafter:" << Show(after);

  held.reset();  // kill -9 of the run that holds the folder
  const RunResult next = RunIn(dir.path());
  EXPECT_TRUE(next.ExitedWith(0)) << "after the holder was killed: " << Describe(next);
  EXPECT_TRUE(SameBytes(dir.Read("OUTPUT.PAT"), clean));
}

// Scripts S0.PAT, S1.PAT, ... with a binary each, put into dir; what each converts into
// when it runs alone, in clean.
void WriteScriptsConvertedAlone(const TempDir& dir, int count, std::vector<std::string>* clean) {
  for (int k = 0; k < count; ++k) {
    const std::string script = "S" + std::to_string(k) + ".PAT";
    const std::string binary = "B" + std::to_string(k) + ".BIN";
    const std::string text = "; script " + std::to_string(k) + "\r\n%patchfile $C000 " + binary +
                             "\r\nend of " + std::to_string(k) + "\r\n";
    dir.Write(script, text);
    dir.Write(binary, std::string(300 + 50 * k, static_cast<char>('a' + k)));
    TempDir alone;
    alone.Write(script, text);
    alone.Write(binary, dir.Read(binary));
    const RunResult run = RunIn(alone.path(), {script});
    ASSERT_TRUE(run.ExitedWith(0)) << Describe(run);
    clean->push_back(alone.Read("OUTPUT.PAT"));
  }
}

// How the runs of the rounds so far ended.
struct RoundTally {
  int converted = 0;
  int refused = 0;
  int wrong = 0;
};

// Starts one run of every script in dir at once: each must convert its own script whole or
// be refused, OUTPUT.PAT must be the work of one that converted, and no work file may stay.
void RunOneRound(const TempDir& dir, const std::vector<std::string>& clean, int round,
                 RoundTally* tally) {
  const int count = static_cast<int>(clean.size());
  std::vector<RunOptions> started(count);
  for (int k = 0; k < count; ++k) {
    started[k].directory = dir.path();
    started[k].arguments = {"S" + std::to_string(k) + ".PAT"};
  }
  const std::vector<RunResult> runs = RunMorlackTogether(started);
  const std::string output = dir.Exists("OUTPUT.PAT") ? dir.Read("OUTPUT.PAT") : "";
  bool output_is_a_winners = false;
  for (int k = 0; k < count; ++k) {
    const RunResult& run = runs[k];
    const std::string done = "Writing B" + std::to_string(k) + ".BIN to patch...done.\r\n";
    if (run.ExitedWith(0) && run.standard_output == done) {
      ++tally->converted;
      output_is_a_winners = output_is_a_winners || output == clean[k];
    } else if (run.ExitedWith(1) && IsReport(run.standard_output, "", "Permission denied")) {
      ++tally->refused;
    } else {
      ++tally->wrong;
      ADD_FAILURE() << "round " << round << ", script " << k << ": " << Describe(run);
    }
  }
  if (!output_is_a_winners) {
    ++tally->wrong;
    ADD_FAILURE() << "round " << round << ": OUTPUT.PAT is no converting run's output: "
                  << ShowBytes(output.substr(0, 80)) << " (" << output.size() << " bytes)";
  }
  if (dir.Exists("TEMP.TXT")) {
    ++tally->wrong;
    ADD_FAILURE() << "round " << round << ": a work file was left";
    fs::remove(dir / "TEMP.TXT");
  }
}

// Eight scripts converted at once in one folder, round after round, as `make -j` would: a
// run either converts its own script whole or is refused, and OUTPUT.PAT is the work of a
// run that converted.
TEST(SharedFolder, ParallelRunsEitherConvertTheirOwnScriptOrAreRefused) {
  constexpr int kRuns = 8;
  constexpr int kRounds = 50;
  TempDir dir;
  std::vector<std::string> clean;
  ASSERT_NO_FATAL_FAILURE(WriteScriptsConvertedAlone(dir, kRuns, &clean));
  RoundTally tally;
  for (int round = 0; round < kRounds && tally.wrong < 5; ++round) {
    RunOneRound(dir, clean, round, &tally);
  }
  RecordProperty("converted", tally.converted);
  RecordProperty("refused", tally.refused);
  EXPECT_EQ(tally.wrong, 0) << tally.converted << " runs converted, " << tally.refused
                            << " were refused";
}

// ---------------------------------------------------------------------------------------
// The work file and links.

TEST(WorkFileLinks, ExistingEntryIsReplacedNotFollowed) {
  struct Case {
    const char* test_name;
    const char* entry;  // the name of the link in the folder
    bool hard;          // a hard link rather than a symbolic one
    bool dangling;      // a symbolic link to a file that does not exist
    bool planted;       // in a sticky folder open to all, by another user
  };
  const Case cases[] = {
      {"symbolic link", "TEMP.TXT", false, false, false},
      {"lower-case symbolic link", "temp.txt", false, false, false},
      {"hard link", "TEMP.TXT", true, false, false},
      {"dangling link", "TEMP.TXT", false, true, false},
      {"link planted in a sticky folder", "TEMP.TXT", false, false, true},
  };
  const std::string clean = CleanScenarioOutput(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir dir;
    TempDir elsewhere;
    WriteScenario(dir, 100);
    const std::string notes = elsewhere / "notes.txt";
    if (!c.dangling) WriteFile(notes, "the user's own notes\n");
    const std::string link = dir / c.entry;
    if (c.hard) {
      ASSERT_EQ(::link(notes.c_str(), link.c_str()), 0);
    } else {
      ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
    }
    if (c.planted) {
      fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
      ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
    }
    const RunResult run = RunIn(dir.path());
    EXPECT_TRUE(run.ExitedWith(0)) << Describe(run);
    EXPECT_EQ(run.standard_output, kDone);
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(notes)) << "a file was made through the link";
    } else {
      EXPECT_EQ(ReadFile(notes), "the user's own notes\n") << "written through the link";
    }
    std::error_code error;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link, error))) << "the entry was not removed";
    EXPECT_TRUE(SameBytes(dir.Exists("OUTPUT.PAT") ? dir.Read("OUTPUT.PAT") : "(none)", clean));
  }
}

// In a folder that tells letter case apart the work file's name can have several
// spellings. The run's work file is the one a lookup finds, the first in byte order: it is
// made anew and removed at the end. Every other spelling is another file, left as it was.
TEST(WorkFileLinks, OtherSpellingsOfTheWorkFileAreLeftAlone) {
  struct Case {
    const char* test_name;
    std::vector<std::string> files;  // made with their own name as content
    const char* folder;              // a folder made beside them, or nullptr
    const char* work_file;           // the entry the run replaces
  };
  const Case cases[] = {
      {"a stale work file beside the user's own", {"TEMP.TXT", "temp.txt"}, nullptr, "TEMP.TXT"},
      {"two mixed spellings", {"Temp.txt", "temp.txt"}, nullptr, "Temp.txt"},
      {"a folder beside", {"TEMP.TXT"}, "temp.txt", "TEMP.TXT"},
  };
  const std::string clean = CleanScenarioOutput(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir dir;
    WriteScenario(dir, 100);
    for (const std::string& name : c.files) dir.Write(name, name + " of the user\n");
    if (c.folder != nullptr) fs::create_directory(dir / c.folder);
    std::map<std::string, std::string> expected = Snapshot(dir.path());
    expected.erase(c.work_file);
    const RunResult run = RunIn(dir.path());
    EXPECT_TRUE(run.ExitedWith(0)) << Describe(run);
    EXPECT_EQ(run.standard_output, kDone);
    std::map<std::string, std::string> left = Snapshot(dir.path());
    EXPECT_TRUE(SameBytes(left.count("OUTPUT.PAT") ? left["OUTPUT.PAT"] : "(none)", clean));
    left.erase("OUTPUT.PAT");
    EXPECT_EQ(left, expected) << "left:" << Show(left) << "\nexpected:" << Show(expected);
  }
}

// ---------------------------------------------------------------------------------------
// Looking for a file only reads.

// Collects inotify's reports on a few files.
class FileWatch {
 public:
  explicit FileWatch(const std::vector<std::string>& paths) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& path : paths) {
      const int wd = inotify_add_watch(
          fd_, path.c_str(), IN_OPEN | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_CREATE);
      names_[wd] = fs::path(path).filename().string();
    }
  }
  ~FileWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0 && names_.count(-1) == 0; }

  // name -> the events seen on it, as letters: o open, m modify, w close after writing,
  // r close after reading only, c created. A watched folder reports the names in it.
  std::map<std::string, std::string> Events() const {
    std::map<std::string, std::string> seen;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        std::string& letters =
            seen[event->len > 0 ? std::string(event->name) : names_.at(event->wd)];
        if (event->mask & IN_OPEN) letters += 'o';
        if (event->mask & IN_MODIFY) letters += 'm';
        if (event->mask & IN_CLOSE_WRITE) letters += 'w';
        if (event->mask & IN_CLOSE_NOWRITE) letters += 'r';
        if (event->mask & IN_CREATE) letters += 'c';
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  int fd_ = -1;
  std::map<int, std::string> names_;
};

TEST(ReadOnlyLookups, ScriptAndBinaryAreOpenedOnlyForReading) {
  TempDir dir;
  WriteScenario(dir, 100);
  const FileWatch watch({dir / "PATCH.PAT", dir / "DATA.BIN"});
  if (!watch.ok()) GTEST_SKIP() << "inotify is not available here";
  const RunResult run = RunIn(dir.path());
  ASSERT_TRUE(run.ExitedWith(0)) << Describe(run);
  const auto events = watch.Events();
  for (const char* name : {"PATCH.PAT", "DATA.BIN"}) {
    const std::string seen = events.count(name) ? events.at(name) : "";
    EXPECT_NE(seen.find('o'), std::string::npos) << name << " was never opened: events " << seen;
    EXPECT_EQ(seen.find_first_of("mw"), std::string::npos)
        << name << " was opened for writing (o open, m modify, w close after writing, r close "
        << "after reading): " << seen;
  }
}

// Where a missing file is looked for in ReadOnlyLookups: a place where nothing can be made.
enum class Place { kUnwritableFolder, kReadOnlyMount, kNoFreeInodes };

// In the child: a tmpfs at place in a private mount namespace, its inodes used up.
int NoFreeInodes(const std::string& place) {
  if (PrivateMounts() != 0) return kSkip;
  if (mount("tmpfs", place.c_str(), "tmpfs", 0, "size=64k,nr_inodes=4") != 0) return kSkip;
  for (int i = 0; i < 16; ++i) {
    const std::string filler = place + "/filler" + std::to_string(i);
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) break;
    close(fd);
  }
  return 0;
}

// The step in the child that makes place one where nothing can be created. PLACE belongs
// to root, mode 755, so user 65534 may not write it.
std::function<int()> NothingCanBeCreatedAt(Place kind, const std::string& place) {
  switch (kind) {
    case Place::kUnwritableFolder:
      return BecomeNobody;
    case Place::kReadOnlyMount:
      return [place] { return ReadOnlyFolder(place); };
    case Place::kNoFreeInodes:
      return [place] { return NoFreeInodes(place); };
  }
  return {};
}

// A run from work that names a missing file in ../PLACE, and what it must show: names
// relative to the work folder keep the messages on one line.
struct MissingFileRun {
  std::vector<std::string> arguments;
  std::string shown;
};

MissingFileRun NameAMissingFile(const std::string& work, bool binary) {
  if (binary) {
    WriteFile(work + "/PATCH.PAT", "before\r\n%patchfile $C000 ../PLACE/MISSING.BIN\r\n");
    return {{}, "Cannot find file ../PLACE/MISSING.BIN\r\n? \r\n"};
  }
  return {{"../PLACE/PATCH.PAT"},
          "I couldn't find ../PLACE/PATCH.PAT are you sure you got it right?\r\n? \r\n"};
}

// A missing file is reported as not found wherever it is missing, also where nothing may
// be created.
TEST(ReadOnlyLookups, MissingFileIsReportedAsNotFoundWhereNothingCanBeCreated) {
  struct Case {
    const char* test_name;
    Place place;
    bool binary;  // the binary a directive names is missing, not the script
  };
  const Case cases[] = {
      {"script, folder the user may not write", Place::kUnwritableFolder, false},
      {"script, read-only mount", Place::kReadOnlyMount, false},
      {"script, file system with no free inode", Place::kNoFreeInodes, false},
      {"binary, folder the user may not write", Place::kUnwritableFolder, true},
      {"binary, read-only mount", Place::kReadOnlyMount, true},
      {"binary, file system with no free inode", Place::kNoFreeInodes, true},
  };
  std::string skipped;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir top;
    const std::string program = ProgramReachableFrom(top);
    const std::string work = top / "work";
    const std::string place = top / "PLACE";
    fs::create_directory(work);
    fs::create_directory(place);
    GiveToNobody(work);
    const MissingFileRun missing = NameAMissingFile(work, c.binary);
    const RunResult run =
        RunIn(work, missing.arguments, "\n", NothingCanBeCreatedAt(c.place, place), program);
    if (run.ExitedWith(kSkip) || run.ExitedWith(122)) {
      skipped += std::string(" [") + c.test_name + "]";
      continue;
    }
    EXPECT_TRUE(run.ExitedWith(1)) << Describe(run);
    EXPECT_EQ(ShowBytes(run.standard_output), ShowBytes(missing.shown));
    EXPECT_FALSE(fs::exists(place + "/PATCH.PAT") || fs::exists(place + "/MISSING.BIN"));
  }
  if (!skipped.empty()) GTEST_SKIP() << "this machine cannot make the condition of" << skipped;
}

// Looking for a missing script or binary creates nothing, so that no kill at any moment
// can leave an empty file that later runs would take for the user's own.
TEST(ReadOnlyLookups, LookingForAMissingFileCreatesNothing) {
  struct Case {
    const char* test_name;
    const char* script;  // nullptr: the script itself is missing
    const char* missing;
    const char* shown;
  };
  const Case cases[] = {
      {"script", nullptr, "PATCH.PAT",
       "I couldn't find PATCH.PAT are you sure you got it right?\r\n? \r\n"},
      {"binary", "text\r\n%patchfile $C000 MISSING.BIN\r\n", "MISSING.BIN",
       "Cannot find file MISSING.BIN\r\n? \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir dir;
    if (c.script != nullptr) dir.Write("PATCH.PAT", c.script);
    const FileWatch watch({dir.path()});
    if (!watch.ok()) GTEST_SKIP() << "inotify is not available here";
    const RunResult run = RunIn(dir.path(), {}, "\n");
    EXPECT_TRUE(run.ExitedWith(1)) << Describe(run);
    EXPECT_EQ(run.standard_output, c.shown);
    const auto events = watch.Events();
    const std::string seen = events.count(c.missing) ? events.at(c.missing) : "";
    EXPECT_EQ(seen.find('c'), std::string::npos)
        << c.missing << " was created while it was looked for: events " << seen;
    EXPECT_FALSE(dir.Exists(c.missing));
  }
}

// ---------------------------------------------------------------------------------------
// The "not found" end for a binary when OUTPUT.PAT cannot be written.

TEST(NotFoundEnd, MessageAndWaitComeBeforeTheFailingCloseOfTheOutput) {
  TempDir dir;
  dir.Write("PATCH.PAT", "abc\r\n%patchfile $D000 B.BIN\r\nend\r\n");
  ASSERT_EQ(symlink("/dev/full", (dir / "OUTPUT.PAT").c_str()), 0);
  const RunResult run = RunIn(dir.path(), {}, "\n");
  EXPECT_TRUE(run.ExitedWith(1)) << Describe(run);
  EXPECT_TRUE(IsReport(run.standard_output, "Cannot find file B.BIN\r\n? \r\n", "Disk full"));
  EXPECT_FALSE(dir.Exists("B.BIN")) << "the missing binary was created";
}

// ---------------------------------------------------------------------------------------
// The console never runs ahead of the disk: a failing write shows at the point of the
// console transcript where the output's 512-byte block filled up.

// A run whose OUTPUT.PAT fails in the middle, for DiskAndConsole.
struct DiskCase {
  const char* test_name;
  std::string script;
  std::vector<std::pair<std::string, std::size_t>> binaries;
  long size_limit;      // 0: OUTPUT.PAT is the full device instead
  std::string console;  // before the report
};

void WriteDiskCase(const TempDir& dir, const DiskCase& c) {
  dir.Write("PATCH.PAT", c.script);
  for (const auto& [name, size] : c.binaries) dir.Write(name, ScenarioBinary(size));
}

// In the child: files may grow to limit bytes, and a write past it fails instead of
// ending the program by SIGXFSZ.
std::function<int()> FileSizeLimit(long limit) {
  return [limit] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    return setrlimit(RLIMIT_FSIZE, &size) == 0 ? 0 : kSkip;
  };
}

TEST(DiskAndConsole, FailureShowsWhereTheFailingBlockFilledUp) {
  const std::string text_lines(600, 'x');
  const DiskCase cases[] = {
      {"file size limit inside a listing",
       "head\r\n%patchfile $C000 BIG.BIN\r\n%patchfile $D000 SMALL.BIN\r\n",
       {{"BIG.BIN", 10240}, {"SMALL.BIN", 16}},
       3000,
       "Writing BIG.BIN to patch..."},
      {"file size limit inside the second listing",
       "head\r\n%patchfile $C000 SMALL.BIN\r\n%patchfile $D000 BIG.BIN\r\n",
       {{"SMALL.BIN", 100}, {"BIG.BIN", 10240}},
       3000,
       "Writing SMALL.BIN to patch...done.\r\nWriting BIG.BIN to patch..."},
      {"full device under the text before a listing",
       text_lines + "\r\n%patchfile $C000 SMALL.BIN\r\n",
       {{"SMALL.BIN", 100}},
       0,
       ""},
      {"full device under the first block of a listing",
       "head\r\n%patchfile $C000 BIG.BIN\r\n",
       {{"BIG.BIN", 10240}},
       0,
       "Writing BIG.BIN to patch..."},
  };
  for (const DiskCase& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir clean_dir;
    WriteDiskCase(clean_dir, c);
    ASSERT_TRUE(RunIn(clean_dir.path()).ExitedWith(0));
    const std::string clean = clean_dir.Read("OUTPUT.PAT");
    TempDir dir;
    WriteDiskCase(dir, c);
    std::function<int()> in_child;
    if (c.size_limit == 0) {
      ASSERT_EQ(symlink("/dev/full", (dir / "OUTPUT.PAT").c_str()), 0);
    } else {
      in_child = FileSizeLimit(c.size_limit);
    }
    const RunResult run = RunIn(dir.path(), {}, "", in_child);
    if (run.ExitedWith(kSkip)) GTEST_SKIP() << "cannot lower RLIMIT_FSIZE";
    EXPECT_TRUE(run.ExitedWith(1)) << Describe(run);
    EXPECT_TRUE(IsReport(run.standard_output, c.console, "Disk full"));
    if (c.size_limit != 0) {
      const std::string kept = dir.Read("OUTPUT.PAT");
      EXPECT_TRUE(IsPrefix(kept, clean) && kept.size() < clean.size())
          << "OUTPUT.PAT is not the start of the clean output: " << kept.size() << " bytes";
    }
  }
}

// ---------------------------------------------------------------------------------------
// Running out of memory.

TEST(MemoryLimit, EveryAllocationFailureIsAnOutOfMemoryReport) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "the address sanitizer reserves far more address space than the limits swept";
  }
  if (RunningUnderValgrind()) GTEST_SKIP() << "valgrind runs the program in its own address space";
  TempDir dir;
  std::string script;
  for (int i = 0; i < 1500; ++i) script += "line " + std::to_string(i) + " of text\r\n";
  script += "%patchfile $C000 DATA.BIN\r\n";
  dir.Write("PATCH.PAT", script);
  dir.Write("DATA.BIN", ScenarioBinary(200000));

  int started = 0;
  int out_of_memory = 0;
  bool converted = false;
  std::string limits_swept;
  for (long kib = 3072; kib <= 32768 && !converted; kib += 64) {
    const RunResult run = RunIn(dir.path(), {}, "", [kib] {
      const rlimit space{static_cast<rlim_t>(kib) * 1024, static_cast<rlim_t>(kib) * 1024};
      return setrlimit(RLIMIT_AS, &space) == 0 ? 0 : kSkip;
    });
    if (run.ExitedWith(kSkip)) GTEST_SKIP() << "cannot lower RLIMIT_AS";
    // The loader, or exec itself, had no room: the program never ran.
    if ((run.ExitedWith(127) || run.ExitedWith(122)) && run.standard_output.empty()) continue;
    ++started;
    if (run.ExitedWith(0)) {
      converted = true;
      EXPECT_EQ(run.standard_output, kDone) << kib << " KiB";
    } else if (run.ExitedWith(1) &&
               run.standard_output.find(ReportHead("Out of memory")) != std::string::npos) {
      ++out_of_memory;
      // The diagnostic needs no memory either (the loader's complaints, when the program
      // never ran, went to the same place but ended those runs above).
      EXPECT_EQ(run.standard_error, "morlack: out of memory\n") << kib << " KiB";
    } else {
      ADD_FAILURE() << "with " << kib << " KiB of address space: " << Describe(run);
    }
  }
  RecordProperty("out_of_memory_reports", out_of_memory);
  EXPECT_TRUE(converted) << "no limit up to 32 MiB let the conversion through";
  EXPECT_GT(started, 0) << "the program never started within the limits swept";
}

// ---------------------------------------------------------------------------------------
// Standard output redirected into the program's own files.

TEST(RedirectedOutput, IntoOutputOrWorkFileIsFileAlreadyOpen) {
  struct Case {
    const char* test_name;
    const char* console;      // the file standard output goes to
    const char* output_link;  // a hard link made to it as OUTPUT.PAT, if any
  };
  const Case cases[] = {
      {"OUTPUT.PAT", "OUTPUT.PAT", nullptr},
      {"output.pat in lower case", "output.pat", nullptr},
      {"a hard link of OUTPUT.PAT", "console.log", "OUTPUT.PAT"},
      {"the work file", "TEMP.TXT", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir dir;
    WriteScenario(dir, 20000);  // a listing of about 100 KB
    const std::string console = c.console;
    const std::string link = c.output_link ? c.output_link : "";
    const RunResult run = RunIn(dir.path(), {}, "", [console, link] {
      const int fd = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) return 125;
      close(fd);
      if (!link.empty() && ::link(console.c_str(), link.c_str()) != 0) return 125;
      return 0;
    });
    EXPECT_TRUE(run.ExitedWith(1)) << Describe(run);
    const std::string shown = dir.Exists(c.console) ? dir.Read(c.console) : "(no such file)";
    EXPECT_TRUE(IsReport(shown, "", "File already open"));
    EXPECT_EQ(shown.find("Writing"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// Folders that may be searched but not listed.

// The root folder is a folder like any other: its name has no parent part, and the run
// finds its files there, makes its work file there and leaves OUTPUT.PAT there.
TEST(RootFolder, RunThereConvertsAsAnywhereElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change the root folder";
  if (MORLACK_EMULATED) GTEST_SKIP() << "the emulator's script would not be reachable there";
  // The second binary is named from the root, which is the current folder only there.
  const auto write_files = [](const TempDir& dir, const std::string& low_name) {
    dir.Write("X.PAT", "; in the root\r\n%patchfile $C000 data.bin\r\n%patchfile $D000 " +
                           low_name + "\r\nafter\r\n");
    dir.Write("DATA.BIN", ScenarioBinary(40));
    dir.Write("low.bin", ScenarioBinary(17));
  };
  TempDir elsewhere;
  write_files(elsewhere, "Low.Bin");
  const RunResult reference = RunIn(elsewhere.path(), {"X.PAT"});
  ASSERT_TRUE(reference.ExitedWith(0)) << Describe(reference);

  TempDir root;
  write_files(root, "/Low.Bin");
  fs::copy_file(ProgramToRun().executable, root / "morlack-copy");
  const RunResult run = RunIn(
      root.path(), {"X.PAT"}, "", [&] { return RootedAt(root.path()); }, "/morlack-copy");
  if (run.ExitedWith(kSkip) || run.ExitedWith(122)) {
    GTEST_SKIP() << "cannot make the folder the root";
  }
  EXPECT_TRUE(run.ExitedWith(0)) << Describe(run) << run.standard_error;
  EXPECT_FALSE(root.Exists("TEMP.TXT"));
  ASSERT_TRUE(root.Exists("OUTPUT.PAT"));
  EXPECT_TRUE(SameBytes(root.Read("OUTPUT.PAT"), elsewhere.Read("OUTPUT.PAT")));
}

TEST(UnlistableFolder, NameGivenOrInUpperCaseIsStillFound) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  struct Case {
    const char* test_name;
    const char* folder;  // the program's current folder, under the test's top folder
    bool script_far;     // the script is named by a path through the unlisted folder
    bool binary_far;     // the directive names the binary by such a path
  };
  const Case cases[] = {
      {"script in a folder under an unlisted one", "work", true, false},
      {"binary in a folder under an unlisted one", "work", false, true},
      {"current folder unlisted", "dropbox", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test_name);
    TempDir top;
    const std::string program = ProgramReachableFrom(top);
    // hidden/sub: "hidden" may be searched by others but not listed; "sub" is in lower
    // case, so it is found only as given.
    const std::string far = top / "hidden/sub";
    fs::create_directories(far);
    const std::string here = top / c.folder;
    fs::create_directory(here);
    GiveToNobody(here);
    const std::string binary_name = c.binary_far ? far + "/DATA.BIN" : "DATA.BIN";
    const std::string script =
        "; far and near\r\n%patchfile $C000 " + binary_name + "\r\nafter\r\n";
    WriteFile((c.script_far ? far : here) + "/X.PAT", script);
    WriteFile((c.binary_far ? far : here) + "/DATA.BIN", ScenarioBinary(100));
    const std::vector<std::string> arguments{c.script_far ? far + "/X.PAT" : "X.PAT"};

    // Root may list every folder: its run gives what the user's run must give.
    const RunResult as_root = RunIn(here, arguments);
    ASSERT_TRUE(as_root.ExitedWith(0)) << Describe(as_root);
    const std::string clean = ReadFile(here + "/OUTPUT.PAT");
    fs::remove(here + "/OUTPUT.PAT");

    fs::permissions(top / "hidden",
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    if (std::string(c.folder) == "dropbox") {
      fs::permissions(here, fs::perms::owner_write | fs::perms::owner_exec);
    }
    const RunResult run = RunIn(here, arguments, "", BecomeNobody, program);
    if (run.ExitedWith(kSkip) || run.ExitedWith(122)) {
      GTEST_SKIP() << "cannot run the program as user 65534";
    }
    EXPECT_TRUE(run.ExitedWith(0)) << Describe(run);
    EXPECT_EQ(run.standard_output, as_root.standard_output);
    EXPECT_TRUE(fs::exists(here + "/OUTPUT.PAT") &&
                SameBytes(ReadFile(here + "/OUTPUT.PAT"), clean));
    fs::permissions(here, fs::perms::owner_all);  // so that the folder can be removed
  }
}

}  // namespace
}  // namespace morlack::testing

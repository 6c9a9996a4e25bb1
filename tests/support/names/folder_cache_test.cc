// The folders a run has read: entries found again without a new read while the folder is
// unchanged or changed only by the run itself, and read again after any change the run did
// not make, when the read came within the clock's granularity of the last change, and where
// the folder's times are whole seconds. The clock is held still by the test host, so that
// nothing here depends on timing.
#include "support/names/folder_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000'000;

class FolderCacheTest : public ::testing::Test {
 protected:
  // The later of the folder's modification and status-change times.
  std::int64_t LastChange() {
    host::FileInfo info;
    EXPECT_TRUE(host::RealHost().StatPath(dir_.path(), &info).ok());
    return std::max(info.modified_ns, info.changed_ns);
  }
  // Gives the folder a modification time of its own, seconds after an old base: changes
  // made in the same tick of the file system's clock would otherwise share their times.
  void StampFolder(int seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
  }
  // Holds the clock still this long after the folder's last change.
  void ClockAfterLastChange(std::int64_t nanoseconds) {
    host_.clock_ns = LastChange() + nanoseconds;
  }
  // Makes the file through the cache, as the run makes its own files, and closes it.
  void Create(const std::string& name) {
    host::FileInfo info;
    const host::Outcome created = cache_.CreateNewFile(host_, dir_ / name, &info);
    ASSERT_TRUE(created.ok()) << created.error;
    host_.Close(static_cast<int>(created.value));
  }
  // How many times a folder has been read.
  int Reads() { return host_.Count(CallKind::kListDirectory); }
  std::string Find(std::string_view name) { return FirstMatch(cache_, host_, name); }
  // The entry a lookup in folder (the test's own by default) uses: the first match in byte
  // order, "" when there is none.
  std::string FirstMatch(support::FolderCache& cache, FaultHost& host, std::string_view name,
                         const std::string& folder = {}) {
    const support::FolderCache::Matches found =
        cache.FindEntries(host, folder.empty() ? dir_.path() : folder, name);
    EXPECT_EQ(found.host_code, 0);
    return found.entries.empty() ? std::string() : found.entries.front();
  }

  TempDir dir_;
  FaultHost host_;
  support::FolderCache cache_;
};

TEST_F(FolderCacheTest, AnUnchangedFolderIsReadOnce) {
  for (const char* name : {"abc", "ABC", "Abc", "other.bin", "PATCH.PAT"}) dir_.Write(name, "x");
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("aBc"), "ABC") << "the first match in byte order";
  EXPECT_EQ(Find("OTHER.BIN"), "other.bin");
  EXPECT_EQ(Find("patch.pat"), "PATCH.PAT");
  EXPECT_EQ(Find("missing"), "");
  EXPECT_EQ(Find("ab"), "");
  EXPECT_EQ(Reads(), 1);
}

TEST_F(FolderCacheTest, AChangeByAnotherProcessIsSeen) {
  dir_.Write("pair.bin", "lower");
  dir_.Write("GONE.BIN", "x");
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* name;
    const char* entry;
  };
  const Step kSteps[] = {
      {"a file appears", [&] { dir_.Write("New.Bin", "x"); }, "NEW.BIN", "New.Bin"},
      {"an upper-case twin appears", [&] { dir_.Write("PAIR.BIN", "upper"); }, "pair.bin",
       "PAIR.BIN"},
      {"the upper-case twin goes", [&] { fs::remove(dir_ / "PAIR.BIN"); }, "Pair.Bin", "pair.bin"},
      {"a file goes", [&] { fs::remove(dir_ / "GONE.BIN"); }, "gone.bin", ""},
      {"a file is renamed", [&] { fs::rename(dir_ / "New.Bin", dir_ / "moved.bin"); }, "MOVED.BIN",
       "moved.bin"},
  };
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("pair.bin"), "pair.bin");
  EXPECT_EQ(Find("gone.bin"), "GONE.BIN");
  int reads = Reads();
  int stamp = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.change();
    StampFolder(++stamp);
    ClockAfterLastChange(kSecond);
    EXPECT_EQ(Find(step.name), step.entry);
    EXPECT_EQ(Reads(), ++reads) << "read again after the change";
    EXPECT_EQ(Find(step.name), step.entry);
    EXPECT_EQ(Reads(), reads) << "and not again while it stays unchanged";
  }
}

// Another folder put in the place of one already read is another folder, even when the
// file system shows the same times for both.
TEST_F(FolderCacheTest, AFolderPutInThePlaceOfAnotherIsReadAgain) {
  host_.frozen_times_ns = 1000 * kSecond;
  host_.clock_ns = *host_.frozen_times_ns + 10 * kSecond;  // every read is trusted
  const std::string folder = dir_ / "sub";
  const auto first_match = [&](std::string_view name) {
    return FirstMatch(cache_, host_, name, folder);
  };
  fs::create_directory(folder);
  WriteFile(folder + "/OLD.BIN", "x");
  EXPECT_EQ(first_match("old.bin"), "OLD.BIN");
  fs::rename(folder, dir_ / "sub.before");
  fs::create_directory(folder);
  WriteFile(folder + "/NEW.BIN", "x");
  EXPECT_EQ(first_match("new.bin"), "NEW.BIN");
  EXPECT_EQ(first_match("old.bin"), "");
  EXPECT_EQ(Reads(), 2);
}

TEST_F(FolderCacheTest, AReadWithinTheClocksGranularityOfTheLastChangeIsNotTrusted) {
  dir_.Write("a.bin", "x");
  ClockAfterLastChange(kSecond / 1000);
  EXPECT_EQ(Find("A.BIN"), "a.bin");
  EXPECT_EQ(Find("A.BIN"), "a.bin");
  EXPECT_EQ(Reads(), 2) << "a change later in the same tick would not show in the times";
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("A.BIN"), "a.bin");
  EXPECT_EQ(Find("A.BIN"), "a.bin");
  EXPECT_EQ(Reads(), 3);
  // A folder whose times lie ahead of the clock is read at every lookup.
  support::FolderCache fresh;
  ClockAfterLastChange(-kSecond);
  const int before = Reads();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(FirstMatch(fresh, host_, "A.BIN"), "a.bin");
  EXPECT_EQ(Reads(), before + 2);
}

// A read is trusted only when it began more than a tick (20 ms) after the folder's last
// change, or more than two seconds and a tick where the folder's times are whole seconds:
// to the nanosecond.
TEST_F(FolderCacheTest, AReadIsTrustedFromTheNanosecondAfterTheMargin) {
  dir_.Write("a.bin", "x");
  const std::int64_t whole = (LastChange() / kSecond + 10) * kSecond;
  struct Case {
    std::int64_t last_change;
    std::int64_t read_after;
    int reads;  // of two lookups
  };
  const std::int64_t kTick = 20'000'000;
  const Case kCases[] = {
      {whole + 1, kTick, 2},
      {whole + 1, kTick + 1, 1},
      {whole, 2 * kSecond + kTick, 2},
      {whole, 2 * kSecond + kTick + 1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.last_change % kSecond) + " ns past a second, read " +
                 std::to_string(c.read_after) + " ns later");
    FaultHost host;
    host.frozen_times_ns = c.last_change;
    host.clock_ns = c.last_change + c.read_after;
    support::FolderCache cache;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(FirstMatch(cache, host, "A.BIN"), "a.bin");
    EXPECT_EQ(host.Count(CallKind::kListDirectory), c.reads);
  }
}

// A folder of exactly sixteen entries, a power of two: a name it does not hold is answered
// as surely as one it holds.
TEST_F(FolderCacheTest, AFolderOfSixteenEntriesAnswersEveryName) {
  for (int i = 0; i < 16; ++i) dir_.Write("F" + std::to_string(i) + ".BIN", "x");
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("f7.bin"), "F7.BIN");
  EXPECT_EQ(Find("MISSING.BIN"), "");
  EXPECT_EQ(Reads(), 1);
}

// A read soon after a change of the run's own, the folder's last, serves for a tick like
// entries kept up with that change.
TEST_F(FolderCacheTest, AReadSoonAfterAnOwnChangeServesForOneTick) {
  const std::int64_t last = LastChange() + 1;  // not whole seconds
  host_.frozen_times_ns = last;
  host_.clock_ns = last + kSecond / 1000;
  EXPECT_EQ(Find("TEMP.TXT"), "");  // too soon after the last change to be trusted
  Create("TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 2);
}

// Entries that were not trusted before a change of the run's own are not trusted after it:
// another process's file, made in the same tick as they were read, still shows.
TEST_F(FolderCacheTest, AnOwnChangeDoesNotMakeEntriesReadTooSoonTrusted) {
  const std::int64_t last = LastChange() + 1;  // not whole seconds
  host_.frozen_times_ns = last;
  host_.clock_ns = last + kSecond / 1000;
  EXPECT_EQ(Find("OTHER.BIN"), "");
  dir_.Write("OTHER.BIN", "x");  // in the same tick: the times stay as they were
  Create("TEMP.TXT");
  EXPECT_EQ(Find("other.bin"), "OTHER.BIN");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
}

// The index grows with the run's own entries before it fills: sixteen names in the first
// table of sixteen places, and then more, still answer every name; one taken out stays out
// when the index is built again.
TEST_F(FolderCacheTest, TheIndexGrowsBeforeItFills) {
  dir_.Write("FIRST.BIN", "x");
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("first.bin"), "FIRST.BIN");
  for (int i = 0; i < 15; ++i) Create("OWN" + std::to_string(i) + ".BIN");
  EXPECT_EQ(Find("missing.bin"), "");
  ASSERT_TRUE(cache_.RemoveEntry(host_, dir_ / "OWN3.BIN").ok());
  for (int i = 15; i < 40; ++i) Create("OWN" + std::to_string(i) + ".BIN");
  EXPECT_EQ(Find("own3.bin"), "");
  EXPECT_EQ(Find("own39.bin"), "OWN39.BIN");
  EXPECT_EQ(Find("missing.bin"), "");
  EXPECT_EQ(Reads(), 1);
}

// A read soon after another process changed the folder, later than a change of the run's
// own, is not trusted: a further change in the same tick would not show in the times.
TEST_F(FolderCacheTest, AReadSoonAfterAnOutsideChangeThatFollowedAnOwnOneIsNotTrusted) {
  const std::int64_t first = LastChange() + 1;  // not whole seconds
  host_.frozen_times_ns = first;
  host_.clock_ns = first + kSecond;
  EXPECT_EQ(Find("TEMP.TXT"), "");
  Create("TEMP.TXT");
  // Another process adds a file a millisecond later, and the lookup comes at once.
  dir_.Write("OTHER.BIN", "x");
  host_.frozen_times_ns = *host_.clock_ns + kSecond / 1000;
  host_.clock_ns = *host_.frozen_times_ns + kSecond / 1000;
  EXPECT_EQ(Find("other.bin"), "OTHER.BIN");
  // And one more in the same tick, which leaves the times as they were.
  dir_.Write("THIRD.BIN", "x");
  EXPECT_EQ(Find("third.bin"), "THIRD.BIN");
}

// Where the folder's times are finer than seconds, the run's own creates and removals are
// put into the entries without a new read; a change by anything else still shows, before
// one of the run's own as after it.
TEST_F(FolderCacheTest, TheRunsOwnChangesNeedNoNewRead) {
  dir_.Write("PATCH.PAT", "x");
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("patch.pat"), "PATCH.PAT");
  Create("TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Find("Patch.Pat"), "PATCH.PAT");
  ASSERT_TRUE(cache_.RemoveEntry(host_, dir_ / "TEMP.TXT").ok());
  EXPECT_EQ(Find("TEMP.TXT"), "");
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
  EXPECT_EQ(Reads(), 1) << "the run's own create and removal are not read again";
  // The folder gets a time of its own after each outside change: one in the same tick of
  // the file system's clock as the run's own change could not be told from it everywhere.
  dir_.Write("LATE.BIN", "x");
  StampFolder(1);
  EXPECT_EQ(Find("late.bin"), "LATE.BIN");
  EXPECT_EQ(Reads(), 2) << "a change after the run's own";
  dir_.Write("EARLY.BIN", "x");
  StampFolder(2);
  Create("WORK.TXT");
  EXPECT_EQ(Find("early.bin"), "EARLY.BIN");
  EXPECT_EQ(Find("work.txt"), "WORK.TXT");
  EXPECT_EQ(Reads(), 3) << "a change before the run's own";
}

// The same in the root folder, whose entries' names have no folder part before the "/":
// here the test's folder stands for the root.
TEST_F(FolderCacheTest, TheRunsOwnChangesInTheRootFolderNeedNoNewRead) {
  class RootedHost : public FaultHost {
   public:
    explicit RootedHost(std::string root) : root_(std::move(root)) {}
    host::Outcome Open(const std::string& path, host::OpenOptions options,
                       host::FileInfo* info) override {
      return FaultHost::Open(Real(path), options, info);
    }
    host::Outcome StatPath(const std::string& path, host::FileInfo* info) override {
      return FaultHost::StatPath(Real(path), info);
    }
    host::Outcome Delete(const std::string& path) override { return FaultHost::Delete(Real(path)); }
    host::Outcome ListDirectory(const std::string& path, const host::NameSink& take) override {
      return FaultHost::ListDirectory(Real(path), take);
    }

   private:
    std::string Real(const std::string& path) const {
      return path.starts_with('/') ? root_ + path : "(not from the root) " + path;
    }
    std::string root_;
  };
  RootedHost host(dir_.path());
  support::FolderCache cache;
  const auto find = [&](std::string_view name) { return FirstMatch(cache, host, name, "/"); };
  dir_.Write("PATCH.PAT", "x");
  ClockAfterLastChange(kSecond);
  host.clock_ns = host_.clock_ns;
  EXPECT_EQ(find("patch.pat"), "PATCH.PAT");
  host::FileInfo info;
  const host::Outcome created = cache.CreateNewFile(host, "/TEMP.TXT", &info);
  ASSERT_TRUE(created.ok()) << created.error;
  host.Close(static_cast<int>(created.value));
  EXPECT_EQ(find("temp.txt"), "TEMP.TXT");
  ASSERT_TRUE(cache.RemoveEntry(host, "/TEMP.TXT").ok());
  EXPECT_EQ(find("TEMP.TXT"), "");
  EXPECT_FALSE(dir_.Exists("TEMP.TXT"));
  EXPECT_EQ(host.Count(CallKind::kListDirectory), 1);
}

// The same in a folder whose name ends in ':', which is a folder like any other.
TEST_F(FolderCacheTest, TheRunsOwnChangesInAFolderNamedLikeADriveNeedNoNewRead) {
  const std::string folder = dir_ / "run:";
  fs::create_directory(folder);
  WriteFile(folder + "/PATCH.PAT", "x");
  ClockAfterLastChange(kSecond);
  const auto find = [&](std::string_view name) { return FirstMatch(cache_, host_, name, folder); };
  EXPECT_EQ(find("patch.pat"), "PATCH.PAT");
  host::FileInfo made;
  const host::Outcome created = cache_.CreateNewFile(host_, folder + "/TEMP.TXT", &made);
  ASSERT_TRUE(created.ok()) << created.error;
  host_.Close(static_cast<int>(created.value));
  EXPECT_EQ(find("temp.txt"), "TEMP.TXT");
  ASSERT_TRUE(cache_.RemoveEntry(host_, folder + "/TEMP.TXT").ok());
  EXPECT_EQ(find("TEMP.TXT"), "");
  EXPECT_EQ(Reads(), 1) << "the run's own create and removal are not read again";
}

// Many entries made and some removed by the run, beyond the room the folder's first read
// left for them: each is found, in any case, and a removed one is gone, still without a read.
TEST_F(FolderCacheTest, ManyChangesOfTheRunsOwnAreAllKeptUp) {
  dir_.Write("FIRST.BIN", "x");
  ClockAfterLastChange(kSecond);
  EXPECT_EQ(Find("first.bin"), "FIRST.BIN");
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) names.push_back("F" + std::to_string(i) + ".BIN");
  for (const std::string& name : names) Create(name);
  for (std::size_t i = 0; i < names.size(); i += 2) {
    ASSERT_TRUE(cache_.RemoveEntry(host_, dir_ / names[i]).ok());
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string lower = names[i];
    lower[0] = 'f';
    EXPECT_EQ(Find(lower), i % 2 == 0 ? "" : names[i]) << lower;
  }
  EXPECT_EQ(Find("First.Bin"), "FIRST.BIN");
  EXPECT_EQ(Reads(), 1);
}

// Entries kept up with a change of the run's own serve for the clock's granularity after
// it; a change by another process in the same tick would leave the folder's times as the
// run's change left them, so the next lookup after that reads the folder again.
TEST_F(FolderCacheTest, EntriesKeptUpWithAnOwnChangeServeForOneTick) {
  host_.frozen_times_ns = LastChange() + 1;  // not whole seconds
  host_.clock_ns = *host_.frozen_times_ns + kSecond;
  EXPECT_EQ(Find("TEMP.TXT"), "");
  Create("TEMP.TXT");
  dir_.Write("SAME.BIN", "x");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 1);
  *host_.clock_ns += kSecond / 50;  // 20 ms
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 1) << "still within the tick";
  *host_.clock_ns += 1;
  EXPECT_EQ(Find("same.bin"), "SAME.BIN");
  EXPECT_EQ(Reads(), 2);
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 2) << "and that read, long after the last change, is trusted";
}

// In a folder whose times are whole seconds (here: none at all), another process's change
// within the same seconds as one of the run's own would not show: the folder is read again
// after each change of the run's own.
TEST_F(FolderCacheTest, AChangeOfTheRunsOwnIsReadAgain) {
  host_.hide_times = true;
  host_.clock_ns = LastChange() + 3600 * kSecond;
  EXPECT_EQ(Find("TEMP.TXT"), "");
  EXPECT_EQ(Find("TEMP.TXT"), "");
  EXPECT_EQ(Reads(), 1);
  Create("TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 2);
  ASSERT_TRUE(cache_.RemoveEntry(host_, dir_ / "TEMP.TXT").ok());
  EXPECT_EQ(Find("temp.txt"), "");
  EXPECT_EQ(Reads(), 3);
}

// A status query around a change of the run's own that fails fails the change: one of the
// folder before it, and nothing is made; of the file just made, which the host closes again;
// of the folder after it, and the file made is closed again here. What was known of the
// folder is not used afterwards.
TEST_F(FolderCacheTest, AFailedQueryAroundAnOwnChangeFailsIt) {
  struct Case {
    const char* what;
    bool made;
    int closes;  // calls of the host's Close
  };
  const Case kCases[] = {{"the folder before the change", false, 0},
                         // The open of the file made fails: the host removes it again.
                         {"the file made", false, 0},
                         {"the folder after the change", true, 1}};
  for (int nth = 1; nth <= 3; ++nth) {
    const Case& c = kCases[nth - 1];
    SCOPED_TRACE(c.what);
    FaultHost host;
    support::FolderCache cache;
    ClockAfterLastChange(kSecond);
    host.clock_ns = host_.clock_ns;
    EXPECT_EQ(FirstMatch(cache, host, "new.bin"), "");
    host.FailCall(CallKind::kStat, host.Count(CallKind::kStat) + nth, EIO);
    host::FileInfo info;
    EXPECT_EQ(cache.CreateNewFile(host, dir_ / "NEW.BIN", &info).error, EIO);
    EXPECT_EQ(dir_.Exists("NEW.BIN"), c.made);
    EXPECT_EQ(host.Count(CallKind::kClose), c.closes);
    const int reads = host.Count(CallKind::kListDirectory);
    EXPECT_EQ(FirstMatch(cache, host, "new.bin"), c.made ? "NEW.BIN" : "");
    EXPECT_EQ(host.Count(CallKind::kListDirectory), reads + 1);
    fs::remove(dir_ / "NEW.BIN");
  }
}

TEST_F(FolderCacheTest, AFailedQueryOfTheFolderIsReportedAndNotKept) {
  dir_.Write("a.bin", "x");
  // A folder whose status could not be had is read again even when it has not changed; a
  // listing is asked for only after a change.
  const struct {
    CallKind kind;
    bool changed;
  } kCases[] = {
      {CallKind::kStat, true}, {CallKind::kListDirectory, true}, {CallKind::kStat, false}};
  for (const auto& [kind, changed] : kCases) {
    SCOPED_TRACE(std::string(CallKindName(kind)) + (changed ? ", changed" : ", unchanged"));
    FaultHost host;
    support::FolderCache cache;
    ClockAfterLastChange(kSecond);
    host.clock_ns = host_.clock_ns;
    EXPECT_EQ(FirstMatch(cache, host, "a.bin"), "a.bin");
    if (changed) {
      // A change, so that the folder has to be read again.
      dir_.Write(std::string("b.") + CallKindName(kind), "x");
      ClockAfterLastChange(kSecond);
      host.clock_ns = host_.clock_ns;
    }
    host.FailCall(kind, host.Count(kind) + 1, EIO);
    const support::FolderCache::Matches failed = cache.FindEntries(host, dir_.path(), "a.bin");
    EXPECT_EQ(failed.host_code, EIO);
    EXPECT_TRUE(failed.entries.empty());
    const int reads = host.Count(CallKind::kListDirectory);
    EXPECT_EQ(FirstMatch(cache, host, "a.bin"), "a.bin");
    EXPECT_EQ(host.Count(CallKind::kListDirectory), reads + 1)
        << "what was known before the failure is not used";
  }
}

// After a failed query or change in a folder, nothing of what was known of it is left to
// keep up: a file made there next asks of the folder what a file made in a folder never
// read asks.
TEST_F(FolderCacheTest, AFileMadeAfterAFailureInItsFolderAsksWhatOneInAFolderNeverReadAsks) {
  dir_.Write("OLD.BIN", "x");
  ClockAfterLastChange(kSecond);
  const struct {
    const char* what;
    std::function<void(FaultHost&, support::FolderCache&)> fail;
  } kCases[] = {
      {"its listing failed",
       [&](FaultHost& host, support::FolderCache& cache) {
         host.FailCall(CallKind::kListDirectory, 1, EIO);
         EXPECT_EQ(cache.FindEntries(host, dir_.path(), "old.bin").host_code, EIO);
       }},
      {"its status after a change of the run's own failed",
       [&](FaultHost& host, support::FolderCache& cache) {
         EXPECT_EQ(FirstMatch(cache, host, "old.bin"), "OLD.BIN");
         // The third status query of the create: the folder's after the file is made.
         host.FailCall(CallKind::kStat, host.Count(CallKind::kStat) + 3, EIO);
         host::FileInfo info;
         EXPECT_EQ(cache.CreateNewFile(host, dir_ / "MADE.BIN", &info).error, EIO);
         fs::remove(dir_ / "MADE.BIN");
       }},
      {"a create in it failed",
       [&](FaultHost& host, support::FolderCache& cache) {
         EXPECT_EQ(FirstMatch(cache, host, "old.bin"), "OLD.BIN");
         host.FailCall(CallKind::kOpen, host.Count(CallKind::kOpen) + 1, EIO);
         host::FileInfo info;
         EXPECT_EQ(cache.CreateNewFile(host, dir_ / "MADE.BIN", &info).error, EIO);
       }},
      {"a removal in it failed",
       [&](FaultHost& host, support::FolderCache& cache) {
         EXPECT_EQ(FirstMatch(cache, host, "old.bin"), "OLD.BIN");
         host.FailCall(CallKind::kDelete, host.Count(CallKind::kDelete) + 1, EIO);
         EXPECT_EQ(cache.RemoveEntry(host, dir_ / "OLD.BIN").error, EIO);
       }},
  };
  // The status queries of a create of NEW.BIN, after what happened first.
  const auto statuses_asked_by_the_create =
      [&](const std::function<void(FaultHost&, support::FolderCache&)>& first) {
        FaultHost host;
        host.clock_ns = host_.clock_ns;
        support::FolderCache cache;
        if (first) first(host, cache);
        EXPECT_TRUE(host.FaultMet() || !first);
        const int before = host.Count(CallKind::kStat);
        host::FileInfo info;
        const host::Outcome created = cache.CreateNewFile(host, dir_ / "NEW.BIN", &info);
        EXPECT_TRUE(created.ok()) << created.error;
        if (created.ok()) host.Close(static_cast<int>(created.value));
        fs::remove(dir_ / "NEW.BIN");
        return host.Count(CallKind::kStat) - before;
      };
  const int never_read = statuses_asked_by_the_create(nullptr);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(statuses_asked_by_the_create(c.fail), never_read);
  }
}

// A folder of 64 KiB or more is not read for a name whose spellings cost less to ask for
// than its read, at 256 bytes of folder a spelling and four more for the folder's open,
// counted over the lookups in the folder: once they would reach the read, the folder is read,
// and its entries serve.
TEST_F(FolderCacheTest, ALargeFolderIsLeftToItsSpellingsUntilTheyWouldCostItsRead) {
  dir_.Write("ABC", "x");
  ClockAfterLastChange(kSecond);
  struct Case {
    const char* what;
    std::uint64_t folder_size;
    std::string name;
    int left_to_spellings;  // lookups before the first read
  };
  const Case kCases[] = {
      {"64 KiB, three letters", 64 * 1024, "abc", 21},
      {"64 KiB, no letters", 64 * 1024, "1234", 51},
      // 32 lookups of 8 spellings each (4 of the name and the folder's open) cost 256
      // spellings of 256 bytes: the read's cost exactly, which they may reach.
      {"64 KiB, two letters", 64 * 1024, "ab", 32},
      {"64 KiB, seven letters", 64 * 1024, "abcd.efg", 1},
      {"64 KiB, eight letters", 64 * 1024, "abcd.efgh", 0},
      {"a byte less than 64 KiB", 64 * 1024 - 1, "abc", 0},
      {"64 MiB, sixteen letters", std::uint64_t{64} << 20, "abcdefgh.ijklmnop", 3},
      {"64 MiB, seventeen letters", std::uint64_t{64} << 20, "abcdefgh.ijklmnopq", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    FaultHost host;
    host.clock_ns = host_.clock_ns;
    host.folder_size = c.folder_size;
    support::FolderCache cache;
    int spelled = 0;
    for (int lookup = 0; lookup < 60; ++lookup) {
      const support::FolderCache::Matches found = cache.FindEntries(host, dir_.path(), c.name);
      EXPECT_EQ(found.host_code, 0);
      if (!found.ask_spellings) break;
      EXPECT_TRUE(found.entries.empty());
      ++spelled;
    }
    EXPECT_EQ(spelled, c.left_to_spellings);
    EXPECT_EQ(host.Count(CallKind::kListDirectory), 1);
    EXPECT_EQ(FirstMatch(cache, host, "abc"), "ABC");
    EXPECT_EQ(host.Count(CallKind::kListDirectory), 1) << "the entries read serve";
  }
}

TEST_F(FolderCacheTest, TheCurrentDirectoryIsAskedOnceUnlessItFails) {
  host_.FailCall(CallKind::kCurrentDirectory, 1, EACCES);
  host::NameStart start;
  EXPECT_EQ(cache_.FindNameStart(host_, 0, true, &start).error, EACCES);
  ASSERT_TRUE(cache_.FindNameStart(host_, 0, true, &start).ok());
  host::NameStart again;
  ASSERT_TRUE(cache_.FindNameStart(host_, 0, true, &again).ok());
  EXPECT_EQ(again.root, start.root);
  EXPECT_EQ(again.current, start.current);
  EXPECT_EQ(host_.Count(CallKind::kCurrentDirectory), 2);
}

}  // namespace
}  // namespace morlack::testing

// The folders a run has read: entries found again without a new read while the folder is
// unchanged, and read again after any change the run did not make itself, after a change
// of its own, and when the read came within the clock's granularity of the last change.
// The clock is held still by the test host, so that nothing here depends on timing.
#include "support/names/folder_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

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
  // How many times a folder has been read.
  int Reads() { return host_.Count(CallKind::kListDirectory); }
  std::string Find(std::string_view name) {
    const support::FolderCache::Found found = cache_.FindEntry(host_, dir_.path(), name);
    EXPECT_EQ(found.error, 0);
    return found.entry;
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
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(fresh.FindEntry(host_, dir_.path(), "A.BIN").entry, "a.bin");
  EXPECT_EQ(Reads(), before + 2);
}

TEST_F(FolderCacheTest, AChangeOfTheRunsOwnIsReadAgain) {
  // With the folder's times hidden, only the record of the run's own change tells.
  host_.hide_times = true;
  host_.clock_ns = LastChange() + 3600 * kSecond;
  EXPECT_EQ(Find("TEMP.TXT"), "");
  EXPECT_EQ(Find("TEMP.TXT"), "");
  EXPECT_EQ(Reads(), 1);
  dir_.Write("TEMP.TXT", "x");
  cache_.Changed(dir_ / "TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "TEMP.TXT");
  EXPECT_EQ(Reads(), 2);
  fs::remove(dir_ / "TEMP.TXT");
  cache_.Changed(dir_ / "TEMP.TXT");
  EXPECT_EQ(Find("temp.txt"), "");
}

TEST_F(FolderCacheTest, AFailedQueryOfTheFolderIsReportedAndNotKept) {
  dir_.Write("a.bin", "x");
  for (const CallKind kind : {CallKind::kStat, CallKind::kListDirectory}) {
    SCOPED_TRACE(CallKindName(kind));
    FaultHost host;
    support::FolderCache cache;
    ClockAfterLastChange(kSecond);
    host.clock_ns = host_.clock_ns;
    EXPECT_EQ(cache.FindEntry(host, dir_.path(), "a.bin").entry, "a.bin");
    // A change, so that the folder has to be read again.
    dir_.Write(std::string("b.") + CallKindName(kind), "x");
    ClockAfterLastChange(kSecond);
    host.clock_ns = host_.clock_ns;
    host.FailCall(kind, host.Count(kind) + 1, EIO);
    const support::FolderCache::Found failed = cache.FindEntry(host, dir_.path(), "a.bin");
    EXPECT_EQ(failed.error, EIO);
    EXPECT_EQ(failed.entry, "");
    const int reads = host.Count(CallKind::kListDirectory);
    EXPECT_EQ(cache.FindEntry(host, dir_.path(), "a.bin").entry, "a.bin");
    EXPECT_EQ(host.Count(CallKind::kListDirectory), reads + 1)
        << "what was known before the failure is not used";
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

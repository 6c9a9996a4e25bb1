// Finding a file by its name (FindFile): the entry a lookup ignoring case gives, and what is at
// its path. A last component given in upper case is asked for at once, since no other spelling
// can come before it; every other name, and that one when nothing stands at it, is found in
// the folder's entries as before, with the same answer either way.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/names/file_names.h"
#include "support/names/name_lookup.h"

namespace morlack::testing {
namespace {

class FindFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the calls on the test's own folder count: the folders above it are looked up too.
    host_.observer = [this](const FileCall& call) {
      if (call.path.rfind(dir_.path(), 0) != 0) return;
      const std::string name = call.path.substr(std::min(call.path.size(), dir_.path().size() + 1));
      if (call.kind == CallKind::kListDirectory && name.empty()) ++listings_;
      if (call.kind == CallKind::kStat && !name.empty()) stats_.push_back(name);
    };
  }

  support::FoundFile Find(const std::string& name) {
    const support::FullName full =
        support::JoinWithDirectory(support::ParseFileName(name), "/", dir_.path().substr(1));
    return support::FindFile(host_, full, support::FileOperation::kOpenBinary, &folders_);
  }
  // The last component of the path found.
  static std::string Entry(const support::FoundFile& found) {
    return found.path.substr(found.path.rfind('/') + 1);
  }
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (dir_ / name).c_str()), 0);
  }

  TempDir dir_;
  FaultHost host_;
  support::FolderCache folders_;
  int listings_ = 0;                // of the test's folder
  std::vector<std::string> stats_;  // the names in it whose status was asked
};

// The answer is the one the folder's entries give: the first match in byte order, a link to
// nothing counting as missing. Only a name in upper case whose entry leads to a file needs
// no listing.
TEST_F(FindFileTest, AnUpperCaseNameIsAskedForFirst) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each holds as many bytes as its place in the list, plus 1
    const char* dangling_link;       // an entry that leads nowhere, or nullptr
    const char* name;
    const char* entry;  // the last component of the path found
    bool exists;
    int listings;
  };
  const Case kCases[] = {
      {"upper case, with a twin",
       {"data.bin", "DATA.BIN"},
       nullptr,
       "DATA.BIN",
       "DATA.BIN",
       true,
       0},
      {"upper case, only other spellings",
       {"data.bin", "Data.Bin"},
       nullptr,
       "DATA.BIN",
       "Data.Bin",
       true,
       1},
      {"upper case at a link to nothing",
       {"data.bin"},
       "DATA.BIN",
       "DATA.BIN",
       "DATA.BIN",
       false,
       1},
      {"upper case, nothing", {"other.bin"}, nullptr, "DATA.BIN", "DATA.BIN", false, 1},
      {"lower case", {"data.bin", "DATA.BIN"}, nullptr, "data.bin", "DATA.BIN", true, 1},
      {"no letters", {"1234"}, nullptr, "1234", "1234", true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    for (std::size_t i = 0; i < c.files.size(); ++i)
      folder.Write(c.files[i], std::string(i + 1, 'x'));
    if (c.dangling_link != nullptr) {
      ASSERT_EQ(::symlink("nowhere", (folder / c.dangling_link).c_str()), 0);
    }
    FaultHost host;
    int listings = 0;
    host.observer = [&](const FileCall& call) {
      listings += call.kind == CallKind::kListDirectory && call.path == folder.path();
    };
    support::FolderCache folders;
    const support::FoundFile found = support::FindFile(
        host,
        support::JoinWithDirectory(support::ParseFileName(c.name), "/", folder.path().substr(1)),
        support::FileOperation::kOpenBinary, &folders);
    ASSERT_EQ(found.error_number, 0);
    EXPECT_EQ(found.stat_host_code, 0);
    EXPECT_EQ(Entry(found), c.entry);
    EXPECT_EQ(found.exists, c.exists);
    const auto at = std::find(c.files.begin(), c.files.end(), c.entry);
    if (c.exists && at != c.files.end()) {
      EXPECT_EQ(found.info.size, static_cast<std::uint64_t>(at - c.files.begin() + 1))
          << "the status of another file";
    }
    EXPECT_EQ(listings, c.listings);
  }
}

TEST_F(FindFileTest, AnUpperCaseNameFoundAtOnceNeedsOneStatusOnly) {
  dir_.Write("DATA.BIN", "x");
  const support::FoundFile found = Find("DATA.BIN");
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(listings_, 0);
  EXPECT_EQ(stats_, std::vector<std::string>{"DATA.BIN"});
}

// A folder on the way that the listing found but that is gone, or is no folder any more,
// when its status is asked: the path is not found (76), which the number's own words tell;
// no refusal of the system stands behind it.
TEST_F(FindFileTest, AFolderOnTheWayGoneSinceItsListingIsAPathNotFound) {
  ASSERT_EQ(::mkdir((dir_ / "Sub").c_str(), 0755), 0);
  dir_.Write("Sub/data.bin", "x");
  for (const int error : {ENOENT, ENOTDIR}) {
    SCOPED_TRACE(error);
    FaultHost host;
    host.FailCallOnFile(CallKind::kStat, "Sub", 1, error);
    support::FolderCache folders;
    const support::FoundFile found =
        support::FindFile(host,
                          support::JoinWithDirectory(support::ParseFileName("sub/data.bin"), "/",
                                                     dir_.path().substr(1)),
                          support::FileOperation::kOpenBinary, &folders);
    EXPECT_TRUE(host.FaultMet());
    EXPECT_EQ(found.error_number, support::kPathNotFound);
    EXPECT_EQ(found.host_code, 0);
  }
}

// A folder that may be searched but not listed asks for the name as given, then in upper
// case: a name given in upper case is found the same with or without the listing.
TEST_F(FindFileTest, InAFolderThatCannotBeListedTheAnswersStayTheSame) {
  dir_.Write("UPPER.BIN", "upper");
  dir_.Write("lower.bin", "lower");
  host_.FailCall(CallKind::kListDirectory, 1, EACCES, /*persistent=*/true);
  EXPECT_TRUE(Find("UPPER.BIN").exists);
  EXPECT_TRUE(Find("upper.bin").exists);
  EXPECT_FALSE(Find("LOWER.BIN").exists) << "only the spelling as given and in upper case";
  EXPECT_TRUE(Find("lower.bin").exists);
}

// A test host whose first status query of a path in one folder fails.
class FirstStatusInFolderFails : public FaultHost {
 public:
  FirstStatusInFolderFails(std::string folder, int error)
      : folder_(std::move(folder)), error_(error) {}
  host::Outcome StatPath(const std::string& path, host::FileInfo* info) override {
    if (!failed_ && path.rfind(folder_ + "/", 0) == 0) {
      failed_ = true;
      return host::Outcome::Failure(error_);
    }
    return FaultHost::StatPath(path, info);
  }

 private:
  std::string folder_;
  int error_;
  bool failed_ = false;
};

// The status asked at once fails as the status of the entry found would, but for nothing
// there (ENOENT) and a refused search (EACCES, EPERM): those leave the answer to the folder's
// entries, which give it as they always have.
TEST_F(FindFileTest, TheStatusAskedAtOnceFailsAsTheEntrysStatusWould) {
  dir_.Write("DATA.BIN", "x");
  struct Case {
    int error;
    int stat_host_code;  // what FindFile reports
    int listings;
  };
  const Case kCases[] = {{EIO, EIO, 0},  {ENOMEM, ENOMEM, 0}, {ELOOP, ELOOP, 0},
                         {ENOENT, 0, 1}, {EACCES, 0, 1},      {EPERM, 0, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    FirstStatusInFolderFails host(dir_.path(), c.error);
    int listings = 0;
    host.observer = [&](const FileCall& call) {
      listings += call.kind == CallKind::kListDirectory && call.path == dir_.path();
    };
    support::FolderCache folders;
    const support::FoundFile found = support::FindFile(
        host,
        support::JoinWithDirectory(support::ParseFileName("DATA.BIN"), "/", dir_.path().substr(1)),
        support::FileOperation::kOpenBinary, &folders);
    EXPECT_EQ(found.error_number, 0);
    EXPECT_EQ(found.stat_host_code, c.stat_host_code);
    EXPECT_EQ(found.exists, c.stat_host_code == 0);
    EXPECT_EQ(Entry(found), "DATA.BIN");
    EXPECT_EQ(listings, c.listings);
  }
}

// With the folder's times hidden and the clock held far ahead, a folder read once looks
// unchanged whatever happens to it. A file another program makes at a name given in upper
// case is found all the same: that lookup asks the file system, not what was read.
TEST_F(FindFileTest, AFileMadeByAnotherProgramAtAnUpperCaseNameIsFoundAtOnce) {
  host_.hide_times = true;
  host_.clock_ns = host::RealHost().ClockNanoseconds() + 3600'000'000'000LL;
  dir_.Write("other.bin", "x");
  EXPECT_FALSE(Find("data.bin").exists);
  EXPECT_EQ(listings_, 1);
  dir_.Write("DATA.BIN", "made meanwhile");
  EXPECT_FALSE(Find("data.bin").exists) << "the entries read before are used again";
  const support::FoundFile found = Find("DATA.BIN");
  EXPECT_TRUE(found.exists);
  EXPECT_EQ(found.info.size, 14u);
  EXPECT_EQ(listings_, 1);
}

// --- A large folder: the name's spellings asked for one by one in place of its read.

// Reported as every folder's size, so that the test's small folder is taken for one whose
// read would cost more than the spellings of every name asked for here.
constexpr std::uint64_t kLargeFolder = std::uint64_t{1} << 30;

// A test host whose opens of one folder fail.
class FolderOpenFails : public FaultHost {
 public:
  FolderOpenFails(std::string folder, int error) : folder_(std::move(folder)), error_(error) {}
  host::Outcome Open(const std::string& path, host::OpenOptions options,
                     host::FileInfo* info) override {
    if (path == folder_) return host::Outcome::Failure(error_);
    return FaultHost::Open(path, options, info);
  }

 private:
  std::string folder_;
  int error_;
};

class SpelledLookupTest : public ::testing::Test {
 protected:
  // What a lookup of name in the test's folder answers: the path, whether it exists, and the
  // error number.
  struct Answer {
    std::string path;
    bool exists = false;
    int error_number = 0;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  Answer LookUpIn(FaultHost& host, const std::string& name) {
    support::FolderCache folders;
    const support::FullName full =
        support::JoinWithDirectory(support::ParseFileName(name), "/", dir_.path().substr(1));
    const support::ResolvedName resolved =
        support::LookUp(host, full, support::FileOperation::kCreate, &folders);
    return {resolved.error_number == 0 ? resolved.path() : "", resolved.exists,
            resolved.error_number};
  }
  Answer FindIn(FaultHost& host, const std::string& name) {
    support::FolderCache folders;
    const support::FullName full =
        support::JoinWithDirectory(support::ParseFileName(name), "/", dir_.path().substr(1));
    const support::FoundFile found =
        support::FindFile(host, full, support::FileOperation::kOpenBinary, &folders);
    return {found.path, found.exists, found.error_number};
  }
  // Counts the test folder's listings and opens on host.
  void Watch(FaultHost& host, int* listings, int* opens) {
    host.observer = [this, listings, opens](const FileCall& call) {
      if (call.path != dir_.path()) return;
      *listings += call.kind == CallKind::kListDirectory;
      *opens += call.kind == CallKind::kOpen;
    };
  }

  TempDir dir_;
};

// The first spelling that exists, asked for in byte order, is the first match in byte order
// of the folder's listing, for every name: given in any case, missing, at a link to nothing.
TEST_F(SpelledLookupTest, TheSpellingsFindWhatTheListingWould) {
  for (const char* file : {"temp.txt", "Temp.txt", "TEMP.TXt", "data.bin", "Mixed.Bin", "link.bin",
                           "x1", "UP.BIN", "aB", "Ab"}) {
    dir_.Write(file, file);
  }
  ASSERT_EQ(::symlink("nowhere", (dir_ / "LINK.BIN").c_str()), 0);
  for (const char* name :
       {"TEMP.TXT", "temp.txt", "tEmP.TxT", "DATA.BIN", "data.bin", "mixed.bin", "MIXED.BIN",
        "link.bin", "LINK.BIN", "missing.bin", "X1", "x1", "up.bin", "1", "ab", "AB"}) {
    SCOPED_TRACE(name);
    FaultHost read;
    FaultHost spelled;
    spelled.folder_size = kLargeFolder;
    int listings = 0;
    int opens = 0;
    Watch(spelled, &listings, &opens);
    EXPECT_EQ(LookUpIn(spelled, name), LookUpIn(read, name));
    EXPECT_EQ(FindIn(spelled, name), FindIn(read, name));
    EXPECT_EQ(listings, 0) << "the large folder was read";
    EXPECT_GT(opens, 0) << "the folder was not asked whether it may be read";
  }
}

// A name that no spelling finds is asked for in each of its spellings once, in byte order,
// and then no more.
TEST_F(SpelledLookupTest, AMissingNameAsksForEachSpellingOnce) {
  dir_.Write("other.bin", "x");
  FaultHost spelled;
  spelled.folder_size = kLargeFolder;
  const std::string folder = dir_.path() + "/";
  std::vector<std::string> asked;
  spelled.observer = [&](const FileCall& call) {
    if (call.kind == CallKind::kStat && call.path.rfind(folder, 0) == 0) {
      asked.push_back(call.path.substr(folder.size()));
    }
  };
  EXPECT_FALSE(LookUpIn(spelled, "ab1").exists);
  EXPECT_EQ(asked, (std::vector<std::string>{"AB1", "Ab1", "aB1", "ab1"}));
}

// A large folder that may not be read, as its refused open tells, is asked for the name as
// given and in upper case only, as a folder whose listing is refused.
TEST_F(SpelledLookupTest, AFolderThatMayNotBeReadIsAskedOnlyTheTwoSpellings) {
  for (const char* file : {"Mixed.Bin", "mixed.bin", "UPPER.BIN", "lower.bin"}) {
    dir_.Write(file, file);
  }
  for (const char* name :
       {"mixed.bin", "MIXED.BIN", "Mixed.Bin", "upper.bin", "LOWER.BIN", "lower.bin", "missing"}) {
    SCOPED_TRACE(name);
    FaultHost refused_listing;
    refused_listing.FailCall(CallKind::kListDirectory, 1, EACCES, /*persistent=*/true);
    for (const int error : {EACCES, EPERM}) {
      FolderOpenFails refused_open(dir_.path(), error);
      refused_open.folder_size = kLargeFolder;
      EXPECT_EQ(LookUpIn(refused_open, name), LookUpIn(refused_listing, name));
    }
  }
}

// A refused open of the folder, or a refused status of a spelling, is the lookup's refusal,
// with the number a refused listing of the folder gives.
TEST_F(SpelledLookupTest, RefusalsAreTheListingsRefusals) {
  dir_.Write("Other.Bin", "x");
  for (const int error : {EIO, EMFILE, ENFILE, ENOMEM}) {
    SCOPED_TRACE(error);
    FaultHost refused_listing;
    refused_listing.FailCall(CallKind::kListDirectory, 1, error);
    const Answer listed = LookUpIn(refused_listing, "data.bin");
    ASSERT_NE(listed.error_number, 0);
    FolderOpenFails refused_open(dir_.path(), error);
    refused_open.folder_size = kLargeFolder;
    EXPECT_EQ(LookUpIn(refused_open, "data.bin").error_number, listed.error_number);
    // The status of the third spelling of the name, DATa.BIN, is refused: the second
    // lookup makes the first one's calls again, in the same order.
    FaultHost refused_spelling;
    refused_spelling.folder_size = kLargeFolder;
    int third = 0;
    refused_spelling.observer = [&](const FileCall& call) {
      if (call.kind == CallKind::kStat && call.path == dir_ / "DATa.BIN") third = call.number;
    };
    EXPECT_FALSE(LookUpIn(refused_spelling, "data.bin").exists);
    ASSERT_GT(third, 0);
    refused_spelling.FailCall(CallKind::kStat, refused_spelling.Count(CallKind::kStat) + third,
                              error);
    EXPECT_EQ(LookUpIn(refused_spelling, "data.bin").error_number, listed.error_number);
    EXPECT_TRUE(refused_spelling.FaultMet());
  }
}

}  // namespace
}  // namespace morlack::testing

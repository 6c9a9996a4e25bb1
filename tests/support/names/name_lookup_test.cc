// Finding a file by its name (FindFile): the entry a lookup ignoring case gives, and what is at
// its path. A last component given in upper case is asked for at once, since no other spelling
// can come before it; every other name, and that one when nothing stands at it, is found in
// the folder's entries as before, with the same answer either way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "helpers/fault_host.h"
#include "helpers/temp_dir.h"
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

}  // namespace
}  // namespace morlack::testing

// The entries of one folder: every name found again, ignoring ASCII case only, at every
// length the arena writes its lengths in and across the arena's chunks; the run's own
// entries added and taken out, also when the index is built again with more slots.
#include "support/names/folder_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

namespace morlack::testing {
namespace {

class FolderEntriesTest : public ::testing::Test {
 protected:
  // The entries that equal name ignoring case, in byte order.
  std::vector<std::string> Found(std::string_view name) const {
    std::vector<std::string> found;
    entries_.FindIgnoringCase(name, &found);
    std::sort(found.begin(), found.end());
    return found;
  }
  void Read(const std::vector<std::string>& names) {
    entries_.Clear();
    for (const std::string& name : names) entries_.Take(name);
    entries_.Index();
  }

  support::FolderEntries entries_;
};

using Names = std::vector<std::string>;

TEST_F(FolderEntriesTest, NamesAreFoundIgnoringAsciiCaseOnly) {
  Read({"abc", "ABC", "Abd", "caf\xc3\xa9", "CAF\xc3\x89", "x", "a.b"});
  struct Case {
    const char* name;
    Names found;
  };
  const Case kCases[] = {
      {"aBc", {"ABC", "abc"}},
      {"ABD", {"Abd"}},
      {"CAF\xc3\xa9", {"caf\xc3\xa9"}},  // the bytes of UTF-8 keep their case
      {"X", {"x"}},
      {"ab", {}},
      {"abcd", {}},
      {"a.B", {"a.b"}},
      {"", {}},
  };
  for (const Case& c : kCases) EXPECT_EQ(Found(c.name), c.found) << c.name;
}

// Each length is written in as many bytes as it needs, 7 bits a byte; the longest name a
// chunk holds fills one whole chunk with its three length bytes.
TEST_F(FolderEntriesTest, EveryLengthOfNameIsKeptWhole) {
  const std::size_t kLengths[] = {1, 127, 128, 129, 255, 256, 16383, 16384, 65533};
  Names names;
  for (const std::size_t length : kLengths) {
    std::string name(length, 'n');
    name.front() = 'a' + static_cast<char>(names.size());
    name.back() = 'z';
    names.push_back(name);
  }
  Read(names);
  for (const std::string& name : names) {
    std::string upper = name;
    upper.front() = static_cast<char>(upper.front() - 'a' + 'A');
    EXPECT_EQ(Found(upper), Names{name}) << name.size() << " bytes";
  }
  EXPECT_THROW(entries_.Take(std::string(65534, 'n')), std::bad_alloc);
}

// 30,000 names of 11 to 20 bytes take several chunks, and many a record would not fit at the
// end of a chunk: every name is found once, and names next to them are not found at all.
TEST_F(FolderEntriesTest, ManyNamesAcrossChunksAreFoundOnce) {
  Names names;
  for (int i = 0; i < 30000; ++i) {
    names.push_back("F" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 10), 'x') +
                    ".DAT");
  }
  Read(names);
  for (std::size_t i = 0; i < names.size(); i += 7) {
    std::string lower = names[i];
    lower.front() = 'f';
    EXPECT_EQ(Found(lower), Names{names[i]}) << names[i];
    EXPECT_EQ(Found(names[i] + "x"), Names{}) << names[i];
  }
  EXPECT_EQ(Found("F30000.DAT"), Names{});
}

// The run's own entries: each added one is found once, the index grows past its first
// sixteen slots, one taken out stays out when the index is built again, and only the entry
// of exactly the name is taken out.
TEST_F(FolderEntriesTest, AddedAndRemovedEntriesAreKeptUp) {
  Read({"PATCH.PAT", "patch.pat"});
  entries_.Remove("Patch.Pat");  // no entry of exactly this name
  EXPECT_EQ(Found("PATCH.PAT"), (Names{"PATCH.PAT", "patch.pat"}));
  entries_.Remove("patch.pat");
  EXPECT_EQ(Found("PATCH.PAT"), Names{"PATCH.PAT"});
  for (int i = 0; i < 100; ++i) {
    entries_.Add("OWN" + std::to_string(i));
    if (i % 3 == 0) entries_.Remove("OWN" + std::to_string(i));
  }
  for (int i = 0; i < 100; ++i) {
    const std::string name = "own" + std::to_string(i);
    EXPECT_EQ(Found(name), i % 3 == 0 ? Names{} : Names{"OWN" + std::to_string(i)}) << name;
  }
  EXPECT_EQ(Found("patch.pat"), Names{"PATCH.PAT"});
  entries_.Add("patch.pat");
  EXPECT_EQ(Found("patch.pat"), (Names{"PATCH.PAT", "patch.pat"}));
}

TEST_F(FolderEntriesTest, AnEmptyOrClearedFolderHasNoEntries) {
  Read({});
  EXPECT_EQ(Found("A"), Names{});
  entries_.Remove("A");
  entries_.Add("A");
  EXPECT_EQ(Found("a"), Names{"A"});
  Read({"B"});
  EXPECT_EQ(Found("a"), Names{});
  EXPECT_EQ(Found("b"), Names{"B"});
}

}  // namespace
}  // namespace morlack::testing

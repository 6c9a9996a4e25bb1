// A file's times read under each spelling of struct stat's fields that a system may give.
// The host compiles only this system's own spelling, so the others are compiled here, on
// stand-ins that have those fields. (The seconds-and-nanoseconds spelling cannot be: here
// st_mtime is the C library's name for st_mtim.tv_sec.)
#include "host/posix_file_times.h"

#include <time.h>

#include <cstdint>

#include <gtest/gtest.h>

namespace morlack::testing {
namespace {

using host::ChangedNanoseconds;
using host::ModifiedNanoseconds;

// POSIX.1-2008's spelling, Linux's and FreeBSD's.
struct Posix2008Status {
  struct timespec st_mtim;
  struct timespec st_ctim;
};
// macOS's own.
struct MacStatus {
  struct timespec st_mtimespec;
  struct timespec st_ctimespec;
};

// Before 1970 the seconds are negative and the nanoseconds still count forward.
TEST(PosixFileTimes, EachSpellingGivesBothTimesInNanoseconds) {
  constexpr struct timespec kModified = {1700000000, 123456789};
  constexpr struct timespec kChanged = {-2, 250000000};
  constexpr std::int64_t kModifiedNs = 1700000000123456789;
  constexpr std::int64_t kChangedNs = -1750000000;

  const Posix2008Status posix{kModified, kChanged};
  EXPECT_EQ(ModifiedNanoseconds(posix), kModifiedNs);
  EXPECT_EQ(ChangedNanoseconds(posix), kChangedNs);
  const MacStatus mac{kModified, kChanged};
  EXPECT_EQ(ModifiedNanoseconds(mac), kModifiedNs);
  EXPECT_EQ(ChangedNanoseconds(mac), kChangedNs);
}

}  // namespace
}  // namespace morlack::testing

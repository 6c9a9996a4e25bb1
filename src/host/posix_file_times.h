// A file's modification and status-change times from its struct stat, in nanoseconds since
// 1970, under whichever spelling the system gives them: POSIX.1-2008's st_mtim and st_ctim
// where they are there (Linux, FreeBSD), else macOS's st_mtimespec and st_ctimespec, else
// the seconds (st_mtime) and nanoseconds (st_mtimensec) apart, as macOS gives them when its
// headers keep to POSIX. Templates, so that only the spelling the system has is compiled.
// Used only by the POSIX host.
#pragma once

#include <cstdint>

namespace morlack::host {

inline std::int64_t NanosecondsOf(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1000000000LL + nanoseconds;
}

template <typename Status>
std::int64_t ModifiedNanoseconds(const Status& status) {
  if constexpr (requires { status.st_mtim; }) {
    return NanosecondsOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
  } else if constexpr (requires { status.st_mtimespec; }) {
    return NanosecondsOf(status.st_mtimespec.tv_sec, status.st_mtimespec.tv_nsec);
  } else {
    return NanosecondsOf(status.st_mtime, status.st_mtimensec);
  }
}

template <typename Status>
std::int64_t ChangedNanoseconds(const Status& status) {
  if constexpr (requires { status.st_ctim; }) {
    return NanosecondsOf(status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
  } else if constexpr (requires { status.st_ctimespec; }) {
    return NanosecondsOf(status.st_ctimespec.tv_sec, status.st_ctimespec.tv_nsec);
  } else {
    return NanosecondsOf(status.st_ctime, status.st_ctimensec);
  }
}

}  // namespace morlack::host

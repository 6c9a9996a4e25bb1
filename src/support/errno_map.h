// Where a host error code becomes one of the program's error numbers. The answer depends
// on what was being done, so the table is keyed by the operation and the errno.
#pragma once

namespace morlack::support {

enum class FileOperation {
  kOpenBinary,  // the opens of a binary channel, its creation included
  kOpenOutput,  // opening an existing file for output
  kCreate,      // creating a missing file for output or binary use
  kOpenInput,
  kRead,
  kWrite,  // a write-out of pending output, also the one made at a close
  kClose,
  kDelete,
  kLookup,  // stat and directory reads while a name is being resolved
};

int ErrorNumberFor(FileOperation operation, int host_error);

}  // namespace morlack::support

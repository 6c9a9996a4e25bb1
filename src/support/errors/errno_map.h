// Where a host code becomes one of the program's error numbers. The answer depends
// on what was being done, so the table is keyed by the operation and the host code.
#pragma once

namespace morlack::support {

enum class FileOperation {
  kOpenBinary,  // the open of an existing file for a binary channel, for reading
  kOpenOutput,  // opening an existing file for output
  kCreate,      // creating a missing file for output, and removing what stands in its way
  kOpenInput,
  kRead,
  kWrite,  // a write-out of pending output, also the one made at a close
  kClose,
  kDelete,
  kLookup,  // stat and directory reads while a name is being resolved
};

int ErrorNumberFor(FileOperation operation, int host_code);

}  // namespace morlack::support

// The mapping of host codes to the program's error numbers, as a table of the host
// mapping we follow: (operation, errno) -> error number.
#include "support/errors/errno_map.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "host/error_codes.h"
#include "support/errors/error_numbers.h"

namespace morlack::testing {
namespace {

using support::FileOperation;

TEST(ErrnoMap, EveryOperationAndRefusal) {
  struct Case {
    FileOperation operation;
    int host_code;
    int number;
  };
  constexpr FileOperation kAllOpens[] = {FileOperation::kOpenBinary, FileOperation::kOpenOutput,
                                         FileOperation::kOpenInput, FileOperation::kCreate};
  // Refusals that read the same at every open.
  for (FileOperation op : kAllOpens) {
    SCOPED_TRACE(static_cast<int>(op));
    EXPECT_EQ(ErrorNumberFor(op, EACCES), support::kPathFileAccessError);
    EXPECT_EQ(ErrorNumberFor(op, EPERM), support::kPathFileAccessError);
    EXPECT_EQ(ErrorNumberFor(op, EISDIR), support::kPathFileAccessError);
    EXPECT_EQ(ErrorNumberFor(op, EROFS), support::kPermissionDenied);
    EXPECT_EQ(ErrorNumberFor(op, ETXTBSY), support::kPermissionDenied);
    EXPECT_EQ(ErrorNumberFor(op, ENOTDIR), support::kPathNotFound);
    EXPECT_EQ(ErrorNumberFor(op, ENAMETOOLONG), support::kBadFileName);
    EXPECT_EQ(ErrorNumberFor(op, EIO), support::kDeviceIoError);
    EXPECT_EQ(ErrorNumberFor(op, ENOMEM), support::kOutOfMemory);
  }
  const Case kCases[] = {
      // No more open files: by mode.
      {FileOperation::kOpenBinary, EMFILE, support::kPathFileAccessError},
      {FileOperation::kOpenBinary, ENFILE, support::kPathFileAccessError},
      {FileOperation::kOpenOutput, EMFILE, support::kTooManyFiles},
      {FileOperation::kCreate, ENFILE, support::kTooManyFiles},
      {FileOperation::kOpenInput, EMFILE, support::kFileNotFound},
      {FileOperation::kOpenInput, ENFILE, support::kFileNotFound},
      {FileOperation::kOpenInput, ENOENT, support::kFileNotFound},
      // No room in the directory for a new file.
      {FileOperation::kCreate, ENOSPC, support::kTooManyFiles},
      // Writes, the one at a close included.
      {FileOperation::kWrite, ENOSPC, support::kDiskFull},
      {FileOperation::kWrite, EFBIG, support::kDiskFull},
      {FileOperation::kWrite, host::kErrorQuotaExceeded, support::kDiskFull},
      {FileOperation::kClose, ENOSPC, support::kDiskFull},
      {FileOperation::kWrite, EIO, support::kDeviceIoError},
      {FileOperation::kWrite, EROFS, support::kPermissionDenied},
      {FileOperation::kWrite, EACCES, support::kPathFileAccessError},
      {FileOperation::kClose, EIO, support::kDeviceIoError},
      {FileOperation::kRead, EIO, support::kDeviceIoError},
      // The drive, and its medium, as hosts that can tell them apart report them.
      {FileOperation::kOpenInput, host::kErrorNotReady, support::kDiskNotReady},
      {FileOperation::kRead, host::kErrorMediaFault, support::kDiskMediaError},
      {FileOperation::kWrite, host::kErrorMediaFault, support::kDiskMediaError},
      {FileOperation::kRead, EACCES, support::kPathFileAccessError},
      // Looking a name up.
      {FileOperation::kLookup, ENOENT, support::kPathNotFound},
      {FileOperation::kLookup, ENOTDIR, support::kPathNotFound},
      {FileOperation::kLookup, EACCES, support::kPathFileAccessError},
      // Deletes: a read-only file 75, a fault of the disk 57, any other refusal 53.
      {FileOperation::kDelete, EACCES, support::kPathFileAccessError},
      {FileOperation::kDelete, EPERM, support::kPathFileAccessError},
      {FileOperation::kDelete, EROFS, support::kPermissionDenied},
      {FileOperation::kDelete, EIO, support::kDeviceIoError},
      {FileOperation::kDelete, ENOENT, support::kFileNotFound},
      {FileOperation::kDelete, EBUSY, support::kFileNotFound},
      // Anything unknown is a fault of the disk.
      {FileOperation::kRead, EBADF, support::kDeviceIoError},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ErrorNumberFor(c.operation, c.host_code), c.number)
        << "operation " << static_cast<int>(c.operation) << ", errno " << c.host_code;
  }
}

}  // namespace
}  // namespace morlack::testing

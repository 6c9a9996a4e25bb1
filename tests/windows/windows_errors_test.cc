// The Windows error table, checked through to the program's error numbers: each code the
// system gives becomes the number the open, read, write or delete it served reports.
#include "host/windows_errors.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "support/errors/errno_map.h"
#include "support/errors/error_numbers.h"

namespace morlack::testing {
namespace {

using support::FileOperation;

// Each row goes through two steps: HostErrorForWindowsError turns the system's code into a host
// error, and ErrorNumberFor turns that, together with the operation, into the program's number. A
// mistake in either step fails the row.
TEST(WindowsErrors, EachCodeGivesItsErrorNumber) {
  struct Case {
    DWORD windows_error;
    // Part of the case because the code alone does not settle the number: ERROR_PATH_NOT_FOUND
    // gives kFileNotFound for kOpenInput but kPathNotFound for kLookup and kCreate.
    FileOperation operation;
    int number;
  };
  // Rows that share an operation also show which codes the first step must keep apart. For
  // kDelete, ERROR_ACCESS_DENIED gives kPathFileAccessError and ERROR_WRITE_PROTECT gives
  // kPermissionDenied, so mapping both to one host error would break one of the rows. Only the
  // pairs listed are checked; a new special case for an operation needs its own row.
  const Case kCases[] = {
      // Not found: as the open or lookup it serves.
      {ERROR_FILE_NOT_FOUND, FileOperation::kOpenInput, support::kFileNotFound},
      {ERROR_PATH_NOT_FOUND, FileOperation::kOpenInput, support::kFileNotFound},
      {ERROR_PATH_NOT_FOUND, FileOperation::kLookup, support::kPathNotFound},
      {ERROR_PATH_NOT_FOUND, FileOperation::kCreate, support::kPathNotFound},
      {ERROR_FILE_NOT_FOUND, FileOperation::kDelete, support::kFileNotFound},
      {ERROR_INVALID_DRIVE, FileOperation::kOpenBinary, support::kDeviceUnavailable},
      // Refusals.
      {ERROR_ACCESS_DENIED, FileOperation::kOpenOutput, support::kPathFileAccessError},
      {ERROR_ACCESS_DENIED, FileOperation::kDelete, support::kPathFileAccessError},
      {ERROR_SHARING_VIOLATION, FileOperation::kOpenBinary, support::kPermissionDenied},
      {ERROR_LOCK_VIOLATION, FileOperation::kRead, support::kPermissionDenied},
      {ERROR_LOCK_VIOLATION, FileOperation::kWrite, support::kPermissionDenied},
      {ERROR_WRITE_PROTECT, FileOperation::kCreate, support::kPermissionDenied},
      {ERROR_WRITE_PROTECT, FileOperation::kDelete, support::kPermissionDenied},
      // Room.
      {ERROR_DISK_FULL, FileOperation::kWrite, support::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, FileOperation::kClose, support::kDiskFull},
      {1295 /* disk quota exceeded */, FileOperation::kWrite, support::kDiskFull},
      {ERROR_TOO_MANY_OPEN_FILES, FileOperation::kOpenOutput, support::kTooManyFiles},
      {ERROR_TOO_MANY_OPEN_FILES, FileOperation::kCreate, support::kTooManyFiles},
      {ERROR_NOT_ENOUGH_MEMORY, FileOperation::kRead, support::kOutOfMemory},
      // The drive and its medium.
      {ERROR_NOT_READY, FileOperation::kOpenInput, support::kDiskNotReady},
      {ERROR_NOT_READY, FileOperation::kOpenBinary, support::kDiskNotReady},
      {ERROR_CRC, FileOperation::kRead, support::kDiskMediaError},
      {ERROR_SECTOR_NOT_FOUND, FileOperation::kWrite, support::kDiskMediaError},
      {ERROR_SEEK, FileOperation::kRead, support::kDiskMediaError},
      // Names the system will not take.
      {ERROR_INVALID_NAME, FileOperation::kOpenBinary, support::kBadFileName},
      {ERROR_FILENAME_EXCED_RANGE, FileOperation::kCreate, support::kBadFileName},
      // Anything else.
      {ERROR_GEN_FAILURE, FileOperation::kRead, support::kDeviceIoError},
      {ERROR_READ_FAULT, FileOperation::kRead, support::kDeviceIoError},
      {ERROR_NETNAME_DELETED, FileOperation::kWrite, support::kDeviceIoError},
  };
  // EXPECT_EQ does not end the test, so one run reports every row that is wrong.
  for (const Case& c : kCases) {
    // The inner call runs first and its result is all the second step learns of the Windows code.
    // A failure prints the code and the operation as plain numbers, which together identify the
    // row.
    EXPECT_EQ(support::ErrorNumberFor(c.operation, host::HostErrorForWindowsError(c.windows_error)),
              c.number)
        << "Windows error " << c.windows_error << ", operation " << static_cast<int>(c.operation);
  }
}

}  // namespace
}  // namespace morlack::testing

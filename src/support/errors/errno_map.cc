// The table from host error codes to error numbers, by operation (errno_map.h).
#include "support/errors/errno_map.h"

#include <cerrno>

#include "host/error_codes.h"
#include "support/errors/error_numbers.h"

namespace morlack::support {
namespace {

struct Rule {
  int host_error;
  int number;
};

// Refusals that mean the same whatever the operation.
constexpr Rule kCommon[] = {
    {EACCES, kPathFileAccessError},
    {EPERM, kPathFileAccessError},
    {EISDIR, kPathFileAccessError},
    {EROFS, kPermissionDenied},
    {ETXTBSY, kPermissionDenied},
    {ENOENT, kPathNotFound},
    {ENOTDIR, kPathNotFound},
    {ENAMETOOLONG, kBadFileName},
    {ELOOP, kBadFileName},
    {EIO, kDeviceIoError},
    {ENOMEM, kOutOfMemory},
    {ENXIO, kDeviceUnavailable},
    {ENODEV, kDeviceUnavailable},
    {host::kErrorNotReady, kDiskNotReady},
    {host::kErrorMediaFault, kDiskMediaError},
};

constexpr Rule kWrite[] = {
    {ENOSPC, kDiskFull}, {EFBIG, kDiskFull}, {host::kErrorQuotaExceeded, kDiskFull}};
constexpr Rule kCreate[] = {{ENOSPC, kTooManyFiles},
                            {host::kErrorQuotaExceeded, kTooManyFiles},
                            {EMFILE, kTooManyFiles},
                            {ENFILE, kTooManyFiles}};
// No more open files at a binary open reads as a refused access.
constexpr Rule kOpenBinary[] = {{EMFILE, kPathFileAccessError}, {ENFILE, kPathFileAccessError}};
constexpr Rule kOpenOutput[] = {{EMFILE, kTooManyFiles}, {ENFILE, kTooManyFiles}};
constexpr Rule kOpenInput[] = {
    {EMFILE, kFileNotFound}, {ENFILE, kFileNotFound}, {ENOENT, kFileNotFound}};
// A delete that is refused for any reason but a read-only file or a fault of the disk
// reports the file as not found.
constexpr Rule kDelete[] = {{EACCES, kPathFileAccessError}, {EPERM, kPathFileAccessError},
                            {EROFS, kPermissionDenied},     {ETXTBSY, kPermissionDenied},
                            {EIO, kDeviceIoError},          {ENOMEM, kOutOfMemory}};

template <std::size_t N>
bool Find(const Rule (&rules)[N], int host_error, int* number) {
  for (const Rule& r : rules) {
    if (r.host_error == host_error) {
      *number = r.number;
      return true;
    }
  }
  return false;
}

}  // namespace

int ErrorNumberFor(FileOperation operation, int host_error) {
  int number = 0;
  switch (operation) {
    case FileOperation::kWrite:
    case FileOperation::kClose:
      if (Find(kWrite, host_error, &number)) return number;
      break;
    case FileOperation::kCreate:
      if (Find(kCreate, host_error, &number)) return number;
      break;
    case FileOperation::kOpenBinary:
      if (Find(kOpenBinary, host_error, &number)) return number;
      break;
    case FileOperation::kOpenOutput:
      if (Find(kOpenOutput, host_error, &number)) return number;
      break;
    case FileOperation::kOpenInput:
      if (Find(kOpenInput, host_error, &number)) return number;
      break;
    case FileOperation::kDelete:
      return Find(kDelete, host_error, &number) ? number : kFileNotFound;
    case FileOperation::kRead:
    case FileOperation::kLookup:
      break;
  }
  if (Find(kCommon, host_error, &number)) return number;
  return kDeviceIoError;  // any other fault of the disk
}

}  // namespace morlack::support

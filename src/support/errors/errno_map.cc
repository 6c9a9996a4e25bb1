// The table from host codes to error numbers, by operation (errno_map.h).
#include "support/errors/errno_map.h"

#include <cerrno>
#include <span>

#include "host/error_codes.h"
#include "support/errors/error_numbers.h"

namespace morlack::support {
namespace {

struct Rule {
  int host_code;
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
    {host::kErrorReplaced, kFileNotFound},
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
// A delete that is refused for any reason but a read-only file or a failure of the disk
// reports the file as not found.
constexpr Rule kDelete[] = {{EACCES, kPathFileAccessError}, {EPERM, kPathFileAccessError},
                            {EROFS, kPermissionDenied},     {ETXTBSY, kPermissionDenied},
                            {EIO, kDeviceIoError},          {ENOMEM, kOutOfMemory}};

// The error number of host_code in rules, or 0 when they do not name it.
int Find(std::span<const Rule> rules, int host_code) {
  for (const Rule& r : rules) {
    if (r.host_code == host_code) return r.number;
  }
  return 0;
}

// The rules an operation has beside the common ones: none for a read or a lookup.
std::span<const Rule> OwnRules(FileOperation operation) {
  switch (operation) {
    case FileOperation::kWrite:
    case FileOperation::kClose:
      return kWrite;
    case FileOperation::kCreate:
      return kCreate;
    case FileOperation::kOpenBinary:
      return kOpenBinary;
    case FileOperation::kOpenOutput:
      return kOpenOutput;
    case FileOperation::kOpenInput:
      return kOpenInput;
    case FileOperation::kDelete:
      return kDelete;
    case FileOperation::kRead:
    case FileOperation::kLookup:
      break;
  }
  return {};
}

}  // namespace

int ErrorNumberFor(FileOperation operation, int host_code) {
  if (const int number = Find(OwnRules(operation), host_code)) return number;
  if (operation == FileOperation::kDelete) return kFileNotFound;
  if (const int number = Find(kCommon, host_code)) return number;
  return kDeviceIoError;  // any other failure of the disk
}

}  // namespace morlack::support

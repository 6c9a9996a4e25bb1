// The table from Windows error codes to host error codes (windows_errors.h).
#include "host/windows_errors.h"

#include <windows.h>

#include <cerrno>

#include "host/error_codes.h"

namespace morlack::host {
namespace {

// The user's disk quota is used up; MinGW's headers lack the name.
constexpr DWORD kErrorDiskQuotaExceeded = 1295;

struct Rule {
  DWORD windows_error;
  int host_error;
};

constexpr Rule kRules[] = {
    // Not found: the file, or a folder on the way; what that means is the business of
    // the open or delete it serves.
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_INVALID_DRIVE, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    // Refused.
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_NETWORK_ACCESS_DENIED, EACCES},
    {ERROR_CANNOT_MAKE, EACCES},
    {ERROR_DELETE_PENDING, EACCES},
    {ERROR_SHARING_VIOLATION, ETXTBSY},
    {ERROR_LOCK_VIOLATION, ETXTBSY},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    // Names the file system will not take.
    {ERROR_INVALID_NAME, ENAMETOOLONG},
    {ERROR_BAD_PATHNAME, ENAMETOOLONG},
    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    // Room and resources.
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {kErrorDiskQuotaExceeded, kErrorQuotaExceeded},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    // The drive and its medium.
    {ERROR_NOT_READY, kErrorNotReady},
    {ERROR_CRC, kErrorMediaFault},
    {ERROR_SEEK, kErrorMediaFault},
    {ERROR_SECTOR_NOT_FOUND, kErrorMediaFault},
    {ERROR_FILE_CORRUPT, kErrorMediaFault},
    {ERROR_DISK_CORRUPT, kErrorMediaFault},
    // Handles and pipes.
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_BROKEN_PIPE, EPIPE},
    {ERROR_NO_DATA, EPIPE},
    {ERROR_OPERATION_ABORTED, EINTR},
};

}  // namespace

int HostErrorForWindowsError(std::uint32_t windows_error) {
  for (const Rule& rule : kRules) {
    if (rule.windows_error == windows_error) return rule.host_error;
  }
  return EIO;  // any other fault: a device I/O error
}

Outcome LastError() { return Outcome::Failure(HostErrorForWindowsError(::GetLastError())); }

}  // namespace morlack::host

// The lock of the current folder (folder_lock.h).
#include "support/names/folder_lock.h"

#include <cerrno>
#include <string>

#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/fault_reasons.h"

namespace morlack::support {

void LockCurrentFolder(host::Host& host, Where where) {
  std::string folder;
  // As for a relative name: a current folder that cannot be found out is a drive that is
  // not there.
  const host::Outcome current = host.CurrentDirectory(&folder);
  if (!current.ok() || folder.empty()) RaiseError(kDeviceUnavailable, where);
  const host::Outcome locked = host.LockFolder(folder);
  if (!locked.ok() && locked.error == EWOULDBLOCK) {
    RaiseError(kPermissionDenied, {kCauseFolderLocked, folder}, where);
  }
}

}  // namespace morlack::support

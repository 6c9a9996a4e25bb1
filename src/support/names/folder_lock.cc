// The lock of the current folder (folder_lock.h).
#include "support/names/folder_lock.h"

#include <cerrno>
#include <string>

#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/reasons.h"

namespace morlack::support {

void LockCurrentFolder(host::Host& host, Where where) {
  // As for a relative name: a current folder that cannot be reached is a drive that is not
  // there.
  if (!host.OpenRunFolder().ok()) RaiseError(kDeviceUnavailable, where);
  const host::Outcome locked = host.LockFolder("");
  if (!locked.ok() && locked.error == EWOULDBLOCK) {
    // The folder's name only for the diagnostic: the run reaches the folder itself.
    std::string folder;
    if (!host.CurrentDirectory(&folder).ok() || folder.empty()) folder.assign(1, '.');
    RaiseError(kPermissionDenied, {kCauseFolderLocked, folder}, where);
  }
}

}  // namespace morlack::support

// The one table from the error codes of Windows (GetLastError) to the codes the host
// reports across the seam: errno values, or those of host/error_codes.h where errno has no
// name for the fault. The program's error numbers are then settled above, as for any host.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace morlack::host {

int HostErrorForWindowsError(std::uint32_t windows_error);

// The failure of the system call just made (GetLastError), as the host reports it.
Outcome LastError();

}  // namespace morlack::host

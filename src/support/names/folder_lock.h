// One conversion per folder at a time. The work file and the output script of a run live
// in its current folder under fixed names, so two runs there at once would read and cut
// each other's files: the second run is refused instead.
#pragma once

#include "host/host.h"
#include "support/errors/where.h"

namespace morlack::support {

// Makes the current folder the run's folder (Host::OpenRunFolder: every relative name of
// the run is reached from it, whatever happens to its name) and takes its lock for the rest
// of the process. A folder that cannot be reached raises 68. Another run holding it
// raises 70 "Permission denied" (the sharing conflict). A folder that cannot be locked at
// all (one that may be searched but not read, a file system without such locks) does not
// stop the run: it goes on unguarded.
void LockCurrentFolder(host::Host& host, Where where = Where::current());

}  // namespace morlack::support

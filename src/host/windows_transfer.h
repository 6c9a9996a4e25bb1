// The reads and writes of one Windows handle, shared by the files and the console: a single
// ReadFile, and a write that goes on until every byte is out (whole_transfer.h). Used only
// by the Windows host.
#pragma once

#include <windows.h>

#include <cstddef>

#include "host/host.h"

namespace morlack::host {

// One ReadFile of at most count bytes; a pipe whose writer has gone has come to its end and
// reads as 0 bytes.
Outcome ReadHandle(HANDLE h, void* buffer, std::size_t count);

// Writes all count bytes, going on after a write that moved only part of them.
Outcome WriteAll(HANDLE h, const void* data, std::size_t count);

}  // namespace morlack::host

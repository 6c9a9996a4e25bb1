// What makes a host's transfer whole, the same on every system: a read goes on until all
// the bytes asked for have come or the file ends, a write until every byte is out. Each
// takes the system's own single transfer as step(bytes, count), which moves at most count
// bytes and reports how many.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace morlack::host {

template <typename ReadStep>
Outcome ReadUntilFull(ReadStep step, void* buffer, std::size_t count) {
  char* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const Outcome got = step(bytes + done, count - done);
    if (!got.ok()) return got;
    if (got.value == 0) break;
    done += static_cast<std::size_t>(got.value);
  }
  return Outcome::Success(static_cast<std::int64_t>(done));
}

template <typename WriteStep>
Outcome WriteUntilDone(WriteStep step, const void* data, std::size_t count) {
  const char* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < count) {
    const Outcome wrote = step(bytes + done, count - done);
    if (!wrote.ok()) return wrote;
    if (wrote.value == 0) return Outcome::Failure(ENOSPC);  // a write that moves nothing never ends
    done += static_cast<std::size_t>(wrote.value);
  }
  return Outcome::Success(static_cast<std::int64_t>(done));
}

}  // namespace morlack::host

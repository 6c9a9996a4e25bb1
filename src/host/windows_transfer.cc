// The reads and writes of one Windows handle (windows_transfer.h).
#include "host/windows_transfer.h"

#include "host/whole_transfer.h"
#include "host/windows_errors.h"

namespace morlack::host {
namespace {

// One ReadFile or WriteFile moves at most this much; longer transfers take several.
constexpr DWORD kLargestTransfer = 1u << 30;

DWORD OneTransfer(std::size_t count) {
  return count < kLargestTransfer ? static_cast<DWORD>(count) : kLargestTransfer;
}

}  // namespace

Outcome ReadHandle(HANDLE h, void* buffer, std::size_t count) {
  DWORD got = 0;
  if (::ReadFile(h, buffer, OneTransfer(count), &got, nullptr) == 0) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return Outcome::Success(0);
    return Outcome::Failure(HostErrorForWindowsError(error));
  }
  return Outcome::Success(got);
}

Outcome WriteAll(HANDLE h, const void* data, std::size_t count) {
  return WriteUntilDone(
      [h](const char* bytes, std::size_t left) {
        DWORD wrote = 0;
        if (::WriteFile(h, bytes, OneTransfer(left), &wrote, nullptr) == 0) return LastError();
        return Outcome::Success(wrote);
      },
      data, count);
}

}  // namespace morlack::host

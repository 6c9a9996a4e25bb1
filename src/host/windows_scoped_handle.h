// The handles the system gives: whether a value is one at all, a call made only with one
// that is, and an owner that closes it on every way out of a scope. Used only by the
// Windows host.
#pragma once

#include <windows.h>

#include <cerrno>
#include <utility>

#include "host/host.h"

namespace morlack::host {

// The system's calls give nullptr or INVALID_HANDLE_VALUE, by call, where they give no handle.
inline bool IsOpenHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// call(h) when h is a handle; EBADF when it is none.
template <typename Call>
Outcome WithOpenHandle(HANDLE h, Call call) {
  if (!IsOpenHandle(h)) return Outcome::Failure(EBADF);
  return call(h);
}

// Owns one handle and closes it when it goes, or at Close; Release gives it up unclosed.
// Closer(h) closes a handle and tells whether the system did.
template <typename Closer>
class BasicScopedHandle {
 public:
  BasicScopedHandle() = default;
  explicit BasicScopedHandle(HANDLE h) : handle_(h) {}
  BasicScopedHandle(const BasicScopedHandle&) = delete;
  BasicScopedHandle& operator=(const BasicScopedHandle&) = delete;
  BasicScopedHandle(BasicScopedHandle&& other) noexcept : handle_(other.Release()) {}
  BasicScopedHandle& operator=(BasicScopedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.Release();
    }
    return *this;
  }
  ~BasicScopedHandle() { Close(); }

  bool is_open() const { return IsOpenHandle(handle_); }
  HANDLE get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // True when nothing was open or the system closed it; GetLastError says why it did not.
  // The handle is given up either way.
  bool Close() { return !is_open() || Closer()(Release()); }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

struct CloseWithCloseHandle {
  bool operator()(HANDLE h) const { return ::CloseHandle(h) != 0; }
};
struct CloseWithFindClose {
  bool operator()(HANDLE h) const { return ::FindClose(h) != 0; }
};

// A handle of a file, folder, device or pipe.
using ScopedHandle = BasicScopedHandle<CloseWithCloseHandle>;
// A search of a folder's entries (FindFirstFileW).
using ScopedSearch = BasicScopedHandle<CloseWithFindClose>;

}  // namespace morlack::host

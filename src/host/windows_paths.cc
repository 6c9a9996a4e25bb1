// Paths between the host interface and the Win32 API (windows_paths.h).
#include "host/windows_paths.h"

#include <windows.h>

namespace morlack::host {
namespace {

// Paths of this many UTF-16 units or more go to the system in its long-path form, which
// has no length limit of its own (the limit of MAX_PATH counts the terminating zero and
// leaves room for a file name under a folder).
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;

bool Widen(std::string_view utf8, std::wstring* out) {
  out->clear();
  if (utf8.empty()) return true;
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                         static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return false;
  out->resize(static_cast<std::size_t>(size));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out->data(), size);
  return true;
}

// The length of the root at the start of a host path: "C:/" or "//server/share/"; 0 when
// the path has neither.
std::size_t RootLength(std::string_view path) {
  if (path.size() >= 3 && path[1] == ':' && path[2] == '/') return 3;
  if (path.rfind("//", 0) != 0) return 0;
  const std::size_t server_end = path.find('/', 2);
  if (server_end == std::string_view::npos || server_end == 2) return 0;
  const std::size_t share_end = path.find('/', server_end + 1);
  return share_end == std::string_view::npos ? path.size() : share_end + 1;
}

}  // namespace

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                        nullptr, nullptr);
  return out;
}

bool SystemPath(const std::string& path, std::wstring* out) {
  if (!Widen(path, out)) return false;
  for (wchar_t& c : *out) {
    if (c == L'/') c = L'\\';
  }
  if (out->size() >= kLongPathFrom) {
    if (out->rfind(L"\\\\", 0) == 0) {
      out->replace(0, 2, L"\\\\?\\UNC\\");
    } else {
      out->insert(0, L"\\\\?\\");
    }
  }
  return true;
}

std::string HostPath(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    path.replace(0, 8, L"\\\\");
  } else if (path.rfind(L"\\\\?\\", 0) == 0) {
    path.erase(0, 4);
  }
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return Narrow(path);
}

std::size_t NameComponentLength(std::string_view component) {
  std::wstring wide;
  return Widen(component, &wide) ? wide.size() : component.size();
}

bool SplitRoot(const std::string& path, NameStart* start) {
  const std::size_t root = RootLength(path);
  if (root == 0) return false;
  start->root = path.substr(0, root);
  if (start->root.back() != '/') start->root.push_back('/');
  start->current = root < path.size() ? path.substr(root) : std::string();
  while (!start->current.empty() && start->current.back() == '/') start->current.pop_back();
  return true;
}

}  // namespace morlack::host

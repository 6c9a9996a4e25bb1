// Paths between the host interface and the Win32 API: names cross the seam as UTF-8 with "/"
// between components ("C:/dir/name", "//server/share/name") and go to the system as UTF-16
// with back slashes, in the long-path form when they are long. Used only by the Windows host.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "host/host.h"

namespace morlack::host {

// UTF-16 from the system as UTF-8.
std::string Narrow(std::wstring_view wide);

// A host path as the system takes it. False when the path is not UTF-8, which cannot be given
// to the system.
bool SystemPath(const std::string& path, std::wstring* out);

// A path from the system as a host path: "/" between components, no long-path prefix.
std::string HostPath(std::wstring path);

// Splits a host path into its root ("C:/" or "//server/share/") and the folders below it;
// false when it starts with neither.
bool SplitRoot(const std::string& path, NameStart* start);

// call(system_path) for a host path the system can be given; ENAMETOOLONG, as the system
// reports a name it cannot take, for one it cannot.
template <typename Call>
Outcome AtSystemPath(const std::string& path, Call call) {
  std::wstring name;
  if (!SystemPath(path, &name)) return Outcome::Failure(ENAMETOOLONG);
  return call(name);
}

}  // namespace morlack::host

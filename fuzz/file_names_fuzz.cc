// Fuzz target: the rules that turn a name into a full path. Oracle: a name with a byte the
// rules forbid never passes; a name that passes gives components without separators,
// empty parts, "*", "?", "." or ".." (once joined), within the length limits; the same name always
// gives the same outcome; looking a name up on a small directory never fails in any other way than
// with an error number.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "helpers/fault_host.h"
#include "helpers/memory_files.h"
#include "support/names/file_names.h"
#include "support/names/name_lookup.h"

namespace {

using morlack::support::FullName;
using morlack::support::ParsedName;

bool Forbidden(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

void Check(std::string_view name) {
  const ParsedName parsed = morlack::support::ParseFileName(name);
  const ParsedName again = morlack::support::ParseFileName(name);
  if (parsed.error != again.error || parsed.components != again.components) std::abort();
  if (parsed.error != 0) return;

  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (Forbidden(c)) std::abort();
    if (c == ':' && i != 1) std::abort();
  }
  for (const std::string& component : parsed.components) {
    // The fuzz build is Linux's, where a component's length is counted in bytes.
    if (component.empty() || component.size() > morlack::support::kMaxComponentLength) std::abort();
    if (component.find_first_of("/\\*?") != std::string::npos) std::abort();
  }

  const FullName full = morlack::support::JoinWithDirectory(
      parsed, "/", std::string_view(morlack::testing::kMemoryDirectory).substr(1));
  if (full.error != 0) return;
  if (full.base.empty() || full.base[0] != '/') std::abort();
  std::size_t length = full.base.size();
  for (const std::string& component : full.components) {
    if (component.empty() || component == "." || component == "..") std::abort();
    length += 1 + component.size();
  }
  if (length > morlack::support::kMaxFullPathBytes) std::abort();

  std::map<std::string, std::string> files;
  const auto disk = morlack::testing::MemoryFiles(files);
  morlack::testing::FaultHost host(*disk);
  files["A.BIN"] = "a";
  files["a.bin"] = "b";
  files["Temp.txt"] = "";
  const auto resolved = morlack::support::LookUp(host, full);
  if (resolved.error == 0 && resolved.exists) {
    // Of several entries that differ only in case, the first in byte order is the one.
    if (morlack::support::EqualIgnoringCase(resolved.last, "a.bin") && resolved.last != "A.BIN") {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  Check(name);
  (void)morlack::support::DeviceNameError(name);
  return 0;
}

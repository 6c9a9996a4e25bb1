// A private folder for one test under $TMPDIR (or /tmp), removed when the test passes
// and kept, with its path printed, when it fails.
#pragma once

#include <string>
#include <string_view>

namespace morlack::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(std::string_view name) const;

  // Small file helpers on paths relative to the folder.
  void Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  std::string path_;
};

// Whole-file helpers on absolute paths.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);

}  // namespace morlack::testing

// A host for the fuzz targets: one flat directory "/work" of files held in memory, an
// in-memory console, and no process to prepare. Fast and deterministic, so that a fuzz
// run spends its time in the program's own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"

namespace morlack::fuzzing {

class MemoryHost : public host::Host {
 public:
  static constexpr const char* kDirectory = "/work";

  // The files of the directory, by name.
  std::map<std::string, std::string> files;
  std::string standard_output;
  std::string standard_input;

  host::Outcome Open(const std::string& path, host::OpenOptions options) override;
  host::Outcome Read(int handle, void* buffer, std::size_t count) override;
  host::Outcome Write(int handle, const void* data, std::size_t count) override;
  host::Outcome Seek(int handle, std::uint64_t offset) override;
  host::Outcome Truncate(int handle) override;
  // Memory needs no space set aside: both succeed and change nothing.
  host::Outcome ReserveSpace(int, std::uint64_t, std::uint64_t) override {
    return host::Outcome::Success();
  }
  host::Outcome ReleaseSpace(int) override { return host::Outcome::Success(); }
  host::Outcome Stat(int handle, host::FileInfo* info) override;
  host::Outcome StatPath(const std::string& path, host::FileInfo* info) override;
  host::Outcome Close(int handle) override;
  host::Outcome Delete(const std::string& path) override;
  host::Outcome ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  host::Outcome CurrentDirectory(std::string* path) override;

  bool IsTerminal(host::StandardStream) override { return false; }
  int TerminalColumns() override { return 0; }
  int InputTerminalColumns() override { return 0; }
  host::Outcome WriteStandardOutput(const void* data, std::size_t count) override;
  host::Outcome ReadStandardInput(void* buffer, std::size_t count) override;
  host::Outcome WriteInputTerminal(const void*, std::size_t count) override {
    return host::Outcome::Success(static_cast<std::int64_t>(count));
  }
  bool EnterRawMode() override { return false; }
  void RestoreTerminal() override {}
  void DiscardTypeAhead() override {}
  bool WaitForInput(int) override { return input_position_ < standard_input.size(); }
  void Pause(int) override {}
  void PrepareProcess() override {}
  void CatchInterrupts(bool) override {}
  bool InterruptArrived() override { return false; }

 private:
  struct Handle {
    std::string name;
    host::Access access;
    std::size_t position = 0;
  };
  // The name of a file directly in the directory, or "" for any other path.
  static std::string NameOf(const std::string& path);
  std::string* FileOf(int handle);

  std::map<int, Handle> handles_;
  int next_handle_ = 3;
  std::size_t input_position_ = 0;
};

}  // namespace morlack::fuzzing

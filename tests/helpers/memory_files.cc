// Files held in memory (memory_files.h).
#include "helpers/memory_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/error_codes.h"

namespace morlack::testing {
namespace {

using host::Outcome;

// No test needs a file this big; a program that writes without end meets it as a file
// size limit, instead of taking all the memory there is.
constexpr std::size_t kFileLimit = std::size_t{256} << 20;

// Serves the host's file calls from a map of contents by name that the caller owns, so a test can
// fill the map beforehand and look at it afterwards. A call on a path first has NameOf cut the
// path down to a bare name. Open then ties a new handle number to that name, an access and a
// position, and the handle calls find the file again by name through FileOf. Status by handle and
// by path both end in StatPath, which takes a file's identity from InodeOf.
class Memory : public host::Host {
 public:
  explicit Memory(std::map<std::string, std::string>& files) : files_(files) {}

  // A missing file is made only with create_new, which in turn refuses one that exists. Opening
  // leaves existing contents as they are; emptying them is left to Truncate.
  Outcome Open(const std::string& path, host::OpenOptions options, host::FileInfo* info) override {
    if (path == kMemoryDirectory) return Outcome::Failure(EISDIR);
    const std::string name = NameOf(path);
    if (name.empty()) return Outcome::Failure(ENOENT);
    const bool exists = files_.count(name) != 0;
    if (options.create_new) {
      if (exists) return Outcome::Failure(EEXIST);
      // Indexing the map is what makes the file, with empty contents.
      files_[name];
    } else if (!exists) {
      return Outcome::Failure(ENOENT);
    }
    const int handle = next_handle_++;
    handles_[handle] = Handle{name, options.access, 0};
    // This must follow the storing of the handle, which Stat looks up. Its outcome can be ignored:
    // the file was found or made just above.
    Stat(handle, info);
    return Outcome::Success(handle);
  }

  Outcome Read(int handle, void* buffer, std::size_t count) override {
    std::string* file = FileOf(handle);
    // The null test has to come first: it proves the handle is in the table, where indexing with
    // an unknown number would add an entry.
    if (file == nullptr || handles_[handle].access == host::Access::kWrite) {
      return Outcome::Failure(EBADF);
    }
    std::size_t& position = handles_[handle].position;
    // The comparison guards the unsigned subtraction, which would wrap for a position past the
    // end. With 10 bytes, position 8 and count 5, n is 2; the next read gives 0, the end of the
    // file.
    const std::size_t n = position >= file->size() ? 0 : std::min(count, file->size() - position);
    if (n > 0) std::memcpy(buffer, file->data() + position, n);
    position += n;
    return Outcome::Success(static_cast<std::int64_t>(n));
  }

  Outcome Write(int handle, const void* data, std::size_t count) override {
    std::string* file = FileOf(handle);
    if (file == nullptr || handles_[handle].access == host::Access::kRead) {
      return Outcome::Failure(EBADF);
    }
    std::size_t& position = handles_[handle].position;
    // A write that would end past the limit is refused whole, before the file or the position
    // changes; one ending exactly at the limit goes through.
    if (position + count > kFileLimit) return Outcome::Failure(EFBIG);
    // The file only ever grows here, and a gap left by Seek is filled with zeros: with 4 bytes,
    // position 10 and count 3 it becomes 13 bytes long, bytes 4 to 9 being zero.
    if (file->size() < position + count) file->resize(position + count, '\0');
    std::memcpy(file->data() + position, data, count);
    position += count;
    return Outcome::Success(static_cast<std::int64_t>(count));
  }

  // The offset counts from the start and may lie past the end; the file keeps its size until
  // something is written there.
  Outcome Seek(int handle, std::uint64_t offset) override {
    if (FileOf(handle) == nullptr) return Outcome::Failure(EBADF);
    handles_[handle].position = static_cast<std::size_t>(offset);
    return Outcome::Success(static_cast<std::int64_t>(offset));
  }

  Outcome Truncate(int handle) override {
    std::string* file = FileOf(handle);
    if (file == nullptr || handles_[handle].access == host::Access::kRead) {
      return Outcome::Failure(EINVAL);
    }
    file->clear();
    return Outcome::Success();
  }

  // Memory needs no space set aside: both succeed and change nothing.
  Outcome ReserveSpace(int, std::uint64_t, std::uint64_t) override { return Outcome::Success(); }
  Outcome ReleaseSpace(int) override { return Outcome::Success(); }

  // Goes by way of the full path so that a handle and its path report the same identity and size.
  Outcome Stat(int handle, host::FileInfo* info) override {
    std::string* file = FileOf(handle);
    if (file == nullptr) return Outcome::Failure(EBADF);
    return StatPath(std::string(kMemoryDirectory) + "/" + handles_[handle].name, info);
  }

  // The result is cleared first, so a failed call leaves no values from an earlier one.
  Outcome StatPath(const std::string& path, host::FileInfo* info) override {
    *info = host::FileInfo{};
    if (path == kMemoryDirectory || path == "/") {
      info->kind = host::FileKind::kDirectory;
      info->inode = 1;
      info->has_write_bit = true;
      return Outcome::Success();
    }
    const std::string name = NameOf(path);
    auto f = files_.find(name);
    if (name.empty() || f == files_.end()) return Outcome::Failure(ENOENT);
    info->kind = host::FileKind::kRegular;
    info->device = 1;
    info->inode = InodeOf(name);
    info->size = f->second.size();
    info->has_write_bit = true;
    return Outcome::Success();
  }

  // The memory folder holds no links.
  Outcome StatEntry(const std::string& path, host::FileInfo* info) override {
    return StatPath(path, info);
  }

  Outcome Duplicate(int handle) override {
    if (FileOf(handle) == nullptr) return Outcome::Failure(EBADF);
    const int copy = next_handle_++;
    // The copy starts at the same position, and from then on each handle moves its own. Adding to
    // a std::map leaves references to other entries valid, so one entry can be read while the
    // other is made.
    handles_[copy] = handles_[handle];
    return Outcome::Success(copy);
  }

  Outcome Close(int handle) override {
    return handles_.erase(handle) != 0 ? Outcome::Success() : Outcome::Failure(EBADF);
  }

  Outcome Delete(const std::string& path) override {
    const std::string name = NameOf(path);
    if (name.empty() || files_.erase(name) == 0) return Outcome::Failure(ENOENT);
    // Forgetting the number gives a file made again under this name a new identity, which
    // DeleteIfSame relies on.
    inodes_.erase(name);
    return Outcome::Success();
  }

  // A missing file and a different one get the same error. If a file numbered 2 is deleted and
  // made again as 3, a caller still expecting 2 deletes nothing.
  Outcome DeleteIfSame(const std::string& path, host::FileIdentity expected) override {
    host::FileInfo info;
    if (!StatPath(path, &info).ok() || info.identity() != expected) {
      return Outcome::Failure(host::kErrorReplaced);
    }
    return Delete(path);
  }

  Outcome Rename(const std::string& from, const std::string& to) override {
    const std::string source = NameOf(from);
    const std::string target = NameOf(to);
    const auto f = files_.find(source);
    if (source.empty() || target.empty() || f == files_.end()) return Outcome::Failure(ENOENT);
    // The contents are taken out before the entry is erased, which ends the iterator's validity.
    // An existing target is overwritten, and renaming a file to its own name keeps its contents.
    std::string bytes = std::move(f->second);
    files_.erase(f);
    files_[target] = std::move(bytes);
    return Outcome::Success();
  }

  Outcome ListDirectory(const std::string& path, const host::NameSink& take) override {
    if (path == "/") {
      take(std::string_view(kMemoryDirectory).substr(1));
      return Outcome::Success();
    }
    if (path != kMemoryDirectory) return Outcome::Failure(ENOENT);
    // Names come in the map's sorted order, the same on every run. The callback must not delete
    // the file it is handed, as the loop still stands on that entry.
    for (const auto& [name, bytes] : files_) take(name);
    return Outcome::Success();
  }

  Outcome CurrentDirectory(std::string* path) override {
    *path = kMemoryDirectory;
    return Outcome::Success();
  }

  // Names as on Linux: the one drive C, the root "/", letter case told apart.
  Outcome FindNameStart(char drive, bool relative, host::NameStart* start) override {
    if (drive != 0 && drive != 'C') return Outcome::Failure(ENODEV);
    start->root.assign(1, '/');
    // Root and current join to the memory directory: "/" and "disk".
    start->current = relative ? std::string(kMemoryDirectory).substr(1) : std::string();
    return Outcome::Success();
  }
  bool FileSystemIgnoresCase() override { return false; }
  bool IsReservedDeviceName(std::string_view) override { return false; }

  // Its names are absolute: relative ones are put under the one directory.
  Outcome OpenRunFolder() override { return Outcome::Success(); }
  Outcome LockFolder(const std::string&) override { return Outcome::Success(); }

  // No file times and no clock: what a lookup learnt of the folder is never trusted later.
  std::int64_t ClockNanoseconds() override { return 0; }

  bool IsTerminal(host::StandardStream) override { return false; }
  int TerminalColumns(host::StandardStream) override { return 0; }
  Outcome StatStandardOutput(host::FileInfo*) override { return Unused(); }
  Outcome WriteStandardOutput(const void*, std::size_t) override { return Unused(); }
  void WriteDiagnostic(std::string_view, bool) override {}
  Outcome ReadStandardInput(void*, std::size_t) override { return Unused(); }
  Outcome WriteInputTerminal(const void*, std::size_t) override { return Unused(); }
  bool EnterRawMode() override { return false; }
  void RestoreTerminal() override {}
  void DiscardTypeAhead() override {}
  bool WaitForInput(int) override { return false; }
  void Pause(int) override {}
  void PrepareProcess(const host::OutsideEndLines&) override {}
  void CatchInterrupts(bool) override {}
  bool InterruptArrived() override { return false; }

 private:
  struct Handle {
    std::string name;
    host::Access access;
    std::size_t position = 0;
  };
  static Outcome Unused() { return Outcome::Failure(ENOTTY); }
  // The name of a file directly in the directory, or "" for any other path.
  static std::string NameOf(const std::string& path) {
    // The slash in the prefix keeps out the directory itself and longer names that merely begin
    // like it. "/disk/a" gives "a"; "/disk/a/b" and "/disk/" give "".
    const std::string prefix = std::string(kMemoryDirectory) + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = path.substr(prefix.size());
    return name.find('/') == std::string::npos ? name : std::string();
  }

  // Null means either an unknown handle or a file no longer under the name it was opened by. The
  // pointer holds only until that file is removed.
  std::string* FileOf(int handle) {
    auto h = handles_.find(handle);
    if (h == handles_.end()) return nullptr;
    auto f = files_.find(h->second.name);
    return f == files_.end() ? nullptr : &f->second;
  }

  // A file's number, given when it is first seen and kept until it is removed, so that a
  // file keeps its identity while others come and go, and one made again gets another.
  std::uint64_t InodeOf(const std::string& name) {
    // emplace leaves an existing entry alone, so the counter moves on only for a new name: the
    // first file seen gets 2, the next 3.
    const auto [at, added] = inodes_.emplace(name, next_inode_);
    if (added) ++next_inode_;
    return at->second;
  }

  std::map<std::string, std::string>& files_;
  std::map<std::string, std::uint64_t> inodes_;
  std::uint64_t next_inode_ = 2;  // 1 is the directory's
  std::map<int, Handle> handles_;
  // Only counts up, so the number of a closed handle is not given out again and later calls on it
  // fail.
  int next_handle_ = 3;
};

}  // namespace

// The host keeps a reference to the map, not a copy, so the map must outlive it.
std::unique_ptr<host::Host> MemoryFiles(std::map<std::string, std::string>& files) {
  return std::make_unique<Memory>(files);
}

}  // namespace morlack::testing

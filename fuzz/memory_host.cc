// The in-memory host of the fuzz targets (memory_host.h).
#include "memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace morlack::fuzzing {

using host::Outcome;

// The prefix includes the slash, so "/work/A.BIN" gives "A.BIN", while "/work", "/work/" and
// "/work/x/y" all give an empty name, which callers treat as no such file.
std::string MemoryHost::NameOf(const std::string& path) {
  const std::string prefix = std::string(kDirectory) + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return {};
  std::string name = path.substr(prefix.size());
  return name.find('/') == std::string::npos ? name : std::string();
}

// The file is looked up by name on each call, since a handle stores no pointer to the bytes. Once
// the file is deleted, its open handles get null here, and reads and writes through them end in
// EBADF.
std::string* MemoryHost::FileOf(int handle) {
  auto h = handles_.find(handle);
  if (h == handles_.end()) return nullptr;
  auto f = files.find(h->second.name);
  return f == files.end() ? nullptr : &f->second;
}

Outcome MemoryHost::Open(const std::string& path, host::OpenOptions options) {
  // Tested before NameOf, which would give an empty name for the directory and so ENOENT instead
  // of EISDIR.
  if (path == kDirectory) return Outcome::Failure(EISDIR);
  const std::string name = NameOf(path);
  if (name.empty()) return Outcome::Failure(ENOENT);
  const bool exists = files.count(name) != 0;
  if (options.create_new) {
    if (exists) return Outcome::Failure(EEXIST);
    // Indexing the map is what creates the file, with no bytes in it.
    files[name];
  } else if (!exists) {
    return Outcome::Failure(ENOENT);
  }
  // Numbers only count up, so a closed handle's number does not come back for a later file.
  const int handle = next_handle_++;
  handles_[handle] = Handle{name, options.access, 0};
  return Outcome::Success(handle);
}

Outcome MemoryHost::Read(int handle, void* buffer, std::size_t count) {
  std::string* file = FileOf(handle);
  // The null test must come first: indexing handles_ with an unknown number would insert an entry
  // for it.
  if (file == nullptr || handles_[handle].access == host::Access::kWrite) {
    return Outcome::Failure(EBADF);
  }
  std::size_t& position = handles_[handle].position;
  // A position at or past the end reads 0 bytes, and testing it first keeps the unsigned
  // subtraction from wrapping. With 10 bytes, position 8 and count 4, n is 2.
  const std::size_t n = position >= file->size() ? 0 : std::min(count, file->size() - position);
  if (n > 0) std::memcpy(buffer, file->data() + position, n);
  position += n;
  return Outcome::Success(static_cast<std::int64_t>(n));
}

Outcome MemoryHost::Write(int handle, const void* data, std::size_t count) {
  std::string* file = FileOf(handle);
  if (file == nullptr || handles_[handle].access == host::Access::kRead) {
    return Outcome::Failure(EBADF);
  }
  std::size_t& position = handles_[handle].position;
  // Writing past the end fills the gap with zero bytes: 3 bytes, position 5 and count 2 give a
  // size of 7, with bytes 3 and 4 zero.
  if (file->size() < position + count) file->resize(position + count, '\0');
  std::memcpy(file->data() + position, data, count);
  position += count;
  return Outcome::Success(static_cast<std::int64_t>(count));
}

Outcome MemoryHost::Seek(int handle, std::uint64_t offset) {
  if (FileOf(handle) == nullptr) return Outcome::Failure(EBADF);
  handles_[handle].position = static_cast<std::size_t>(offset);
  return Outcome::Success(static_cast<std::int64_t>(offset));
}

Outcome MemoryHost::Truncate(int handle) {
  std::string* file = FileOf(handle);
  if (file == nullptr || handles_[handle].access == host::Access::kRead) {
    return Outcome::Failure(EINVAL);
  }
  // The handle's position stays where it was, so a write without a Seek to 0 first puts zero bytes
  // before its data.
  file->clear();
  return Outcome::Success();
}

Outcome MemoryHost::Stat(int handle, host::FileInfo* info) {
  std::string* file = FileOf(handle);
  if (file == nullptr) return Outcome::Failure(EBADF);
  return StatPath(std::string(kDirectory) + "/" + handles_[handle].name, info);
}

Outcome MemoryHost::StatPath(const std::string& path, host::FileInfo* info) {
  *info = host::FileInfo{};
  if (path == kDirectory || path == "/") {
    info->kind = host::FileKind::kDirectory;
    info->inode = 1;
    info->has_write_bit = true;
    return Outcome::Success();
  }
  const std::string name = NameOf(path);
  auto f = files.find(name);
  if (name.empty() || f == files.end()) return Outcome::Failure(ENOENT);
  info->kind = host::FileKind::kRegular;
  info->device = 1;
  // The number is the file's place in name order, after the directory's 1: the first file gets 2,
  // the second 3. It holds only while no earlier name is added or removed.
  info->inode = 2 + static_cast<std::uint64_t>(std::distance(files.begin(), f));
  info->size = f->second.size();
  info->has_write_bit = true;
  return Outcome::Success();
}

Outcome MemoryHost::Close(int handle) {
  return handles_.erase(handle) != 0 ? Outcome::Success() : Outcome::Failure(EBADF);
}

Outcome MemoryHost::Delete(const std::string& path) {
  const std::string name = NameOf(path);
  return !name.empty() && files.erase(name) != 0 ? Outcome::Success() : Outcome::Failure(ENOENT);
}

Outcome MemoryHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  if (path == "/") {
    names->push_back(std::string(kDirectory).substr(1));
    return Outcome::Success();
  }
  if (path != kDirectory) return Outcome::Failure(ENOENT);
  // The map yields names in byte order, so "A.BIN" comes before "a.bin" on every run.
  for (const auto& [name, bytes] : files) names->push_back(name);
  return Outcome::Success();
}

Outcome MemoryHost::CurrentDirectory(std::string* path) {
  *path = kDirectory;
  return Outcome::Success();
}

Outcome MemoryHost::WriteStandardOutput(const void* data, std::size_t count) {
  standard_output.append(static_cast<const char*>(data), count);
  return Outcome::Success(static_cast<std::int64_t>(count));
}

Outcome MemoryHost::ReadStandardInput(void* buffer, std::size_t count) {
  // The position never passes the end because n is capped here; once the input is used up, reads
  // succeed with 0 bytes.
  const std::size_t n = std::min(count, standard_input.size() - input_position_);
  std::memcpy(buffer, standard_input.data() + input_position_, n);
  input_position_ += n;
  return Outcome::Success(static_cast<std::int64_t>(n));
}

}  // namespace morlack::fuzzing

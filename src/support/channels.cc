// File channels on the host: opens in three modes, buffered text reads and writes, binary
// reads at a position, closes and deletes. Every failure raises its error number at the
// caller's place; a write-out that fails releases its channel before it raises, so the
// close-down of the error stop does not meet it again.
#include "support/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/errno_map.h"
#include "support/error_numbers.h"
#include "support/error_stop.h"
#include "support/file_names.h"
#include "support/text_store.h"

namespace morlack::support {
namespace {

// Text channels may hold more than the 512 bytes the model counts; the bytes that reach
// the files do not depend on it.
constexpr std::size_t kOutputBufferBytes = 64 * 1024;
constexpr std::size_t kInputBufferBytes = 64 * 1024;
constexpr std::size_t kMaxLineLength = Text::kMaxLength - 1;
constexpr int kEndOfFileByte = 26;

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  int handle = -1;
  bool created = false;
  bool readable = true;  // false for a binary channel that could only be opened write-only
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  // Output: bytes not yet written out, and whether the old content still has to be cut.
  std::string pending;
  bool cut_pending = false;

  // Input: a window on the file's bytes.
  std::vector<char> data;
  std::size_t next = 0;
  std::size_t filled = 0;
  bool data_ended = false;  // the host has no more bytes
  bool end_mark = false;    // a byte 26 was met: nothing more is read

  // Binary: where the host's position stands, so that reads in sequence need no seek.
  // Output: the bytes written out.
  std::uint64_t host_position = 0;
  // Output: the end of the disk space set aside for bytes still to come, and a
  // reservation asked for before the old content was cut, which would free it.
  std::uint64_t reserved_end = 0;
  std::uint64_t deferred_offset = 0;
  std::uint64_t deferred_length = 0;
};

// Refusals after which a binary open tries the next, narrower access.
bool IsAccessRefusal(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
}

}  // namespace

struct Channels::State {
  explicit State(host::Host& h) : host(h) {}

  host::Host& host;
  std::array<Channel, kLastChannel + 1> slots{};

  // The open channel, or 52.
  Channel& Require(int channel, Where where) {
    if (channel < kFirstChannel || channel > kLastChannel || !slots[channel].open) {
      RaiseError(kBadFileNameOrNumber, where);
    }
    return slots[channel];
  }

  bool OpenUnderAnyChannel(std::uint64_t device, std::uint64_t inode, int except) const {
    for (int i = kFirstChannel; i <= kLastChannel; ++i) {
      const Channel& c = slots[i];
      if (i != except && c.open && c.device == device && c.inode == inode) return true;
    }
    return false;
  }

  std::size_t OpenTextChannels() const {
    return static_cast<std::size_t>(std::count_if(slots.begin(), slots.end(), [](const Channel& c) {
      return c.open && c.mode != Mode::kBinary;
    }));
  }

  // Frees the slot; the host handle must already be closed.
  static void Free(Channel& c) { c = Channel(); }

  // Space set aside past what was written would stay taken after the close; giving it
  // back is best effort, like the reservation.
  void GiveBackSpace(Channel& c) {
    if (c.reserved_end > c.host_position) host.ReleaseSpace(c.handle);
    c.reserved_end = 0;
  }

  // Even a refused reservation may have set some space aside before it stopped.
  void Reserve(Channel& c, std::uint64_t offset, std::uint64_t length) {
    host.ReserveSpace(c.handle, offset, length);
    c.reserved_end = std::max(c.reserved_end, offset + length);
    c.deferred_length = 0;
  }

  void Release(Channel& c) {
    GiveBackSpace(c);
    host.Close(c.handle);
    Free(c);
  }

  // Writes all of data at the handle's position: loops over short writes and interruptions
  // and never writes a byte twice. Cuts the old content first when that is still due.
  // Returns the host error, 0 on success.
  int WriteOut(Channel& c, const char* bytes, std::size_t size) {
    if (c.cut_pending) {
      const host::Outcome cut = host.Truncate(c.handle);
      if (!cut.ok()) return cut.error;
      c.cut_pending = false;
      if (c.deferred_length > 0) Reserve(c, c.deferred_offset, c.deferred_length);
    }
    std::size_t done = 0;
    while (done < size) {
      const host::Outcome wrote = host.Write(c.handle, bytes + done, size - done);
      if (!wrote.ok()) {
        if (wrote.error == EINTR) continue;
        return wrote.error;
      }
      if (wrote.value <= 0) return ENOSPC;  // a write that moves nothing will never finish
      done += static_cast<std::size_t>(wrote.value);
      c.host_position += static_cast<std::uint64_t>(wrote.value);
    }
    return 0;
  }

  [[noreturn]] void FailWrite(Channel& c, int host_error, Where where) {
    Release(c);
    RaiseError(ErrorNumberFor(FileOperation::kWrite, host_error), where);
  }

  void WriteOutPending(Channel& c, Where where) {
    if (c.pending.empty() && !c.cut_pending) return;
    const int error = WriteOut(c, c.pending.data(), c.pending.size());
    if (error != 0) FailWrite(c, error, where);
    c.pending.clear();
  }

  void Append(Channel& c, std::string_view bytes, Where where) {
    if (c.mode == Mode::kBinary) {
      const int error = WriteOut(c, bytes.data(), bytes.size());
      if (error != 0) FailWrite(c, error, where);
      return;
    }
    if (c.pending.size() + bytes.size() > kOutputBufferBytes) {
      WriteOutPending(c, where);
      if (bytes.size() >= kOutputBufferBytes) {
        const int error = WriteOut(c, bytes.data(), bytes.size());
        if (error != 0) FailWrite(c, error, where);
        return;
      }
    }
    c.pending.append(bytes);
  }

  void SeekTo(Channel& c, std::uint64_t offset, Where where) {
    if (c.host_position == offset) return;
    const host::Outcome moved = host.Seek(c.handle, offset);
    if (!moved.ok()) RaiseError(ErrorNumberFor(FileOperation::kRead, moved.error), where);
    c.host_position = offset;
  }

  // Reads up to count bytes at the binary channel's position.
  std::size_t ReadBytes(Channel& c, char* buffer, std::size_t count, Where where) {
    // The host would answer EBADF; the file system refused reading at the open.
    if (!c.readable) RaiseError(kPathFileAccessError, where);
    std::size_t done = 0;
    while (done < count) {
      const host::Outcome got = host.Read(c.handle, buffer + done, count - done);
      if (!got.ok()) {
        if (got.error == EINTR) continue;
        RaiseError(ErrorNumberFor(FileOperation::kRead, got.error), where);
      }
      if (got.value == 0) break;
      done += static_cast<std::size_t>(got.value);
      c.host_position += static_cast<std::uint64_t>(got.value);
    }
    return done;
  }

  // The next byte of an input channel without consuming it; -1 when the data has ended.
  int Peek(Channel& c, Where where) {
    if (c.next < c.filled) return static_cast<unsigned char>(c.data[c.next]);
    if (c.data_ended) return -1;
    c.data.resize(kInputBufferBytes);
    c.next = 0;
    c.filled = 0;
    for (;;) {
      const host::Outcome got = host.Read(c.handle, c.data.data(), c.data.size());
      if (!got.ok()) {
        if (got.error == EINTR) continue;
        RaiseError(ErrorNumberFor(FileOperation::kRead, got.error), where);
      }
      if (got.value == 0) {
        c.data_ended = true;
        return -1;
      }
      c.filled = static_cast<std::size_t>(got.value);
      return static_cast<unsigned char>(c.data[0]);
    }
  }

  bool InputAtEnd(Channel& c, Where where) {
    if (c.end_mark) return true;
    const int next = Peek(c, where);
    if (next == kEndOfFileByte) c.end_mark = true;
    return next < 0 || next == kEndOfFileByte;
  }

  // Closes one open channel; output is written out first.
  void CloseOne(Channel& c, Where where) {
    if (c.mode == Mode::kOutput) WriteOutPending(c, where);
    GiveBackSpace(c);
    const host::Outcome closed = host.Close(c.handle);
    const Mode mode = c.mode;
    Free(c);  // the handle is gone even when the close reports an error
    if (!closed.ok() && mode == Mode::kOutput) {
      RaiseError(ErrorNumberFor(FileOperation::kClose, closed.error), where);
    }
  }
};

Channels::Channels(host::Host& host) : state_(std::make_unique<State>(host)) {}

Channels::~Channels() {
  for (Channel& c : state_->slots) {
    if (c.open) state_->Release(c);
  }
}

bool Channels::IsOpen(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel && state_->slots[channel].open;
}

bool Channels::CreatedByOpen(int channel) const {
  return IsOpen(channel) && state_->slots[channel].created;
}

void Channels::Open(const Text& name, int channel, Mode mode, Where where) {
  State& s = *state_;
  const FullName full = PrepareFileName(s.host, name.view(), NameUse::kOpen);
  if (full.error != 0) RaiseError(full.error, where);
  if (channel < kFirstChannel || channel > kLastChannel) RaiseError(kBadFileNameOrNumber, where);
  if (s.slots[channel].open) RaiseError(kFileAlreadyOpen, where);
  const FileOperation operation = mode == Mode::kBinary   ? FileOperation::kOpenBinary
                                  : mode == Mode::kOutput ? FileOperation::kOpenOutput
                                                          : FileOperation::kOpenInput;
  const ResolvedName resolved = LookUp(s.host, full, operation);
  if (resolved.error != 0) RaiseError(resolved.error, where);
  const std::string path = resolved.path();

  host::FileInfo info;
  bool exists = false;
  if (resolved.exists) {
    const host::Outcome stat = s.host.StatPath(path, &info);
    if (stat.ok()) {
      exists = true;
    } else if (stat.error != ENOENT) {  // ENOENT: a link to nothing, taken as missing
      RaiseError(ErrorNumberFor(FileOperation::kLookup, stat.error), where);
    }
  }
  if (mode == Mode::kOutput && exists && s.OpenUnderAnyChannel(info.device, info.inode, channel)) {
    RaiseError(kFileAlreadyOpen, where);
  }
  if (exists && info.kind == host::FileKind::kDirectory) RaiseError(kPathFileAccessError, where);
  if (!exists && mode == Mode::kInput) RaiseError(kFileNotFound, where);
  // A file without any write bit is read-only for everybody, root included.
  if (exists && !info.has_write_bit && mode == Mode::kOutput) {
    RaiseError(kPathFileAccessError, where);
  }

  host::Outcome opened;
  bool created = false;
  bool readable = true;
  if (!exists) {
    const host::Access access =
        mode == Mode::kBinary ? host::Access::kReadWrite : host::Access::kWrite;
    opened = s.host.Open(path, host::OpenOptions{access, /*create_new=*/true});
    if (!opened.ok()) {
      // Something appeared at the name since it was looked up (or a link points nowhere).
      if (opened.error == EEXIST) RaiseError(kPathFileAccessError, where);
      const FileOperation op =
          mode == Mode::kBinary ? FileOperation::kOpenBinary : FileOperation::kCreate;
      RaiseError(ErrorNumberFor(op, opened.error), where);
    }
    created = true;
  } else if (mode == Mode::kBinary) {
    const host::Access kTries[] = {host::Access::kReadWrite, host::Access::kWrite,
                                   host::Access::kRead};
    for (host::Access access : kTries) {
      if (!info.has_write_bit && access != host::Access::kRead) continue;
      opened = s.host.Open(path, host::OpenOptions{access, false});
      readable = access != host::Access::kWrite;
      if (opened.ok() || !IsAccessRefusal(opened.error)) break;
    }
    if (!opened.ok()) RaiseError(ErrorNumberFor(FileOperation::kOpenBinary, opened.error), where);
  } else {
    const bool output = mode == Mode::kOutput;
    opened = s.host.Open(
        path, host::OpenOptions{output ? host::Access::kWrite : host::Access::kRead, false});
    if (!opened.ok()) {
      const FileOperation op = output ? FileOperation::kOpenOutput : FileOperation::kOpenInput;
      RaiseError(ErrorNumberFor(op, opened.error), where);
    }
  }

  const int handle = static_cast<int>(opened.value);
  host::FileInfo identity;
  const host::Outcome stat = s.host.Stat(handle, &identity);
  if (!stat.ok()) {
    s.host.Close(handle);
    RaiseError(ErrorNumberFor(FileOperation::kLookup, stat.error), where);
  }

  Channel& c = s.slots[channel];
  c.open = true;
  c.mode = mode;
  c.handle = handle;
  c.created = created;
  c.readable = readable;
  c.device = identity.device;
  c.inode = identity.inode;
  // Only a regular file can be cut; a device such as /dev/null is written as it is.
  c.cut_pending = mode == Mode::kOutput && !created && identity.kind == host::FileKind::kRegular;
  if (mode == Mode::kOutput) c.pending.reserve(kOutputBufferBytes);
}

std::uint64_t Channels::Length(int channel, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode == Mode::kOutput) s.WriteOutPending(c, where);
  host::FileInfo info;
  const host::Outcome stat = s.host.Stat(c.handle, &info);
  if (!stat.ok()) RaiseError(ErrorNumberFor(FileOperation::kRead, stat.error), where);
  return info.size;
}

void Channels::ReadAt(int channel, std::int64_t position, Text& variable, Where where) {
  if (position <= 0) RaiseError(kBadRecordNumber, where);
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kBinary) RaiseError(kBadFileMode, where);
  const std::size_t size = variable.length();
  if (size == 0) return;
  s.SeekTo(c, static_cast<std::uint64_t>(position - 1), where);
  const std::size_t got = s.ReadBytes(c, variable.data(), size, where);
  std::memset(variable.data() + got, 0, size - got);
}

std::size_t Channels::ReadBlock(int channel, std::uint64_t offset, char* buffer, std::size_t count,
                                Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kBinary) RaiseError(kBadFileMode, where);
  if (count == 0) return 0;
  s.SeekTo(c, offset, where);
  return s.ReadBytes(c, buffer, count, where);
}

std::uint64_t Channels::Position(int channel, Where where) {
  Channel& c = state_->Require(channel, where);
  if (c.mode != Mode::kOutput) RaiseError(kBadFileMode, where);
  return c.host_position + c.pending.size();
}

void Channels::ReserveSpace(int channel, std::uint64_t length, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kOutput) RaiseError(kBadFileMode, where);
  if (length == 0) return;
  const std::uint64_t offset = Position(channel, where);
  if (c.cut_pending) {
    c.deferred_offset = offset;
    c.deferred_length = length;
  } else {
    s.Reserve(c, offset, length);
  }
}

void Channels::Write(int channel, std::string_view bytes, bool line_end, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode == Mode::kInput) RaiseError(kBadFileMode, where);
  if (!bytes.empty()) s.Append(c, bytes, where);
  if (line_end) s.Append(c, "\r\n", where);
}

Text Channels::ReadLine(int channel, std::size_t live_text_bytes, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode == Mode::kOutput) RaiseError(kInputPastEndOfFile, where);
  if (c.mode == Mode::kBinary) RaiseError(kBadFileMode, where);
  if (s.InputAtEnd(c, where)) RaiseError(kInputPastEndOfFile, where);

  std::string line;
  bool after_line_feed = false;  // the byte before was an LF kept in the line
  for (;;) {
    const int byte = s.Peek(c, where);
    if (byte < 0) break;
    if (byte == kEndOfFileByte) {
      c.end_mark = true;
      break;
    }
    ++c.next;
    if (byte == '\r' && !after_line_feed) {
      if (s.Peek(c, where) == '\n') ++c.next;
      break;
    }
    after_line_feed = byte == '\n';
    if (byte == 0) continue;
    line.push_back(static_cast<char>(byte));
    if (line.size() > kMaxLineLength) RaiseError(kIllegalFunctionCall, where);
  }
  if (!LineFitsTextStore(live_text_bytes, line.size(), s.OpenTextChannels())) {
    RaiseError(kOutOfStringSpace, where);
  }
  return Text(line, where);
}

bool Channels::AtEnd(int channel, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kInput) RaiseError(kBadFileMode, where);
  return s.InputAtEnd(c, where);
}

void Channels::Close(std::initializer_list<int> channels, Where where) {
  if (channels.size() == 0) {
    CloseAll(where);
    return;
  }
  for (int channel : channels) {
    if (IsOpen(channel)) state_->CloseOne(state_->slots[channel], where);
  }
}

void Channels::CloseAll(Where where) {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (IsOpen(channel)) state_->CloseOne(state_->slots[channel], where);
  }
}

void Channels::Delete(const Text& name, Where where) {
  State& s = *state_;
  const FullName full = PrepareFileName(s.host, name.view(), NameUse::kDelete);
  if (full.error != 0) RaiseError(full.error, where);
  const ResolvedName resolved = LookUp(s.host, full, FileOperation::kDelete);
  // A directory that does not exist holds nothing to delete.
  if (resolved.error == kPathNotFound) RaiseError(kFileNotFound, where);
  if (resolved.error != 0) RaiseError(resolved.error, where);

  std::vector<std::string> candidates;
  if (resolved.pattern) {
    const host::Outcome listed = s.host.ListDirectory(resolved.directory, &candidates);
    if (!listed.ok()) RaiseError(kFileNotFound, where);
    std::sort(candidates.begin(), candidates.end());
    std::erase_if(candidates,
                  [&](const std::string& n) { return !MatchesPattern(resolved.last, n); });
  } else if (resolved.exists && !resolved.last.empty()) {
    candidates.push_back(resolved.last);
  }

  bool deleted_any = false;
  for (const std::string& entry : candidates) {
    ResolvedName target = resolved;
    target.last = entry;
    const std::string path = target.path();
    host::FileInfo info;
    const host::Outcome stat = s.host.StatPath(path, &info);
    if (!stat.ok()) {
      if (stat.error == ENOENT) continue;  // gone since the listing, or a link to nothing
      RaiseError(ErrorNumberFor(FileOperation::kDelete, stat.error), where);
    }
    if (info.kind != host::FileKind::kRegular) continue;
    if (s.OpenUnderAnyChannel(info.device, info.inode, 0)) RaiseError(kFileAlreadyOpen, where);
    if (!info.has_write_bit) RaiseError(kPathFileAccessError, where);
    const host::Outcome removed = s.host.Delete(path);
    if (!removed.ok()) RaiseError(ErrorNumberFor(FileOperation::kDelete, removed.error), where);
    deleted_any = true;
  }
  if (!deleted_any) RaiseError(kFileNotFound, where);
}

}  // namespace morlack::support

// File channels on the host: opens in three modes, buffered text reads and writes, binary
// reads at a position, closes and deletes. Every failure raises its error number at the
// caller's place; a write-out that fails releases its channel before it raises, so the
// close-down of the error stop does not meet it again.
#include "support/files/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "support/errors/errno_map.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/fault_reasons.h"
#include "support/names/name_lookup.h"

namespace morlack::support {
namespace {

// Text channels may hold more than the 512 bytes the text store counts for each; the
// bytes that reach the files do not depend on it.
constexpr std::size_t kOutputBufferBytes = 64 * 1024;
constexpr std::size_t kInputBufferBytes = Channels::kInputBlockBytes;
constexpr std::size_t kMaxLineLength = Text::kMaxLength - 1;
constexpr int kEndOfFileByte = 26;

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  int handle = -1;  // -1 for a binary channel on a missing file: nothing was opened
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // the file's length when it was opened
  std::string name;        // as the open was given it, for the diagnostic of a stop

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

FileOperation OpenOperation(Mode mode) {
  switch (mode) {
    case Mode::kBinary:
      return FileOperation::kOpenBinary;
    case Mode::kOutput:
      return FileOperation::kOpenOutput;
    case Mode::kInput:
      break;
  }
  return FileOperation::kOpenInput;
}

// The bytes of an input line that a rule of the line reader is about: CR and LF end a
// line, NUL is dropped, 26 ends the file.
bool IsSpecialLineByte(char byte) {
  return byte == '\r' || byte == '\n' || byte == '\0' || byte == static_cast<char>(kEndOfFileByte);
}

}  // namespace

struct Channels::State {
  explicit State(host::Host& h) : host(h) {}

  host::Host& host;
  std::array<Channel, kLastChannel + 1> slots{};
  FolderCache folders;
  // The open input and output channels, counted as they open and close: the text store
  // asks for every line.
  std::size_t text_channels = 0;
  // The name given to the open or delete at hand, which its stops name.
  std::string_view opening;

  [[noreturn]] void Fail(int number, int cause, Where where) const {
    RaiseError(number, {cause, opening}, where);
  }
  [[noreturn]] void FailHost(FileOperation operation, int host_error, Where where) const {
    Fail(ErrorNumberFor(operation, host_error), host_error, where);
  }
  [[noreturn]] static void FailLine(const Channel& c, Where where) {
    RaiseError(kIllegalFunctionCall, {kCauseLineTooLong, c.name}, where);
  }
  [[noreturn]] static void FailHost(const Channel& c, FileOperation operation, int host_error,
                                    Where where) {
    RaiseError(ErrorNumberFor(operation, host_error), {host_error, c.name}, where);
  }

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
      if (i != except && c.open && c.handle >= 0 && c.device == device && c.inode == inode) {
        return true;
      }
    }
    return false;
  }

  // Whether a file is the regular file standard output writes to: writing it as a
  // channel would mix the console into it.
  bool IsStandardOutput(const host::FileInfo& info) const {
    host::FileInfo out;
    return info.kind == host::FileKind::kRegular && host.StatStandardOutput(&out).ok() &&
           out.kind == host::FileKind::kRegular && out.device == info.device &&
           out.inode == info.inode;
  }

  // Whether output to the file would meet a file already in use: open under a channel,
  // or standard output.
  bool InUse(const host::FileInfo& info, int channel) const {
    return OpenUnderAnyChannel(info.device, info.inode, channel) || IsStandardOutput(info);
  }
  int InUseCause(const host::FileInfo& info, int channel) const {
    return OpenUnderAnyChannel(info.device, info.inode, channel) ? kCauseAlreadyOpen
                                                                 : kCauseStandardOutput;
  }

  // The refusals of an open that need only the name's lookup and the channel table.
  void CheckOpenRules(const FoundFile& found, Mode mode, int channel, Where where) const {
    if (!found.exists) {
      if (mode == Mode::kInput) Fail(kFileNotFound, ENOENT, where);
      return;
    }
    const host::FileInfo& info = found.info;
    if (mode == Mode::kOutput && InUse(info, channel)) {
      Fail(kFileAlreadyOpen, InUseCause(info, channel), where);
    }
    if (info.kind == host::FileKind::kDirectory) Fail(kPathFileAccessError, EISDIR, where);
    // A file without any write bit is read-only for everybody, root included.
    if (mode == Mode::kOutput && !info.has_write_bit) {
      Fail(kPathFileAccessError, kCauseReadOnly, where);
    }
  }

  // A file opened on the host for a channel.
  struct HostFile {
    int handle = -1;  // -1: a binary open of a missing file
    bool created = false;
  };

  // Creates a missing output file; opens an existing one. A binary file is only ever read:
  // it is opened for reading, and a missing one is not created (its length is 0).
  HostFile OpenOnHost(const FoundFile& found, Mode mode, Where where) {
    if (!found.exists) {
      if (mode == Mode::kBinary) return {};
      const host::Outcome created =
          host.Open(found.path, host::OpenOptions{host::Access::kWrite, /*create_new=*/true});
      if (!created.ok()) {
        // Something appeared at the name since it was looked up (or a link points nowhere).
        if (created.error == EEXIST) Fail(kPathFileAccessError, EEXIST, where);
        FailHost(FileOperation::kCreate, created.error, where);
      }
      folders.Changed(found.path);
      return HostFile{static_cast<int>(created.value), /*created=*/true};
    }
    const host::Access access = mode == Mode::kOutput ? host::Access::kWrite : host::Access::kRead;
    const host::Outcome opened = host.Open(found.path, host::OpenOptions{access, false});
    if (!opened.ok() && mode == Mode::kBinary && opened.error == ENOENT) {
      return {};  // gone since the lookup
    }
    if (!opened.ok()) FailHost(OpenOperation(mode), opened.error, where);
    return HostFile{static_cast<int>(opened.value), /*created=*/false};
  }

  // Puts the opened file in the slot, with the identity of what was opened.
  void Take(Channel& c, Mode mode, const HostFile& file, Where where) {
    if (file.handle < 0) {
      MarkOpen(c, mode);
      c.name = opening;
      return;
    }
    host::FileInfo identity;
    const host::Outcome stat = host.Stat(file.handle, &identity);
    if (!stat.ok()) {
      host.Close(file.handle);
      FailHost(FileOperation::kLookup, stat.error, where);
    }
    MarkOpen(c, mode);
    c.handle = file.handle;
    c.name = opening;
    c.device = identity.device;
    c.inode = identity.inode;
    c.size = identity.size;
    // Only a regular file can be cut; a device such as /dev/null is written as it is.
    c.cut_pending =
        mode == Mode::kOutput && !file.created && identity.kind == host::FileKind::kRegular;
    if (mode == Mode::kOutput) c.pending.reserve(kOutputBufferBytes);
  }

  void MarkOpen(Channel& c, Mode mode) {
    c.open = true;
    c.mode = mode;
    if (mode != Mode::kBinary) ++text_channels;
  }

  // Frees the slot; the host handle must already be closed.
  void Free(Channel& c) {
    if (c.open && c.mode != Mode::kBinary) --text_channels;
    c = Channel();
  }

  // Space set aside past what was written would stay taken after the close; giving it
  // back is best effort, like the reservation.
  void GiveBackSpace(Channel& c) {
    if (c.reserved_end > c.host_position) host.ReleaseSpace(c.handle);
  }

  // Even a refused reservation may have set some space aside before it stopped.
  void Reserve(Channel& c, std::uint64_t offset, std::uint64_t length) {
    host.ReserveSpace(c.handle, offset, length);
    c.reserved_end = std::max(c.reserved_end, offset + length);
  }

  void Release(Channel& c) {
    if (c.handle >= 0) {
      GiveBackSpace(c);
      host.Close(c.handle);
    }
    Free(c);
  }

  // Writes all of data at the handle's position, cutting the old content first when that
  // is still due. Returns the host error, 0 on success.
  int WriteOut(Channel& c, const char* bytes, std::size_t size) {
    if (c.cut_pending) {
      const host::Outcome cut = host.Truncate(c.handle);
      if (!cut.ok()) return cut.error;
      c.cut_pending = false;
      if (c.deferred_length > 0) Reserve(c, c.deferred_offset, c.deferred_length);
    }
    const host::Outcome wrote = host.Write(c.handle, bytes, size);
    if (!wrote.ok()) return wrote.error;
    c.host_position += size;
    return 0;
  }

  [[noreturn]] void FailWrite(Channel& c, int host_error, Where where) {
    Channel released;
    released.name = std::move(c.name);
    Release(c);
    FailHost(released, FileOperation::kWrite, host_error, where);
  }

  void WriteOutPending(Channel& c, Where where) {
    if (c.pending.empty() && !c.cut_pending) return;
    const int error = WriteOut(c, c.pending.data(), c.pending.size());
    if (error != 0) FailWrite(c, error, where);
    c.pending.clear();
  }

  void WriteOutWholeBlocks(Channel& c, Where where) {
    const std::size_t whole = c.pending.size() / kWriteOutBlock * kWriteOutBlock;
    if (whole == 0) return;
    const int error = WriteOut(c, c.pending.data(), whole);
    if (error != 0) FailWrite(c, error, where);
    c.pending.erase(0, whole);  // the tail is shorter than a block
  }

  void Append(Channel& c, std::string_view bytes, Where where) {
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
    if (!moved.ok()) FailHost(c, FileOperation::kRead, moved.error, where);
    c.host_position = offset;
  }

  // Reads up to count bytes at the binary channel's position.
  std::size_t ReadBytes(Channel& c, char* buffer, std::size_t count, Where where) {
    if (c.handle < 0) return 0;  // a missing file has no bytes
    const host::Outcome got = host.Read(c.handle, buffer, count);
    if (!got.ok()) FailHost(c, FileOperation::kRead, got.error, where);
    c.host_position += static_cast<std::uint64_t>(got.value);
    return static_cast<std::size_t>(got.value);
  }

  // The next byte of an input channel without consuming it; -1 when the data has ended.
  int Peek(Channel& c, Where where) {
    if (c.next < c.filled) return static_cast<unsigned char>(c.data[c.next]);
    if (c.data_ended) return -1;
    c.data.resize(kInputBufferBytes);
    c.next = 0;
    c.filled = 0;
    const host::Outcome got = host.Read(c.handle, c.data.data(), c.data.size());
    if (!got.ok()) FailHost(c, FileOperation::kRead, got.error, where);
    if (got.value == 0) {
      c.data_ended = true;
      return -1;
    }
    c.filled = static_cast<std::size_t>(got.value);
    return static_cast<unsigned char>(c.data[0]);
  }

  bool InputAtEnd(Channel& c, Where where) {
    if (c.end_mark) return true;
    const int next = Peek(c, where);
    if (next == kEndOfFileByte) c.end_mark = true;
    return next < 0 || next == kEndOfFileByte;
  }

  void WriteOutWholeBlocks(Where where) {
    for (Channel& c : slots) {
      if (c.open && c.mode == Mode::kOutput) WriteOutWholeBlocks(c, where);
    }
  }

  // What every open does first: whole blocks of pending output are written out, the name
  // is prepared, and the channel number must be in range (52) and free (55).
  FullName PrepareOpen(const Text& name, int channel, Where where) {
    WriteOutWholeBlocks(where);
    opening = name.view();
    const FullName full = PrepareFileName(host, name.view(), &folders);
    if (full.error != 0) Fail(full.error, 0, where);
    if (channel < kFirstChannel || channel > kLastChannel) RaiseError(kBadFileNameOrNumber, where);
    if (slots[channel].open) RaiseError(kFileAlreadyOpen, where);
    return full;
  }

  // Closes one open channel; output is written out first.
  void CloseOne(Channel& c, Where where) {
    if (c.mode == Mode::kOutput) WriteOutPending(c, where);
    if (c.handle >= 0) GiveBackSpace(c);
    const host::Outcome closed = c.handle >= 0 ? host.Close(c.handle) : host::Outcome::Success();
    const Mode mode = c.mode;
    Channel released;
    released.name = std::move(c.name);
    Free(c);  // the handle is gone even when the close reports an error
    if (!closed.ok() && mode == Mode::kOutput) {
      FailHost(released, FileOperation::kClose, closed.error, where);
    }
  }
};

Channels::Channels(host::Host& host) : state_(std::make_unique<State>(host)) {}

Channels::~Channels() {
  for (Channel& c : state_->slots) {
    if (c.open) state_->Release(c);
  }
}

std::size_t Channels::OpenTextChannels() const { return state_->text_channels; }

bool Channels::IsOpen(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel && state_->slots[channel].open;
}

void Channels::Open(const Text& name, int channel, Mode mode, Where where) {
  State& s = *state_;
  const FullName full = s.PrepareOpen(name, channel, where);
  const FoundFile found = FindFile(s.host, full, OpenOperation(mode), &s.folders);
  if (found.error != 0) s.Fail(found.error, 0, where);
  if (found.stat_error != 0) s.FailHost(FileOperation::kLookup, found.stat_error, where);
  s.CheckOpenRules(found, mode, channel, where);
  s.Take(s.slots[channel], mode, s.OpenOnHost(found, mode, where), where);
}

void Channels::OpenNew(const Text& name, int channel, Where where) {
  State& s = *state_;
  const FullName full = s.PrepareOpen(name, channel, where);
  const NameEntries entries = FindAllEntries(s.host, full, FileOperation::kCreate, &s.folders);
  if (entries.error != 0) s.Fail(entries.error, 0, where);

  // Every refusal comes before anything is removed: a file in use (a link to one too),
  // then a folder or a read-only file, which stay as they are. An entry gone meanwhile is
  // passed over.
  int kept = 0;  // the cause when an entry is a folder or a read-only file
  for (const std::string& path : entries.paths) {
    host::FileInfo entry;
    const host::Outcome stat = s.host.StatEntry(path, &entry);
    if (!stat.ok() && stat.error == ENOENT) continue;
    if (!stat.ok()) s.FailHost(FileOperation::kLookup, stat.error, where);
    host::FileInfo target = entry;
    // A link to nothing names no file in use.
    const bool named = entry.kind != host::FileKind::kLink || s.host.StatPath(path, &target).ok();
    if (named && s.InUse(target, channel)) {
      s.Fail(kFileAlreadyOpen, s.InUseCause(target, channel), where);
    }
    if (entry.kind == host::FileKind::kDirectory) kept = EISDIR;
    if (kept == 0 && !entry.has_write_bit) kept = kCauseReadOnly;
  }
  if (kept != 0) s.Fail(kPathFileAccessError, kept, where);
  for (const std::string& path : entries.paths) {
    const host::Outcome removed = s.host.Delete(path);
    s.folders.Changed(path);
    if (!removed.ok() && removed.error != ENOENT) {
      s.FailHost(FileOperation::kCreate, removed.error, where);
    }
  }
  const host::Outcome opened =
      s.host.Open(entries.new_path, host::OpenOptions{host::Access::kWrite, /*create_new=*/true});
  // An entry that came back at once: another program is making the same file.
  if (!opened.ok() && opened.error == EEXIST) s.Fail(kPermissionDenied, EEXIST, where);
  s.folders.Changed(entries.new_path);
  if (!opened.ok()) s.FailHost(FileOperation::kCreate, opened.error, where);
  s.Take(s.slots[channel], Mode::kOutput,
         State::HostFile{static_cast<int>(opened.value), /*created=*/true}, where);
}

std::uint64_t Channels::Length(int channel, Where where) {
  return state_->Require(channel, where).size;
}

bool Channels::HasFile(int channel, Where where) {
  return state_->Require(channel, where).handle >= 0;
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

void Channels::WriteOutWholeBlocks(Where where) { state_->WriteOutWholeBlocks(where); }

void Channels::Write(int channel, std::string_view bytes, bool line_end, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kOutput) RaiseError(kBadFileMode, where);
  if (!bytes.empty()) s.Append(c, bytes, where);
  if (line_end) s.Append(c, "\r\n", where);
}

Text Channels::ReadLine(int channel, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kInput) RaiseError(kBadFileMode, where);
  if (s.InputAtEnd(c, where)) RaiseError(kInputPastEndOfFile, where);

  std::string line;
  bool after_line_feed = false;  // the byte before was an LF kept in the line
  for (;;) {
    if (s.Peek(c, where) < 0) break;
    // The bytes up to the next one that needs a rule go to the line in one piece.
    const char* const start = c.data.data() + c.next;
    const char* const end = c.data.data() + c.filled;
    const char* stop = start;
    while (stop != end && !IsSpecialLineByte(*stop)) ++stop;
    if (stop != start) {
      line.append(start, stop);
      if (line.size() > kMaxLineLength) State::FailLine(c, where);
      c.next += static_cast<std::size_t>(stop - start);
      after_line_feed = false;
      if (stop == end) continue;
    }
    const int byte = static_cast<unsigned char>(*stop);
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
    if (line.size() > kMaxLineLength) State::FailLine(c, where);
  }
  return Text(line, where);
}

bool Channels::AtEnd(int channel, Where where) {
  State& s = *state_;
  Channel& c = s.Require(channel, where);
  if (c.mode != Mode::kInput) RaiseError(kBadFileMode, where);
  return s.InputAtEnd(c, where);
}

void Channels::Close(int channel, Where where) {
  if (IsOpen(channel)) state_->CloseOne(state_->slots[channel], where);
}

void Channels::CloseAll(Where where) {
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (IsOpen(channel)) state_->CloseOne(state_->slots[channel], where);
  }
}

void Channels::Delete(const Text& name, Where where) {
  State& s = *state_;
  s.opening = name.view();
  const FoundFile found = FindFile(s.host, PrepareFileName(s.host, name.view(), &s.folders),
                                   FileOperation::kDelete, &s.folders);
  // A directory that does not exist holds nothing to delete.
  if (found.error == kPathNotFound) s.Fail(kFileNotFound, ENOENT, where);
  if (found.error != 0) s.Fail(found.error, 0, where);
  if (found.stat_error != 0) s.FailHost(FileOperation::kDelete, found.stat_error, where);
  const host::FileInfo& info = found.info;
  if (!found.exists || info.kind != host::FileKind::kRegular) s.Fail(kFileNotFound, ENOENT, where);
  if (s.OpenUnderAnyChannel(info.device, info.inode, 0)) {
    s.Fail(kFileAlreadyOpen, kCauseAlreadyOpen, where);
  }
  if (!info.has_write_bit) s.Fail(kPathFileAccessError, kCauseReadOnly, where);
  const host::Outcome removed = s.host.Delete(found.path);
  if (!removed.ok()) s.FailHost(FileOperation::kDelete, removed.error, where);
  s.folders.Changed(found.path);
}

}  // namespace morlack::support

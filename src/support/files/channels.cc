// File channels on the host: opens in three modes, buffered text reads and writes, binary
// reads at a position, closes and deletes. Every failure raises its error number at the
// caller's place; a write-out that fails releases its channel before it raises, so the
// close-down of the error stop does not meet it again.
#include "support/files/channels.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "host/error_codes.h"
#include "support/errors/errno_map.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/reasons.h"
#include "support/files/line_reader.h"
#include "support/files/output_buffer.h"
#include "support/names/name_lookup.h"
#include "support/text/letter_case.h"

namespace morlack::support {
namespace {

struct Channel {
  bool open = false;
  Mode mode = Mode::kInput;
  // -1 for a binary channel on a missing file, or on one that is not a regular file
  // (`present`): nothing was opened.
  int handle = -1;
  bool present = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;  // the file's length when it was opened
  std::string name;        // as the open was given it, for the diagnostic of a stop
  std::string found_name;  // as the open was given it, spelled as found on disk

  LineReader input;     // input channels
  OutputBuffer output;  // output channels
  // Binary: where the host's position stands, so that reads in sequence need no seek.
  std::uint64_t read_position = 0;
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

}  // namespace

// The channel table itself: a slot for each channel number, the folders read on the way to
// the files, and the handles kept on the run's own files.
struct Channels::Table {
  explicit Table(host::Host& h) : host(h) { open_channels.reserve(kLastChannel); }

  host::Host& host;
  std::array<Channel, kLastChannel + 1> slots{};
  // The numbers of the open channels in ascending order, so that the checks and write-outs
  // made at every open and message go through these few slots and not the whole table.
  // Room for all of them is set aside at the start: opening a channel never allocates here.
  std::vector<int> open_channels;
  FolderCache folders;
  // Second handles on the run's own files (KeepFile), closed when such a file is removed
  // (where the system removes a file only once no handle holds it) or when the table goes.
  struct KeptFile {
    int handle;
    host::FileIdentity identity;
  };
  std::vector<KeptFile> kept;
  // The open input and output channels, counted as they open and close: the text store
  // asks for every line.
  std::size_t text_channels = 0;
  // The name given to the open or delete at hand, which its stops name.
  std::string_view opening;

  [[noreturn]] void Fail(int number, int cause, Where where) const {
    RaiseError(number, {cause, opening}, where);
  }
  [[noreturn]] void FailHost(FileOperation operation, int host_code, Where where) const {
    Fail(ErrorNumberFor(operation, host_code), host_code, where);
  }
  // A failure on an open channel names the file it was opened with.
  [[noreturn]] static void FailHost(std::string_view file, FileOperation operation, int host_code,
                                    Where where) {
    RaiseError(ErrorNumberFor(operation, host_code), {host_code, file}, where);
  }

  // The open channel, or 52.
  Channel& Require(int channel, Where where) {
    if (channel < kFirstChannel || channel > kLastChannel || !slots[channel].open) {
      RaiseError(kBadFileNameOrNumber, where);
    }
    return slots[channel];
  }
  // The open channel in mode: 52 as above, 54 when it is open in another.
  Channel& Require(int channel, Mode mode, Where where) {
    Channel& c = Require(channel, where);
    if (c.mode != mode) RaiseError(kBadFileMode, where);
    return c;
  }

  bool OpenUnderAnyChannel(std::uint64_t device, std::uint64_t inode, int except) const {
    for (const int i : open_channels) {
      const Channel& c = slots[i];
      if (i != except && c.handle >= 0 && c.device == device && c.inode == inode) {
        return true;
      }
    }
    return false;
  }

  // Whether the file is written under an output channel: reading it would list the output's
  // own bytes.
  bool BeingWritten(const host::FileInfo& info) const {
    for (const int i : open_channels) {
      const Channel& c = slots[i];
      if (c.mode == Mode::kOutput && c.handle >= 0 && c.device == info.device &&
          c.inode == info.inode) {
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

  // What is done to a file in use: its content or its entry replaced (an output open, a file
  // made anew in its place), or its entry removed (a delete).
  enum class Change { kReplace, kRemove };

  // What keeps a file from the change, as the cause of the refusal: open under a channel
  // other than `channel`, or, for a replacement, standard output's file. 0 when nothing does.
  int InUseCause(const host::FileInfo& file, int channel, Change change) const {
    if (OpenUnderAnyChannel(file.device, file.inode, channel)) return kCauseAlreadyOpen;
    if (change == Change::kReplace && IsStandardOutput(file)) return kCauseStandardOutput;
    return 0;
  }

  // The refusals before an entry is replaced or removed, with nothing changed yet: the file
  // it names in use (55), a folder (75), a file without any write bit, which is read-only
  // for everybody, root included (75). `named` is what the entry names (the entry itself
  // unless it is a link), none for a link to nothing.
  void CheckMayChange(const host::FileInfo& entry, const host::FileInfo* named, int channel,
                      Change change, Where where) const {
    if (named != nullptr) {
      if (const int cause = InUseCause(*named, channel, change)) {
        Fail(kFileAlreadyOpen, cause, where);
      }
    }
    if (entry.kind == host::FileKind::kDirectory) Fail(kPathFileAccessError, EISDIR, where);
    if (!entry.has_write_bit) Fail(kPathFileAccessError, kCauseReadOnly, where);
  }

  // The refusals of an open that need only the name's lookup and the channel table.
  void CheckOpenRules(const FoundFile& found, Mode mode, int channel, Where where) const {
    if (!found.exists) {
      if (mode == Mode::kInput) Fail(kFileNotFound, ENOENT, where);
      return;
    }
    const host::FileInfo& info = found.info;
    if (mode == Mode::kOutput) {
      CheckMayChange(info, &info, channel, Change::kReplace, where);
      return;
    }
    if (mode == Mode::kBinary && BeingWritten(info)) Fail(kFileAlreadyOpen, kCauseIsOutput, where);
    if (info.kind == host::FileKind::kDirectory) Fail(kPathFileAccessError, EISDIR, where);
  }

  // A file opened on the host for a channel.
  struct HostFile {
    int handle = -1;  // -1: a binary open of a missing file, or of one left unopened
    bool created = false;
    bool present = false;  // a file was there, opened or not
    // The status the lookup read of an existing file, which the opened file must match.
    std::optional<host::FileInfo> looked_up;
    host::FileInfo opened;  // the opened file's own status, as the open gave it
  };

  // Creates a missing output file; opens an existing one. A binary file is only ever read:
  // it is opened for reading, and a missing one is not created (its length is 0). Nor is
  // one that is not a regular file opened: a FIFO, a socket or a device has no bytes to
  // list, and opening a FIFO would let a writer waiting at its other end go on.
  HostFile OpenOnHost(const FoundFile& found, Mode mode, Where where) {
    HostFile file;
    if (!found.exists) {
      if (mode == Mode::kBinary) return file;
      const host::Outcome created = folders.CreateNewFile(host, found.path, &file.opened);
      if (!created.ok()) {
        // Something appeared at the name since it was looked up (or a link points nowhere).
        if (created.error == EEXIST) Fail(kPathFileAccessError, EEXIST, where);
        FailHost(FileOperation::kCreate, created.error, where);
      }
      file.handle = static_cast<int>(created.value);
      file.created = true;
      file.present = true;
      return file;
    }
    file.present = true;
    if (mode == Mode::kBinary && found.info.kind != host::FileKind::kRegular) return file;
    const host::Access access = mode == Mode::kOutput ? host::Access::kWrite : host::Access::kRead;
    const host::Outcome opened =
        host.Open(found.path, host::OpenOptions{access, false}, &file.opened);
    if (!opened.ok() && mode == Mode::kBinary && opened.error == ENOENT) {
      return {};  // gone since the lookup
    }
    if (!opened.ok()) FailHost(OpenOperation(mode), opened.error, where);
    file.handle = static_cast<int>(opened.value);
    file.looked_up = found.info;
    return file;
  }

  // Removes the entry at path for a file made anew in its place: a link itself, never what
  // it names. Refused with nothing removed: a file in use, a link to one too (55), a folder
  // or a read-only file (75). An entry gone since the lookup is passed over; one that
  // another file took the place of since its status was read is left alone (53).
  void RemoveToMakeAnew(const std::string& path, int channel, Where where) {
    host::FileInfo entry;
    const host::Outcome stat = host.StatEntry(path, &entry);
    if (!stat.ok() && stat.error == ENOENT) return;
    if (!stat.ok()) FailHost(FileOperation::kLookup, stat.error, where);
    host::FileInfo target = entry;
    // A link to nothing names no file in use.
    const bool named = entry.kind != host::FileKind::kLink || host.StatPath(path, &target).ok();
    CheckMayChange(entry, named ? &target : nullptr, channel, Change::kReplace, where);
    const host::Outcome removed = folders.RemoveEntry(host, path, entry.identity());
    if (!removed.ok() && removed.error == host::kErrorReplaced) {
      Fail(kFileNotFound, removed.error, where);
    }
    if (!removed.ok() && removed.error != ENOENT) {
      FailHost(FileOperation::kCreate, removed.error, where);
    }
  }

  // Puts the opened file in the slot, with the identity of what was opened. A file that
  // is not the one the lookup saw (another took its place between the two) is closed again
  // and stands for the name as what it is: a binary open lists it only if it is a regular
  // file; a file of this run's own (`expected`) must be that very file, or the open fails
  // with 53.
  void Take(Channel& c, Mode mode, HostFile file, Where where,
            std::optional<host::FileIdentity> expected = std::nullopt) {
    if (file.handle < 0) {
      if (expected) Fail(kFileNotFound, host::kErrorReplaced, where);
      TakeUnopened(c, mode, file.present);
      return;
    }
    const host::FileInfo& identity = file.opened;
    if (expected && identity.identity() != *expected) {
      host.Close(file.handle);
      Fail(kFileNotFound, host::kErrorReplaced, where);
    }
    if (file.looked_up && identity.identity() != file.looked_up->identity()) {
      if (mode == Mode::kBinary && identity.kind != host::FileKind::kRegular) {
        host.Close(file.handle);
        TakeUnopened(c, mode, /*present=*/true);
        return;
      }
      if (mode == Mode::kBinary && BeingWritten(identity)) {
        host.Close(file.handle);
        Fail(kFileAlreadyOpen, kCauseIsOutput, where);
      }
      // An output's rules hold for the file it would write (root may open one that is
      // read-only).
      if (mode == Mode::kOutput) {
        try {
          CheckMayChange(identity, &identity, slot_number(c), Change::kReplace, where);
        } catch (...) {
          host.Close(file.handle);
          throw;
        }
      }
    }
    MarkOpen(c, mode);
    c.present = true;
    c.handle = file.handle;
    c.name = opening;
    c.device = identity.device;
    c.inode = identity.inode;
    c.size = identity.size;
    if (mode == Mode::kInput) c.input = LineReader(host, file.handle);
    if (mode == Mode::kOutput) {
      // Only a regular file can be cut; a device such as /dev/null is written as it is.
      const bool cut = !file.created && identity.kind == host::FileKind::kRegular;
      c.output = OutputBuffer(host, file.handle, cut);
    }
  }

  // A binary channel with no file open: a missing file, or one that is not regular.
  void TakeUnopened(Channel& c, Mode mode, bool present) {
    MarkOpen(c, mode);
    c.present = present;
    c.name = opening;
  }

  int slot_number(const Channel& c) const { return static_cast<int>(&c - slots.data()); }

  void MarkOpen(Channel& c, Mode mode) {
    c.open = true;
    c.mode = mode;
    if (mode != Mode::kBinary) ++text_channels;
    const int number = slot_number(c);
    open_channels.insert(std::lower_bound(open_channels.begin(), open_channels.end(), number),
                         number);
  }

  // Frees the slot; the host handle must already be closed.
  void Free(Channel& c) {
    if (c.open && c.mode != Mode::kBinary) --text_channels;
    if (c.open) std::erase(open_channels, slot_number(c));
    c = Channel();
  }

  void Release(Channel& c) {
    if (c.handle >= 0) {
      c.output.GiveBackSpace();
      host.Close(c.handle);
    }
    Free(c);
  }

  // A write-out that failed releases its channel, so that the close-down of the stop does
  // not meet it again, and raises.
  void RaiseIfFailed(Channel& c, const host::Outcome& wrote, Where where) {
    if (wrote.ok()) return;
    const std::string name = std::move(c.name);
    Release(c);
    FailHost(name, FileOperation::kWrite, wrote.error, where);
  }

  void SeekTo(Channel& c, std::uint64_t offset, Where where) {
    if (c.read_position == offset) return;
    const host::Outcome moved = host.Seek(c.handle, offset);
    if (!moved.ok()) FailHost(c.name, FileOperation::kRead, moved.error, where);
    c.read_position = offset;
  }

  // Reads up to count bytes at the binary channel's position.
  std::size_t ReadBytes(Channel& c, char* buffer, std::size_t count, Where where) {
    if (c.handle < 0) return 0;  // a missing file has no bytes
    const host::Outcome got = host.Read(c.handle, buffer, count);
    if (!got.ok()) FailHost(c.name, FileOperation::kRead, got.error, where);
    c.read_position += static_cast<std::uint64_t>(got.value);
    return static_cast<std::size_t>(got.value);
  }

  // What stopped the line reader of a channel, as its error number: a line too long (5), a
  // read the host refused.
  static void RaiseIfStopped(const Channel& c, const LineStatus& status, Where where) {
    if (status.too_long) RaiseError(kIllegalFunctionCall, {kCauseLineTooLong, c.name}, where);
    if (status.host_code != 0) FailHost(c.name, FileOperation::kRead, status.host_code, where);
  }

  static bool InputAtEnd(Channel& c, Where where) {
    bool ended = false;
    RaiseIfStopped(c, c.input.AtEnd(&ended), where);
    return ended;
  }

  void WriteOutWholeBlocks(Where where) {
    // A write-out that fails frees its slot before it raises, which ends the loop.
    for (const int i : open_channels) {
      Channel& c = slots[i];
      if (c.mode == Mode::kOutput) RaiseIfFailed(c, c.output.WriteOutWholeBlocks(), where);
    }
  }

  // What every open does first: whole blocks of pending output are written out, the name
  // is prepared, and the channel number must be in range (52) and free (55).
  FullName PrepareOpen(const Text& name, int channel, Where where) {
    WriteOutWholeBlocks(where);
    opening = name.view();
    const FullName full = PrepareFileName(host, name.view(), &folders);
    if (full.error_number != 0) Fail(full.error_number, 0, where);
    if (channel < kFirstChannel || channel > kLastChannel) RaiseError(kBadFileNameOrNumber, where);
    if (slots[channel].open) RaiseError(kFileAlreadyOpen, where);
    return full;
  }

  // Deletes the named ordinary file; with `made`, only while the name still leads to that
  // file of this run's own, itself and not through a link (53 otherwise, nothing removed).
  void Delete(const Text& name, std::optional<host::FileIdentity> made, Where where) {
    opening = name.view();
    const FoundFile found = FindFile(host, PrepareFileName(host, name.view(), &folders),
                                     FileOperation::kDelete, &folders);
    const int missing = made ? host::kErrorReplaced : ENOENT;
    // A directory that does not exist holds nothing to delete.
    if (found.error_number == kPathNotFound) Fail(kFileNotFound, missing, where);
    if (found.error_number != 0) Fail(found.error_number, found.host_code, where);
    if (found.stat_host_code != 0) FailHost(FileOperation::kDelete, found.stat_host_code, where);
    const host::FileInfo& info = found.info;
    if (!found.exists || info.kind != host::FileKind::kRegular) Fail(kFileNotFound, missing, where);
    if (made && info.identity() != *made) Fail(kFileNotFound, host::kErrorReplaced, where);
    CheckMayChange(info, &info, /*channel=*/0, Change::kRemove, where);
    const host::Outcome removed = folders.RemoveEntry(host, found.path, made);
    if (!removed.ok() && removed.error == host::kErrorReplaced) {
      Fail(kFileNotFound, removed.error, where);
    }
    if (!removed.ok()) FailHost(FileOperation::kDelete, removed.error, where);
    if (made) LetGo(*made);
  }

  // Closes the handle kept on a file of the run's own.
  void LetGo(host::FileIdentity identity) {
    for (auto file = kept.begin(); file != kept.end(); ++file) {
      if (file->identity == identity) {
        host.Close(file->handle);
        kept.erase(file);
        return;
      }
    }
  }

  // An open of a name; with `made`, of a file of this run's own, which it must still be.
  void Open(const Text& name, int channel, Mode mode, std::optional<host::FileIdentity> made,
            Where where) {
    const FullName full = PrepareOpen(name, channel, where);
    const FoundFile found = FindFile(host, full, OpenOperation(mode), &folders);
    if (found.error_number != 0) Fail(found.error_number, found.host_code, where);
    if (found.stat_host_code != 0) FailHost(FileOperation::kLookup, found.stat_host_code, where);
    if (made && (!found.exists || found.info.identity() != *made)) {
      Fail(kFileNotFound, host::kErrorReplaced, where);
    }
    CheckOpenRules(found, mode, channel, where);
    Take(slots[channel], mode, OpenOnHost(found, mode, where), where, made);
    slots[channel].found_name = found.name_as_found;
  }

  // Closes one open channel; output is written out first.
  void CloseOne(Channel& c, Where where) {
    if (c.mode == Mode::kOutput) {
      RaiseIfFailed(c, c.output.WriteOutAll(), where);
      c.output.GiveBackSpace();
    }
    const host::Outcome closed = c.handle >= 0 ? host.Close(c.handle) : host::Outcome::Success();
    const Mode mode = c.mode;
    const std::string name = std::move(c.name);
    Free(c);  // the handle is gone even when the close reports an error
    if (!closed.ok() && mode == Mode::kOutput) {
      FailHost(name, FileOperation::kClose, closed.error, where);
    }
  }
};

Channels::Channels(host::Host& host) : table_(std::make_unique<Table>(host)) {}

Channels::~Channels() {
  for (Channel& c : table_->slots) {
    if (c.open) table_->Release(c);
  }
  for (const Table::KeptFile& file : table_->kept) table_->host.Close(file.handle);
}

std::size_t Channels::OpenTextChannels() const { return table_->text_channels; }

bool Channels::IsOpen(int channel) const {
  return channel >= kFirstChannel && channel <= kLastChannel && table_->slots[channel].open;
}

void Channels::Open(const Text& name, int channel, Mode mode, Where where) {
  table_->Open(name, channel, mode, std::nullopt, where);
}

void Channels::OpenOwn(const Text& name, int channel, Mode mode, host::FileIdentity made,
                       Where where) {
  table_->Open(name, channel, mode, made, where);
}

host::FileIdentity Channels::KeepFile(int channel, Where where) {
  Table& table = *table_;
  const Channel& c = table.Require(channel, where);
  if (c.handle < 0) RaiseError(kBadFileNameOrNumber, where);
  table.kept.reserve(table.kept.size() + 1);  // so that a handle had is never lost to an allocation
  const host::Outcome kept = table.host.Duplicate(c.handle);
  if (!kept.ok()) Table::FailHost(c.name, FileOperation::kCreate, kept.error, where);
  table.kept.push_back({static_cast<int>(kept.value), {c.device, c.inode}});
  return {c.device, c.inode};
}

void Channels::OpenNew(const Text& name, int channel, Where where) {
  Table& table = *table_;
  const FullName full = table.PrepareOpen(name, channel, where);
  // The entry a lookup finds is the one that stands for the name; another spelling beside
  // it is another file, and stays as it is.
  const ResolvedName found = LookUp(table.host, full, FileOperation::kCreate, &table.folders);
  if (found.error_number != 0) table.Fail(found.error_number, found.host_code, where);
  if (found.last.empty()) table.Fail(kPathFileAccessError, 0, where);  // the name is a folder
  if (found.exists) table.RemoveToMakeAnew(found.path(), channel, where);
  // Made in the lookup's folder, upper-cased: the spelling this program creates names with.
  ResolvedName made = found;
  made.last = UpperCased(full.components.back());
  Table::HostFile file;
  const host::Outcome opened = table.folders.CreateNewFile(table.host, made.path(), &file.opened);
  // An entry that came back at once: another program is making the same file.
  if (!opened.ok() && opened.error == EEXIST) table.Fail(kPermissionDenied, EEXIST, where);
  if (!opened.ok()) table.FailHost(FileOperation::kCreate, opened.error, where);
  file.handle = static_cast<int>(opened.value);
  file.created = true;
  file.present = true;
  table.Take(table.slots[channel], Mode::kOutput, file, where);
}

std::uint64_t Channels::Length(int channel, Where where) {
  return table_->Require(channel, where).size;
}

bool Channels::HasFile(int channel, Where where) { return table_->Require(channel, where).present; }

Channels::FoundOnDisk Channels::OnDisk(int channel, Where where) {
  const Channel& c = table_->Require(channel, where);
  return FoundOnDisk{c.found_name, c.device, c.inode};
}

std::size_t Channels::ReadBlock(int channel, std::uint64_t offset, char* buffer, std::size_t count,
                                Where where) {
  Table& table = *table_;
  Channel& c = table.Require(channel, Mode::kBinary, where);
  if (count == 0) return 0;
  table.SeekTo(c, offset, where);
  return table.ReadBytes(c, buffer, count, where);
}

std::uint64_t Channels::Position(int channel, Where where) {
  Channel& c = table_->Require(channel, Mode::kOutput, where);
  return c.output.Position();
}

void Channels::ReserveSpace(int channel, std::uint64_t length, Where where) {
  Table& table = *table_;
  Channel& c = table.Require(channel, Mode::kOutput, where);
  c.output.ReserveSpace(length);
}

void Channels::WriteOutWholeBlocks(Where where) { table_->WriteOutWholeBlocks(where); }

void Channels::Write(int channel, std::string_view bytes, bool line_end, Where where) {
  Table& table = *table_;
  Channel& c = table.Require(channel, Mode::kOutput, where);
  if (!bytes.empty()) table.RaiseIfFailed(c, c.output.Append(bytes), where);
  if (line_end) table.RaiseIfFailed(c, c.output.Append("\r\n"), where);
}

Text Channels::ReadLine(int channel, Where where) {
  Table& table = *table_;
  Channel& c = table.Require(channel, Mode::kInput, where);
  if (Table::InputAtEnd(c, where)) RaiseError(kInputPastEndOfFile, where);

  std::string line;
  Table::RaiseIfStopped(c, c.input.ReadLine(&line), where);
  return Text(line, where);
}

bool Channels::AtEnd(int channel, Where where) {
  Table& table = *table_;
  Channel& c = table.Require(channel, Mode::kInput, where);
  return Table::InputAtEnd(c, where);
}

void Channels::Close(int channel, Where where) {
  if (IsOpen(channel)) table_->CloseOne(table_->slots[channel], where);
}

void Channels::CloseAll(Where where) {
  // In ascending order, as each close takes its channel out of the list.
  while (!table_->open_channels.empty()) {
    table_->CloseOne(table_->slots[table_->open_channels.front()], where);
  }
}

void Channels::Delete(const Text& name, Where where) { table_->Delete(name, std::nullopt, where); }

void Channels::DeleteOwn(const Text& name, host::FileIdentity made, Where where) {
  table_->Delete(name, made, where);
}

}  // namespace morlack::support

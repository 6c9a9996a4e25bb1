// The output of a channel on its way to its file (output_buffer.h).
#include "support/files/output_buffer.h"

#include <algorithm>

namespace morlack::support {

OutputBuffer::OutputBuffer(host::Host& host, int handle, bool cut_first)
    : host_(&host), handle_(handle), cut_pending_(cut_first) {
  pending_.reserve(kCapacity);
}

host::Outcome OutputBuffer::Append(std::string_view bytes) {
  // Pending bytes go out before a large write that bypasses the buffer, so the file keeps the
  // order of the calls.
  if (pending_.size() + bytes.size() > kCapacity) {
    const host::Outcome emptied = WriteOutAll();
    if (!emptied.ok()) return emptied;
    if (bytes.size() >= kCapacity) return WriteOut(bytes.data(), bytes.size());
  }
  pending_.append(bytes);
  return host::Outcome::Success();
}

host::Outcome OutputBuffer::WriteOutWholeBlocks() {
  // Rounds down to whole blocks: with 1,300 bytes pending and 512-byte blocks, 1,024 are written
  // and 276 stay.
  const std::size_t whole = pending_.size() / kWriteOutBlock * kWriteOutBlock;
  if (whole == 0) return host::Outcome::Success();
  const host::Outcome wrote = WriteOut(pending_.data(), whole);
  if (wrote.ok()) pending_.erase(0, whole);
  return wrote;
}

host::Outcome OutputBuffer::WriteOutAll() {
  // An empty buffer still goes on to WriteOut while the cut is pending; otherwise a file that got
  // no output would keep its old content.
  if (pending_.empty() && !cut_pending_) return host::Outcome::Success();
  const host::Outcome wrote = WriteOut(pending_.data(), pending_.size());
  if (wrote.ok()) pending_.clear();
  return wrote;
}

void OutputBuffer::ReserveSpace(std::uint64_t length) {
  if (length == 0) return;
  wanted_start_ = Position();
  wanted_end_ = wanted_start_ + length;
  // Before the cut only the wanted range is noted; WriteOut sets space aside once the file has
  // been cut.
  if (!cut_pending_) SetMoreAside(0);
}

void OutputBuffer::GiveBackSpace() {
  if (reserved_end_ > written_) host_->ReleaseSpace(handle_);
}

host::Outcome OutputBuffer::WriteOut(const char* bytes, std::size_t size) {
  if (cut_pending_) {
    const host::Outcome cut = host_->Truncate(handle_);
    if (!cut.ok()) return cut;
    // Cleared only after a successful cut, so a later write tries again rather than writing over
    // old content.
    cut_pending_ = false;
  }
  SetMoreAside(size);
  const host::Outcome wrote = host_->Write(handle_, bytes, size);
  if (wrote.ok()) written_ += size;
  return wrote;
}

void OutputBuffer::SetMoreAside(std::size_t coming) {
  if (wanted_end_ <= reserved_end_) return;
  // Asks again only when less than half the maximum lead would remain after the coming bytes, so
  // small writes share one reservation.
  if (reserved_end_ >= written_ + coming + kMostSetAsideAhead / 2) return;
  const std::uint64_t from = std::max({wanted_start_, reserved_end_, written_});
  const std::uint64_t to = std::min(wanted_end_, written_ + kMostSetAsideAhead);
  if (to <= from) return;
  const host::Outcome reserved = host_->ReserveSpace(handle_, from, to - from);
  // Even a refused reservation may have set some space aside before it stopped.
  reserved_end_ = to;
  // A zero end makes later calls return at the first test until ReserveSpace sets a new range.
  if (!reserved.ok()) wanted_end_ = 0;
}

}  // namespace morlack::support

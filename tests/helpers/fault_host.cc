// The test host that fails chosen calls (fault_host.h).
#include "helpers/fault_host.h"

#include <algorithm>
#include <cstring>

namespace morlack::testing {

const char* CallKindName(CallKind kind) {
  static constexpr const char* kNames[] = {
      "open", "read",  "write",  "seek",           "truncate",         "space",
      "stat", "close", "delete", "list-directory", "current-directory"};
  return kNames[static_cast<std::size_t>(kind)];
}

FaultHost::FaultHost() : FaultHost(host::RealHost()) {}

FaultHost::FaultHost(host::Host& real) : real_(real) {}

void FaultHost::FailCall(CallKind kind, int nth, int error, bool persistent) {
  plans_[static_cast<std::size_t>(kind)] = Plan{nth, error, persistent};
}

void FaultHost::ShortWrite(int nth, std::size_t bytes) {
  short_write_nth_ = nth;
  short_write_bytes_ = bytes;
}

bool FaultHost::Planned(CallKind kind, int* error) {
  const std::size_t k = static_cast<std::size_t>(kind);
  const int n = ++counts_[k];
  const Plan& plan = plans_[k];
  if (plan.nth == 0) return false;
  if (n == plan.nth || (plan.persistent && n > plan.nth)) {
    fault_met_ = true;
    *error = plan.error;
    return true;
  }
  return false;
}

host::Outcome FaultHost::Open(const std::string& path, host::OpenOptions options) {
  int error = 0;
  if (Planned(CallKind::kOpen, &error)) return host::Outcome::Failure(error);
  return real_.Open(path, options);
}

host::Outcome FaultHost::Read(int handle, void* buffer, std::size_t count) {
  int error = 0;
  if (Planned(CallKind::kRead, &error)) return host::Outcome::Failure(error);
  return real_.Read(handle, buffer, count);
}

host::Outcome FaultHost::Write(int handle, const void* data, std::size_t count) {
  int error = 0;
  if (Planned(CallKind::kWrite, &error)) return host::Outcome::Failure(error);
  if (Count(CallKind::kWrite) == short_write_nth_) {
    fault_met_ = true;
    count = std::min(count, short_write_bytes_);
  }
  return real_.Write(handle, data, count);
}

host::Outcome FaultHost::Seek(int handle, std::uint64_t offset) {
  int error = 0;
  if (Planned(CallKind::kSeek, &error)) return host::Outcome::Failure(error);
  return real_.Seek(handle, offset);
}

host::Outcome FaultHost::Truncate(int handle) {
  int error = 0;
  if (Planned(CallKind::kTruncate, &error)) return host::Outcome::Failure(error);
  return real_.Truncate(handle);
}

host::Outcome FaultHost::ReserveSpace(int handle, std::uint64_t offset, std::uint64_t length) {
  int error = 0;
  if (Planned(CallKind::kSpace, &error)) return host::Outcome::Failure(error);
  return real_.ReserveSpace(handle, offset, length);
}

host::Outcome FaultHost::ReleaseSpace(int handle) {
  int error = 0;
  if (Planned(CallKind::kSpace, &error)) return host::Outcome::Failure(error);
  return real_.ReleaseSpace(handle);
}

host::Outcome FaultHost::Stat(int handle, host::FileInfo* info) {
  int error = 0;
  if (Planned(CallKind::kStat, &error)) return host::Outcome::Failure(error);
  return real_.Stat(handle, info);
}

host::Outcome FaultHost::StatPath(const std::string& path, host::FileInfo* info) {
  int error = 0;
  if (Planned(CallKind::kStat, &error)) return host::Outcome::Failure(error);
  return real_.StatPath(path, info);
}

host::Outcome FaultHost::Close(int handle) {
  int error = 0;
  if (Planned(CallKind::kClose, &error)) {
    real_.Close(handle);  // a failing close still releases the descriptor, as on Linux
    return host::Outcome::Failure(error);
  }
  return real_.Close(handle);
}

host::Outcome FaultHost::Delete(const std::string& path) {
  int error = 0;
  if (Planned(CallKind::kDelete, &error)) return host::Outcome::Failure(error);
  return real_.Delete(path);
}

host::Outcome FaultHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  int error = 0;
  if (Planned(CallKind::kListDirectory, &error)) return host::Outcome::Failure(error);
  return real_.ListDirectory(path, names);
}

host::Outcome FaultHost::CurrentDirectory(std::string* path) {
  int error = 0;
  if (Planned(CallKind::kCurrentDirectory, &error)) return host::Outcome::Failure(error);
  return real_.CurrentDirectory(path);
}

bool FaultHost::IsTerminal(host::StandardStream stream) {
  return stream == host::StandardStream::kInput ? input_terminal : output_terminal;
}

host::Outcome FaultHost::WriteStandardOutput(const void* data, std::size_t count) {
  standard_output.append(static_cast<const char*>(data), count);
  return host::Outcome::Success(static_cast<std::int64_t>(count));
}

host::Outcome FaultHost::ReadStandardInput(void* buffer, std::size_t count) {
  const std::size_t n = std::min(count, standard_input.size() - input_position_);
  std::memcpy(buffer, standard_input.data() + input_position_, n);
  input_position_ += n;
  return host::Outcome::Success(static_cast<std::int64_t>(n));
}

host::Outcome FaultHost::WriteInputTerminal(const void* data, std::size_t count) {
  terminal_echo.append(static_cast<const char*>(data), count);
  return host::Outcome::Success(static_cast<std::int64_t>(count));
}

}  // namespace morlack::testing

// The dependency file (dependency_file.h): the rule, the names written for make, and the
// file replaced through a new one beside it.
#include "conversion/dependency_file.h"

#include "support/errors/errno_map.h"
#include "support/errors/error_numbers.h"
#include "support/errors/error_stop.h"
#include "support/errors/reasons.h"
#include "support/names/name_lookup.h"

namespace morlack::conversion {
namespace {

// New files beside the dependency file are tried under these many names: one left behind by
// a run that was killed, or one another run is writing, is never touched.
constexpr int kNewFileNames = 100;

// Whether the colon at position i of a name is a drive's, before a separator.
bool IsDriveColon(std::string_view name, std::size_t i) {
  const char letter = i == 1 ? name[0] : '\0';
  return ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')) &&
         name.size() > 2 && name[2] == '/';
}

// The name of the i-th new file beside path.
std::string NewFilePath(const std::string& path, int i) {
  return path + ".new" + (i == 0 ? std::string() : std::to_string(i));
}

}  // namespace

void Dependencies::SetTarget(const support::Channels::FoundOnDisk& output) {
  target_ = File{std::string(output.name), output.device, output.inode};
}

void Dependencies::Add(const support::Channels::FoundOnDisk& file) {
  if (!identities_.emplace(file.device, file.inode).second) return;
  files_.push_back(File{std::string(file.name), file.device, file.inode});
}

std::string Dependencies::MakeRule() const {
  std::string rule = MakeName(target_.name);
  rule.push_back(':');
  for (const File& file : files_) {
    rule.push_back(' ');
    rule += MakeName(file.name);
  }
  rule.push_back('\n');
  return rule;
}

bool Dependencies::IsFileOfTheRun(std::uint64_t device, std::uint64_t inode) const {
  return (device == target_.device && inode == target_.inode) ||
         identities_.contains({device, inode});
}

std::string MakeName(std::string_view name) {
  std::string out;
  std::size_t backslashes = 0;  // just before the byte at hand
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    switch (c) {
      case ' ':
      case '\t':
        // Make reads 2N+1 backslashes before a blank as N backslashes and the blank.
        out.append(backslashes + 1, '\\');
        break;
      case '$':
        out.push_back('$');
        break;
      case '#':
        out.push_back('\\');
        break;
      case ':':
        if (!IsDriveColon(name, i)) out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

support::FullName CheckDependencyFileName(host::Host& host, std::string_view name,
                                          support::Where where) {
  if (name.empty()) {
    support::RaiseError(support::kBadFileNameOrNumber, {support::kCauseNoDependencyFile, ""},
                        where);
  }
  const support::FullName full = support::PrepareFileName(host, name);
  if (full.error_number != 0) support::RaiseError(full.error_number, {0, name}, where);
  // A folder's name, or a name that ends in a separator, is no file to write.
  if (full.components.empty() || full.trailing_separator) {
    support::RaiseError(support::kPathFileAccessError, {EISDIR, name}, where);
  }
  // Nor is a name in a folder that is not there: better said before the conversion than
  // after it.
  support::FullName folder = full;
  folder.components.pop_back();
  host::FileInfo info;
  const host::Outcome stat = host.StatPath(support::PathAsGiven(folder), &info);
  if ((!stat.ok() && (stat.error == ENOENT || stat.error == ENOTDIR)) ||
      (stat.ok() && info.kind != host::FileKind::kDirectory)) {
    support::RaiseError(support::kPathNotFound, {stat.ok() ? ENOTDIR : stat.error, name}, where);
  }
  return full;
}

void ReplaceDependencyFile(host::Host& host, std::string_view name, std::string_view rule,
                           const Dependencies& read, support::Where where) {
  // Checked again, since its folder may have gone during the conversion; the path is the
  // one the check prepared, so that a name the host cannot place now is never written.
  const std::string path = support::PathAsGiven(CheckDependencyFileName(host, name, where));
  const auto fail = [&](support::FileOperation operation, int host_code) {
    support::RaiseError(support::ErrorNumberFor(operation, host_code), {host_code, name}, where);
  };
  host::FileInfo existing;
  if (host.StatPath(path, &existing).ok() && read.IsFileOfTheRun(existing.device, existing.inode)) {
    support::RaiseError(support::kFileAlreadyOpen, {support::kCauseFileOfTheRun, name}, where);
  }

  std::string made;
  host::Outcome opened = host::Outcome::Failure(EEXIST);
  host::FileInfo status;
  for (int i = 0; i < kNewFileNames && !opened.ok() && opened.error == EEXIST; ++i) {
    made = NewFilePath(path, i);
    opened = host.Open(made, host::OpenOptions{host::Access::kWrite, /*create_new=*/true}, &status);
  }
  if (!opened.ok()) fail(support::FileOperation::kCreate, opened.error);
  const int handle = static_cast<int>(opened.value);
  const host::Outcome wrote = host.Write(handle, rule.data(), rule.size());
  const host::Outcome closed = host.Close(handle);
  // The old file is replaced only by a new one that is whole.
  const support::FileOperation step = !wrote.ok()    ? support::FileOperation::kWrite
                                      : !closed.ok() ? support::FileOperation::kClose
                                                     : support::FileOperation::kCreate;
  const host::Outcome done = !wrote.ok() ? wrote : !closed.ok() ? closed : host.Rename(made, path);
  if (!done.ok()) {
    host.Delete(made);
    fail(step, done.error);
  }
}

}  // namespace morlack::conversion

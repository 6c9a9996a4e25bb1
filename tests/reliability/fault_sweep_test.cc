// Fails every file call of a whole run in turn, the way a disk or the system could: for
// each kind of call and each chosen errno, call 1, then 2, then 3, ... until a run meets
// no fault, once as a single failure and once as a failure that persists. Each faulted
// run must end through the error stop with the number the errno maps to, a place, exit
// status 1, and files that are each a prefix of the clean run's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/program.h"
#include "helpers/fault_host.h"
#include "helpers/is_prefix.h"
#include "helpers/show_bytes.h"
#include "helpers/temp_dir.h"
#include "support/errors/error_numbers.h"
#include "support/errors/exit_status.h"

namespace morlack::testing {
namespace {

namespace fs = std::filesystem;
using support::MessageFor;

// A script that lists two binaries, with LF line ends so the work file differs from it,
// and names in other letter cases than the files on the disk.
constexpr std::string_view kScript =
    "; two binaries\n"
    "%patchfile $C000 one.bin\n"
    "between the listings\n"
    "  %patchfile $0800 TWO.BIN\n"
    "last line without line end";

std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return bytes;
}

// An OUTPUT.PAT left by an earlier run, which this run replaces.
constexpr std::string_view kStaleOutput = "stale output of an earlier run\r\n";

const std::string kOne = Pattern(700, 3);
const std::string kTwo = Pattern(40000, 11);  // a listing larger than any buffer

std::string WorkFileOf(std::string_view script) {
  std::string out;
  for (char c : script) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Which file a call was about, as far as the host can tell: the upper-cased last
// component of its path, with "(r)" or "(w)" for the access of handle calls and opens; a
// call on the run's folder itself (its listing, or its open that tells whether it may be
// listed) is on the "folder".
std::string TargetOf(const FileCall& call) {
  std::string name = fs::path(call.path).filename().string();
  if (call.kind == CallKind::kListDirectory || name.empty()) return "folder";
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (call.access) name += *call.access == host::Access::kRead ? "(r)" : "(w)";
  return name;
}

struct Report {
  std::string message;
  std::string place;  // "BBBB:OOOO"
};

std::vector<Report> ReportsIn(const std::string& console) {
  static const std::regex kReport(
      "\r\n([^\r\n]*) in module MORLACK  at address ([0-9A-F]{4}:[0-9A-F]{4})\r\n");
  std::vector<Report> reports;
  for (auto it = std::sregex_iterator(console.begin(), console.end(), kReport);
       it != std::sregex_iterator(); ++it) {
    reports.push_back({(*it)[1].str(), (*it)[2].str()});
  }
  return reports;
}

struct RunOutcome {
  int status = -1;
  std::string console;
  bool has_output = false;
  std::string output;
  bool has_work = false;
  std::string work;
  std::vector<std::string> stray;  // files that should not be there
  bool inputs_intact = true;
  std::string target;  // the call that met the planned fault
};

// Runs the whole program in a fresh folder that holds the script and its binaries, with
// the current directory moved there for the run and moved back after.
RunOutcome RunOnce(FaultHost& host) {
  TempDir folder;
  folder.Write("PATCH.PAT", kScript);
  folder.Write("ONE.BIN", kOne);
  folder.Write("Two.Bin", kTwo);
  folder.Write("OUTPUT.PAT", kStaleOutput);

  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  RunOutcome out;
  host.observer = [&out](const FileCall& call) {
    if (call.faulted && out.target.empty()) out.target = TargetOf(call);
  };
  try {
    out.status = conversion::RunProgram(host, {});
  } catch (...) {
    fs::current_path(previous);
    throw std::runtime_error("an exception escaped the program's entry");
  }
  fs::current_path(previous);

  out.console = host.standard_output;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    const std::string name = entry.path().filename().string();
    if (name == "OUTPUT.PAT") {
      out.has_output = true;
      out.output = folder.Read(name);
    } else if (name == "TEMP.TXT") {
      out.has_work = true;
      out.work = folder.Read(name);
    } else if (name != "PATCH.PAT" && name != "ONE.BIN" && name != "Two.Bin") {
      out.stray.push_back(name);
    }
  }
  out.inputs_intact = folder.Exists("PATCH.PAT") && folder.Read("PATCH.PAT") == kScript &&
                      folder.Exists("ONE.BIN") && folder.Read("ONE.BIN") == kOne &&
                      folder.Exists("Two.Bin") && folder.Read("Two.Bin") == kTwo;
  return out;
}

// How the run's folder looks to the program: as it is, or as a folder so large that a name
// is found by asking for its spellings one by one rather than by reading the folder.
enum class FolderLooks { kAsItIs, kLarge };

// A test host for a run in a folder that looks as given.
struct SweepHost : FaultHost {
  explicit SweepHost(FolderLooks looks) {
    if (looks == FolderLooks::kLarge) folder_size = std::uint64_t{1} << 30;
  }
};

// The calls of each kind that a run made.
std::map<int, int> CountsOf(const FaultHost& host) {
  std::map<int, int> counts;
  for (int k = 0; k < static_cast<int>(CallKind::kCount); ++k) {
    counts[k] = host.Count(static_cast<CallKind>(k));
  }
  return counts;
}

class FaultSweep : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SweepHost host(FolderLooks::kAsItIs);
    clean_ = RunOnce(host);
    clean_counts_ = CountsOf(host);
  }

  static RunOutcome clean_;
  static std::map<int, int> clean_counts_;
};

RunOutcome FaultSweep::clean_;
std::map<int, int> FaultSweep::clean_counts_;

TEST_F(FaultSweep, CleanRunIsTheReference) {
  EXPECT_EQ(clean_.status, support::kExitSuccess) << ShowBytes(clean_.console);
  EXPECT_TRUE(ReportsIn(clean_.console).empty()) << ShowBytes(clean_.console);
  ASSERT_TRUE(clean_.has_output);
  EXPECT_FALSE(clean_.has_work) << "the work file stays after a clean run";
  EXPECT_TRUE(clean_.stray.empty());
  EXPECT_NE(clean_.output.find("%patch $C000 $03 $0A"), std::string::npos);
  EXPECT_NE(clean_.output.find("%patch $0800 $0B $12"), std::string::npos);
  EXPECT_EQ(clean_.output.find("stale"), std::string::npos);
  for (CallKind kind :
       {CallKind::kOpen, CallKind::kRead, CallKind::kWrite, CallKind::kClose, CallKind::kDelete}) {
    EXPECT_GT(clean_counts_[static_cast<int>(kind)], 0) << CallKindName(kind);
  }
}

struct FaultCase {
  CallKind kind;
  int error;
  const char* error_name;
  int number;  // what the error stop must report
};

// Every kind of file call the program makes, with errnos that map to distinct numbers.
const FaultCase kFaultCases[] = {
    {CallKind::kOpen, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kOpen, EACCES, "EACCES", support::kPathFileAccessError},
    {CallKind::kOpen, EROFS, "EROFS", support::kPermissionDenied},
    {CallKind::kRead, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kWrite, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kWrite, ENOSPC, "ENOSPC", support::kDiskFull},
    {CallKind::kWrite, EDQUOT, "EDQUOT", support::kDiskFull},
    {CallKind::kClose, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kClose, ENOSPC, "ENOSPC", support::kDiskFull},
    {CallKind::kDelete, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kDelete, EACCES, "EACCES", support::kPathFileAccessError},
    {CallKind::kStat, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kListDirectory, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kTruncate, EIO, "EIO", support::kDeviceIoError},
    {CallKind::kSeek, EIO, "EIO", support::kDeviceIoError},
    // The second handle kept on the work file, when no descriptor is left for it.
    {CallKind::kDuplicate, EMFILE, "EMFILE", support::kTooManyFiles},
    // A current directory that cannot be found out is a drive that is not there.
    {CallKind::kCurrentDirectory, EACCES, "EACCES", support::kDeviceUnavailable},
};

// Faults the program gets past without a report, the run then being a clean one: a close
// of a channel that had nothing to write out (the script, a binary, the work file read
// back). Every open has one attempt only: the script and the binaries are opened for
// reading and nothing else.
bool MayRecover(const FaultCase& c, const std::string& target) {
  return c.kind == CallKind::kClose && target != "TEMP.TXT(w)" && target != "OUTPUT.PAT(w)";
}

// A refused open of the folder (EACCES), which tells that it may not be listed: the names
// in it are then asked for as given and in upper case only, as in a folder of mode 711. The
// run goes on, and either is the clean one or stops at a binary that only a listing finds.
bool LeavesTheFolderSearchOnly(const FaultCase& c, const std::string& target) {
  return c.kind == CallKind::kOpen && c.error == EACCES && target == "folder";
}

// What the sweep has seen so far, across its cases.
struct SweepRecord {
  // place -> the kind and file of the calls that failed there
  std::map<std::string, std::set<std::string>> sites_by_place;
  std::map<std::string, int> faults_per_kind;
  int recovered = 0;
};

// The fault of one run of the sweep, in words, with the call that met it.
std::string Describe(const FaultCase& c, int nth, bool persistent, const RunOutcome& run) {
  return std::string(CallKindName(c.kind)) + " #" + std::to_string(nth) + " " + c.error_name +
         (persistent ? " persistent" : " once") + " on " + run.target;
}

// The kind of call and the file it was on; both binaries are opened, read and closed by
// the same calls, so they count as one.
std::string CallSite(const FaultCase& c, const std::string& target) {
  std::string site = std::string(CallKindName(c.kind)) + " " + target;
  for (const char* binary : {"ONE.BIN", "TWO.BIN"}) {
    const auto at = site.find(binary);
    if (at != std::string::npos) site.replace(at, 7, "binary");
  }
  return site;
}

// The inputs untouched, nothing made beside the run's own files, and each of those the
// start of what the clean run wrote.
void ExpectFilesAPrefixOfTheCleanRun(const RunOutcome& run, const RunOutcome& clean) {
  EXPECT_TRUE(run.inputs_intact);
  EXPECT_TRUE(run.stray.empty()) << run.stray.front();
  // The old OUTPUT.PAT stays until the new one is opened; from then on the file holds
  // what this run wrote of it.
  if (run.has_output && run.output != kStaleOutput) {
    EXPECT_TRUE(IsPrefix(run.output, clean.output))
        << "OUTPUT.PAT is not a prefix of the clean run's: " << ShowBytes(run.output);
  }
  if (run.has_work) {
    EXPECT_TRUE(IsPrefix(run.work, WorkFileOf(kScript)))
        << "TEMP.TXT is not a prefix of the normalised script: " << ShowBytes(run.work);
  }
}

// A run the program got past without a report is the clean one, its work file gone.
void ExpectTheCleanRun(const RunOutcome& run, const RunOutcome& clean) {
  EXPECT_EQ(run.status, support::kExitSuccess);
  EXPECT_TRUE(run.output == clean.output) << "OUTPUT.PAT differs";
  EXPECT_FALSE(run.has_work);
}

// The error stop: exit status 1 and the report of the case's number with a place, and no
// key wait. A close that fails during the close-down reports again with the same place,
// at most once for each of the three channels.
void ExpectTheErrorStop(const FaultCase& c, const RunOutcome& run,
                        const std::vector<Report>& reports) {
  EXPECT_EQ(run.status, support::kExitFailure);
  ASSERT_FALSE(reports.empty()) << "no error report";
  EXPECT_EQ(reports.front().message, MessageFor(c.number));
  EXPECT_EQ(reports.front().place.substr(0, 4), "1F3A");
  EXPECT_LE(reports.size(), 4u);
  for (const Report& r : reports) {
    EXPECT_EQ(r.place, reports.front().place);
    EXPECT_TRUE(r.message == MessageFor(c.number)) << r.message;
  }
  if (reports.size() > 1) {
    EXPECT_EQ(c.kind, CallKind::kClose) << "only a failing close reports again";
  }
  EXPECT_EQ(run.console.find("Hit any key"), std::string::npos);
}

// Calls on different files are made by different call sites, which the place tells
// apart: no place may serve two of them for one kind of call.
void ExpectEachPlaceToServeOneFilePerKind(
    const std::map<std::string, std::set<std::string>>& sites_by_place) {
  for (const auto& [place, sites] : sites_by_place) {
    std::map<std::string, std::set<std::string>> files_by_kind;
    for (const std::string& site : sites) {
      const auto blank = site.find(' ');
      files_by_kind[site.substr(0, blank)].insert(site.substr(blank + 1));
    }
    for (auto& [kind, files] : files_by_kind) {
      // Lookups are not tied to one file, and one close of all channels closes several.
      if (kind == "list-directory" || kind == "stat" || kind == "close") continue;
      files.erase("folder");
      if (files.empty()) continue;
      std::string all;
      for (const std::string& f : files) all += f + " ";
      EXPECT_EQ(files.size(), 1u) << "place " << place << " serves " << kind << " on " << all;
    }
  }
}

// The clean run's calls, the faults met and the places they were reported at.
std::string Summary(const std::map<int, int>& clean_counts, const SweepRecord& record) {
  std::string summary = "calls in a clean run:";
  for (const auto& [kind, n] : clean_counts) {
    summary +=
        " " + std::string(CallKindName(static_cast<CallKind>(kind))) + "=" + std::to_string(n);
  }
  summary += "\nfaults per kind:";
  for (const auto& [kind, n] : record.faults_per_kind) {
    summary += " " + kind + "=" + std::to_string(n);
  }
  summary += "; distinct places " + std::to_string(record.sites_by_place.size()) + "; recovered " +
             std::to_string(record.recovered) + "\nplaces:";
  for (const auto& [place, sites] : record.sites_by_place) {
    summary += "\n  " + place + ":";
    for (const std::string& s : sites) summary += " [" + s + "]";
  }
  return summary;
}

// Fails call 1 of the case's kind, then call 2, and so on, until a run meets no fault
// and is the clean one again; checks each faulted run.
void SweepTheCallsOfAKind(const FaultCase& c, bool persistent, const RunOutcome& clean,
                          FolderLooks looks, SweepRecord* record) {
  for (int nth = 1;; ++nth) {
    ASSERT_LT(nth, 10000) << "the runs never stop meeting the fault";
    SweepHost host(looks);
    host.FailCall(c.kind, nth, c.error, persistent);
    const RunOutcome run = RunOnce(host);
    const std::string what = Describe(c, nth, persistent, run);
    if (!host.FaultMet()) {
      // Past the last call of this kind: the run is a clean one again.
      EXPECT_EQ(run.status, support::kExitSuccess) << what;
      EXPECT_TRUE(run.output == clean.output) << what << ": OUTPUT.PAT differs";
      return;
    }
    record->faults_per_kind[CallKindName(c.kind)]++;
    SCOPED_TRACE(what + "\nconsole: " + ShowBytes(run.console));
    ExpectFilesAPrefixOfTheCleanRun(run, clean);
    const std::vector<Report> reports = ReportsIn(run.console);
    if (reports.empty() && MayRecover(c, run.target)) {
      ExpectTheCleanRun(run, clean);
      ++record->recovered;
      continue;
    }
    // The binary whose name is in another case than its file's may then be missing; the key
    // wait after its message finds no key. A fault that persists may fail a later open too.
    const bool missing_binary = run.console.find("Cannot find file TWO.BIN") != std::string::npos;
    if (LeavesTheFolderSearchOnly(c, run.target) &&
        (run.status == support::kExitSuccess || missing_binary)) {
      if (!missing_binary) ExpectTheCleanRun(run, clean);
      ++record->recovered;
      continue;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectTheErrorStop(c, run, reports));
    record->sites_by_place[reports.front().place].insert(CallSite(c, run.target));
  }
}

TEST_F(FaultSweep, EveryCallFailsCleanly) {
  ASSERT_EQ(clean_.status, support::kExitSuccess);
  SweepRecord record;
  for (const FaultCase& c : kFaultCases) {
    for (bool persistent : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(
          SweepTheCallsOfAKind(c, persistent, clean_, FolderLooks::kAsItIs, &record));
    }
  }
  ExpectEachPlaceToServeOneFilePerKind(record.sites_by_place);
  EXPECT_GE(record.sites_by_place.size(), 8u) << "too few distinct places";
  std::printf("%s\n", Summary(clean_counts_, record).c_str());
}

// The same in a folder that looks too large to read for the names of the run: the run is
// the clean one, without a listing, and every call of it fails as cleanly, the opens of the
// folder and the status queries of the names' spellings included.
TEST_F(FaultSweep, EveryCallFailsCleanlyWhereNamesAreSpelledOut) {
  ASSERT_EQ(clean_.status, support::kExitSuccess);
  SweepHost host(FolderLooks::kLarge);
  const RunOutcome clean = RunOnce(host);
  EXPECT_EQ(clean.status, support::kExitSuccess);
  EXPECT_TRUE(clean.output == clean_.output) << "OUTPUT.PAT differs";
  EXPECT_EQ(host.Count(CallKind::kListDirectory), 0);
  EXPECT_GT(host.Count(CallKind::kStat), clean_counts_[static_cast<int>(CallKind::kStat)]);
  SweepRecord record;
  for (const FaultCase& c : kFaultCases) {
    for (bool persistent : {false, true}) {
      ASSERT_NO_FATAL_FAILURE(
          SweepTheCallsOfAKind(c, persistent, clean, FolderLooks::kLarge, &record));
    }
  }
  ExpectEachPlaceToServeOneFilePerKind(record.sites_by_place);
  std::printf("%s\n", Summary(CountsOf(host), record).c_str());
}

}  // namespace
}  // namespace morlack::testing

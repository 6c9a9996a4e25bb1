// The folder cache in folders of 10 to 1,000,000 entries: the time of the one read of a
// folder, the memory the cache then holds per entry (the heap bytes it was given, counted
// by this program's own operator new, in all and beyond the names' own bytes), and the time
// of a lookup of a name the folder holds and of one it does not, through FindEntries as a
// run looks names up.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

// The heap bytes handed out by new and not yet deleted, as malloc counts them (its rounding
// up included). The benchmarks run in one thread.
namespace {
std::size_t heap_bytes = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heap_bytes += ::malloc_usable_size(block);
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  heap_bytes -= ::malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

#include "host/host.h"
#include "support/names/folder_cache.h"

namespace morlack::support {
namespace {

constexpr const char* kFolder = "/folder";

// A host whose one folder holds the names given, unchanged since long before its clock;
// the cache asks nothing else of it. The folder's size is left 0, so that the cache reads
// it for every lookup's name rather than leave the lookup to ask for the name's spellings.
class FolderHost final : public host::Host {
 public:
  explicit FolderHost(const std::vector<std::string>& names) : names_(names) {}

  host::Outcome StatPath(const std::string&, host::FileInfo* info) override {
    info->kind = host::FileKind::kDirectory;
    info->device = 1;
    info->inode = 2;
    info->modified_ns = info->changed_ns = 1'000'000'000'123;
    return host::Outcome::Success();
  }
  host::Outcome ListDirectory(const std::string&, const host::NameSink& take) override {
    for (const std::string& name : names_) take(name);
    return host::Outcome::Success();
  }
  std::int64_t ClockNanoseconds() override { return 2'000'000'000'000; }

  host::Outcome Open(const std::string&, host::OpenOptions, host::FileInfo*) override {
    return Refused();
  }
  host::Outcome Read(int, void*, std::size_t) override { return Refused(); }
  host::Outcome Write(int, const void*, std::size_t) override { return Refused(); }
  host::Outcome Seek(int, std::uint64_t) override { return Refused(); }
  host::Outcome Truncate(int) override { return Refused(); }
  host::Outcome ReserveSpace(int, std::uint64_t, std::uint64_t) override { return Refused(); }
  host::Outcome ReleaseSpace(int) override { return Refused(); }
  host::Outcome Stat(int, host::FileInfo*) override { return Refused(); }
  host::Outcome StatEntry(const std::string&, host::FileInfo*) override { return Refused(); }
  host::Outcome Close(int) override { return Refused(); }
  host::Outcome Duplicate(int) override { return Refused(); }
  host::Outcome Delete(const std::string&) override { return Refused(); }
  host::Outcome DeleteIfSame(const std::string&, host::FileIdentity) override { return Refused(); }
  host::Outcome Rename(const std::string&, const std::string&) override { return Refused(); }
  host::Outcome CurrentDirectory(std::string*) override { return Refused(); }
  host::Outcome OpenRunFolder() override { return Refused(); }
  host::Outcome LockFolder(const std::string&) override { return Refused(); }
  host::Outcome FindNameStart(char, bool, host::NameStart*) override { return Refused(); }
  bool FileSystemIgnoresCase() override { return false; }
  bool IsReservedDeviceName(std::string_view) override { return false; }
  bool IsTerminal(host::StandardStream) override { return false; }
  int TerminalColumns(host::StandardStream) override { return 0; }
  host::Outcome StatStandardOutput(host::FileInfo*) override { return Refused(); }
  host::Outcome WriteStandardOutput(const void*, std::size_t) override { return Refused(); }
  void WriteDiagnostic(std::string_view, bool) override {}
  host::Outcome ReadStandardInput(void*, std::size_t) override { return Refused(); }
  host::Outcome WriteInputTerminal(const void*, std::size_t) override { return Refused(); }
  bool EnterRawMode() override { return false; }
  void RestoreTerminal() override {}
  void DiscardTypeAhead() override {}
  bool WaitForInput(int) override { return false; }
  void Pause(int) override {}
  void PrepareProcess(const host::OutsideEndLines&) override {}
  void CatchInterrupts(bool) override {}
  bool InterruptArrived() override { return false; }

 private:
  static host::Outcome Refused() { return host::Outcome::Failure(ENOSYS); }
  const std::vector<std::string>& names_;
};

// The names bench/compare makes its large folders of: F000000.DAT and on, 11 bytes each.
std::vector<std::string> FolderNames(std::size_t count) {
  std::vector<std::string> names;
  names.reserve(count);
  char name[32];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "F%06zu.DAT", i);
    names.emplace_back(name);
  }
  return names;
}

void BM_FolderRead(benchmark::State& state) {
  const std::vector<std::string> names = FolderNames(static_cast<std::size_t>(state.range(0)));
  FolderHost host(names);
  std::size_t held = 0;
  for (auto _ : state) {
    const std::size_t before = heap_bytes;
    FolderCache cache;
    const FolderCache::Matches found = cache.FindEntries(host, kFolder, "f000000.dat");
    if (found.entries.size() != 1) state.SkipWithError("F000000.DAT not found");
    held = heap_bytes - before;
  }
  std::size_t name_bytes = 0;
  for (const std::string& name : names) name_bytes += name.size();
  const double count = static_cast<double>(names.size());
  state.counters["bytes_per_entry"] = static_cast<double>(held) / count;
  state.counters["beyond_names"] = static_cast<double>(held - name_bytes) / count;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}

// Lookups in an order of their own (a fixed seed), each name in lower case as a script may
// give it; a missing name differs from one held in its last letter.
void BM_FolderLookup(benchmark::State& state, bool held) {
  const std::vector<std::string> names = FolderNames(static_cast<std::size_t>(state.range(0)));
  FolderHost host(names);
  FolderCache cache;
  std::mt19937_64 random(42);
  std::vector<std::string> queries;
  for (int i = 0; i < (1 << 16); ++i) {
    std::string query = names[random() % names.size()];
    query.front() = 'f';
    if (!held) query.back() = 'X';
    queries.push_back(query);
  }
  cache.FindEntries(host, kFolder, queries.front());  // the one read
  std::size_t next = 0;
  for (auto _ : state) {
    const FolderCache::Matches found = cache.FindEntries(host, kFolder, queries[next]);
    if (found.entries.size() != (held ? 1u : 0u)) state.SkipWithError("wrong entries found");
    benchmark::DoNotOptimize(found.entries.data());
    next = (next + 1) % queries.size();
  }
}

BENCHMARK(BM_FolderRead)
    ->Arg(10)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FolderLookup, held, true)->Arg(10)->Arg(10'000)->Arg(100'000)->Arg(1'000'000);
BENCHMARK_CAPTURE(BM_FolderLookup, missing, false)
    ->Arg(10)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000);

}  // namespace
}  // namespace morlack::support

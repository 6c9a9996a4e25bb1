// Speed of the line-end normalisation on a script of the largest size a script may have
// (32,767 bytes in 1,000 lines), with LF ends and with CR LF ends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "conversion/normalise.h"

namespace morlack::conversion {
namespace {

constexpr std::size_t kScriptSize = 32767;
constexpr int kLines = 1000;

std::string LargestScript(const std::string& line_end) {
  std::string script;
  for (int line = 0; line < kLines; ++line) {
    const std::size_t lines_left = static_cast<std::size_t>(kLines - line);
    const std::size_t room = (kScriptSize - script.size()) / lines_left - line_end.size();
    std::string text = "; line " + std::to_string(line) + " ";
    text.resize(room, 'x');
    script += text + line_end;
  }
  script.resize(kScriptSize, 'x');
  return script;
}

void BM_Normalise(benchmark::State& state, const char* line_end) {
  const std::string script = LargestScript(line_end);
  for (auto _ : state) {
    benchmark::DoNotOptimize(NormalisedBytes(script));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * script.size()));
}

BENCHMARK_CAPTURE(BM_Normalise, lf_ends, "\n");
BENCHMARK_CAPTURE(BM_Normalise, crlf_ends, "\r\n");

}  // namespace
}  // namespace morlack::conversion

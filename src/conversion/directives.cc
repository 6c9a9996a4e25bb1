// The directive pass: the work file becomes the output script, line by line.
#include "conversion/directives.h"

#include "conversion/expansion.h"
#include "conversion/run_files.h"
#include "support/errors/place_range.h"
#include "support/text/letter_case.h"

namespace morlack::conversion {
namespace {

const support::PlaceRange kPlaces(__builtin_FILE(), 4);

}  // namespace

StepResult ExpandDirectives(support::RunIo& io, support::TextStore& store,
                            host::FileIdentity work_file, Dependencies& read) {
  support::Channels& channels = *io.channels;
  channels.OpenOwn(support::Text(kWorkFileName), kWorkFileInChannel, support::Mode::kInput,
                   work_file);
  channels.Open(support::Text(kOutputScriptName), kOutputChannel, support::Mode::kOutput);
  read.SetTarget(channels.OnDisk(kOutputChannel));
  // The work file has one line end for each of the script's: its lines are the script's.
  long line_number = 0;
  while (!channels.AtEnd(kWorkFileInChannel)) {
    io.diagnostics.SetLine(++line_number);
    const support::Text line = channels.ReadLine(kWorkFileInChannel);
    store.CheckLineFits(line.length(), channels.OpenTextChannels());
    store.HoldLine(line.length());
    if (support::Find(line, kDirectiveWord) > 0) {
      if (ExpandDirective(line, io, kOutputChannel, read) == StepResult::kNotFound) {
        return StepResult::kNotFound;
      }
    } else {
      // The word in another letter case is a sure mistake: the line is copied all the same.
      const std::size_t word = support::FindIgnoringCase(line.view(), kDirectiveWord);
      if (word != std::string_view::npos) {
        io.diagnostics.WarnDirectiveCase(line.view().substr(word, kDirectiveWord.size()));
      }
      channels.Write(kOutputChannel, line.view(), true);
    }
  }
  io.diagnostics.SetLine(0);
  channels.Close(kWorkFileInChannel);
  channels.Close(kOutputChannel);
  return StepResult::kDone;
}

}  // namespace morlack::conversion

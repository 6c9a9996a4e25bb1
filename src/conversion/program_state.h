// The variables that the driver owns for the whole run and the passes share: the script
// name, the line variable, the three line-end cells, and the console and channels they
// all print and write through.
#pragma once

#include "host/host.h"
#include "support/channels.h"
#include "support/console.h"
#include "support/text.h"

namespace morlack::conversion {

// How a conversion step ended: it ran through, or it printed a "not found" message and
// the program is to end with a failure status.
enum class StepResult { kDone, kNotFound };

struct ProgramState {
  ProgramState(host::Host& h, support::Console& c, support::Channels& ch)
      : host(h), console(c), channels(ch) {}

  host::Host& host;
  support::Console& console;
  support::Channels& channels;

  support::Text script_name;
  // The whole script while it is loaded and normalised; each work-file line afterwards.
  support::Text line;
  support::FixedText<1> lf_cell;
  support::FixedText<1> cr_cell;
  support::FixedText<2> line_end_cell;

  // What the program's text values hold besides a line being read: the line variable,
  // the script name and the cells. The channels add the new line and their buffers.
  std::size_t LiveTextBytes() const {
    return line.length() + script_name.length() + lf_cell.length() + cr_cell.length() +
           line_end_cell.length();
  }
};

}  // namespace morlack::conversion

// Line-end normalisation: the loaded script is written to the work file with every line
// end made CR LF.
#pragma once

#include <string>
#include <string_view>

#include "support/files/channels.h"
#include "support/text/text.h"

namespace morlack::conversion {

// The work-file bytes for a script: CR LF stays CR LF, a lone LF or a lone CR becomes
// CR LF (the byte after a lone CR is kept), every other byte is copied unchanged.
std::string NormalisedBytes(std::string_view script);

// Writes the normalised script to work_channel, an open output channel that stays open.
void WriteNormalisedScript(const support::Text& script, support::Channels& channels,
                           int work_channel);

}  // namespace morlack::conversion

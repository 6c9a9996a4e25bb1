// How a step of the conversion ended, in a header of its own so that the steps can return
// it without including the driver that calls them.
#pragma once

namespace morlack::conversion {

// It ran through, or it printed a "not found" message and the run is to end with the
// failure status.
enum class StepResult { kDone, kNotFound };

}  // namespace morlack::conversion

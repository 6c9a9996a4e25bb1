// The names a folder's listing hands over, kept in a list for a test to look at.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace morlack::testing {

struct NameList {
  // What the listing hands its names to.
  host::NameSink Taker() {
    return [this](std::string_view name) { names.emplace_back(name); };
  }
  std::vector<std::string> names;
};

}  // namespace morlack::testing

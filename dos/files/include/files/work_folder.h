// The folder a run works in (-C): where the position files live and relative names start.
#pragma once

#include <string>

#include "files/folders.h"

namespace dos {

// Makes the folder the current one: a name on a mapped drive is found through the mapping,
// any other is a host path. A failure when it cannot be worked in.
Result<> workIn(const std::string& folder);

}  // namespace dos

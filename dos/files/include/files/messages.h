// How a message names what it speaks of: a host path made absolute, so a scheduler's log says
// where, and the system's own words for a failure.
#pragma once

#include <string>

#include "files/names.h"

namespace dos {

// The host path as a message shows it: a relative one joined to the current folder.
std::string absolutePath(const std::string& hostPath);
// An open folder's host path as a message shows it.
std::string folderPath(const OpenFolder& folder);
// The system's words for a failure's code.
std::string describe(int code);

}  // namespace dos

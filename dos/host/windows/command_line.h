// The program's arguments on Windows, which arrive as one UTF-16 command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// The program's arguments split from a Windows command line as the C runtime splits them.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

}  // namespace dos

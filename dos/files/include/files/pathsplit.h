// The path split as DOS makes it.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// A path as DOS splits it. drive includes the colon, dir the last separator, ext the dot.
struct PathParts {
    std::string drive, dir, name, ext;
};
// The whole split, with nothing cut: leading blanks skipped, drive, directory up to the last
// backslash or slash, name, and extension from the last dot after the directory.
PathParts splitPath(std::string_view path);
// The split as DOS makes it: no more than 80 characters looked at, the drive cut to 2, the
// directory to 65, the name to 8 and the extension to 4 characters. Returns false when that
// changed the drive, directory or name; a cut extension alone still returns true.
bool _splitpath(std::string_view path, PathParts& parts);

}  // namespace dos

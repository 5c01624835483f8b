#include "files/pathsplit.h"

#include <algorithm>

#include "files/names.h"

namespace dos {

PathParts splitPath(std::string_view path) {
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    PathParts parts;
    if (hasDrive(path)) {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::size_t lastSeparator = path.find_last_of("\\/");
    if (lastSeparator != std::string_view::npos) {
        parts.dir = std::string(path.substr(0, lastSeparator + 1));
        path.remove_prefix(lastSeparator + 1);
    }
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) {
        parts.ext = std::string(path.substr(dot));
        path = path.substr(0, dot);
    }
    parts.name = std::string(path);
    return parts;
}

bool _splitpath(std::string_view path, PathParts& parts) {
    constexpr std::size_t lookLimit = 80;
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    parts = splitPath(path.substr(0, std::min(path.size(), lookLimit)));
    bool whole = true;
    if (path.size() > lookLimit) {
        PathParts all = splitPath(path);
        whole = all.drive == parts.drive && all.dir == parts.dir && all.name == parts.name;
    }
    auto cut = [&whole](std::string& part, std::size_t limit) {
        if (part.size() > limit) {
            part.resize(limit);
            whole = false;
        }
    };
    cut(parts.drive, 2);
    cut(parts.dir, 65);
    cut(parts.name, 8);
    // The extension is cut as well, but its loss is not reported: names built from a split
    // keep the drive, directory and name and put an extension of their own after them.
    if (parts.ext.size() > 4) parts.ext.resize(4);
    return whole;
}

}  // namespace dos

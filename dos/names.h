// DOS names on the host: both separators, a drive prefix that names the one file tree, and
// names found without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace dos {

inline bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

inline char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool hasDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

bool equalFolded(std::string_view a, std::string_view b);

// A host path joined from a folder and one name in it.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder part of a host path ("" for the current folder).
std::string folderOf(const std::string& path);

// The host path a DOS name stands for, and whether the lookup could be made: when a folder on
// the way could not be searched, nothing is known about the name, which must then not be taken
// for a missing one.
struct HostName {
    std::string path;
    bool certain = true;
};

// On a host whose names are DOS names (Windows) the name is its own host path. Elsewhere both
// separators work, a drive prefix is dropped, and every component that does not exist as
// written is looked up without regard to case (the first match in byte order wins). A component
// that matches nothing keeps its spelling.
HostName resolveName(std::string_view dosName);
inline std::string hostPath(std::string_view dosName) {
    return resolveName(dosName).path;
}

}  // namespace dos

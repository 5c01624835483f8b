// DOS names on the host: both separators, a drive prefix that names the one file tree, and
// names found without regard to case.
#pragma once

#include <string>
#include <string_view>

#include "dos/host.h"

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
    // What the lookup's last look at path found, not following a link there, when it made one:
    // whoever needs the name's status takes it from here rather than looking again.
    bool looked = false;
    FileStatus status;
};

// On a host whose names are DOS names (Windows) the name is its own host path. Elsewhere both
// separators work, a drive prefix is dropped, and every component that does not exist as
// written is looked up without regard to case (the first match in byte order wins). A component
// that matches nothing keeps its spelling.
HostName resolveName(std::string_view dosName);
inline std::string hostPath(std::string_view dosName) {
    return resolveName(dosName).path;
}
// What the name leads to, following a link: the status its lookup found when that was no link,
// otherwise a new look.
FileStatus targetStatus(const HostName& name);

// While one lives, the folder listings that lookups of names written in another case make are
// kept and used again, so that a series of lookups in one folder lists it once. It suits a
// stretch of work that adds or removes no name those lookups could find, such as the lookups of
// one bulletin set's variants, beside which only temporaries are made.
class ListingCache {
public:
    ListingCache();
    ~ListingCache();
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;
};

}  // namespace dos

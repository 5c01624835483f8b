// DOS names on the host: both separators, a drive prefix that names the one file tree, and
// names found without regard to case. Every name is found in a folder the host holds open, so
// what is done with it happens in that folder even if a folder on the way is swapped meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "files/folders.h"
#include "host/host.h"

namespace dos {

// The folder a DOS folder name stands for, opened: a failure, missing when it is not there,
// failed when a folder on the way could not be searched.
Result<FolderRef> openFolder(std::string_view dosFolder);

// The name a DOS name stands for: a name in an open folder.
struct HostName {
    FolderRef folder;  // nullptr when the folder is not there or could not be searched
    std::string name;  // the last component as found; "." for the folder itself
    std::string path;  // the host path, for messages
    // False when a folder on the way could not be searched: nothing is known about the name,
    // which must then not be taken for a missing one.
    bool certain = true;
    // What the lookup's lstat of the name found, when it made one: whoever needs the name's
    // status takes it from here rather than looking again.
    bool looked = false;
    FileStatus status;
    // The drive letter, when the name is on a drive that is not mapped while others are: such
    // a name is missing.
    char unmappedDrive = 0;
    // On a mapped drive: a file made for the name gets the upper-case name DOS would make, as
    // a running DOSBox finds only such a name.
    bool onMappedDrive = false;
};

// On a host whose names are DOS names (Windows) the name is its own host path. Elsewhere both
// separators work, a drive prefix is dropped, and every component that does not exist as
// written is looked up without regard to case (the first match in byte order wins). A component
// that matches nothing keeps its spelling. A drive that is mapped (dos/drives.h) starts the
// name in its folder on either host.
HostName resolveName(std::string_view dosName);
inline std::string hostPath(std::string_view dosName) {
    return resolveName(dosName).path;
}
// What the name leads to, following a link: the status its lookup found when that was no link,
// otherwise a new stat.
FileStatus targetStatus(const HostName& name);

// While one lives, each DOS folder name is opened once and every later name in it is found
// through that same open folder: a run locks, reads and replaces in the one folder it looked
// at first.
class FolderScope {
public:
    FolderScope();
    ~FolderScope();
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;
};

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

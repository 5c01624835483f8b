// DOS names on the host: both separators, a drive prefix as the system or a mapping reads it, and
// names found without regard to case. Every name is found in a folder the host holds open, so
// what is done with it happens in that folder even if a folder on the way is swapped meanwhile.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "files/folders.h"
#include "host/host.h"

namespace dos {

// The folders a stretch of lookups opened, by the DOS folder name they were opened for. Given to
// the lookups, each DOS folder name is opened once and every later name in it is found through
// that same open folder: a run locks, reads and replaces in the one folder it looked at first.
// The folders stay open as long as it lives.
class FolderScope {
public:
    FolderScope() = default;
    FolderScope(const FolderScope&) = delete;
    FolderScope& operator=(const FolderScope&) = delete;

    // The folder opened for the key, nullptr when none was.
    FolderRef find(const std::string& key) const;
    void keep(const std::string& key, FolderRef folder) {
        folders_.emplace(key, std::move(folder));
    }

private:
    std::map<std::string, FolderRef> folders_;
};

// The folder listings that lookups of names written in another case make, kept and used again
// while it lives, so that a series of lookups in one folder lists it once. It suits a stretch of
// work that adds or removes no name those lookups could find, such as the lookups of one
// bulletin set's variants, beside which only temporaries are made.
class ListingCache {
public:
    ListingCache() = default;
    ListingCache(const ListingCache&) = delete;
    ListingCache& operator=(const ListingCache&) = delete;

    // Puts in component the folder's entry that stands for it written in any case (the first
    // in byte order); component stays as it is when none does. The listing's failure when the
    // folder cannot be listed, which is not kept: the next lookup tries again.
    Result<> findFolded(const FolderRef& folder, std::string& component);

private:
    // A folder's listing: the names, and once a few lookups were made in it (as a look at every
    // bulletin of a long list makes), an index by folded spelling, each standing for the first
    // in byte order, so that each further lookup costs a search of the index rather than of the
    // folder.
    struct Listing {
        FolderRef folder;  // keeps the folder open and its handle unique
        std::vector<std::string> names;
        int lookups = 0;
        std::unordered_map<std::string, std::string> index;
    };
    std::map<const OpenFolder*, Listing> listings_;
};

// What lookups keep, given by the callers that want it: without a scope every lookup opens its
// folders anew, without a cache every lookup in another case lists the folder anew.
struct Lookups {
    FolderScope* folders = nullptr;
    ListingCache* listings = nullptr;
};

// The folder a DOS folder name stands for, opened: a failure, missing when it is not there,
// unknown when a folder on the way could not be searched.
Result<FolderRef> openFolder(std::string_view dosFolder, Lookups lookups = {});

// The name a DOS name stands for: a name in an open folder.
struct HostName {
    FolderRef folder;  // nullptr when the folder is not there or could not be searched
    std::string name;  // the last component as found; "." for the folder itself
    std::string path;  // the host path, for messages
    // What the lookup's lstat of the name found (missing when its folder is not there):
    // whoever needs the name's status takes it from here rather than looking again. A failure
    // when a folder on the way could not be searched or the lstat could not tell, with the
    // system's code when it gave one: nothing is known about the name then, which must not be
    // taken for a missing one.
    Result<FileStatus> status = FileStatus{};
    // The drive letter, when the name is on a drive that is not mapped while others are: such
    // a name is missing.
    char unmappedDrive = 0;
    // On a mapped drive: a file made for the name gets the upper-case name DOS would make, as
    // a running DOSBox finds only such a name.
    bool onMappedDrive = false;
};

// The system splits the name as it spells it (Paths::split: POSIX drops a drive prefix, Windows
// keeps it), and one open of the folder as written settles most names. Every component that
// does not exist as written is then looked up without regard to case (the first match in byte
// order wins), as a case-sensitive folder needs; a component that matches nothing keeps its
// spelling. A drive that is mapped (dos/drives.h) starts the name in its folder on every system.
// The path is the name as written, or as found once a folder on the way was found in another
// case. The folders and listings found are kept in lookups' parts that are given.
HostName resolveName(std::string_view dosName, Lookups lookups = {});
inline std::string hostPath(std::string_view dosName) {
    return resolveName(dosName).path;
}
// What the name leads to, following a link: the status its lookup found when that was no link,
// otherwise a new stat; a failure (unknown) when its folder could not be searched or a stat
// could not tell.
Result<FileStatus> targetStatus(const HostName& name);

}  // namespace dos

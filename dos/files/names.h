// DOS names on the host: both separators, a drive prefix that names the one file tree, and
// names found without regard to case. Every name is found in a folder the host holds open, so
// what is done with it happens in that folder even if a folder on the way is swapped meanwhile.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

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

// Whether a name holds a control byte (below 0x20), which no DOS file name may.
inline bool holdsControlByte(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}
// Whether a bulletin entry names a drive: only a drive letter has a colon, and an entry is a
// name within the source folder's drive.
inline bool namesADrive(std::string_view entry) {
    return entry.find(':') != std::string_view::npos;
}

// A host path joined from a folder and one name in it.
std::string joinPath(const std::string& folder, const std::string& name);
// The folder part of a host path ("" for the current folder).
std::string folderOf(const std::string& path);
// A host path as messages show it: where the host's names are DOS names (Windows), a slash
// written in a name is shown as the host's own separator, as the system's paths have it.
std::string shownPath(std::string path);

// A folder the host holds open, closed when the last name found in it is gone.
class OpenFolder {
public:
    OpenFolder(FolderHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    FolderHandle handle() const { return handle_; }
    // Its host path as found, for messages ("" for the current folder).
    const std::string& path() const { return path_; }
    // The room left on the folder's file system for what is not yet set aside. One statvfs
    // tells the room; what is set aside is then counted off it.
    std::uint64_t room() const;
    // Sets bytes aside on the folder's file system; false when it has not that much room left.
    bool reserve(std::uint64_t bytes) const;
    // Whether root's walk found the way to it clean (root_rule.h): walked once while it is held.
    bool wayChecked() const { return wayChecked_; }
    void markWayChecked() const { wayChecked_ = true; }

private:
    FolderHandle handle_;
    std::string path_;
    mutable bool wayChecked_ = false;
    mutable bool roomKnown_ = false;
    mutable std::uint64_t room_ = 0;
};
using FolderRef = std::shared_ptr<const OpenFolder>;

// The status of the open folder itself.
FileStatus statusOf(const OpenFolder& folder);

// The folder a DOS folder name stands for, opened; nullptr when it is not there (certain
// stays true) or could not be searched (certain becomes false).
FolderRef openFolder(std::string_view dosFolder, bool& certain);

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

// The file system as the program sees it, one interface for each concern: the spelling of
// paths, folders held open, the entries found in them, files opened through them, folder
// locks, and the running process.
// Every failure keeps the system's own code, which Process::describe names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace dos {

// Identifies a file on the host: two names with the same id are one file.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// What an lstat or stat of a name found. A stat that cannot tell (a folder on the way that may
// not be searched, an I/O error) is a failure, never a missing name.
enum class Kind { missing, regular, directory, other };

// Permission bits as POSIX numbers them; a host without them reports what fits.
inline constexpr std::uint32_t userRead = 0400, groupRead = 040, otherRead = 04;
inline constexpr std::uint32_t groupWrite = 020, otherWrite = 02;
inline constexpr std::uint32_t permissionBits = 0777;  // never the set-id or sticky bits

struct FileStatus {
    Kind kind = Kind::missing;
    bool link = false;      // the name itself is a symbolic link (only from an lstat, which does
                            // not follow links)
    bool readOnly = false;  // no write permission bit at all: read-only for every user
    FileId id;
    std::uint32_t permissions = 0;  // mode bits, set-id and sticky included
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t marks = 0;  // the host's own marks a replacement takes over (Windows: hidden,
                              // system, not indexed); none on POSIX
    std::uint64_t size = 0;
    int missingCode = 0;  // for a missing name, the system's code that said so (ENOENT, ...)
};

// What a new file is to get: owner, group, permission bits and the host's own marks.
struct Attributes {
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t permissions = 0;
    std::uint32_t marks = 0;
    bool operator==(const Attributes&) const = default;
};

// A folder the host holds open. Every name in it is found, made, moved and removed through
// the handle, so a folder on the way that is swapped for a link meanwhile changes nothing.
using FolderHandle = int;
inline constexpr FolderHandle noFolder = -1;
inline constexpr FolderHandle currentFolder = -2;  // the process's current folder

// A file opened for reading, and the stat of the file opened.
struct OpenedFile {
    int handle = -1;
    FileStatus status;
};

// A file made for writing, and what its create told: its owner and group, and the permission
// bits a file made in its folder gets.
struct NewFile {
    int handle = -1;
    Attributes made;
};

// What the running user wants of a name: to read the file, or to write it (a file: change it;
// "." for the folder itself: make and remove names in it).
enum class Access { read, write };

// What every system's spelling of a DOS name knows of it: either separator, and a drive prefix.
inline bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

inline bool hasDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The names between separators of either kind; empty ones, as doubled separators leave, are
// none.
inline std::vector<std::string> namesBetweenSeparators(std::string_view path) {
    std::vector<std::string> names;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t end = from;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (end > from) names.emplace_back(path.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

// A name split as the system spells it: where it starts, and the names of the folders on the
// way and of the last one.
struct SplitName {
    // Where the name starts: empty for the current folder; on POSIX "/"; on Windows a drive
    // with or without its root (C:\ or C:), a root alone, or a server's share.
    std::string root;
    // The components after it; the system decides whether a trailing separator leaves an empty
    // last one (the folder itself).
    std::vector<std::string> parts;
    // The whole name as the system writes it, for the path messages show while every folder on
    // the way is found as written.
    std::string written;
};

// How the system spells paths: each side translates a DOS name into its own, so the names
// layer above works the same on every system.
class Paths {
public:
    virtual ~Paths() = default;
    // The DOS name (after any mapped drive) as the system's own: its start and components,
    // either separator splitting them, a drive the system has no use for dropped.
    virtual SplitName split(std::string_view dosName) = 0;
    // A path joined from a folder and one name in it; an empty name is the folder itself.
    virtual std::string join(const std::string& folder, const std::string& name) = 0;
    // The folder part of a path ("" for the current folder).
    virtual std::string folderOf(const std::string& path) = 0;
    // A path as messages show it, in the system's own separators.
    virtual std::string shown(std::string path) = 0;
};

// The system's folders: opened by path or by name, held open, listed and synced. Every name
// in a folder is then found, made, moved and removed through the handle (Entries).
class Folders {
public:
    virtual ~Folders() = default;
    // Opens the folder at path, relative to base (an absolute path ignores it), following
    // links on the way (missing: not there, or not a folder).
    virtual Result<FolderHandle> openFolder(FolderHandle base, const std::string& path) = 0;
    // Opens the folder that one name in an open folder is, never following a link there
    // (O_NOFOLLOW): a link fails as missing. ".." is the folder above.
    virtual Result<FolderHandle> openFolderEntry(FolderHandle folder, const std::string& name) = 0;
    virtual void closeFolder(FolderHandle folder) = 0;
    // The stat of the open folder itself.
    virtual Result<FileStatus> folderStatus(FolderHandle folder) = 0;
    // Names in the folder (without "." and "..").
    virtual Result<std::vector<std::string>> listFolder(FolderHandle folder) = 0;
    // Room for file data left on the folder's file system, in bytes; the largest number when
    // the system cannot tell.
    virtual std::uint64_t freeSpace(FolderHandle folder) = 0;
    // Writes the folder's changed entries through to the disk (fsync).
    virtual void syncFolder(FolderHandle folder) = 0;
    // Makes the folder at path the current folder.
    virtual Result<> changeFolder(const std::string& path) = 0;
};

// The entries of an open folder, each name a single component.
class Entries {
public:
    virtual ~Entries() = default;
    // The stat of the name, following a symbolic link there or not (lstat): a missing name is
    // an answer (Kind::missing); a failure (unknown) when the system could not tell.
    virtual Result<FileStatus> stat(FolderHandle folder, const std::string& name,
                                    bool followLinks) = 0;
    // What the symbolic link at the name says, as written; a failure when it is no link.
    virtual Result<std::string> readLink(FolderHandle folder, const std::string& name) = 0;
    // Opens an existing regular file for reading, following a link. Nothing else is ever
    // opened, not even for a moment: a device acts when it is opened.
    virtual Result<OpenedFile> openForReading(FolderHandle folder, const std::string& name) = 0;
    // The two ways to make a new regular file for writing, both so that no other user can open
    // it while it is written: it has the owner's access only until OpenFiles::setAttributes
    // gives it what it is to have.
    // A file without a name (Linux's O_TMPFILE), which OpenFiles::nameFile names once it is
    // whole; unsupported where the system or the folder's file system cannot make one.
    virtual Result<NewFile> createNameless(FolderHandle folder) = 0;
    // A file under a name; fails if the name exists, a link included.
    virtual Result<NewFile> createExclusive(FolderHandle folder, const std::string& name) = 0;
    // Renames a name over another in the same folder, in one step (a link there is replaced).
    virtual Result<> rename(FolderHandle folder, const std::string& from,
                            const std::string& to) = 0;
    // Whether the running user may have that access to the name, as the system judges this
    // process's rights, opening and creating nothing (faccessat with AT_EACCESS). A system
    // that cannot tell without creating a file allows.
    virtual Result<> mayAccess(FolderHandle folder, const std::string& name, Access access) = 0;
    // Removes a name (a link itself, never its target; never a folder). Safe inside an
    // interruption.
    virtual Result<> unlink(FolderHandle folder, const std::string& name) = 0;
    // Waits, within the program's wait for held files (waitSeconds() in all), while another
    // program has the name open so that nothing can be renamed over it nor can it be deleted
    // (on Windows: open without FILE_SHARE_DELETE); a failure with the system's code when it
    // still is then. A missing name is no held one. Where an open file never stands in the way
    // of a rename or a deletion (POSIX), done at once.
    virtual Result<> awaitRelease(FolderHandle folder, const std::string& name) = 0;
};

// Open files; a handle is a small non-negative number.
class OpenFiles {
public:
    virtual ~OpenFiles() = default;
    // Reads up to size bytes: the count, 0 at the end.
    virtual Result<std::size_t> read(int handle, char* data, std::size_t size) = 0;
    // Writes all bytes.
    virtual Result<> write(int handle, const char* data, std::size_t size) = 0;
    // Writes the file's data through to the disk (fsync).
    virtual Result<> sync(int handle) = 0;
    virtual Result<> close(int handle) = 0;
    // Gives a file Entries created the wanted owner, group and permission bits, as far as the
    // process may set them; made is what its create told.
    virtual void setAttributes(int handle, const Attributes& made, const Attributes& wanted) = 0;
    // Gives a file Entries::createNameless made a name in the folder it was made in; fails if
    // the name exists.
    virtual Result<> nameFile(int handle, FolderHandle folder, const std::string& name) = 0;
};

// Folder locks, held until released or until the process ends.
class Locks {
public:
    virtual ~Locks() = default;
    // Takes the folder's lock, the number to release it by: a hidden lock file that only the
    // running user may open, so a user who can only read the folder cannot hold it. Waits at
    // most waitSeconds while another run holds it (busy); unsupported when the folder offers
    // no lock (no lock file can be made there, a file system without locks); planted when the
    // lock file there is not one this user made (another user's, a link, a folder, a FIFO, a
    // file with more links or wider access) and the folder is not theirs to replace it in.
    virtual Result<int> lockFolder(FolderHandle folder, unsigned waitSeconds) = 0;
    virtual void unlockFolder(int lock) = 0;
};

// The running process: who runs it, where, and the system's words.
class Process {
public:
    virtual ~Process() = default;
    // The running user's id, which owns what this process creates.
    virtual std::uint32_t userId() = 0;
    // Whether the process may act for every user (root): it then works only where no other
    // user may write.
    virtual bool privileged() = 0;
    // The current folder as a host path, for messages.
    virtual std::string currentFolderPath() = 0;
    // A number no other running program has, for names of its own.
    virtual unsigned long processNumber() = 0;
    // The system's words for a failure's code.
    virtual std::string describe(int code) = 0;
    // From now on, reading a file or listing a folder leaves its access time as it was, where
    // the system lets the process ask for that (O_NOATIME): a stat that changes nothing.
    virtual void keepAccessTimes() = 0;
};

}  // namespace dos

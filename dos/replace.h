// Files replaced whole: a new text is written beside the old file under a temporary name, sent
// down to the disk, and only then moved over the old name in one step, so a reader, a crash or
// an interruption finds the whole old text or the whole new one, never a part.
#pragma once

#include <string>
#include <vector>

#include "dos/names.h"
#include "dos/textfile.h"

namespace dos {

// Temporary names begin with this and end in ".tmp": a dot name, which no directory search
// finds and no bulletin variant or position file can be called.
inline constexpr std::string_view temporaryPrefix = ".kavel-";

class Replacement {
public:
    Replacement() = default;
    ~Replacement() { abandon(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts a new text for the name. False, with nothing created, when the name may not be
    // replaced: a read-only file, a directory or other non-file, a name whose lookup failed, or a
    // folder where no temporary can be made.
    bool begin(const HostName& name);
    bool begun() const { return !temporary_.empty(); }
    TextWriter& text() { return writer_; }
    // Ends the new text and sends it down to the disk; false if any of it was lost.
    bool finish();
    // Moves the finished text over the name (a symbolic link there is replaced, not followed).
    bool commit();
    // Removes the temporary, if any; the old file stays as it was.
    void abandon();

private:
    std::string target_;
    std::string temporary_;
    int slot_ = -1;
    TextWriter writer_;
};

// Puts several finished replacements in place and then deletes the names given, as one step
// that an interruption cannot cut in two; the folders' entries are then sent to the disk. False
// if a replacement could not be moved (the deletions are then not made).
bool putInPlace(Replacement* replacements, std::size_t count, const HostName* deletions,
                std::size_t deletionCount, const std::string& folder);

// The locks of the folders a run works in. Runs that share a folder wait for each other here;
// the lock goes with the process, so a killed run never blocks the next. Temporaries that a
// killed run left in a locked folder are removed.
class FolderLocks {
public:
    FolderLocks() = default;
    ~FolderLocks() { release(); }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Waits for the lock of each existing folder, always in one order, so that two
    // runs never wait for each other; a folder named twice is locked once. A folder the host
    // cannot lock is worked in without a lock.
    void take(std::vector<HostName> folders);
    void release();

private:
    std::vector<int> locks_;
};

// Makes an interruption remove the temporaries not yet in place and then call lastWords (which
// may only write to standard output) before the program ends as interrupted.
void cleanUpOnInterrupt(void (*lastWords)());

}  // namespace dos

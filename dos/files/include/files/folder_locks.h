// The locks of the folders a run works in, and the sweep of what killed runs left there.
#pragma once

#include <string>
#include <vector>

#include "files/names.h"

namespace dos {

// The locks of the folders a run works in. Runs that share a folder wait for each other here;
// the lock goes with the process, so a killed run never blocks the next. Temporaries of the
// running user that a killed run left in a locked folder are removed.
class FolderLocks {
public:
    FolderLocks() = default;
    ~FolderLocks() { release(); }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Takes the lock of each folder, always in one order, so that two runs never wait for each
    // other; a folder named twice is locked once, a missing one (nullptr) not at all. A folder
    // that offers no lock is worked in without one. Done when every lock that can be had is
    // held; else, with no lock held, busy when another run held a folder's lock for all of
    // waitSeconds, planted when a folder's lock file is not the running user's own (see
    // Locks::lockFolder): folder then names that folder.
    Result<> take(std::vector<FolderRef> wanted, unsigned waitSeconds, std::string& folder);
    void release();

private:
    std::vector<int> locks_;
};

}  // namespace dos

/*
 * Locks a set of folders as one step and clears leftovers from each folder once its lock is held.
 * take drops the locks of an earlier call, reduces the wanted folders to distinct existing ones,
 * sorts them, then locks and sweeps them one by one. A lock failure other than unsupported gives
 * back the locks already taken.
 */
#include "files/folder_locks.h"

#include <algorithm>
#include <string_view>

#include "files/replace.h"
#include "host/host.h"

namespace dos {

namespace {

// Exactly what Replacement::begin makes: the prefix, a process number, "-", a count, ".tmp".
bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(".tmp")) return false;
    std::string_view numbers = name.substr(temporaryPrefix.size());
    numbers.remove_suffix(4);
    // The first dash splits the numbers, so 12-3 passes as 12 and 3, while 12-3-4 fails because
    // its second part, 3-4, is not all digits.
    std::size_t dash = numbers.find('-');
    auto digits = [](std::string_view part) {
        return !part.empty() &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string_view::npos && digits(numbers.substr(0, dash)) &&
           digits(numbers.substr(dash + 1));
}

// Only the running user's own regular files: in a folder others may write, a name that looks
// like a temporary may be anyone's.
void removeStaleTemporaries(const FolderRef& folder) {
    Result<std::vector<std::string>> names = folders().listFolder(folder->handle());
    // The sweep is best effort: a folder that cannot be listed, or a file that cannot be removed,
    // does not make take fail.
    if (!names) return;
    const std::uint32_t user = process().userId();
    for (const std::string& name : *names) {
        if (!isTemporaryName(name)) continue;
        Result<FileStatus> status = entries().stat(folder->handle(), name, false);
        if (status && status->kind == Kind::regular && !status->link && status->owner == user)
            (void)entries().unlink(folder->handle(), name);
    }
}

}  // namespace

Result<> FolderLocks::take(std::vector<FolderRef> wanted, unsigned waitSeconds,
                           std::string& folder) {
    release();
    struct Known {
        FileId id;
        FolderRef folder;
    };
    std::vector<Known> existing;
    for (FolderRef& folder : wanted) {
        if (!folder) continue;
        Result<FileStatus> status = folders().folderStatus(folder->handle());
        if (!status || status->kind != Kind::directory) continue;
        // Compared by file id, not by path, so two spellings of one folder give one entry.
        bool seen = std::any_of(existing.begin(), existing.end(),
                                [&](const Known& other) { return other.id == status->id; });
        if (!seen) existing.push_back(Known{status->id, std::move(folder)});
    }
    // Volume decides first, then index: ids (1, 9) and (2, 5) are locked in that order however the
    // caller listed them.
    std::sort(existing.begin(), existing.end(), [](const Known& a, const Known& b) {
        return a.id.volume != b.id.volume ? a.id.volume < b.id.volume : a.id.index < b.id.index;
    });
    for (const Known& known : existing) {
        Result<int> lock = locks().lockFolder(known.folder->handle(), waitSeconds);
        if (!lock && lock.failure().kind != Failure::Kind::unsupported) {
            release();
            // An empty path stands for the current folder, so its full path is reported instead.
            folder =
                known.folder->path().empty() ? process().currentFolderPath() : known.folder->path();
            return lock.failure();
        }
        // Without the lock another run may be at work in the folder: its temporaries stay.
        if (!lock) continue;
        locks_.push_back(*lock);
        removeStaleTemporaries(known.folder);
    }
    return {};
}

void FolderLocks::release() {
    for (int lock : locks_) locks().unlockFolder(lock);
    locks_.clear();
}

}  // namespace dos

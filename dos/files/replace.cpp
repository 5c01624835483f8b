#include "files/replace.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/host.h"
#include "files/search.h"

namespace dos {

namespace {

// The temporaries an interruption must remove. A run holds at most a bulletin's five variants
// and the position file at once.
constexpr int maxPending = 8;
std::atomic<const Replacement::Temporary*> pendingTemporaries[maxPending];

int registerTemporary(const Replacement::Temporary* temporary) {
    for (int slot = 0; slot < maxPending; ++slot) {
        const Replacement::Temporary* empty = nullptr;
        if (pendingTemporaries[slot].compare_exchange_strong(empty, temporary)) return slot;
    }
    return -1;
}

void unregisterTemporary(int& slot) {
    if (slot >= 0) pendingTemporaries[slot].store(nullptr);
    slot = -1;
}

// Runs inside the interruption: removes names, nothing else.
void removePendingTemporaries() {
    for (auto& pending : pendingTemporaries)
        if (const Replacement::Temporary* temporary = pending.exchange(nullptr))
            fileSystem().unlink(temporary->folder, temporary->name);
}

// Exactly what Replacement::begin makes: the prefix, a process number, "-", a count, ".tmp".
bool isTemporaryName(std::string_view name) {
    if (!name.starts_with(temporaryPrefix) || !name.ends_with(".tmp")) return false;
    std::string_view numbers = name.substr(temporaryPrefix.size());
    numbers.remove_suffix(4);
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
    std::vector<std::string> names;
    if (!fileSystem().listFolder(folder->handle(), names)) return;
    const std::uint32_t user = fileSystem().userId();
    for (const std::string& name : names) {
        if (!isTemporaryName(name)) continue;
        FileStatus status = fileSystem().look(folder->handle(), name, false);
        if (status.kind == Kind::regular && !status.link && status.owner == user)
            fileSystem().unlink(folder->handle(), name);
    }
}

// What the new file is to get: the regular file's it replaces, or what a new file gets; then
// no read access for anyone the source does not let read it. A user who owns a file may give
// themselves any access, so an owner who may not read the source does not stay its owner.
Attributes attributesFor(const FileStatus& old, const Attributes& made, const FileStatus* source) {
    Attributes wanted = made;
    if (old.kind == Kind::regular && !old.link)
        wanted = Attributes{old.owner, old.group, old.permissions, old.marks};
    wanted.permissions &= permissionBits;
    if (source != nullptr && (source->permissions & otherRead) == 0) {
        wanted.permissions &= ~otherRead;
        if ((source->permissions & groupRead) == 0 || wanted.group != source->group)
            wanted.permissions &= ~groupRead;
        if ((source->permissions & userRead) == 0 || wanted.owner != source->owner)
            wanted.owner = made.owner;
    }
    return wanted;
}

unsigned long temporaryCount = 0;

}  // namespace

bool Replacement::begin(const HostName& name, const FileStatus* source) {
    abandon();
    problem_ = Problem::none;
    failureCode_ = 0;
    auto refuse = [this](Problem problem, int code = 0) {
        problem_ = problem;
        failureCode_ = code;
        return false;
    };
    if (!name.certain) return refuse(Problem::lookupFailed, name.status.error);
    if (!name.folder) return refuse(Problem::noFolder);
    // The clean-up that removes temporaries goes in before the first is made.
    if (!interrupts().addCleanUp(removePendingTemporaries)) return refuse(Problem::createFailed);
    const FolderHandle folder = name.folder->handle();
    FileStatus old = name.looked ? name.status : fileSystem().look(folder, name.name, false);
    if (old.kind == Kind::unknown) return refuse(Problem::lookupFailed, old.error);
    // A copy the disk has no room for fails before a byte is written.
    if (source != nullptr && !name.folder->reserve(source->size))
        return refuse(Problem::noRoom);

    int handle = -1;
    Attributes made;
    // A name left by an earlier program with the same process number is simply passed over.
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
        temporary_.folder = folder;
        temporary_.name = std::string(temporaryPrefix) + std::to_string(fileSystem().processNumber()) +
                          "-" + std::to_string(++temporaryCount) + ".tmp";
        // Known before it exists: an interruption the moment it is made still removes it.
        slot_ = registerTemporary(&temporary_);
        if (slot_ < 0) break;
        Failure failure;
        handle = fileSystem().createExclusive(folder, temporary_.name, made, failure);
        if (handle >= 0) break;
        unregisterTemporary(slot_);
        failureCode_ = failure.code;
        if (failure.kind != OpenError::exists) break;
    }
    if (handle < 0) {
        temporary_ = Temporary{};
        problem_ = Problem::createFailed;
        return false;
    }
    folder_ = name.folder;
    target_ = name.name;
    Attributes wanted = attributesFor(old, made, source);
    if (wanted != made) fileSystem().setAttributes(handle, made, wanted);
    writer_.attach(handle);
    return true;
}

bool Replacement::finish() {
    if (writer_.closeDurably()) return true;
    problem_ = Problem::writeFailed;
    failureCode_ = writer_.failureCode();
    return false;
}

bool Replacement::commit() {
    Failure failure;
    if (!fileSystem().rename(temporary_.folder, temporary_.name, target_, failure)) {
        problem_ = Problem::renameFailed;
        failureCode_ = failure.code;
        return false;
    }
    unregisterTemporary(slot_);
    temporary_ = Temporary{};
    return true;
}

void Replacement::abandon() {
    writer_.close();
    if (temporary_.name.empty()) return;
    fileSystem().unlink(temporary_.folder, temporary_.name);
    unregisterTemporary(slot_);
    temporary_ = Temporary{};
    folder_.reset();
}

bool ReplacementSet::begin(std::size_t member, const HostName& name, const FileStatus* source) {
    if (!members_[member].begin(name, source)) return false;
    folder_ = name.folder;
    return true;
}

bool ReplacementSet::commit(std::span<const HostName> deletions) {
    bool placed = true;
    {
        InterruptHold held(interrupts());
        for (Replacement& member : members_)
            if (placed && member.begun()) placed = member.commit();
        if (placed)
            for (const HostName& deletion : deletions) remove(deletion);
    }
    if (folder_) fileSystem().syncFolder(folder_->handle());
    return placed;
}

bool FolderLocks::take(std::vector<FolderRef> folders, unsigned waitSeconds,
                       std::string& busyFolder) {
    release();
    struct Known {
        FileId id;
        FolderRef folder;
    };
    std::vector<Known> existing;
    for (FolderRef& folder : folders) {
        if (!folder) continue;
        FileStatus status = fileSystem().folderStatus(folder->handle());
        if (status.kind != Kind::directory) continue;
        bool seen = std::any_of(existing.begin(), existing.end(),
                                [&](const Known& other) { return other.id == status.id; });
        if (!seen) existing.push_back(Known{status.id, std::move(folder)});
    }
    std::sort(existing.begin(), existing.end(), [](const Known& a, const Known& b) {
        return a.id.volume != b.id.volume ? a.id.volume < b.id.volume : a.id.index < b.id.index;
    });
    for (const Known& known : existing) {
        int lock = -1;
        LockOutcome outcome = fileSystem().lockFolder(known.folder->handle(), waitSeconds, lock);
        if (outcome == LockOutcome::busy) {
            release();
            busyFolder = known.folder->path().empty() ? fileSystem().currentFolderPath()
                                                      : known.folder->path();
            return false;
        }
        // Without the lock another run may be at work in the folder: its temporaries stay.
        if (outcome != LockOutcome::held) continue;
        locks_.push_back(lock);
        removeStaleTemporaries(known.folder);
    }
    return true;
}

void FolderLocks::release() {
    for (int lock : locks_) fileSystem().unlockFolder(lock);
    locks_.clear();
}

}  // namespace dos

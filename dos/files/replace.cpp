#include "files/replace.h"

#include <atomic>
#include <cstring>

#include "files/search.h"
#include "host/host.h"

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
    if (source != nullptr && !name.folder->reserve(source->size)) return refuse(Problem::noRoom);

    int handle = -1;
    Attributes made;
    // A name left by an earlier program with the same process number is simply passed over.
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
        temporary_.folder = folder;
        temporary_.name = std::string(temporaryPrefix) +
                          std::to_string(fileSystem().processNumber()) + "-" +
                          std::to_string(++temporaryCount) + ".tmp";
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

bool Replacement::awaitRelease() {
    Failure failure;
    if (fileSystem().awaitRelease(temporary_.folder, target_, failure)) return true;
    problem_ = Problem::renameFailed;
    failureCode_ = failure.code;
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
    for (Replacement& member : members_)
        if (placed && member.begun()) placed = member.awaitRelease();
    if (!placed) return false;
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

}  // namespace dos

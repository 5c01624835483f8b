/*
 * Replaces files whole: new contents go into a temporary beside the target, and a rename then puts
 * it in the target's place. The calls run in order: begin makes the temporary, the writer fills
 * it, finish closes it, and commit renames it, while abandon drops it instead. putInPlace commits
 * a group and then makes the deletions that depend on it. A table of pending names, shared by the
 * replacements and the interrupt handler, lets an interruption remove what is unfinished.
 * FolderLocks holds folders and clears out leftover temporaries.
 */
#include "dos/replace.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "dos/host.h"
#include "dos/search.h"

namespace dos {

namespace {

// The temporaries an interruption must remove. A run holds at most a bulletin's five variants
// and the position file at once.
constexpr int maxPending = 8;
// Each slot points at a Replacement's own string, not a copy, so that string must stay alive and
// unchanged while registered.
std::atomic<const std::string*> pendingTemporaries[maxPending];
void (*lastWordsOnInterrupt)() = nullptr;

// Returns -1 when every slot is taken; the temporary is then still made, but an interruption does
// not remove it.
int registerTemporary(const std::string* name) {
    for (int slot = 0; slot < maxPending; ++slot) {
        // Set anew for each slot, because a failed exchange overwrites it with the slot's content.
        const std::string* empty = nullptr;
        if (pendingTemporaries[slot].compare_exchange_strong(empty, name)) return slot;
    }
    return -1;
}

void unregisterTemporary(int& slot) {
    if (slot >= 0) pendingTemporaries[slot].store(nullptr);
    slot = -1;
}

// Runs inside the interruption: removes names and writes bytes, nothing else.
void removePendingTemporaries() {
    for (auto& pending : pendingTemporaries)
        if (const std::string* name = pending.exchange(nullptr)) host().unlink(*name);
    if (lastWordsOnInterrupt != nullptr) lastWordsOnInterrupt();
}

bool isTemporaryName(const std::string& name) {
    // The length test demands at least one character between the prefix and ".tmp".
    return name.size() > temporaryPrefix.size() + 4 && name.starts_with(temporaryPrefix) &&
           name.ends_with(".tmp");
}

void removeStaleTemporaries(const std::string& folder) {
    std::vector<std::string> names;
    if (!host().listFolder(folder, names)) return;
    for (const std::string& name : names)
        if (isTemporaryName(name)) host().unlink(joinPath(folder, name));
}

// Never reset, so each attempt gets a new name: process 42's first ends in "42-1.tmp", its next in
// "42-2.tmp".
unsigned long temporaryCount = 0;

}  // namespace

bool Replacement::begin(const HostName& name) {
    abandon();
    if (!name.certain) return false;
    FileStatus old = name.looked ? name.status : host().look(name.path, false);
    if (old.kind == Kind::unknown) return false;
    // A link is replaced as a name, but what it leads to decides whether that is allowed.
    if (old.link) old = host().look(name.path, true);
    if (old.kind == Kind::directory || old.kind == Kind::other || old.kind == Kind::unknown)
        return false;
    if (old.kind == Kind::regular && old.readOnly) return false;

    std::string folder = folderOf(name.path);
    int handle = -1;
    // A name left by an earlier program with the same process number is simply passed over.
    for (int attempt = 0; attempt < 100 && handle < 0; ++attempt) {
        temporary_ = joinPath(folder, std::string(temporaryPrefix) +
                                          std::to_string(host().processNumber()) + "-" +
                                          std::to_string(++temporaryCount) + ".tmp");
        // Known before it exists: an interruption the moment it is made still removes it.
        slot_ = registerTemporary(&temporary_);
        OpenError error = OpenError::none;
        handle = host().createExclusive(temporary_, error);
        if (handle >= 0) break;
        // The slot must let go before the next attempt rewrites the string it points at.
        unregisterTemporary(slot_);
        // Only a name already in use is worth another attempt.
        if (error != OpenError::exists) break;
    }
    if (handle < 0) {
        temporary_.clear();
        return false;
    }
    target_ = name.path;
    if (old.kind == Kind::regular) host().takeAttributes(handle, old);
    writer_.attach(handle);
    return true;
}

bool Replacement::finish() {
    return writer_.closeDurably();
}

// After a failed rename the temporary stays registered and named, so abandon can still remove it.
bool Replacement::commit() {
    if (!host().rename(temporary_, target_)) return false;
    unregisterTemporary(slot_);
    temporary_.clear();
    return true;
}

// Does nothing to the files after a commit, which leaves the temporary's name empty.
void Replacement::abandon() {
    writer_.close();
    if (temporary_.empty()) return;
    host().unlink(temporary_);
    unregisterTemporary(slot_);
    temporary_.clear();
}

// Stops at the first failed commit without undoing earlier ones: if the second of three fails, the
// first stays in place, the third is not tried and nothing is deleted.
bool putInPlace(Replacement* replacements, std::size_t count, const HostName* deletions,
                std::size_t deletionCount, const std::string& folder) {
    host().holdInterrupts();
    bool placed = true;
    for (std::size_t i = 0; i < count && placed; ++i)
        if (replacements[i].begun()) placed = replacements[i].commit();
    if (placed)
        for (std::size_t i = 0; i < deletionCount; ++i) remove(deletions[i]);
    host().resumeInterrupts();
    // Also done after a failure, since some renames may have been made.
    host().syncFolder(folder);
    return placed;
}

void FolderLocks::take(std::vector<HostName> folders) {
    release();
    struct Named {
        FileId id;
        std::string path;
    };
    std::vector<Named> existing;
    for (HostName& folder : folders) {
        if (!folder.certain) continue;
        FileStatus status = targetStatus(folder);
        if (status.kind != Kind::directory) continue;
        // Two spellings of one folder share an id, so it is locked once.
        bool seen = std::any_of(existing.begin(), existing.end(),
                                [&](const Named& other) { return other.id == status.id; });
        if (!seen) existing.push_back(Named{status.id, std::move(folder.path)});
    }
    // Ordering by id, not by path, makes runs that share folders lock them in the same order.
    std::sort(existing.begin(), existing.end(), [](const Named& a, const Named& b) {
        return a.id.volume != b.id.volume ? a.id.volume < b.id.volume : a.id.index < b.id.index;
    });
    for (const Named& folder : existing) {
        int lock = host().lockFolder(folder.path);
        if (lock >= 0) locks_.push_back(lock);
        removeStaleTemporaries(folder.path);
    }
}

void FolderLocks::release() {
    for (int lock : locks_) host().unlockFolder(lock);
    locks_.clear();
}

void cleanUpOnInterrupt(void (*lastWords)()) {
    lastWordsOnInterrupt = lastWords;
    host().onInterrupt(removePendingTemporaries);
}

}  // namespace dos

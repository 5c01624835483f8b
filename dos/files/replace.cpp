#include "files/replace.h"

#include <cstring>

#include "files/search.h"
#include "host/host.h"

namespace dos {

namespace {

// Runs inside the interruption: removes the name, nothing else.
void removeTemporary(const void* subject) {
    const auto* temporary = static_cast<const Replacement::Temporary*>(subject);
    (void)entries().unlink(temporary->folder, temporary->name);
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

// A temporary's name: the prefix, the process number, a count. A name left by an earlier
// program with the same process number is passed over by the next count.
std::string nextTemporaryName() {
    return std::string(temporaryPrefix) + std::to_string(process().processNumber()) + "-" +
           std::to_string(++temporaryCount) + ".tmp";
}

constexpr int nameAttempts = 100;

}  // namespace

Result<> Replacement::begin(const HostName& name, std::uint64_t bytes, const FileStatus* source) {
    abandon();
    if (!name.status) return name.status.failure();
    if (!name.folder) return Failure{Failure::Kind::missing, 0};
    const FolderHandle folder = name.folder->handle();
    const FileStatus& old = *name.status;
    // A text the disk has no room for fails before a byte is written.
    if (Result<> reserved = name.folder->reserve(bytes); !reserved) return reserved;

    temporary_.folder = folder;
    Result<NewFile> created = entries().createNameless(folder);
    if (!created && created.failure().kind == Failure::Kind::unsupported) created = createNamed();
    if (!created) {
        temporary_ = Temporary{};
        return Failure{Failure::Kind::notCreated, created.failure().code};
    }
    const Attributes made = created->made;
    begun_ = true;
    folder_ = name.folder;
    target_ = name.name;
    // A name found in any case keeps its spelling; one made anew on a mapped drive is upper
    // case, as DOS makes it.
    if (name.onMappedDrive && old.kind == Kind::missing)
        for (char& c : target_) c = foldCase(c);
    made_ = made;
    wanted_ = attributesFor(old, made, source);
    writer_.attach(created->handle);
    return {};
}

// The file gets what it is to have only once its text is on the disk, and a name only after
// that: until then no one else can open it, not even to read what it will show.
Result<> Replacement::finish() {
    Result<> done = writer_.sync();
    if (done) {
        openFiles().setAttributes(writer_.handle(), made_, wanted_);
        if (temporary_.name.empty()) done = nameTemporary();
    }
    if (Result<> closed = writer_.closeChecked(); !closed && done) return closed;
    return done;
}

Result<NewFile> Replacement::createNamed() {
    Failure failure;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        temporary_.name = nextTemporaryName();
        // Known before it exists: an interruption the moment it is made still removes it.
        cleanUp_ = &interrupts().addCleanUp(removeTemporary, &temporary_);
        Result<NewFile> created = entries().createExclusive(temporary_.folder, temporary_.name);
        if (created) return created;
        forgetTemporary();
        temporary_.name.clear();
        failure = created.failure();
        if (failure.kind != Failure::Kind::exists) break;
    }
    return failure;
}

Result<> Replacement::nameTemporary() {
    Failure failure;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        temporary_.name = nextTemporaryName();
        cleanUp_ = &interrupts().addCleanUp(removeTemporary, &temporary_);
        Result<> named = openFiles().nameFile(writer_.handle(), temporary_.folder, temporary_.name);
        if (named) return {};
        failure = named.failure();
        forgetTemporary();
        temporary_.name.clear();
        if (failure.kind != Failure::Kind::exists) break;
    }
    return Failure{Failure::Kind::notCreated, failure.code};
}

Result<> Replacement::awaitRelease() {
    return entries().awaitRelease(temporary_.folder, target_);
}

Result<> Replacement::commit() {
    if (Result<> renamed = entries().rename(temporary_.folder, temporary_.name, target_); !renamed)
        return renamed;
    forgetTemporary();
    temporary_ = Temporary{};
    begun_ = false;
    folder_.reset();
    return {};
}

void Replacement::abandon() {
    writer_.close();
    begun_ = false;
    folder_.reset();
    if (temporary_.name.empty()) {
        temporary_ = Temporary{};
        return;
    }
    (void)entries().unlink(temporary_.folder, temporary_.name);
    forgetTemporary();
    temporary_ = Temporary{};
}

void Replacement::forgetTemporary() {
    if (cleanUp_ != nullptr) cleanUp_->drop();
    cleanUp_ = nullptr;
}

Result<> ReplacementSet::begin(std::size_t member, const HostName& name, std::uint64_t bytes,
                               const FileStatus* source) {
    if (Result<> begun = members_[member].begin(name, bytes, source); !begun) return begun;
    folder_ = name.folder;
    return {};
}

Result<> ReplacementSet::commit(std::span<const HostName> deletions, std::size_t& failedMember,
                                std::vector<const HostName*>& undeleted) {
    for (failedMember = 0; failedMember < members_.size(); ++failedMember)
        if (Replacement& member = members_[failedMember]; member.begun())
            if (Result<> released = member.awaitRelease(); !released) return released;
    Result<> placed;
    {
        InterruptHold held(interrupts());
        for (failedMember = 0; failedMember < members_.size(); ++failedMember)
            if (Replacement& member = members_[failedMember]; member.begun())
                if (placed = member.commit(); !placed) break;
        // A lacking variant that is not there needs no deleting.
        if (placed)
            for (const HostName& deletion : deletions)
                if (remove(deletion) != 0)
                    if (Result<FileStatus> left = targetStatus(deletion);
                        !left || left->kind != Kind::missing)
                        undeleted.push_back(&deletion);
    }
    if (folder_) folders().syncFolder(folder_->handle());
    return placed;
}

Result<> replaceText(const HostName& name, std::string_view text) {
    Replacement replacement;
    if (Result<> begun = replacement.begin(name, text.size()); !begun) return begun;
    replacement.text().write(text);
    if (Result<> finished = replacement.finish(); !finished) {
        if (finished.failure().kind == Failure::Kind::notCreated) return finished;
        return Failure{Failure::Kind::failed, finished.failure().code};
    }
    if (Result<> committed = replacement.commit(); !committed)
        return Failure{Failure::Kind::failed, committed.failure().code};
    folders().syncFolder(name.folder->handle());
    return {};
}

}  // namespace dos

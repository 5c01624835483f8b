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

bool Replacement::begin(const HostName& name, std::uint64_t bytes, const FileStatus* source) {
    abandon();
    problem_ = Problem::none;
    failure_ = Failure{};
    auto refuse = [this](Problem problem, Failure failure = Failure{}) {
        problem_ = problem;
        failure_ = failure;
        return false;
    };
    if (!name.status) return refuse(Problem::lookupFailed, name.status.failure());
    if (!name.folder) return refuse(Problem::noFolder, Failure{Failure::Kind::missing, 0});
    const FolderHandle folder = name.folder->handle();
    const FileStatus& old = *name.status;
    // A text the disk has no room for fails before a byte is written.
    if (!name.folder->reserve(bytes)) return refuse(Problem::noRoom);

    temporary_.folder = folder;
    Result<NewFile> created = entries().createNameless(folder);
    if (!created && created.failure().kind == Failure::Kind::unsupported) created = createNamed();
    if (!created) {
        temporary_ = Temporary{};
        return refuse(Problem::createFailed, created.failure());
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
    return true;
}

// The file gets what it is to have only once its text is on the disk, and a name only after
// that: until then no one else can open it, not even to read what it will show.
bool Replacement::finish() {
    bool done = writer_.sync();
    if (done) {
        openFiles().setAttributes(writer_.handle(), made_, wanted_);
        done = !temporary_.name.empty() || nameTemporary();
    }
    done = writer_.closeChecked() && done;
    if (done) return true;
    if (problem_ == Problem::none) {
        problem_ = Problem::writeFailed;
        failure_ = writer_.failure();
    }
    return false;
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

bool Replacement::nameTemporary() {
    Failure failure;
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        temporary_.name = nextTemporaryName();
        cleanUp_ = &interrupts().addCleanUp(removeTemporary, &temporary_);
        Result<> named = openFiles().nameFile(writer_.handle(), temporary_.folder, temporary_.name);
        if (named) return true;
        failure = named.failure();
        forgetTemporary();
        temporary_.name.clear();
        if (failure.kind != Failure::Kind::exists) break;
    }
    problem_ = Problem::createFailed;
    failure_ = failure;
    return false;
}

bool Replacement::awaitRelease() {
    Result<> released = entries().awaitRelease(temporary_.folder, target_);
    if (released) return true;
    problem_ = Problem::renameFailed;
    failure_ = released.failure();
    return false;
}

bool Replacement::commit() {
    if (Result<> renamed = entries().rename(temporary_.folder, temporary_.name, target_);
        !renamed) {
        problem_ = Problem::renameFailed;
        failure_ = renamed.failure();
        return false;
    }
    forgetTemporary();
    temporary_ = Temporary{};
    begun_ = false;
    folder_.reset();
    return true;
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

bool ReplacementSet::begin(std::size_t member, const HostName& name, std::uint64_t bytes,
                           const FileStatus* source) {
    if (!members_[member].begin(name, bytes, source)) return false;
    folder_ = name.folder;
    return true;
}

bool ReplacementSet::commit(std::span<const HostName> deletions,
                            std::vector<const HostName*>& undeleted) {
    bool placed = true;
    for (Replacement& member : members_)
        if (placed && member.begun()) placed = member.awaitRelease();
    if (!placed) return false;
    {
        InterruptHold held(interrupts());
        for (Replacement& member : members_)
            if (placed && member.begun()) placed = member.commit();
        // A lacking variant that is not there needs no deleting.
        if (placed)
            for (const HostName& deletion : deletions)
                if (remove(deletion) != 0 && targetStatus(deletion).kind != Kind::missing)
                    undeleted.push_back(&deletion);
    }
    if (folder_) folders().syncFolder(folder_->handle());
    return placed && undeleted.empty();
}

bool replaceText(const HostName& name, std::string_view text, Replacement& replacement) {
    if (!replacement.begin(name, text.size())) return false;
    replacement.text().write(text);
    if (!replacement.finish() || !replacement.commit()) return false;
    folders().syncFolder(name.folder->handle());
    return true;
}

}  // namespace dos

// What a configuration run will do, worked out once: the run acts on it, --check prints it.
#include "display/status.h"
#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

namespace {

void addBackslash(std::string& directory) {
    if (directory.empty() || directory.back() != '\\') directory += '\\';
}

// The current folder (where the position file lives), the source and the destination folder,
// as root: the first that another user may change or redirect ends the run before anything is
// done there.
bool foldersRefused(const std::string& destinationFolder, dos::constream& out,
                    dos::Lookups lookups) {
    if (!dos::runningAsRoot()) return false;
    const std::string current, source = file[sDir];
    for (const std::string* name : {&current, &source, &destinationFolder}) {
        const dos::Result<dos::FolderRef> folder = dos::openFolder(*name, lookups);
        if (!folder) continue;
        if (std::string refused = dos::refusedFolder(**folder, lookups); !refused.empty()) {
            out.clrscr();
            return refuse_as_root(refused, out);
        }
    }
    return false;
}

// As root, the position file is not another user's either: they could choose the next
// bulletin.
bool positionRefused(const dos::HostName& positionName, dos::constream& out, dos::Lookups lookups) {
    const dos::Result<dos::FileStatus> status = dos::targetStatus(positionName);
    if (!status || status->kind != dos::Kind::regular) return false;
    std::string refused = dos::refusedFile(positionName, *status, lookups);
    return !refused.empty() && refuse_as_root(refused, out);
}

// Why the source probe found no file in the source folder, in a diagnostic's words.
std::string sourceProblem(const std::string& sourceFolder, dos::Lookups lookups) {
    const dos::Result<dos::FolderRef> opened = dos::openFolder(sourceFolder, lookups);
    dos::HostName name = dos::resolveName(sourceFolder, lookups);
    if (name.unmappedDrive != 0)
        return "the source folder " + sourceFolder + ": " + unmapped_drive(name);
    if (!opened && opened.failure().kind != dos::Failure::Kind::missing)
        return "cannot look up the source folder " + host_path(name.path);
    const dos::FolderRef folder = opened ? *opened : nullptr;
    if (!folder) return "the source folder " + host_path(name.path) + " is not there";
    if (const dos::Result<> listed = dos::mayList(*folder); !listed)
        return "cannot list the source folder " + host_path(dos::folderPath(*folder)) +
               because(listed.failure().code);
    return "the source folder " + host_path(dos::folderPath(*folder)) + " holds no file";
}

// Why the next position cannot be stored in the position file, as the store would find it:
// DOS's rules for the name, the folder's access, and room for its digits.
std::string positionProblem(const dos::HostName& name, const std::string& digits) {
    if (!name.folder) return "cannot store the position in " + host_path(name.path);
    const std::string path = dos::paths().join(dos::folderPath(*name.folder), name.name);
    if (const dos::Result<> free = dos::replaceable(name); !free) {
        switch (free.failure().kind) {
            case dos::Failure::Kind::readOnly:
                return "cannot store the position in " + path + ": it is read-only";
            case dos::Failure::Kind::notAFile:
                return "cannot store the position in " + path + ": it is not a file";
            case dos::Failure::Kind::notADosName:
                return "cannot store the position in " + path + ": " + dos::NOT_A_DOS_NAME;
            default: return "cannot store the position in " + path + because(free.failure().code);
        }
    }
    if (const dos::Result<> change = dos::mayChange(*name.folder); !change)
        return "cannot store the position in " + path + because(change.failure().code);
    if (digits.size() > name.folder->room())
        return "cannot store the position in " + path + ": not enough free room";
    return "";
}

std::string bulletinOf(const char* sFile) {
    return std::string("bulletin ") + sFile + ": ";
}

}  // namespace

// The position file lives in the current directory and is named after the first argument's
// name part, cut to eight characters, whatever the argument's length.
std::string position_file_name(const char* firstArgument) {
    std::string name = dos::splitPath(firstArgument).name;
    if (name.size() > 8) name.resize(8);
    return name + ".POS";
}

StoredPosition read_position(const dos::HostName& positionName, std::int16_t& stored) {
    dos::TextReader positionFile;
    if (!positionFile.open(positionName)) return StoredPosition::none;
    return positionFile.readInteger(stored) ? StoredPosition::number : StoredPosition::noNumber;
}

const char* const NO_BULLETIN =
    "the configuration file holds no bulletin (it needs a source folder, a destination and at "
    "least one bulletin)";

const char* const NAMES_A_DRIVE =
    "no variant found: an entry names a bulletin on the source folder's drive, never a drive "
    "of its own";


int plan_config(char* argv[], dos::constream& out, dos::FolderLocks* locks,
                const std::int16_t* carried, ConfigPlan& plan, dos::Lookups lookups) {
    out << "Attempting to load config \n" << thisConfig << endl;
    set_window(out, configEchoWindow);
    plan.count = read_config(thisConfig, file, out, lookups);
    if (plan.count == 0) return 0;
    set_window(out, messageWindow);
    out.clrscr();

    // Without a destination and at least one bulletin there is nothing to rotate.
    if (plan.count <= START) {
        out << "ERROR : No bulletins in config file \n         " << thisConfig << endl;
        report(NO_BULLETIN);
        return 0;
    }

    sourceDir = file[sDir];
    addBackslash(sourceDir);
    sourceDir += "*.*";
    if (dos::findfirst(sourceDir, lookups) != 0) {
        out.clrscr();
        out << "ERROR : Unable to locate source directory or files\n         " << sourceDir << endl;
        report(sourceProblem(file[sDir], lookups));
        return 0;
    }
    plan.sourceFound = true;

    plan.posfile = position_file_name(argv[1]);
    plan.destinationWhole = dos::_splitpath(file[dFile], plan.destination);
    plan.destFile = plan.destination.drive + plan.destination.dir + plan.destination.name;
    // As root, the next bulletin is not another user's to choose either.
    if (foldersRefused(plan.destination.drive + plan.destination.dir, out, lookups) ||
        positionRefused(dos::resolveName(plan.posfile, lookups), out, lookups))
        return 0;
    // Runs that share the position file's folder or the destination's wait here for each other,
    // so each reads the position the one before it stored.
    if (locks != nullptr) {
        // A folder that is not there has no lock to take.
        auto opened = [lookups](const std::string& folder) -> dos::FolderRef {
            dos::Result<dos::FolderRef> open = dos::openFolder(folder, lookups);
            return open ? *open : nullptr;
        };
        std::string lockFolder;
        const unsigned waitSeconds = dos::waitSeconds();
        const dos::Result<> locked =
            locks->take({opened(""), opened(plan.destination.drive + plan.destination.dir)},
                        waitSeconds, lockFolder);
        if (!locked && locked.failure().kind == dos::Failure::Kind::busy) {
            out << "ERROR : Another run holds the lock of \n         " << lockFolder << endl;
            report("another run held the lock of " + lockFolder + " for " +
                   std::to_string(waitSeconds) + " seconds; nothing was changed");
        } else if (!locked) {
            // Someone else's file in place of the lock: a run that went on past it could meet
            // another at work.
            const std::string lockFile = dos::paths().join(lockFolder, ".kavel.lock");
            out << "ERROR : Not a lock file of this user's own: \n         " << lockFile << endl;
            report("refusing the lock file " + lockFile +
                   ": it is not this user's own regular file with mode 0600 and one link, and the "
                   "folder is not this user's to replace it; nothing was changed");
        }
        if (!locked) return 0;
    }

    // Looked up once: nothing else changes it while the folder is locked.
    plan.positionName = dos::resolveName(plan.posfile, lookups);
    if (carried != nullptr) {
        // An earlier run of the same call will have stored its next position by then.
        plan.stored = StoredPosition::number;
        plan.storedNumber = *carried;
    } else {
        plan.stored = read_position(plan.positionName, plan.storedNumber);
    }
    switch (plan.stored) {
        case StoredPosition::none: position = START; break;
        case StoredPosition::number: position = plan.storedNumber; break;
        case StoredPosition::noNumber: break;  // the position the last run left stays
    }
    // Past the last bulletin the rotation starts over; below the first it starts there too,
    // rather than copying the directory or destination entry.
    if (plan.count - 1 < position || position < START) position = START;
    plan.positionProblem = positionProblem(plan.positionName, std::to_string(position + 1));
    return 1;
}

void plan_sources(const std::string& sDir, const char* sFile, SetPlan& set, dos::Lookups lookups) {
    const std::string bulletin = bulletinOf(sFile);
    if (dos::namesADrive(sFile)) {
        set.problem = bulletin + NAMES_A_DRIVE;
        return;
    }
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
        VariantPlan& planned = set.variants[variant];
        planned.sourceFile = sDir + sFile + ext[variant];
        planned.sourceName = dos::resolveName(planned.sourceFile, lookups);
        const dos::HostName& name = planned.sourceName;
        // A folder that cannot be searched says nothing of what it holds: the copy must not go
        // on as if the name were missing.
        if (!name.status) {
            planned.problem =
                bulletin + "cannot look up " + host_path(name.path) + because(name.status.failure().code);
            continue;
        }
        const dos::Result<dos::FileStatus> status = dos::targetStatus(name);
        if (!status) {
            planned.problem =
                bulletin + "cannot read " + host_path(name.path) + because(status.failure().code);
            continue;
        }
        // Only a file is a variant: a folder or device of that name is no more there than
        // nothing.
        planned.present = status->kind == dos::Kind::regular;
        if (!planned.present) continue;
        planned.bytes = status->size;
        if (const dos::Result<> read = dos::mayRead(name); !read)
            planned.problem =
                bulletin + "cannot read " + host_path(name.path) + because(read.failure().code);
    }
}

namespace {

// What stands in the way of a destination variant the bulletin has.
std::string destinationProblem(const VariantPlan& planned, const std::string& dFile,
                               const std::string& bulletin) {
    const dos::HostName& name = planned.destName;
    if (const dos::Result<> free = dos::replaceable(name); !free) {
        switch (free.failure().kind) {
            case dos::Failure::Kind::readOnly:
                return bulletin + host_path(name.path) + " is read-only";
            case dos::Failure::Kind::notAFile:
                return bulletin + host_path(name.path) + " is not a file";
            case dos::Failure::Kind::notADosName:
                return bulletin + host_path(name.path) + ": " + dos::NOT_A_DOS_NAME;
            default:
                return bulletin + "cannot look up " + host_path(name.path) +
                       because(free.failure().code);
        }
    }
    // A drive that is not mapped is the destination's fault, not the bulletin's.
    if (name.unmappedDrive != 0)
        return "the destination " + dFile + ": " + unmapped_drive(name);
    const std::string folder = host_path(dos::paths().folderOf(name.path));
    if (!name.folder) return bulletin + "the destination folder " + folder + " is not there";
    if (const dos::Result<> change = dos::mayChange(*name.folder); !change)
        return bulletin + "cannot make a file in " + folder + because(change.failure().code);
    return "";
}

// What keeps a variant the bulletin lacks from being deleted: it must go for the set to be
// whole, so the old set stays instead.
std::string lackingProblem(const dos::HostName& name, const std::string& bulletin) {
    const std::string lacks = ": the new bulletin lacks it, and it cannot be deleted";
    if (const dos::Result<> free = dos::replaceable(name); !free) {
        switch (free.failure().kind) {
            case dos::Failure::Kind::readOnly:
                return bulletin + host_path(name.path) + " is read-only" + lacks;
            case dos::Failure::Kind::notAFile:
                return bulletin + host_path(name.path) + " is not a file" + lacks;
            case dos::Failure::Kind::notADosName:
                break;  // no such name is made, but one there may go
            default:
                return bulletin + "cannot look up " + host_path(name.path) +
                       because(free.failure().code);
        }
    }
    if (!name.folder) return "";
    if (const dos::Result<dos::FileStatus> there = dos::targetStatus(name);
        there && there->kind == dos::Kind::missing)
        return "";
    if (const dos::Result<> deletion = dos::mayDelete(name); !deletion)
        return bulletin + host_path(name.path) + lacks + because(deletion.failure().code);
    return "";
}

}  // namespace

void plan_copy(const std::string& sDir, const char* sFile, const std::string& dFile, SetPlan& set,
               dos::Lookups lookups) {
    plan_sources(sDir, sFile, set, lookups);
    if (!set.problem.empty()) return;  // an entry that names a drive
    const std::string bulletin = bulletinOf(sFile);
    bool anyVariant = false;
    std::string lacking;  // why a variant the bulletin lacks cannot be deleted
    std::uint64_t mostBytes = 0;  // what the copies write at most: a CR for every byte
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
        VariantPlan& planned = set.variants[variant];
        planned.destFile = dFile + ext[variant];
        planned.destName = dos::resolveName(planned.destFile, lookups);
        if (!planned.destName.status) {
            if (planned.problem.empty())
                planned.problem = bulletin + "cannot look up " + host_path(planned.destName.path) +
                                  because(planned.destName.status.failure().code);
            continue;
        }
        // A source variant that is its own destination is left as it is: writing it would
        // empty what is being copied.
        if (planned.present) {
            const dos::Result<dos::FileStatus> destination = dos::targetStatus(planned.destName);
            const dos::Result<dos::FileStatus> source = dos::targetStatus(planned.sourceName);
            if (destination && destination->kind == dos::Kind::regular && source &&
                destination->id == source->id) {
                planned.ownDestination = true;
                planned.present = false;
                planned.problem.clear();
                anyVariant = true;
                continue;
            }
        }
        if (!planned.problem.empty()) continue;
        if (!planned.present) {
            if (lacking.empty()) lacking = lackingProblem(planned.destName, bulletin);
            continue;
        }
        anyVariant = true;
        planned.problem = destinationProblem(planned, dFile, bulletin);
        mostBytes += 2 * planned.bytes;
    }
    for (const VariantPlan& planned : set.variants)
        if (!planned.problem.empty()) return;  // the copy stops there
    if (!anyVariant) {
        set.problem = no_variant(set, sFile);
        return;
    }
    set.problem = lacking;

    // Room for the bytes each copy writes. Where the disk has room for twice the sources, the
    // copies fit whatever their line ends; only where it has not are the texts counted.
    const dos::FolderRef& folder = set.variants[0].destName.folder;
    if (!folder) return;
    std::uint64_t room = folder->room();
    const bool counted = mostBytes > room;
    for (VariantPlan& planned : set.variants) {
        if (!planned.present) continue;
        if (counted) {
            const dos::Result<std::uint64_t> written = dos::writtenSize(planned.sourceName, room);
            if (!written) {
                planned.problem = bulletin + "cannot read " + host_path(planned.sourceName.path) +
                                  because(written.failure().code);
                return;
            }
            planned.bytes = *written;
        } else {
            planned.bytes *= 2;
        }
        if (planned.bytes > room) {
            planned.problem = bulletin + "not enough free room for it in " +
                              host_path(dos::paths().folderOf(planned.destName.path));
            return;
        }
        room -= planned.bytes;
    }
}

std::string no_variant(const SetPlan& set, const char* sFile) {
    std::string names;
    for (const VariantPlan& planned : set.variants)
        names += (names.empty() ? "" : ", ") + host_path(planned.sourceName.path);
    return bulletinOf(sFile) + "no variant found (looked for " + names + ")";
}

std::string own_destination(const VariantPlan& variant, const char* sFile) {
    return bulletinOf(sFile) + host_path(variant.sourceName.path) +
           " is its own destination; left as it is";
}

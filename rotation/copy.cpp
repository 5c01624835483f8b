#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

const char* const ext[5] = {".BBS", ".ANS", ".SCR", ".SRC", ".RIP"};

bool copy_text(dos::TextReader& source, dos::TextWriter& destination) {
    char buf[1025];
    while (!source.eof()) {
        source.read(buf, 1024);
        if (source.bad()) return false;
        destination.write(buf, source.gcount());
        if (!destination.good()) return false;
    }
    return true;
}

namespace {

// What stands in the way of replacing a destination variant, in a diagnostic's words.
std::string replacementProblem(const dos::Replacement& replacement, const dos::HostName& name) {
    using Problem = dos::Replacement::Problem;
    const std::string folder = host_path(dos::folderOf(name.path));
    if (replacement.problem() == Problem::noFolder && name.unmappedDrive != 0)
        return unmapped_drive(name);
    switch (replacement.problem()) {
        case Problem::lookupFailed:
            return "cannot look up " + host_path(name.path) + because(replacement.failureCode());
        case Problem::noFolder: return "the destination folder " + folder + " is not there";
        case Problem::noRoom: return "not enough free room for it in " + folder;
        case Problem::createFailed:
            return "cannot make a file in " + folder + because(replacement.failureCode());
        case Problem::writeFailed:
            return "cannot write " + host_path(name.path) + because(replacement.failureCode());
        case Problem::renameFailed:
            return "cannot put " + host_path(name.path) + " in place" +
                   because(replacement.failureCode());
        case Problem::none: break;
    }
    return "cannot replace " + host_path(name.path);
}

}  // namespace

// The new set is written beside the old one and put in place only when every variant the
// bulletin has was copied in full; until then, and after any failure, the old set stays as it
// was. The replacements that were begun are removed again when the function returns early.
// Every failure is also reported, naming the bulletin and the file.
int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile) {
    // The five variants are found in the folders opened for the first, each listed once.
    dos::FolderScope folders;
    dos::ListingCache listings;
    const std::string bulletin = std::string("bulletin ") + sFile + ": ";
    int success = 0;
    dos::ReplacementSet replacements(5);
    dos::HostName lacking[5];
    std::size_t lackingCount = 0;
    std::string looked[5];       // the source names tried, for a bulletin that has none
    dos::HostName destNames[5];  // for the messages of a set that could not be put in place
    for (int variant = 0; variant < 5; ++variant) {
        std::string sourceFile = sDir + sFile + ext[variant];
        std::string destFile = dFile + ext[variant];
        dos::HostName sourceName = dos::resolveName(sourceFile);
        dos::HostName destName = dos::resolveName(destFile);
        destNames[variant].path = destName.path;
        looked[variant] = sourceName.path;
        // A folder that cannot be searched says nothing of what it holds: the copy must not go
        // on as if the name were missing.
        for (const dos::HostName* name : {&sourceName, &destName})
            if (!name->certain) {
                report(bulletin + "cannot look up " + host_path(name->path) +
                       because(name->status.error));
                return 0;
            }
        dos::FileStatus sourceStatus = dos::targetStatus(sourceName);
        if (sourceStatus.kind == dos::Kind::regular) {
            dos::FileStatus destStatus = dos::targetStatus(destName);
            if (destStatus.kind == dos::Kind::regular && destStatus.id == sourceStatus.id) {
                win << "ERROR : Source and destination are the same file\n         " << destFile
                    << endl;
                report(bulletin + host_path(sourceName.path) +
                       " is its own destination; left as it is");
                continue;
            }
        }
        dos::TextReader source;
        if (!source.open(sourceName)) {
            if (source.failure() == dos::OpenError::failed) {
                report(bulletin + "cannot read " + host_path(sourceName.path) +
                       because(source.failureCode()));
                return 0;
            }
            lacking[lackingCount++] = std::move(destName);
            continue;
        }
        // DOS's rules: a read-only file is neither replaced nor deleted, and only a file is a
        // file.
        switch (dos::protectionOf(destName)) {
            case dos::Protection::none: break;
            case dos::Protection::readOnly:
                report(bulletin + host_path(destName.path) + " is read-only");
                return 0;
            case dos::Protection::notAFile:
                report(bulletin + host_path(destName.path) + " is not a file");
                return 0;
            case dos::Protection::unknown:
                report(bulletin + "cannot look up " + host_path(destName.path) +
                       because(destName.status.error));
                return 0;
        }
        if (!replacements.begin(variant, destName, &source.status())) {
            report(bulletin + replacementProblem(replacements[variant], destName));
            return 0;
        }
        success = 1;
        win << "Copying " << sourceFile << endl << "To " << destFile << endl;
        if (!copy_text(source, replacements[variant].text())) {
            report(bulletin + (source.bad()
                                   ? "cannot read " + host_path(sourceName.path) +
                                         because(source.failureCode())
                                   : "cannot write " + host_path(destName.path) +
                                         because(replacements[variant].text().failureCode())));
            return 0;
        }
        if (!replacements[variant].finish()) {
            report(bulletin + replacementProblem(replacements[variant], destName));
            return 0;
        }
    }
    // A bulletin without a single variant leaves the old set in place.
    if (success == 0) {
        std::string names;
        for (const std::string& name : looked)
            names += (names.empty() ? "" : ", ") + host_path(name);
        report(bulletin + "no variant found (looked for " + names + ")");
        return 0;
    }
    // A read-only variant the new bulletin lacks cannot be deleted: the set could not be
    // replaced whole, so the old one stays.
    for (std::size_t i = 0; i < lackingCount; ++i)
        if (dos::protectionOf(lacking[i]) == dos::Protection::readOnly) {
            report(bulletin + host_path(lacking[i].path) +
                   " is read-only: the new bulletin lacks it, and it cannot be deleted");
            return 0;
        }
    if (!replacements.commit(std::span(lacking, lackingCount))) {
        for (std::size_t i = 0; i < replacements.size(); ++i)
            if (replacements[i].problem() != dos::Replacement::Problem::none)
                report(bulletin + replacementProblem(replacements[i], destNames[i]));
        return 0;
    }
    return success;
}

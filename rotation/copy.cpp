#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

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

// What kept a destination variant from being begun or finished, in a diagnostic's words.
std::string replacementProblem(const dos::Failure& failure, const dos::HostName& name) {
    const std::string folder = host_path(dos::paths().folderOf(name.path));
    switch (failure.kind) {
        case dos::Failure::Kind::unknown:
            return "cannot look up " + host_path(name.path) + because(failure.code);
        case dos::Failure::Kind::missing:
            return "the destination folder " + folder + " is not there";
        case dos::Failure::Kind::noRoom: return "not enough free room for it in " + folder;
        case dos::Failure::Kind::notCreated:
            return "cannot make a file in " + folder + because(failure.code);
        default: return "cannot write " + host_path(name.path) + because(failure.code);
    }
}

}  // namespace

// The new set is written beside the old one and put in place only when every variant the
// bulletin has was copied in full; until then, and after any failure, the old set stays as it
// was. The replacements that were begun are removed again when the function returns early.
// Every failure is also reported, naming the bulletin and the file.
int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile,
              dos::FolderScope& folders) {
    // The variants are found in the run's folders, each listed once.
    dos::ListingCache listings;
    SetPlan set;
    plan_copy(sDir, sFile, dFile, set, {&folders, &listings});
    const std::string bulletin = std::string("bulletin ") + sFile + ": ";
    int success = 0;
    dos::ReplacementSet replacements(VARIANTS);
    dos::HostName lacking[VARIANTS];
    std::size_t lackingCount = 0;
    dos::TextReader source;  // one for every variant, its block reused
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
        VariantPlan& planned = set.variants[variant];
        if (planned.ownDestination) {
            win << "ERROR : Source and destination are the same file\n         "
                << planned.destFile << endl;
            report(own_destination(planned, sFile));
            continue;
        }
        if (!planned.problem.empty()) {
            report(planned.problem);
            return 0;
        }
        if (!planned.present) {
            lacking[lackingCount++] = planned.destName;
            continue;
        }
        if (const dos::Result<> opened = source.open(planned.sourceName); !opened) {
            report(bulletin + "cannot read " + host_path(planned.sourceName.path) +
                   because(opened.failure().code));
            return 0;
        }
        if (const dos::Result<> begun =
                replacements.begin(variant, planned.destName, planned.bytes, &source.status());
            !begun) {
            report(bulletin + replacementProblem(begun.failure(), planned.destName));
            return 0;
        }
        success = 1;
        win << "Copying " << planned.sourceFile << endl << "To " << planned.destFile << endl;
        if (!copy_text(source, replacements[variant].text())) {
            report(bulletin + (source.bad()
                                   ? "cannot read " + host_path(planned.sourceName.path) +
                                         because(source.failure().code)
                                   : "cannot write " + host_path(planned.destName.path) +
                                         because(replacements[variant].text().failure().code)));
            return 0;
        }
        if (const dos::Result<> finished = replacements[variant].finish(); !finished) {
            report(bulletin + replacementProblem(finished.failure(), planned.destName));
            return 0;
        }
        source.close();
    }
    // No variant at all, or one the bulletin lacks that cannot be deleted: the old set stays.
    if (!set.problem.empty()) {
        report(set.problem);
        return 0;
    }
    // Only variants that are their own destinations: nothing was copied.
    if (success == 0) return 0;
    // A variant the new bulletin lacks that another program holds open past the wait cannot be
    // deleted: the set could not be replaced whole, so the old one stays.
    for (std::size_t i = 0; i < lackingCount; ++i) {
        const dos::Result<> released = dos::awaitRelease(lacking[i]);
        if (!released) {
            report(bulletin + host_path(lacking[i].path) +
                   " is held open: the new bulletin lacks it, and it cannot be deleted" +
                   because(released.failure().code));
            return 0;
        }
    }
    std::size_t failed = 0;
    std::vector<const dos::HostName*> undeleted;
    if (const dos::Result<> placed =
            replacements.commit(std::span(lacking, lackingCount), failed, undeleted);
        !placed) {
        report(bulletin + "cannot put " + host_path(set.variants[failed].destName.path) +
               " in place" + because(placed.failure().code));
        return 0;
    }
    // The deletion failed only as it was made: the new set is in place beside the names.
    for (const dos::HostName* name : undeleted)
        report(bulletin + host_path(name->path) +
               ": the new bulletin lacks it, and it could not be deleted; the new bulletin "
               "is in place beside it");
    return undeleted.empty() ? success : 0;
}

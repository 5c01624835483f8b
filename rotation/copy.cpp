#include "dos/files.h"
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

// The new set is written beside the old one and put in place only when every variant the
// bulletin has was copied in full; until then, and after any failure, the old set stays as it
// was. The replacements that were begun are removed again when the function returns early.
int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile) {
    // The five variants are found in the folders opened for the first, each listed once.
    dos::FolderScope folders;
    dos::ListingCache listings;
    int success = 0;
    dos::Replacement replacements[5];
    dos::HostName lacking[5];
    std::size_t lackingCount = 0;
    dos::FolderRef destFolder;
    for (int variant = 0; variant < 5; ++variant) {
        std::string sourceFile = sDir + sFile + ext[variant];
        std::string destFile = dFile + ext[variant];
        dos::HostName sourceName = dos::resolveName(sourceFile);
        dos::HostName destName = dos::resolveName(destFile);
        destFolder = destName.folder;
        // A folder that cannot be searched says nothing of what it holds: the copy must not go
        // on as if the name were missing.
        if (!sourceName.certain || !destName.certain) return 0;
        dos::FileStatus sourceStatus = dos::targetStatus(sourceName);
        if (sourceStatus.kind == dos::Kind::regular) {
            dos::FileStatus destStatus = dos::targetStatus(destName);
            if (destStatus.kind == dos::Kind::regular && destStatus.id == sourceStatus.id) {
                win << "ERROR : Source and destination are the same file\n         " << destFile
                    << endl;
                continue;
            }
        }
        dos::TextReader source;
        if (!source.open(sourceName)) {
            if (source.failure() == dos::OpenError::failed) return 0;
            lacking[lackingCount++] = std::move(destName);
            continue;
        }
        if (!replacements[variant].begin(destName, &source.status())) return 0;
        success = 1;
        win << "Copying " << sourceFile << endl << "To " << destFile << endl;
        if (!copy_text(source, replacements[variant].text()) || !replacements[variant].finish())
            return 0;
    }
    // A bulletin without a single variant leaves the old set in place.
    if (success == 0) return 0;
    if (!dos::putInPlace(replacements, std::span(lacking, lackingCount), destFolder)) return 0;
    return success;
}

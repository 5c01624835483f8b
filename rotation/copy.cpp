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

int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile) {
    int success = 0;
    for (const char* extension : ext) {
        std::string sourceFile = sDir + sFile + extension;
        std::string destFile = dFile + extension;
        dos::TextReader source;
        bool sourceOpen = source.open(sourceFile);
        // Opening the destination would empty a source that is the same file.
        if (sourceOpen && dos::sameFile(sourceFile, destFile)) {
            win << "ERROR : Source and destination are the same file\n         " << destFile
                << endl;
            continue;
        }
        dos::TextWriter destination;
        bool destOpen = destination.open(destFile);
        if (!sourceOpen) {
            if (destOpen) destination.close();
            dos::remove(destFile);
            continue;
        }
        if (!destOpen) return 0;
        success = 1;
        win << "Copying " << sourceFile << endl << "To " << destFile << endl;
        bool copied = copy_text(source, destination);
        source.close();
        if (!destination.close() || !copied) return 0;
    }
    return success;
}

#include "files/drives.h"

#include <map>

namespace dos {

namespace {

struct Drive {
    FolderRef folder;
    FileId id;
};
std::map<char, Drive> drives;
char currentDrive = 0;

char upper(char letter) {
    return foldCase(letter);
}

std::string_view withoutRoot(std::string_view rest) {
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    return rest;
}

}  // namespace

bool mapDrive(char letter, const std::string& folder, Failure& failure) {
    FolderHandle handle = fileSystem().openFolder(currentFolder, folder, failure);
    if (handle == noFolder) return false;
    // Messages name the folder as an absolute path, whatever the current folder becomes.
    std::string path = folder;
    if (path.empty() || (!isSeparator(path.front()) && !hasDrive(path)))
        path = joinPath(fileSystem().currentFolderPath(), folder);
    auto opened = std::make_shared<const OpenFolder>(handle, path);
    drives[upper(letter)] = Drive{opened, fileSystem().folderStatus(handle).id};
    return true;
}

bool changeFolder(const std::string& path, Failure& failure) {
    return fileSystem().changeFolder(path, failure);
}

void settleCurrentDrive() {
    currentDrive = 0;
    if (drives.empty()) return;
    // Up from the current folder to the root: the first folder on the way that is a drive's
    // folder is the current drive's, as a folder inside a DOS drive is on that drive.
    Failure failure;
    FolderHandle at = currentFolder;
    FileId previous{};
    for (int depth = 0; depth < 256; ++depth) {
        FileStatus status = fileSystem().folderStatus(at);
        if (status.kind != Kind::directory || (depth > 0 && status.id == previous)) break;
        for (const auto& [letter, drive] : drives)
            if (drive.id == status.id) currentDrive = letter;
        if (currentDrive != 0) break;
        previous = status.id;
        FolderHandle up = fileSystem().openFolder(at, "..", failure);
        if (at != currentFolder) fileSystem().closeFolder(at);
        at = up;
        if (at == noFolder) break;
    }
    if (at != currentFolder && at != noFolder) fileSystem().closeFolder(at);
}

DriveStart driveStart(std::string_view dosName) {
    DriveStart start;
    start.rest = dosName;
    if (drives.empty()) {
        // The drive names the one file tree: dropped.
        if (hasDrive(dosName) && !fileSystem().namePolicy().dosNames) start.rest.remove_prefix(2);
        return start;
    }
    if (!hasDrive(dosName)) {
        // A name without a drive is on the current drive, as on DOS.
        if (currentDrive != 0 && !dosName.empty() && isSeparator(dosName.front())) {
            start.folder = drives[currentDrive].folder;
            start.rest = withoutRoot(dosName);
        }
        return start;
    }
    const char letter = upper(dosName.front());
    std::string_view rest = dosName.substr(2);
    auto drive = drives.find(letter);
    if (drive == drives.end()) {
        start.unmappedDrive = letter;
        start.rest = rest;
        return start;
    }
    // "C:NAME" is NAME in drive C's current folder: the current folder when it is on C, else
    // C's root.
    if (letter == currentDrive && (rest.empty() || !isSeparator(rest.front()))) {
        start.rest = rest;
        return start;
    }
    start.folder = drive->second.folder;
    start.rest = withoutRoot(rest);
    return start;
}

}  // namespace dos

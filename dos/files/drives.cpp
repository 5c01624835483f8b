#include "files/drives.h"

#include <map>
#include <utility>
#include <vector>

namespace dos {

namespace {

struct Drive {
    FolderRef folder;
    FileId id;
};
std::map<char, Drive> drives;
char currentDrive = 0;
// How many folders the current folder lies below its drive's root.
int currentDepth = 0;

char upper(char letter) {
    return foldCase(letter);
}

// A name on a mapped drive with its "." and ".." settled: each ".." takes back the component
// before it; past the start it climbs only as many folders as lie between the start and the
// drive's root (none from the root itself), and is dropped beyond them.
std::string settled(std::string_view rest, int above) {
    std::vector<std::string> parts;
    int climbed = 0;
    for (std::string& part : namesBetweenSeparators(rest)) {
        if (part == ".") continue;
        if (part != "..") {
            parts.push_back(std::move(part));
        } else if (parts.size() > static_cast<std::size_t>(climbed)) {
            parts.pop_back();
        } else if (climbed < above) {
            parts.push_back(part);
            ++climbed;
        }
    }
    std::string name;
    for (std::string_view part : parts) {
        if (!name.empty()) name += '\\';
        name += part;
    }
    // A folder written with its separator stays one (a host of DOS names reads it so).
    if (!name.empty() && !rest.empty() && isSeparator(rest.back())) name += '\\';
    return name;
}

std::string_view withoutRoot(std::string_view rest) {
    while (!rest.empty() && isSeparator(rest.front())) rest.remove_prefix(1);
    return rest;
}

// Leaves a rooted rest at the drive's root, a relative one in the current folder.
DriveStart onDrive(const FolderRef& root, std::string_view rest) {
    DriveStart start;
    start.mapped = true;
    if (root) {
        start.folder = root;
        start.rest = settled(withoutRoot(rest), 0);
    } else {
        start.rest = settled(rest, currentDepth);
    }
    return start;
}

}  // namespace

Result<> mapDrive(char letter, const std::string& folder) {
    Result<FolderHandle> opened = folders().openFolder(currentFolder, folder);
    if (!opened) return opened.failure();
    const FolderHandle handle = *opened;
    // Messages name the folder as an absolute path, whatever the current folder becomes.
    std::string path = folder;
    if (path.empty() || (!isSeparator(path.front()) && !hasDrive(path)))
        path = paths().join(process().currentFolderPath(), folder);
    const Result<FileStatus> status = folders().folderStatus(handle);
    if (!status) {
        folders().closeFolder(handle);
        return status.failure();
    }
    drives[upper(letter)] = Drive{std::make_shared<const OpenFolder>(handle, path), status->id};
    return {};
}

bool isMapped(char letter) {
    return drives.count(upper(letter)) != 0;
}

void settleCurrentDrive() {
    currentDrive = 0;
    currentDepth = 0;
    if (drives.empty()) return;
    // Up from the current folder to the root: the first folder on the way that is a drive's
    // folder is the current drive's, as a folder inside a DOS drive is on that drive.
    FolderHandle at = currentFolder;
    FileId previous{};
    for (int depth = 0; depth < 256; ++depth) {
        const Result<FileStatus> status = folders().folderStatus(at);
        if (!status || status->kind != Kind::directory || (depth > 0 && status->id == previous))
            break;
        for (const auto& [letter, drive] : drives)
            if (drive.id == status->id) currentDrive = letter;
        if (currentDrive != 0) {
            currentDepth = depth;
            break;
        }
        previous = status->id;
        Result<FolderHandle> up = folders().openFolder(at, "..");
        if (at != currentFolder) folders().closeFolder(at);
        at = up ? *up : noFolder;
        if (at == noFolder) break;
    }
    if (at != currentFolder && at != noFolder) folders().closeFolder(at);
}

DriveStart driveStart(std::string_view dosName) {
    DriveStart start;
    start.rest = dosName;
    // Without a mapping the drive is the system's to read.
    if (drives.empty()) return start;
    if (!hasDrive(dosName)) {
        // A name without a drive is on the current drive, as on DOS; with none, it is the
        // host's.
        if (currentDrive == 0) return start;
        const bool rooted = !dosName.empty() && isSeparator(dosName.front());
        return onDrive(rooted ? drives[currentDrive].folder : nullptr, dosName);
    }
    const char letter = upper(dosName.front());
    std::string_view rest = dosName.substr(2);
    auto drive = drives.find(letter);
    if (drive == drives.end()) {
        start.unmappedDrive = letter;
        return start;
    }
    // "C:NAME" is NAME in drive C's current folder: the current folder when it is on C, else
    // C's root.
    const bool rooted = !rest.empty() && isSeparator(rest.front());
    if (letter == currentDrive && !rooted) return onDrive(nullptr, rest);
    return onDrive(drive->second.folder, rest);
}

}  // namespace dos

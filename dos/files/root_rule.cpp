#include "files/root_rule.h"

#include <deque>

namespace dos {

namespace {

// The sticky bit: only an entry's owner (or the folder's) may rename or delete it.
constexpr std::uint32_t sticky = 01000;
// As the kernel gives up on a way through more links than this (ELOOP).
constexpr int linkLimit = 40;

std::string currentWay;

bool absolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// Where a relative host path of the names layer lies: below the current folder's way.
std::string wayOf(const std::string& path) {
    if (absolute(path)) return path;
    std::string way = currentWay.empty() ? fileSystem().currentFolderPath() : currentWay;
    return path.empty() ? way : joinPath(way, path);
}

// Whether a link in this folder is followed: no one but root may have put it there or may
// swap it.
bool linkTrusted(const FileStatus& folder, const FileStatus& link) {
    if (folder.owner != 0) return false;
    if ((folder.permissions & (groupWrite | otherWrite)) == 0) return true;
    return (folder.permissions & sticky) != 0 && link.owner == 0;
}

std::deque<std::string> partsOf(const std::string& path) {
    std::deque<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        if (end > from) parts.emplace_back(path.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

struct Walked {
    std::string refused;  // the link or name the walk would not pass, by its path
    bool reached = false;
    FileId id;  // what the way leads to, when reached
};

// Walks the absolute way name by name from "/" (see refusedFolder).
Walked walk(const std::string& way) {
    Walked walked;
    FileSystem& files = fileSystem();
    Failure failure;
    FolderHandle at = files.openFolder(currentFolder, "/", failure);
    if (at == noFolder) {
        walked.refused = "/";
        return walked;
    }
    FileStatus here = files.folderStatus(at);
    std::string path = "/";
    std::deque<std::string> parts = partsOf(way);
    int links = 0;
    auto stop = [&](const std::string& refused) {
        files.closeFolder(at);
        walked.refused = refused;
        return walked;
    };
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        const std::string named = part == ".." ? folderOf(path) : joinPath(path, part);
        FileStatus entry;
        if (part != "..") {
            entry = files.look(at, part, false);
            if (entry.link) {
                std::string target;
                if (!linkTrusted(here, entry) || ++links > linkLimit ||
                    !files.readLink(at, part, target))
                    return stop(named);
                std::deque<std::string> through = partsOf(target);
                parts.insert(parts.begin(), through.begin(), through.end());
                if (absolute(target)) {
                    FolderHandle top = files.openFolder(currentFolder, "/", failure);
                    if (top == noFolder) return stop(named);
                    files.closeFolder(at);
                    at = top;
                    here = files.folderStatus(at);
                    path = "/";
                }
                continue;
            }
            // The last name may be a file: the way ends there.
            if (parts.empty() && entry.kind == Kind::regular) {
                files.closeFolder(at);
                walked.reached = true;
                walked.id = entry.id;
                return walked;
            }
        }
        FolderHandle next = files.openFolderEntry(at, part, failure);
        // Swapped for a link since it was looked at, or gone: not the way looked at.
        if (next == noFolder) return stop(named);
        files.closeFolder(at);
        at = next;
        here = files.folderStatus(at);
        path = named;
    }
    files.closeFolder(at);
    walked.reached = true;
    walked.id = here.id;
    return walked;
}

// What the walk of the way refuses, with the id it must reach; shown names the end itself.
std::string refusedWay(const std::string& way, const FileId& id, const std::string& shown) {
    Walked walked = walk(way);
    if (!walked.refused.empty()) return walked.refused;
    // The way leads elsewhere than to what the run holds open: it was changed meanwhile.
    return walked.reached && walked.id == id ? std::string() : shown;
}

std::string shownPath(const OpenFolder& folder) {
    return folder.path().empty() ? fileSystem().currentFolderPath() : folder.path();
}

}  // namespace

bool othersMayChange(const FileStatus& status) {
    return status.owner != 0 || (status.permissions & (groupWrite | otherWrite)) != 0;
}

void noteCurrentWay(const std::string& way) {
    currentWay = way;
}

std::string refusedFolder(const OpenFolder& folder) {
    if (!fileSystem().privileged()) return "";
    const FileStatus status = fileSystem().folderStatus(folder.handle());
    if (othersMayChange(status)) return shownPath(folder);
    return refusedWay(wayOf(folder.path()), status.id, shownPath(folder));
}

std::string refusedFile(const HostName& name, const FileStatus& opened) {
    if (!fileSystem().privileged() || !name.folder) return "";
    if (othersMayChange(opened)) return name.path;
    if (std::string refused = refusedFolder(*name.folder); !refused.empty()) return refused;
    return refusedWay(wayOf(joinPath(name.folder->path(), name.name)), opened.id, name.path);
}

}  // namespace dos

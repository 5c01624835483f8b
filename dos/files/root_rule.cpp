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

std::string wayOfCurrent() {
    return currentWay.empty() ? process().currentFolderPath() : currentWay;
}

// Whether a link in this folder is followed: no one but root may have put it there or may
// swap it.
bool linkTrusted(const FileStatus& folder, const FileStatus& link) {
    if (folder.owner != 0) return false;
    if ((folder.permissions & (groupWrite | otherWrite)) == 0) return true;
    return (folder.permissions & sticky) != 0 && link.owner == 0;
}

// The root folder, found by ".." from the current folder until ".." is the folder itself,
// rather than opened by the name "/", which an emulator may map to a system root of its own
// (qemu-user's -L).
Result<FolderHandle> openRoot() {
    Result<FolderHandle> at = folders().openFolder(currentFolder, ".");
    if (!at) return at;
    Result<FileStatus> atStatus = folders().folderStatus(*at);
    for (;;) {
        Result<FolderHandle> up = atStatus ? folders().openFolder(*at, "..") : atStatus.failure();
        if (!up) {
            folders().closeFolder(*at);
            return up;
        }
        Result<FileStatus> upStatus = folders().folderStatus(*up);
        if (upStatus && upStatus->id == atStatus->id) {
            folders().closeFolder(*up);
            return at;
        }
        folders().closeFolder(*at);
        at = up;
        atStatus = upStatus;
    }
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
    std::string refused;  // the link or name the walk would not pass, by its absolute path
    bool reached = false;
    FileId id;  // what the way leads to, when reached
};

// Walks the way name by name from the open folder start, whose absolute path is startPath:
// each folder is opened without following a link (one open a name), and only where that
// fails is the name looked at, to follow a link that no one else controls. file: the way may
// end at a regular file.
Walked walk(FolderHandle start, const std::string& startPath, const std::string& way, bool file) {
    Walked walked;
    FolderHandle at = start;
    std::string path = startPath;
    auto moveTo = [&](FolderHandle next, std::string nextPath) {
        if (at != start) folders().closeFolder(at);
        at = next;
        path = std::move(nextPath);
    };
    auto stop = [&](std::string refused) {
        moveTo(start, "");
        walked.refused = std::move(refused);
        return walked;
    };
    std::deque<std::string> parts = partsOf(way);
    int links = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.front());
        parts.pop_front();
        if (part == ".") continue;
        const bool up = part == "..";
        std::string named = up ? paths().folderOf(path) : paths().join(path, part);
        if (file && parts.empty() && !up) {
            Result<FileStatus> entry = entries().stat(at, part, false);
            if (entry && entry->kind == Kind::regular) {
                moveTo(start, "");
                walked.reached = true;
                walked.id = entry->id;
                return walked;
            }
        }
        if (Result<FolderHandle> next = folders().openFolderEntry(at, part)) {
            moveTo(*next, std::move(named));
            continue;
        }
        // Not a folder to pass: a link, or a way that is not there any more.
        if (up) return stop(named);
        const Result<FileStatus> entry = entries().stat(at, part, false);
        if (!entry || !entry->link) return stop(named);
        const Result<FileStatus> here = folders().folderStatus(at);
        if (!here || !linkTrusted(*here, *entry) || ++links > linkLimit) return stop(named);
        Result<std::string> target = entries().readLink(at, part);
        if (!target) return stop(named);
        std::deque<std::string> through = partsOf(*target);
        parts.insert(parts.begin(), through.begin(), through.end());
        if (absolute(*target)) {
            Result<FolderHandle> top = openRoot();
            if (!top) return stop(named);
            moveTo(*top, "/");
        }
    }
    // A folder whose stat cannot tell is not known to be the one wanted.
    if (const Result<FileStatus> reached = folders().folderStatus(at)) {
        walked.reached = true;
        walked.id = reached->id;
    }
    moveTo(start, "");
    return walked;
}

Walked walkFromRoot(const std::string& way, bool file) {
    Result<FolderHandle> root = openRoot();
    if (!root) {
        Walked walked;
        walked.refused = "/";
        return walked;
    }
    Walked walked = walk(*root, "/", way, file);
    folders().closeFolder(*root);
    return walked;
}

// What the walk refused; shown when the way leads elsewhere than to id, what the run holds
// open (it was changed meanwhile).
std::string refusal(const Walked& walked, const FileId& id, const std::string& shown) {
    if (!walked.refused.empty()) return walked.refused;
    return walked.reached && walked.id == id ? std::string() : shown;
}

}  // namespace

bool othersMayChange(const FileStatus& status) {
    return status.owner != 0 || (status.permissions & (groupWrite | otherWrite)) != 0;
}

void noteCurrentWay(const std::string& way) {
    currentWay = way;
}

std::string refusedFolder(const OpenFolder& folder, Lookups lookups) {
    if (!process().privileged() || folder.wayChecked()) return "";
    const std::string& path = folder.path();
    const std::string shown = path.empty() ? process().currentFolderPath() : path;
    const Result<FileStatus> status = folders().folderStatus(folder.handle());
    if (!status || othersMayChange(*status)) return shown;
    Walked walked;
    if (path.empty() || absolute(path)) {
        walked = walkFromRoot(path.empty() ? wayOfCurrent() : path, false);
    } else {
        // Below the current folder: its way first, then the rest from it.
        Result<FolderRef> current = openFolder("", lookups);
        if (!current) return shown;
        if (std::string refused = refusedFolder(**current, lookups); !refused.empty())
            return refused;
        walked = walk(currentFolder, wayOfCurrent(), path, false);
    }
    std::string refused = refusal(walked, status->id, shown);
    if (refused.empty()) folder.markWayChecked();
    return refused;
}

std::string refusedFile(const HostName& name, const FileStatus& opened, Lookups lookups) {
    if (!process().privileged() || !name.folder) return "";
    if (othersMayChange(opened)) return name.path;
    const OpenFolder& folder = *name.folder;
    if (std::string refused = refusedFolder(folder, lookups); !refused.empty()) return refused;
    // A name that is no link, in a folder no one else may change: what it names now is what
    // root's own runs left there (another run may have just renamed a new position file over
    // it), and no other user can have swapped it.
    if (name.status && !name.status->link) return "";
    const std::string& path = folder.path();
    const std::string way = path.empty()     ? wayOfCurrent()
                            : absolute(path) ? path
                                             : paths().join(wayOfCurrent(), path);
    return refusal(walk(folder.handle(), way, name.name, true), opened.id, name.path);
}

}  // namespace dos

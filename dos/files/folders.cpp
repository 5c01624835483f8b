#include "files/folders.h"

#include <algorithm>

namespace dos {

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const NamePolicy policy = folders().namePolicy();
    // On DOS names, "C:" is drive C's current folder: a name joins it without a separator.
    if (policy.dosNames && (isSeparator(folder.back()) || (folder.size() == 2 && hasDrive(folder))))
        return folder + name;
    if (folder.back() == policy.separator) return folder + name;
    return folder + policy.separator + name;
}

std::string folderOf(const std::string& path) {
    if (folders().namePolicy().dosNames) {
        // The drive stays with the folder, and a root keeps its separator.
        std::size_t start = hasDrive(path) ? 2 : 0;
        std::size_t separator = path.find_last_of("\\/");
        if (separator == std::string::npos || separator < start) return path.substr(0, start);
        return path.substr(0, separator == start ? start + 1 : separator);
    }
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string shownPath(std::string path) {
    const NamePolicy policy = folders().namePolicy();
    if (policy.dosNames) std::replace(path.begin(), path.end(), '/', policy.separator);
    return path;
}

OpenFolder::~OpenFolder() {
    if (handle_ != currentFolder) folders().closeFolder(handle_);
}

std::uint64_t OpenFolder::room() const {
    if (!roomKnown_) {
        room_ = folders().freeSpace(handle_);
        roomKnown_ = true;
    }
    return room_;
}

const Result<>& OpenFolder::changeAccess() const {
    if (!changeKnown_) {
        change_ = entries().mayAccess(handle_, ".", Access::write);
        changeKnown_ = true;
    }
    return change_;
}

Result<> OpenFolder::reserve(std::uint64_t bytes) const {
    if (bytes > room()) return Failure{Failure::Kind::noRoom, 0};
    room_ -= bytes;
    return {};
}

FileStatus statusOf(const OpenFolder& folder) {
    return folders().folderStatus(folder.handle());
}

}  // namespace dos

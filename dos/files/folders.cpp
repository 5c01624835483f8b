/*
 * Compares names without regard to case, and keeps for each open folder the answers the host has
 * already given about it.
 */
#include "files/folders.h"

namespace dos {

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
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

// The call to room() fills room_ before the subtraction. With 100 bytes left, reserving 60 leaves
// 40; a second 60 then gets noRoom and takes nothing off.
Result<> OpenFolder::reserve(std::uint64_t bytes) const {
    if (bytes > room()) return Failure{Failure::Kind::noRoom, 0};
    room_ -= bytes;
    return {};
}

}  // namespace dos

// Folders held open, and the DOS rules for names' letters: what both the drive mapping and the
// DOS names above it build on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/host.h"

namespace dos {

inline char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalFolded(std::string_view a, std::string_view b);

// Whether a name holds a control byte (below 0x20), which no DOS file name may.
inline bool holdsControlByte(std::string_view name) {
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}
// Whether a bulletin entry names a drive: only a drive letter has a colon, and an entry is a
// name within the source folder's drive.
inline bool namesADrive(std::string_view entry) {
    return entry.find(':') != std::string_view::npos;
}

// A folder the host holds open, closed when the last name found in it is gone.
class OpenFolder {
public:
    OpenFolder(FolderHandle handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    FolderHandle handle() const { return handle_; }
    // Its host path as found, for messages ("" for the current folder).
    const std::string& path() const { return path_; }
    // The room left on the folder's file system for what is not yet set aside. One statvfs
    // tells the room; what is set aside is then counted off it.
    std::uint64_t room() const;
    // Sets bytes aside on the folder's file system; noRoom when it has not that much room left.
    Result<> reserve(std::uint64_t bytes) const;
    // Whether names may be made, replaced and removed in it, as the system judged the running
    // user's access when first asked (faccessat).
    const Result<>& changeAccess() const;
    // Whether root's walk found the way to it clean (root_rule.h): walked once while it is held.
    bool wayChecked() const { return wayChecked_; }
    void markWayChecked() const { wayChecked_ = true; }

private:
    FolderHandle handle_;
    std::string path_;
    mutable bool wayChecked_ = false;
    mutable bool changeKnown_ = false;
    mutable Result<> change_;
    mutable bool roomKnown_ = false;
    mutable std::uint64_t room_ = 0;
};
using FolderRef = std::shared_ptr<const OpenFolder>;

}  // namespace dos

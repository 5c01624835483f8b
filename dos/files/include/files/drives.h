// DOS drive letters mapped to host folders, as DOSBox or dosemu2 mount a board's folder as
// drive C:. Without a mapping a drive prefix is the system's to read (POSIX drops it). A
// mapped drive is a root, as in DOS: "." and ".." in a name on it never leave its folder.
#pragma once

#include <string>
#include <string_view>

#include "files/folders.h"

namespace dos {

// Maps the drive letter to a folder, opened now: a relative folder counts from the current
// folder as it is at this call. A failure when the folder cannot be opened.
Result<> mapDrive(char letter, const std::string& folder);
// Whether the drive letter is mapped to a folder.
bool isMapped(char letter);
// Settles which mapped drive is the current one: the one whose folder holds the current folder.
// Called once the current folder is the one the run works in.
void settleCurrentDrive();

// Where a DOS name starts on the host once the drives are mapped.
struct DriveStart {
    // The folder the rest of the name is found in; nullptr: where it would be without any
    // mapping (the current folder, or the root for an absolute rest).
    FolderRef folder;
    // On a mapped drive, the name after its drive, without the separator of a root, its "."
    // and ".." settled as DOS settles them: a ".." at the drive's root stays there, and one
    // that leaves the current folder is kept only as far as the drive's root lies above it.
    // Otherwise the whole name, its drive included, for the system to read (Paths::split).
    std::string rest;
    char unmappedDrive = 0;  // the drive letter, upper case, when it names no mapped drive
    // The name is on a mapped drive: a file made for it gets the upper-case name DOS gives.
    bool mapped = false;
};
DriveStart driveStart(std::string_view dosName);

}  // namespace dos

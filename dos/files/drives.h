// DOS drive letters mapped to host folders, as DOSBox or dosemu2 mount a board's folder as
// drive C:. Without a mapping a drive prefix names the host's one file tree.
#pragma once

#include <string>
#include <string_view>

#include "files/names.h"

namespace dos {

// Maps the drive letter to a folder, opened now: a relative folder counts from the current
// folder as it is at this call. False, with failure set, when the folder cannot be opened.
bool mapDrive(char letter, const std::string& folder, Failure& failure);
// Makes the folder at path the current folder, the one the run works in; false, with failure
// set, when it cannot be.
bool changeFolder(const std::string& path, Failure& failure);
// Settles which mapped drive is the current one: the one whose folder holds the current folder.
// Called once the current folder is the one the run works in.
void settleCurrentDrive();

// Where a DOS name starts on the host once the drives are mapped.
struct DriveStart {
    // The folder the rest of the name is found in; nullptr: where it would be without any
    // mapping (the current folder, or the root for an absolute rest).
    FolderRef folder;
    std::string_view rest;   // the name after its drive, without the separator of a root
    char unmappedDrive = 0;  // the drive letter, upper case, when it names no mapped drive
};
DriveStart driveStart(std::string_view dosName);

}  // namespace dos

// What root uses: only what no other user may change, and only where no other user may
// redirect the way to it. A process that acts for every user and follows another user's link
// or writes into another user's folder does that user's bidding with root's rights.
#pragma once

#include <string>

#include "files/names.h"

namespace dos {

// Whether a user other than root may change the file or folder with this status: it is not
// root's, or its group or everyone may write it.
bool othersMayChange(const FileStatus& status);

// The current folder's way as the run reached it: the folder -C named, as written and made
// absolute. Until it is said, the folder the program started in.
void noteCurrentWay(const std::string& way);

// As root, the host path of the first thing on the way to the open folder that another user
// may change or redirect: the folder itself (named as its messages name it), or a symbolic
// link on the way from "/" (named by its absolute path). The way is walked name by name from
// "/" without following a link, except one in a folder that is root's and that no one else
// may write, or in a sticky folder of root's where the link is root's too (no one else may
// rename it); and the folder the walk reaches must be the open folder itself. "" when nothing
// is refused, or when the process does not act for every user. The current folder, on the way
// to one below it, is opened through lookups.
std::string refusedFolder(const OpenFolder& folder, Lookups lookups = {});
// The same for a file the lookup found and opened (opened: the opened file's status): its
// folder, the file itself, and the way to where the name leads when it is a link.
std::string refusedFile(const HostName& name, const FileStatus& opened, Lookups lookups = {});

}  // namespace dos

// What the running user may do with a name, judged before anything is done, so that --check
// meets the refusals a rotation of the board would meet without making or changing a thing.
#pragma once

#include "files/names.h"

namespace dos {

// Whether the file the name leads to may be read.
Result<> mayRead(const HostName& name);
// Whether the folder's names can be listed.
Result<> mayList(const OpenFolder& folder);
// Whether names may be made, replaced and removed in the folder.
Result<> mayChange(const OpenFolder& folder);
// Whether the name, which is there, may be deleted: its folder may be changed, and the system
// does not hold the file itself unchangeable (an immutable file, which root cannot delete either).
Result<> mayDelete(const HostName& name);
// Whether the process may act for every user (root): it then works only where no other user
// may write.
bool runningAsRoot();
// From now on, reading a file or listing a folder leaves its access time as it was, where the
// system lets the process ask for that: a stat that changes nothing.
void keepAccessTimes();

}  // namespace dos

// What the running user may do with a name, judged before anything is done, so that a look
// at a board meets the refusals a rotation would meet without making or changing a thing.
#pragma once

#include "files/names.h"

namespace dos {

// Whether the file the name leads to may be read; failure tells why not.
bool mayRead(const HostName& name, Failure& failure);
// Whether the folder's names can be listed; failure tells why not.
bool mayList(const OpenFolder& folder, Failure& failure);
// Whether names may be made, replaced and removed in the folder.
bool mayChange(const OpenFolder& folder, Failure& failure);
// Whether the name, which is there, may be deleted: its folder may be changed, and the system
// does not hold the file itself unchangeable (an immutable file, which root cannot delete either).
bool mayDelete(const HostName& name, Failure& failure);
// Whether the process may act for every user (root): it then works only where no other user
// may write.
bool runningAsRoot();
// From now on, reading a file or listing a folder leaves its access time as it was, where the
// system lets the process ask for that: a look that changes nothing.
void keepAccessTimes();

}  // namespace dos

// The directory search and the delete, as DOS programs know them.
#pragma once

#include <string_view>

#include "files/names.h"

namespace dos {

// 0 when at least one normal file (a regular file, or a link to one, whose name does not begin
// with a dot) matches the pattern's last component, compared without regard to case; "*.*"
// matches every name. Non-zero otherwise. The folder is opened through lookups.
int findfirst(std::string_view pattern, Lookups lookups = {});
// Whether a name matches a DOS wildcard pattern ("*", "?"), without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Whether DOS lets the name be replaced or deleted, as a missing name may be made. Not when
// it names a read-only file (no write permission bit, as DOS's read-only attribute), there or
// where a link there leads (readOnly); a folder, device or FIFO, there or where a link leads
// (notAFile); a name no DOS file may have, with a control byte in it (notADosName); or when
// its lookup or a stat failed (unknown).
Result<> replaceable(const HostName& name);
// What a diagnostic says of a name with a control byte.
inline constexpr const char* NOT_A_DOS_NAME = "no DOS name holds a control byte, so none is made";
// Deletes the name the lookup found: a file, or a symbolic link itself (never its target).
// Never a directory, device or FIFO, and never a file that is read-only (no write permission
// bit), as DOS's read-only attribute protects a file from everyone. 0 on success.
int remove(const HostName& name);
inline int remove(std::string_view dosName) {
    return remove(resolveName(dosName));
}
// Waits, within the program's wait for held files, while another program holds the name open so
// that it cannot be deleted (see Entries::awaitRelease); a failure when it still does.
Result<> awaitRelease(const HostName& name);

}  // namespace dos

/*
 * Changes the current folder, resolving a mapped drive first, and notes the path only on success.
 */
#include "files/work_folder.h"

#include "files/drives.h"
#include "files/names.h"
#include "files/root_rule.h"

namespace dos {

Result<> workIn(const std::string& folder) {
    std::string path = folder;
    if (hasDrive(folder) && isMapped(folder.front())) path = resolveName(folder).path;
    // Read before the change, since a relative path starts from here.
    const std::string started = process().currentFolderPath();
    if (Result<> changed = folders().changeFolder(path); !changed) return changed;
    noteCurrentWay(isSeparator(path.front()) ? path : paths().join(started, path));
    return {};
}

}  // namespace dos

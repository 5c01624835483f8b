#include "files/work_folder.h"

#include "files/drives.h"
#include "files/names.h"
#include "files/root_rule.h"

namespace dos {

bool workIn(const std::string& folder, Failure& failure) {
    std::string path = folder;
    if (hasDrive(folder) && isMapped(folder.front())) path = resolveName(folder).path;
    const std::string started = process().currentFolderPath();
    if (!folders().changeFolder(path, failure)) return false;
    noteCurrentWay(isSeparator(path.front()) ? path : joinPath(started, path));
    return true;
}

}  // namespace dos

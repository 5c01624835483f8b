#include "files/access.h"

#include <cerrno>
#include <string>
#include <vector>

namespace dos {

bool mayRead(const HostName& name, Failure& failure) {
    if (!name.folder) return false;
    return entries().mayAccess(name.folder->handle(), name.name, Access::read, failure);
}

bool mayList(const OpenFolder& folder, Failure& failure) {
    std::vector<std::string> names;
    return folders().listFolder(folder.handle(), names, failure);
}

bool mayChange(const OpenFolder& folder, Failure& failure) {
    return entries().mayAccess(folder.handle(), ".", Access::write, failure);
}

bool mayDelete(const HostName& name, Failure& failure) {
    if (!name.folder || !mayChange(*name.folder, failure)) return false;
    // Deleting needs no write access to the file itself: only the system's own refusal of
    // every change (EPERM) stops it.
    Failure change;
    if (entries().mayAccess(name.folder->handle(), name.name, Access::write, change) ||
        change.code != EPERM)
        return true;
    failure = change;
    return false;
}

bool runningAsRoot() {
    return process().privileged();
}

void keepAccessTimes() {
    process().keepAccessTimes();
}

}  // namespace dos

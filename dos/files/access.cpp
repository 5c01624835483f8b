#include "files/access.h"

#include <cerrno>
#include <string>
#include <vector>

namespace dos {

Result<> mayRead(const HostName& name) {
    if (!name.folder) return Failure{Failure::Kind::missing, 0};
    return entries().mayAccess(name.folder->handle(), name.name, Access::read);
}

Result<> mayList(const OpenFolder& folder) {
    Result<std::vector<std::string>> names = folders().listFolder(folder.handle());
    if (!names) return names.failure();
    return {};
}

Result<> mayChange(const OpenFolder& folder) {
    // Asked once for each folder held open: every variant of a set is made in the same one.
    return folder.changeAccess();
}

Result<> mayDelete(const HostName& name) {
    if (!name.folder) return Failure{Failure::Kind::missing, 0};
    if (Result<> change = mayChange(*name.folder); !change) return change;
    // Deleting needs no write access to the file itself: only the system's own refusal of
    // every change (EPERM) stops it.
    Result<> change = entries().mayAccess(name.folder->handle(), name.name, Access::write);
    if (!change && change.failure().code == EPERM) return change;
    return {};
}

bool runningAsRoot() {
    return process().privileged();
}

void keepAccessTimes() {
    process().keepAccessTimes();
}

}  // namespace dos

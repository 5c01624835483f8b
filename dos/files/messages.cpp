#include "files/messages.h"

namespace dos {

std::string absolutePath(const std::string& hostPath) {
    if (hostPath.empty() || hostPath == ".") return process().currentFolderPath();
    if (isSeparator(hostPath.front()) || hasDrive(hostPath))
        return hostPath;
    return paths().join(process().currentFolderPath(), hostPath);
}

std::string folderPath(const OpenFolder& folder) {
    // The current folder's path is asked for only when a message shows it.
    return folder.path().empty() ? process().currentFolderPath() : folder.path();
}

std::string describe(int code) {
    return process().describe(code);
}

}  // namespace dos

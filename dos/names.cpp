#include "dos/names.h"

#include <vector>

#include "dos/host.h"

namespace dos {

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (host().dosNamesNative()) {
        // "C:" is drive C's current folder: a name joins it without a separator.
        if (isSeparator(folder.back()) || (folder.size() == 2 && hasDrive(folder)))
            return folder + name;
        return folder + "\\" + name;
    }
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string folderOf(const std::string& path) {
    if (host().dosNamesNative()) {
        // The drive stays with the folder, and a root keeps its separator.
        std::size_t start = hasDrive(path) ? 2 : 0;
        std::size_t separator = path.find_last_of("\\/");
        if (separator == std::string::npos || separator < start) return path.substr(0, start);
        return path.substr(0, separator == start ? start + 1 : separator);
    }
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// The entry of a folder that stands for a component written in any case: the first match in
// byte order, so the same one is chosen on every run. False when the folder exists but cannot
// be read.
bool findFolded(const std::string& folder, std::string& component) {
    std::vector<std::string> names;
    if (!host().listFolder(folder, names)) {
        Kind kind = host().look(folder.empty() ? "." : folder, true).kind;
        return kind != Kind::directory && kind != Kind::unknown;
    }
    const std::string* best = nullptr;
    for (const std::string& name : names)
        if (equalFolded(name, component) && (best == nullptr || name < *best)) best = &name;
    if (best != nullptr) component = *best;
    return true;
}

}  // namespace

HostName resolveName(std::string_view dosName) {
    // Such a host finds the name itself, drive and case included.
    if (host().dosNamesNative()) return HostName{dosName.empty() ? "." : std::string(dosName)};
    if (hasDrive(dosName)) dosName.remove_prefix(2);
    const bool absolute = !dosName.empty() && isSeparator(dosName.front());
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= dosName.size();) {
        std::size_t end = start;
        while (end < dosName.size() && !isSeparator(dosName[end])) ++end;
        if (end > start) components.emplace_back(dosName.substr(start, end - start));
        start = end + 1;
    }
    HostName name;
    name.path = absolute ? "/" : "";
    for (const std::string& component : components) name.path = joinPath(name.path, component);
    if (name.path.empty()) {
        name.path = ".";
        return name;
    }
    // Most names exist as written: one look settles them.
    Kind written = host().look(name.path, false).kind;
    if (written != Kind::missing) {
        name.certain = written != Kind::unknown;
        return name;
    }

    name.path = absolute ? "/" : "";
    for (std::string component : components) {
        std::string direct = joinPath(name.path, component);
        if (component != "." && component != "..") {
            Kind kind = host().look(direct, false).kind;
            if (kind == Kind::unknown) name.certain = false;
            if (kind == Kind::missing) {
                if (!findFolded(name.path, component)) name.certain = false;
                direct = joinPath(name.path, component);
            }
        }
        name.path = std::move(direct);
    }
    return name;
}

}  // namespace dos

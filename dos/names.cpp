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
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

std::string folderOf(const std::string& path) {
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
    if (hasDrive(dosName)) dosName.remove_prefix(2);
    const bool absolute = !dosName.empty() && isSeparator(dosName.front());
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= dosName.size();) {
        std::size_t end = start;
        while (end < dosName.size() && !isSeparator(dosName[end])) ++end;
        if (end > start) components.emplace_back(dosName.substr(start, end - start));
        start = end + 1;
    }
    // The root, or nothing for a relative name; built rather than assigned from a literal,
    // which GCC 12 misreads as an overlapping copy.
    const std::string start(absolute ? 1 : 0, '/');
    HostName name{start};
    for (const std::string& component : components) name.path = joinPath(name.path, component);
    if (name.path.empty()) return HostName{std::string(1, '.')};
    // Most names exist as written: one look settles them.
    Kind written = host().look(name.path, false).kind;
    if (written != Kind::missing) {
        name.certain = written != Kind::unknown;
        return name;
    }

    name.path = start;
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

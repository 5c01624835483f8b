#include "dos/names.h"

#include <map>
#include <vector>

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

FileStatus targetStatus(const HostName& name) {
    if (name.looked && !name.status.link) return name.status;
    return host().look(name.path, true);
}

namespace {

// The listings kept while a ListingCache lives, by folder.
int cacheDepth = 0;
std::map<std::string, std::vector<std::string>> cachedListings;

// The names in a folder, from the cache when it has them; false when the folder cannot be read
// (which is not kept: the next lookup tries again).
bool listFolder(const std::string& folder, const std::vector<std::string>*& names,
                std::vector<std::string>& own) {
    if (cacheDepth == 0) {
        names = &own;
        return host().listFolder(folder, own);
    }
    auto cached = cachedListings.find(folder);
    if (cached == cachedListings.end()) {
        if (!host().listFolder(folder, own)) return false;
        cached = cachedListings.emplace(folder, std::move(own)).first;
    }
    names = &cached->second;
    return true;
}

// The entry of a folder that stands for a component written in any case: the first match in
// byte order, so the same one is chosen on every run. False when the folder exists but cannot
// be read.
bool findFolded(const std::string& folder, std::string& component) {
    std::vector<std::string> own;
    const std::vector<std::string>* names = nullptr;
    if (!listFolder(folder, names, own)) {
        Kind kind = host().look(folder.empty() ? "." : folder, true).kind;
        return kind != Kind::directory && kind != Kind::unknown;
    }
    const std::string* best = nullptr;
    for (const std::string& name : *names)
        if (equalFolded(name, component) && (best == nullptr || name < *best)) best = &name;
    if (best != nullptr) component = *best;
    return true;
}

}  // namespace

HostName resolveName(std::string_view dosName) {
    // Such a host finds the name itself, drive and case included.
    if (host().dosNamesNative()) {
        HostName native;
        native.path = dosName.empty() ? std::string(1, '.') : std::string(dosName);
        return native;
    }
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
    HostName name;
    name.path = start;
    for (const std::string& component : components) name.path = joinPath(name.path, component);
    if (name.path.empty()) {
        name.path.push_back('.');
        return name;
    }
    // Most names exist as written: one look settles them.
    const FileStatus written = host().look(name.path, false);
    if (written.kind != Kind::missing) {
        name.certain = written.kind != Kind::unknown;
        name.looked = true;
        name.status = written;
        return name;
    }

    const std::string writtenPath = std::move(name.path);
    name.path = start;
    for (std::size_t i = 0; i < components.size(); ++i) {
        std::string component = components[i];
        std::string direct = joinPath(name.path, component);
        const bool last = i + 1 == components.size();
        name.looked = false;
        if (component != "." && component != "..") {
            // The whole name as written was looked at already.
            FileStatus status =
                last && direct == writtenPath ? written : host().look(direct, false);
            if (status.kind == Kind::unknown) name.certain = false;
            if (status.kind == Kind::missing) {
                std::string spelled = component;
                if (!findFolded(name.path, component)) name.certain = false;
                direct = joinPath(name.path, component);
                // A name that matches nothing in a folder that could be read is missing.
                name.looked = last && component == spelled && name.certain;
            } else {
                name.looked = last;
            }
            name.status = status;
        }
        name.path = std::move(direct);
    }
    return name;
}

ListingCache::ListingCache() {
    ++cacheDepth;
}

ListingCache::~ListingCache() {
    if (--cacheDepth == 0) cachedListings.clear();
}

}  // namespace dos

#include "files/names.h"

#include <algorithm>
#include <cstdint>

#include "files/drives.h"

namespace dos {

FileStatus targetStatus(const HostName& name) {
    if (name.looked && !name.status.link) return name.status;
    if (!name.folder) return name.status;
    return entries().stat(name.folder->handle(), name.name, true);
}

namespace {

std::string folded(std::string_view name) {
    std::string upper(name);
    for (char& c : upper) c = foldCase(c);
    return upper;
}

// The first match in byte order among names, so the same one is chosen on every run.
void pickFolded(const std::vector<std::string>& names, std::string& component) {
    const std::string* best = nullptr;
    for (const std::string& name : names)
        if (equalFolded(name, component) && (best == nullptr || name < *best)) best = &name;
    if (best != nullptr) component = *best;
}

constexpr int lookupsBeforeIndex = 8;

// The entry of a folder that stands for a component written in any case, from the cache's
// listing when there is a cache. The listing's failure when the folder cannot be read.
Result<> findFolded(const FolderRef& folder, std::string& component, ListingCache* listings) {
    if (listings != nullptr) return listings->findFolded(folder, component);
    Result<std::vector<std::string>> names = folders().listFolder(folder->handle());
    if (!names) return names.failure();
    pickFolded(*names, component);
    return {};
}

struct Components {
    FolderRef base;         // a mapped drive's folder the parts start from, or nullptr
    bool absolute = false;  // without a base: from the root rather than the current folder
    std::vector<std::string> parts;
    char unmappedDrive = 0;
    bool mapped = false;  // on a mapped drive
};

// A POSIX host's view of a DOS name: where its drive starts it, then its components between
// separators of either kind.
Components componentsOf(std::string_view dosName) {
    DriveStart start = driveStart(dosName);
    Components found;
    found.base = start.folder;
    found.unmappedDrive = start.unmappedDrive;
    found.mapped = start.mapped;
    std::string_view rest = start.rest;
    found.absolute = !found.base && !rest.empty() && isSeparator(rest.front());
    for (std::size_t from = 0; from <= rest.size();) {
        std::size_t end = from;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        if (end > from) found.parts.emplace_back(rest.substr(from, end - from));
        from = end + 1;
    }
    return found;
}

FolderRef opened(FolderHandle handle, std::string path) {
    return std::make_shared<const OpenFolder>(handle, std::move(path));
}

// The folder the components name, each found without regard to case where it does not exist
// as written; every step is taken from the folder the step before opened.
FolderRef openComponents(const Components& folder, bool& certain, ListingCache* listings) {
    // A name on a drive that is not mapped is on no folder at all.
    if (folder.unmappedDrive != 0) return nullptr;
    // The root, or nothing for a relative name; built rather than assigned from a literal,
    // which GCC 12 misreads as an overlapping copy.
    const std::string root(folder.absolute ? 1 : 0, '/');
    std::string written = root;
    for (const std::string& part : folder.parts) written = joinPath(written, part);
    if (written.empty()) return folder.base ? folder.base : opened(currentFolder, "");
    const FolderHandle start = folder.base ? folder.base->handle() : currentFolder;
    auto pathFrom = [&](const std::string& below) {
        return folder.base ? joinPath(folder.base->path(), below) : below;
    };

    // Most names exist as written: one open settles them.
    Result<FolderHandle> handle = folders().openFolder(start, written);
    if (handle) return opened(*handle, pathFrom(written));
    if (handle.failure().kind != Failure::Kind::missing) {
        certain = false;
        return nullptr;
    }
    FolderRef at = folder.base;
    if (!at && folder.absolute) {
        handle = folders().openFolder(currentFolder, root);
        if (!handle) {
            certain = false;
            return nullptr;
        }
        at = opened(*handle, root);
    } else if (!at) {
        at = opened(currentFolder, "");
    }
    for (std::string part : folder.parts) {
        handle = folders().openFolder(at->handle(), part);
        if (!handle && handle.failure().kind == Failure::Kind::missing && part != "." &&
            part != "..") {
            if (!findFolded(at, part, listings)) {
                certain = false;
                return nullptr;
            }
            handle = folders().openFolder(at->handle(), part);
        }
        if (!handle) {
            if (handle.failure().kind != Failure::Kind::missing) certain = false;
            return nullptr;
        }
        at = opened(*handle, joinPath(at->path(), part));
    }
    return at;
}

// The split of a name on a host whose names are DOS names: the folder part as written (the
// drive and a root separator kept) and the last component.
std::pair<std::string, std::string> nativeSplit(std::string_view dosName) {
    std::string path(dosName);
    std::size_t start = hasDrive(path) ? 2 : 0;
    std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos || separator < start)
        return {path.substr(0, start), path.substr(start)};
    return {path.substr(0, separator + 1), path.substr(separator + 1)};
}

FolderRef openNative(const FolderRef& base, const std::string& folder, bool& certain) {
    if (folder.empty()) return base ? base : opened(currentFolder, "");
    Result<FolderHandle> handle =
        folders().openFolder(base ? base->handle() : currentFolder, folder);
    if (!handle) {
        if (handle.failure().kind != Failure::Kind::missing) certain = false;
        return nullptr;
    }
    return opened(*handle, shownPath(base ? joinPath(base->path(), folder) : folder));
}

// The scope's folder for the key, opened by open() when there is no scope or it has none yet.
template <typename Open>
FolderRef scoped(FolderScope* scope, const std::string& key, bool& certain, Open open) {
    if (scope != nullptr)
        if (FolderRef known = scope->find(key)) return known;
    FolderRef folder = open(certain);
    // A failed open is not kept: the folder may be made before the next lookup.
    if (scope != nullptr && folder) scope->keep(key, folder);
    return folder;
}

// A drive's folder is told apart by the object that holds it open.
std::string keyOf(const FolderRef& base) {
    return base ? std::to_string(reinterpret_cast<std::uintptr_t>(base.get())) + ":" : "";
}

std::string keyOf(const Components& folder) {
    std::string key = keyOf(folder.base) + std::string(folder.absolute ? 1 : 0, '/');
    for (const std::string& part : folder.parts) key += part + "/";
    return key;
}

FolderRef openFolderOf(const Components& folder, bool& certain, Lookups lookups) {
    return scoped(lookups.folders, keyOf(folder), certain,
                  [&](bool& known) { return openComponents(folder, known, lookups.listings); });
}

FolderRef openNativeFolder(const FolderRef& base, const std::string& folder, bool& certain,
                           Lookups lookups) {
    return scoped(lookups.folders, keyOf(base) + folder, certain,
                  [&](bool& known) { return openNative(base, folder, known); });
}

}  // namespace

Result<FolderRef> openFolder(std::string_view dosFolder, Lookups lookups) {
    bool certain = true;
    FolderRef folder;
    if (folders().namePolicy().dosNames) {
        DriveStart start = driveStart(dosFolder);
        if (start.unmappedDrive == 0)
            folder = openNativeFolder(start.folder, std::string(start.rest), certain, lookups);
    } else {
        folder = openFolderOf(componentsOf(dosFolder), certain, lookups);
    }
    if (folder) return folder;
    return Failure{certain ? Failure::Kind::missing : Failure::Kind::failed, 0};
}

HostName resolveName(std::string_view dosName, Lookups lookups) {
    HostName name;
    bool mapped = false;
    if (folders().namePolicy().dosNames) {
        // Such a host finds the name itself, drive and case included.
        DriveStart start = driveStart(dosName);
        mapped = start.mapped;
        auto [folder, last] = nativeSplit(start.rest);
        name.name = last.empty() ? std::string(1, '.') : last;
        name.unmappedDrive = start.unmappedDrive;
        if (start.folder) {
            name.path = shownPath(joinPath(start.folder->path(), start.rest));
        } else if (start.mapped) {
            name.path = start.rest.empty() ? std::string(1, '.') : shownPath(start.rest);
        } else {
            name.path = dosName.empty() ? std::string(1, '.') : shownPath(std::string(dosName));
        }
        if (start.unmappedDrive == 0)
            name.folder = openNativeFolder(start.folder, folder, name.certain, lookups);
    } else {
        Components components = componentsOf(dosName);
        name.unmappedDrive = components.unmappedDrive;
        mapped = components.mapped;
        if (components.parts.empty()) {
            name.name.assign(1, '.');
        } else {
            name.name = std::move(components.parts.back());
            components.parts.pop_back();
        }
        name.folder = openFolderOf(components, name.certain, lookups);
        std::string folderPath;
        if (name.folder) {
            folderPath = name.folder->path();
        } else {
            folderPath = components.base ? components.base->path()
                                         : std::string(components.absolute ? 1 : 0, '/');
            for (const std::string& part : components.parts)
                folderPath = joinPath(folderPath, part);
        }
        name.path =
            name.name == "." && !folderPath.empty() ? folderPath : joinPath(folderPath, name.name);
    }
    name.onMappedDrive = mapped;
    if (!name.folder) {
        // A name in a folder that is not there is missing.
        name.looked = name.certain;
        return name;
    }
    name.status = entries().stat(name.folder->handle(), name.name, false);
    if (name.status.kind == Kind::missing && !folders().namePolicy().dosNames && name.name != "." &&
        name.name != "..") {
        std::string spelled = name.name;
        if (!findFolded(name.folder, name.name, lookups.listings)) {
            // The folder is open but cannot be listed: the name may be there in another case.
            name.certain = false;
            return name;
        }
        if (name.name != spelled) {
            name.path = joinPath(folderOf(name.path), name.name);
            name.status = entries().stat(name.folder->handle(), name.name, false);
        }
    }
    if (name.status.kind == Kind::unknown) name.certain = false;
    name.looked = name.certain;
    return name;
}

FolderRef FolderScope::find(const std::string& key) const {
    auto known = folders_.find(key);
    return known != folders_.end() ? known->second : nullptr;
}

Result<> ListingCache::findFolded(const FolderRef& folder, std::string& component) {
    auto cached = listings_.find(folder.get());
    if (cached == listings_.end()) {
        Result<std::vector<std::string>> names = folders().listFolder(folder->handle());
        if (!names) return names.failure();
        Listing listing{folder, std::move(*names), 0, {}};
        cached = listings_.emplace(folder.get(), std::move(listing)).first;
    }
    Listing& listing = cached->second;
    if (++listing.lookups <= lookupsBeforeIndex) {
        pickFolded(listing.names, component);
        return {};
    }
    if (!listing.names.empty()) {
        listing.index.reserve(listing.names.size());
        for (std::string& name : listing.names) {
            auto [at, made] = listing.index.try_emplace(folded(name), name);
            if (!made && name < at->second) at->second = std::move(name);
        }
        listing.names.clear();
    }
    auto found = listing.index.find(folded(component));
    if (found != listing.index.end()) component = found->second;
    return {};
}

}  // namespace dos

#include "files/names.h"

#include <algorithm>
#include <cstdint>

#include "files/drives.h"

namespace dos {

Result<FileStatus> targetStatus(const HostName& name) {
    if (!name.status || !name.status->link || !name.folder) return name.status;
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

// Where a DOS name starts on the host, and the rest as the system splits it.
struct Start {
    FolderRef base;  // a mapped drive's folder the rest starts from, or nullptr
    char unmappedDrive = 0;
    bool mapped = false;  // on a mapped drive
    SplitName rest;
};

Start startOf(std::string_view dosName) {
    DriveStart drive = driveStart(dosName);
    return Start{drive.folder, drive.unmappedDrive, drive.mapped, paths().split(drive.rest)};
}

FolderRef opened(FolderHandle handle, std::string path) {
    return std::make_shared<const OpenFolder>(handle, std::move(path));
}

// A path below the start as messages show it.
std::string shownFrom(const FolderRef& base, const std::string& written) {
    return paths().shown(base ? paths().join(base->path(), written) : written);
}

// A drive's folder is told apart by the object that holds it open.
std::string keyOf(const FolderRef& base) {
    return base ? std::to_string(reinterpret_cast<std::uintptr_t>(base.get())) + ":" : "";
}

// The folder that root and parts name from base, each part found without regard to case where
// it does not exist as written; every step is taken from the folder the step before opened.
// written is how the system spells the folder, the path it gets when it opens as written. A
// failure: missing when it is not there, unknown when a folder on the way could not be searched.
Result<FolderRef> openComponents(const FolderRef& base, const std::string& root,
                                 const std::vector<std::string>& parts, const std::string& written,
                                 ListingCache* listings) {
    const Failure missing{Failure::Kind::missing, 0}, unsearched{Failure::Kind::unknown, 0};
    std::string whole = root;
    for (const std::string& part : parts) whole = paths().join(whole, part);
    if (whole.empty()) return base ? base : opened(currentFolder, "");
    const FolderHandle start = base ? base->handle() : currentFolder;

    // Most names exist as written: one open settles them.
    Result<FolderHandle> handle = folders().openFolder(start, whole);
    if (handle) return opened(*handle, shownFrom(base, written));
    if (handle.failure().kind != Failure::Kind::missing) return unsearched;
    FolderRef at = base;
    if (!at && !root.empty()) {
        handle = folders().openFolder(currentFolder, root);
        if (!handle) return unsearched;
        at = opened(*handle, paths().shown(root));
    } else if (!at) {
        at = opened(currentFolder, "");
    }
    for (std::string part : parts) {
        // An empty last name is the folder itself.
        if (part.empty()) continue;
        handle = folders().openFolder(at->handle(), part);
        if (!handle && handle.failure().kind == Failure::Kind::missing && part != "." &&
            part != "..") {
            if (!findFolded(at, part, listings)) return unsearched;
            handle = folders().openFolder(at->handle(), part);
        }
        if (!handle) return handle.failure().kind == Failure::Kind::missing ? missing : unsearched;
        at = opened(*handle, paths().join(at->path(), part));
    }
    return at;
}

// The folder, from the scope when it holds one for the same spelling from the same start; a
// failed open is not kept, as the folder may be made before the next lookup.
Result<FolderRef> openFolderOf(const Start& start, const std::vector<std::string>& parts,
                               const std::string& written, Lookups lookups) {
    // A name on a drive that is not mapped is on no folder at all.
    if (start.unmappedDrive != 0) return Failure{Failure::Kind::missing, 0};
    const std::string key = keyOf(start.base) + written;
    if (lookups.folders != nullptr)
        if (FolderRef known = lookups.folders->find(key)) return known;
    Result<FolderRef> folder =
        openComponents(start.base, start.rest.root, parts, written, lookups.listings);
    if (lookups.folders != nullptr && folder) lookups.folders->keep(key, *folder);
    return folder;
}

}  // namespace

Result<FolderRef> openFolder(std::string_view dosFolder, Lookups lookups) {
    const Start start = startOf(dosFolder);
    return openFolderOf(start, start.rest.parts, start.rest.written, lookups);
}

HostName resolveName(std::string_view dosName, Lookups lookups) {
    HostName name;
    Start start = startOf(dosName);
    name.unmappedDrive = start.unmappedDrive;
    name.onMappedDrive = start.mapped;
    std::vector<std::string> parts = std::move(start.rest.parts);
    if (!parts.empty()) {
        name.name = std::move(parts.back());
        parts.pop_back();
    }
    if (name.name.empty()) name.name.assign(1, '.');
    // The folder spelled as a name follows it.
    std::string folderWritten = start.rest.root;
    for (const std::string& part : parts) folderWritten = paths().join(folderWritten, part);
    folderWritten = paths().join(folderWritten, "");
    Result<FolderRef> folder = openFolderOf(start, parts, folderWritten, lookups);
    if (folder) name.folder = *folder;
    const std::string& written = start.rest.written;
    if (!name.folder || folderWritten.empty() ||
        name.folder->path() == shownFrom(start.base, folderWritten)) {
        // Found as written, where the name starts, or not found: the name as it was written.
        name.path =
            start.base || !written.empty() ? shownFrom(start.base, written) : std::string(1, '.');
    } else {
        // A folder on the way was found in another case: the path as found.
        const std::string& folderPath = name.folder->path();
        name.path = name.name == "." && !folderPath.empty() ? folderPath
                                                            : paths().join(folderPath, name.name);
    }
    if (!folder) {
        // A name in a folder that is not there is missing.
        if (folder.failure().kind != Failure::Kind::missing) name.status = folder.failure();
        return name;
    }
    name.status = entries().stat(name.folder->handle(), name.name, false);
    if (name.status && name.status->kind == Kind::missing && name.name != "." &&
        name.name != "..") {
        std::string spelled = name.name;
        if (Result<> listed = findFolded(name.folder, name.name, lookups.listings); !listed) {
            // The folder is open but cannot be listed: the name may be there in another case.
            name.status = Failure{Failure::Kind::unknown, listed.failure().code};
            return name;
        }
        if (name.name != spelled) {
            name.path = paths().join(paths().folderOf(name.path), name.name);
            name.status = entries().stat(name.folder->handle(), name.name, false);
        }
    }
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

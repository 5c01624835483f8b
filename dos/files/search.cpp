/*
 * Answers what a DOS name or pattern finds on the host, and whether the file there may be replaced
 * or deleted. Pattern searches open the folder and test its listed names one by one, while the
 * other functions act on a name already looked up, through the folder it holds open. Deleting
 * applies the replacement check too, but heeds only its read-only answer.
 */
#include "files/search.h"

#include <string>
#include <vector>

#include "host/host.h"

namespace dos {

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    // The general loop would demand a dot, yet this pattern must also match a name such as README.
    if (pattern == "*.*") return true;
    // Iterative glob with one backtrack point for the last star.
    std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            // Lets the last star take one more character and retries: for "*AB" on "AAB", B fails
            // against the second A, so matching restarts there and succeeds.
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int findfirst(std::string_view pattern, Lookups lookups) {
    std::size_t lastSeparator = pattern.find_last_of("\\/");
    std::string_view directory, namePattern = pattern;
    if (lastSeparator != std::string_view::npos) {
        directory = pattern.substr(0, lastSeparator + 1);
        namePattern = pattern.substr(lastSeparator + 1);
    } else if (hasDrive(pattern)) {
        // Without a separator the drive alone is the folder: "C:*.TXT" searches "C:" for "*.TXT".
        directory = pattern.substr(0, 2);
        namePattern = pattern.substr(2);
    }
    Result<FolderRef> folder = openFolder(directory, lookups);
    if (!folder) return -1;
    const FolderHandle handle = (*folder)->handle();
    Result<std::vector<std::string>> names = folders().listFolder(handle);
    if (!names) return -1;
    for (const std::string& name : *names) {
        if (name.front() == '.' || !wildcardMatch(namePattern, name)) continue;
        if (Result<FileStatus> entry = entries().stat(handle, name, true);
            entry && entry->kind == Kind::regular)
            return 0;
    }
    return -1;
}

Result<> replaceable(const HostName& name) {
    // DOS makes no such name, and a host name made of one could drive a terminal that lists it.
    if (holdsControlByte(name.name)) return Failure{Failure::Kind::notADosName, 0};
    if (!name.status) return name.status.failure();
    // A missing folder holds nothing that forbids replacement; Replacement::begin reports it as
    // missing.
    if (!name.folder) return {};
    // A link is replaced as a name, but what it leads to decides whether that is allowed.
    const Result<FileStatus> entry = targetStatus(name);
    if (!entry) return entry.failure();
    switch (entry->kind) {
        case Kind::directory:
        case Kind::other: return Failure{Failure::Kind::notAFile, 0};
        case Kind::regular:
            if (entry->readOnly) return Failure{Failure::Kind::readOnly, 0};
            break;
        case Kind::missing: break;
    }
    return {};
}

int remove(const HostName& name) {
    if (!name.status || !name.folder) return -1;
    const FileStatus& entry = *name.status;
    // A missing name also ends here with -1, so ReplacementSet::commit looks again before counting
    // it as undeleted.
    if (entry.kind != Kind::regular && !entry.link) return -1;
    // A link goes unless it leads to a read-only file.
    if (Result<> free = replaceable(name); !free && free.failure().kind == Failure::Kind::readOnly)
        return -1;
    return entries().unlink(name.folder->handle(), name.name) ? 0 : -1;
}

Result<> awaitRelease(const HostName& name) {
    if (!name.status || !name.folder) return {};
    return entries().awaitRelease(name.folder->handle(), name.name);
}

}  // namespace dos

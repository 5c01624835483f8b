// The file system on Windows: thin wrappers over the Win32 calls. Names arrive as code-page-437
// bytes and go to the system as UTF-16, made absolute behind the \\?\ prefix, so that a bulletin
// called NUL or AUX is a file like any other and never a device. Folders are held open while
// KAVEL works in them; names in them are joined to the folder's path (see Folder below).
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "interrupts.h"
#include "paths.h"
#include "write_all.h"

namespace dos {

namespace {

bool isMissing(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return true;
        default: return false;
    }
}

Failure::Kind kindOf(DWORD error) {
    if (isMissing(error)) return Failure::Kind::missing;
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Failure::Kind::exists
                                                                       : Failure::Kind::failed;
}

Failure failureOf(DWORD error) {
    return Failure{kindOf(error), static_cast<int>(error)};
}

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder KAVEL works in is held open without FILE_SHARE_DELETE: while it is, no one can
// rename or remove it (wine refuses both too, with a sharing violation).
constexpr DWORD shareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Windows has no owner or group that KAVEL could check or set without the security API: every
// file counts as the running user's. A file that replaces another takes over its marks (hidden,
// system, not indexed) as a POSIX file takes over its group.
constexpr std::uint32_t runningUser = 0;
constexpr DWORD takenMarks =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// What a new file gets: read and write for all, as no permission bits stand in its way.
constexpr std::uint32_t newFilePermissions = 0666;

// How often a file another program holds open is tried again.
constexpr DWORD heldPollMilliseconds = 100;

// The hidden file whose lock stands for its folder's.
constexpr const char* lockFileName = ".kavel.lock";

Result<FileStatus> statusOf(HANDLE file) {
    FileStatus status;
    // Wine shows a FIFO as a name that opens as a pipe.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        status.kind = Kind::other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info))
        return Failure{Failure::Kind::unknown, static_cast<int>(GetLastError())};
    const DWORD attributes = info.dwFileAttributes;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status.kind = folder ? Kind::directory : Kind::regular;
    // A folder's read-only mark keeps no file out of it.
    status.readOnly = !folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.permissions = folder ? 0777 : status.readOnly ? 0444 : newFilePermissions;
    status.owner = runningUser;
    status.marks = attributes & takenMarks;
    status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.id =
        FileId{info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    // Only symbolic links and junctions are links; other reparse points (files kept in the
    // cloud, deduplicated ones) are the files themselves.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        status.link = !GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) ||
                      tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
                      tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
    }
    return status;
}

// A single name as the system is to take it: never a separator, nor a colon, which would name
// a stream of a file or a drive.
bool isSingleName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos;
}

// Windows has no openat: the Win32 API names every file by its whole path, so names in an open
// folder are joined to the folder's own path, resolved once when it was opened. The open
// handle keeps the folder itself from being renamed or removed meanwhile; a folder above it
// is not held.
struct Folder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::wstring path;  // \\?\ and absolute, with no link left in it where the system says
};

// The path the system resolved an open folder to, links and junctions followed, so that a
// link on the way that is pointed elsewhere later changes nothing; the path it was opened by
// where the system cannot say.
std::wstring resolvedPath(HANDLE folder, std::wstring opened) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length =
            GetFinalPathNameByHandleW(folder, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return opened;
        if (length < path.size()) {
            path.resize(length);
            return path.starts_with(L"\\\\?\\") ? path : opened;
        }
        path.resize(length);
    }
}

// A rename that replaces a file others have open, as POSIX renames do: the readers keep the old
// file, and the name is the new one at once. Windows 10 1709 and later document it for a holder
// that shares delete (a BBS node showing the bulletin); elsewhere the call fails and MoveFileExW
// is asked instead. MinGW-w64 declares FileRenameInfoEx and the flags only for newer targets than
// kavel.exe's, so they are spelled here as minwinbase.h and winbase.h number them.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD renameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD renamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS
// FILE_RENAME_INFO as FileRenameInfoEx takes it: the flags in place of ReplaceIfExists.
struct RenameInfoEx {
    DWORD flags;
    HANDLE rootDirectory;
    DWORD fileNameLength;  // in bytes
    WCHAR fileName[1];
};

bool renameReplacingOpenFile(const std::wstring& source, const std::wstring& target) {
    HANDLE file = CreateFileW(source.c_str(), DELETE | SYNCHRONIZE, shareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const std::size_t nameBytes = target.size() * sizeof(WCHAR);
    const std::size_t size = offsetof(RenameInfoEx, fileName) + nameBytes + sizeof(WCHAR);
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
    info->flags = renameReplaceIfExists | renamePosixSemantics;
    info->rootDirectory = nullptr;
    info->fileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->fileName, target.data(), nameBytes);
    const bool renamed =
        SetFileInformationByHandle(file, fileRenameInfoEx, info, static_cast<DWORD>(size)) != 0;
    CloseHandle(file);
    return renamed;
}

// Whether a refusal with this code came from another program that has the name open (a node
// showing the bulletin, a virus scanner), as far as the system lets that be told apart from a
// real refusal. A sharing violation always is. Access denied is when the file cannot even be
// looked at (one deleted while a node still holds it: its name goes when the node closes it),
// or, where openCounts, when it is no read-only file or folder and may be opened for deletion,
// so that nothing but its being open stands in the way of replacing it.
bool heldOpen(DWORD error, const std::wstring& path, bool openCounts) {
    if (error == ERROR_SHARING_VIOLATION) return true;
    if (error != ERROR_ACCESS_DENIED) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_ACCESS_DENIED;
    if ((attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0) return false;
    HANDLE probe = CreateFileW(path.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(probe);
    return openCounts;
}

// Whether a path starts from no folder of the caller's: with a drive ("C:") or a separator.
bool startsAnew(const std::string& path) {
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    return drive || (!path.empty() && (path.front() == '\\' || path.front() == '/'));
}

class WindowsFileSystem final : public Folders,
                                public Entries,
                                public OpenFiles,
                                public Locks,
                                public Process {
public:
    // The way to a folder is not checked on Windows (no process here acts for every user), so
    // a name is opened as any folder is, and no link is read.
    Result<FolderHandle> openFolderEntry(FolderHandle folder, const std::string& name) override {
        return openFolder(folder, name);
    }
    Result<std::string> readLink(FolderHandle, const std::string&) override {
        return Failure{Failure::Kind::unsupported, 0};
    }

    Result<FolderHandle> openFolder(FolderHandle base, const std::string& path) override {
        std::wstring name;
        const bool fromBase = base != currentFolder && !startsAnew(path);
        if (fromBase) {
            const Folder* at = folderAt(base);
            if (at == nullptr) return failureOf(ERROR_INVALID_HANDLE);
            name = extendedUnder(at->path, wideName(path));
        } else {
            name = extendedPath(path.empty() ? "." : path);
        }
        if (name.empty()) {
            // The current folder could not be found: nothing is known of the name.
            return Failure{Failure::Kind::failed, ERROR_PATH_NOT_FOUND};
        }
        // Opened for its attributes first, which reads nothing: a name that is no folder (a
        // FIFO under wine) is never opened for its data.
        HANDLE looked = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, shareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (looked == INVALID_HANDLE_VALUE) return failureOf(GetLastError());
        Result<FileStatus> status = statusOf(looked);
        if (!status || status->kind != Kind::directory) {
            CloseHandle(looked);
            if (!status) return Failure{Failure::Kind::failed, status.failure().code};
            return failureOf(ERROR_DIRECTORY);
        }
        // Access to its data (the listing) is what makes the handle's sharing count.
        HANDLE folder = ReOpenFile(looked, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                   shareFolder, FILE_FLAG_BACKUP_SEMANTICS);
        if (folder != INVALID_HANDLE_VALUE) {
            CloseHandle(looked);
        } else if (GetLastError() == ERROR_ACCESS_DENIED) {
            // A folder that may not be listed is still a place to find names in. A handle for
            // its attributes alone takes no part in sharing, so that one does not hold it.
            folder = looked;
        } else {
            const Failure failure = failureOf(GetLastError());
            CloseHandle(looked);
            return failure;
        }
        return keepFolder(Folder{folder, resolvedPath(folder, std::move(name))});
    }

    void closeFolder(FolderHandle folder) override {
        if (folder < 0 || static_cast<std::size_t>(folder) >= folders_.size()) return;
        Folder& open = folders_[static_cast<std::size_t>(folder)];
        if (open.handle != INVALID_HANDLE_VALUE) CloseHandle(open.handle);
        open = Folder{};
    }

    Result<FileStatus> folderStatus(FolderHandle folder) override {
        if (folder == currentFolder) return lookAt(extendedPath("."), true);
        const Folder* open = folderAt(folder);
        if (open == nullptr) return Failure{Failure::Kind::unknown, ERROR_INVALID_HANDLE};
        return statusOf(open->handle);
    }

    // Listed through a handle opened again from the folder's own, so the listing is of the
    // folder that was opened; a fresh handle each time, as wine lists a handle's folder once
    // and shows that listing again when asked to start over.
    Result<std::vector<std::string>> listFolder(FolderHandle folder) override {
        if (folder == currentFolder) {
            Result<FolderHandle> here = openFolder(currentFolder, "");
            if (!here) return here.failure();
            Result<std::vector<std::string>> listed = listFolder(*here);
            closeFolder(*here);
            return listed;
        }
        const Folder* open = folderAt(folder);
        if (open == nullptr) return Failure{Failure::Kind::failed, ERROR_INVALID_HANDLE};
        HANDLE listing = reopen(open->handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, shareAll,
                                FILE_FLAG_BACKUP_SEMANTICS);
        if (listing == INVALID_HANDLE_VALUE)
            return Failure{Failure::Kind::failed, static_cast<int>(GetLastError())};
        std::vector<std::string> names;
        std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned as the entries need
        const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
        FILE_INFO_BY_HANDLE_CLASS batch = FileFullDirectoryRestartInfo;
        while (GetFileInformationByHandleEx(listing, batch, buffer.data(), bytes)) {
            batch = FileFullDirectoryInfo;
            const char* at = reinterpret_cast<const char*>(buffer.data());
            for (;;) {
                const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
                std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(WCHAR));
                if (name != L"." && name != L"..") names.push_back(cp437Name(name));
                if (entry->NextEntryOffset == 0) break;
                at += entry->NextEntryOffset;
            }
        }
        const DWORD ended = GetLastError();
        CloseHandle(listing);
        if (ended != ERROR_NO_MORE_FILES)
            return Failure{Failure::Kind::failed, static_cast<int>(ended)};
        return names;
    }

    std::uint64_t freeSpace(FolderHandle folder) override {
        std::wstring path = folder == currentFolder ? extendedPath(".") : pathOf(folder);
        if (path.empty()) return UINT64_MAX;
        if (path.back() != L'\\') path += L'\\';
        ULARGE_INTEGER available{};
        if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return UINT64_MAX;
        return available.QuadPart;
    }

    // Moves are written through already; this sends the folder's other changes (deletions)
    // down too, where the file system allows a folder to be flushed. Flushing needs write
    // access, which the open folder is reopened with.
    void syncFolder(FolderHandle folder) override {
        HANDLE writable = INVALID_HANDLE_VALUE;
        if (folder == currentFolder) {
            std::wstring here = extendedPath(".");
            if (!here.empty())
                writable = CreateFileW(here.c_str(), GENERIC_WRITE, shareAll, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        } else if (const Folder* open = folderAt(folder)) {
            writable =
                ReOpenFile(open->handle, GENERIC_WRITE, shareAll, FILE_FLAG_BACKUP_SEMANTICS);
        }
        if (writable == INVALID_HANDLE_VALUE) return;
        FlushFileBuffers(writable);
        CloseHandle(writable);
    }

    // The current folder is kept as a plain path (the system keeps no \\?\ one), made absolute
    // first so that the name's drive and dots are taken as everywhere else.
    Result<> changeFolder(const std::string& path) override {
        std::wstring extended = extendedPath(path);
        if (extended.empty()) return Failure{Failure::Kind::failed, ERROR_PATH_NOT_FOUND};
        std::wstring plain = plainPath(extended);
        if (plain.back() != L'\\') plain += L'\\';
        if (!SetCurrentDirectoryW(plain.c_str())) return failureOf(GetLastError());
        return {};
    }

    Result<FileStatus> stat(FolderHandle folder, const std::string& name,
                            bool followLinks) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) return statusOfError(error);
        return lookAt(path, followLinks);
    }

    // Windows cannot look at a name without opening it. The name is first opened for its
    // attributes alone, which reads nothing and disturbs no other program's sharing; only a
    // regular file on a disk is then opened for reading, through that same handle, so a name
    // swapped meanwhile is never opened. A device is never reached at all: the \\?\ path makes
    // NUL or AUX an ordinary name. What the first open cannot avoid: a FIFO under wine opens as
    // a pipe (and is closed again at once).
    Result<OpenedFile> openForReading(FolderHandle folder, const std::string& name) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) return failureOf(error);
        HANDLE looked = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (looked == INVALID_HANDLE_VALUE) return failureOf(GetLastError());
        Result<FileStatus> found = statusOf(looked);
        if (!found || found->kind != Kind::regular) {
            CloseHandle(looked);
            if (!found) return Failure{Failure::Kind::failed, found.failure().code};
            return Failure{Failure::Kind::notAFile, 0};
        }
        HANDLE file = reopen(looked, GENERIC_READ, shareAll, FILE_FLAG_SEQUENTIAL_SCAN);
        error = GetLastError();
        CloseHandle(looked);
        if (file == INVALID_HANDLE_VALUE)
            return Failure{Failure::Kind::failed, static_cast<int>(error)};
        found->link = false;
        return OpenedFile{keep(file), *found};
    }

    // Windows makes no file without a name: every new file has its temporary name from the
    // start.
    Result<NewFile> createNameless(FolderHandle) override {
        return Failure{Failure::Kind::unsupported, 0};
    }
    Result<> nameFile(int, FolderHandle, const std::string&) override {
        return Failure{Failure::Kind::unsupported, 0};
    }

    // Others may delete the name while it is open: an interruption removes a temporary that
    // is still being written, and the system lets it go when the process ends. Its security
    // comes from the folder, as for any file made there.
    Result<NewFile> createExclusive(FolderHandle folder, const std::string& name) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) return failureOf(error);
        // CREATE_NEW fails on any name that exists, a link included.
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) return failureOf(GetLastError());
        if (GetFileType(file) != FILE_TYPE_DISK) {
            CloseHandle(file);
            return Failure{Failure::Kind::notAFile, 0};
        }
        return NewFile{keep(file), Attributes{runningUser, 0, newFilePermissions}};
    }

    // The move replaces a link at the new name, never what it leads to. Windows documents that
    // MoveFileExW fails while another program has the old file open, and the rename by handle
    // while it has it open without FILE_SHARE_DELETE: such a refusal is tried again until the
    // program lets go, within the run's wait for held files.
    Result<> rename(FolderHandle folder, const std::string& from, const std::string& to) override {
        DWORD error = 0;
        std::wstring source = pathIn(folder, from, error);
        std::wstring target = source.empty() ? source : pathIn(folder, to, error);
        if (target.empty()) return failureOf(error);
        // The rename by handle leaves writing the folder through to syncFolder, which follows
        // every set's renames.
        const bool renamed = whileHeldOpen(
            [&] {
                if (renameReplacingOpenFile(source, target) ||
                    MoveFileExW(source.c_str(), target.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
                    return true;
                error = GetLastError();
                return false;
            },
            [&] { return heldOpen(error, target, true) || heldOpen(error, source, false); });
        if (!renamed) return failureOf(error);
        return {};
    }

    // DeleteFileW removes a link itself and never a folder. Under wine it may report success
    // for a read-only file that stays: KAVEL checks that mark itself before it deletes.
    // Reading is judged by an open that is closed again; whether a folder takes a new file
    // cannot be told without making one, so that is allowed.
    Result<> mayAccess(FolderHandle folder, const std::string& name, Access access) override {
        if (access == Access::write) return {};
        Result<OpenedFile> opened = openForReading(folder, name);
        if (!opened) return opened.failure();
        (void)close(opened->handle);
        return {};
    }

    // A name another program holds open without FILE_SHARE_DELETE is tried again until it lets
    // go, within the run's wait for held files.
    Result<> unlink(FolderHandle folder, const std::string& name) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) return failureOf(error);
        const bool deleted = whileHeldOpen(
            [&] {
                if (DeleteFileW(path.c_str()) != 0) return true;
                error = GetLastError();
                return false;
            },
            [&] { return heldOpen(error, path, false); });
        if (!deleted) return failureOf(error);
        return {};
    }

    // A holder that does not share deletion keeps others from opening the file for it: an open
    // for deletion alone, which reads nothing, tells whether one is there.
    Result<> awaitRelease(FolderHandle folder, const std::string& name) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) return {};
        const bool released = whileHeldOpen(
            [&] {
                HANDLE probe = CreateFileW(path.c_str(), DELETE, shareAll, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
                if (probe == INVALID_HANDLE_VALUE) return GetLastError() != ERROR_SHARING_VIOLATION;
                CloseHandle(probe);
                return true;
            },
            [] { return true; });
        if (!released) return Failure{Failure::Kind::failed, ERROR_SHARING_VIOLATION};
        return {};
    }

    Result<std::size_t> read(int handle, char* data, std::size_t size) override {
        DWORD got = 0;
        DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!ReadFile(handleOf(handle), data, wanted, &got, nullptr))
            return Failure{Failure::Kind::failed, static_cast<int>(GetLastError())};
        return static_cast<std::size_t>(got);
    }

    Result<> write(int handle, const char* data, std::size_t size) override {
        DWORD error = writeAll(handleOf(handle), data, size);
        if (error != 0) return Failure{Failure::Kind::failed, static_cast<int>(error)};
        return {};
    }

    Result<> sync(int handle) override {
        if (!FlushFileBuffers(handleOf(handle)))
            return Failure{Failure::Kind::failed, static_cast<int>(GetLastError())};
        return {};
    }

    Result<> close(int handle) override {
        HANDLE file = handleOf(handle);
        if (file == INVALID_HANDLE_VALUE)
            return Failure{Failure::Kind::failed, ERROR_INVALID_HANDLE};
        handles_[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
        if (!CloseHandle(file))
            return Failure{Failure::Kind::failed, static_cast<int>(GetLastError())};
        return {};
    }

    // The new file takes the hidden, system and not-indexed marks it is to have;
    // it is marked for the archive, as new data. Its security comes from the folder, as for
    // any file created there: owner and permission bits have nothing to set.
    void setAttributes(int handle, const Attributes& made, const Attributes& wanted) override {
        const DWORD marks = wanted.marks & takenMarks;
        if (marks == (made.marks & takenMarks)) return;
        FILE_BASIC_INFO info{};  // zero times stay as they are
        info.FileAttributes = marks | FILE_ATTRIBUTE_ARCHIVE;
        SetFileInformationByHandle(handleOf(handle), FileBasicInfo, &info, sizeof info);
    }

    // The lock file is opened for writing, so a user who may only read the folder cannot hold
    // it, and shared with no one, so no other program can open, rename or delete it while a run
    // holds it; LockFileEx locks it as well. Both reach every machine that uses the folder
    // through a network share. The lock goes when the handle is closed or the process ends.
    // Without the security API, which kavel.exe does not use, the file's access comes from the
    // folder: whoever may open it there can keep it busy.
    Result<int> lockFolder(FolderHandle folder, unsigned waitSeconds) override {
        DWORD error = 0;
        std::wstring path = pathIn(folder, lockFileName, error);
        if (path.empty()) return Failure{Failure::Kind::unsupported, static_cast<int>(error)};
        const DWORD pollMilliseconds = 100;
        for (unsigned long waited = 0;; waited += pollMilliseconds) {
            // Not following a link: one put there by someone else is no lock file.
            HANDLE file =
                CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                Result<FileStatus> status = statusOf(file);
                if (!status || status->kind != Kind::regular || status->link) {
                    CloseHandle(file);
                    return Failure{Failure::Kind::unsupported, 0};
                }
                OVERLAPPED start{};
                if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                               &start))
                    return keep(file);
                error = GetLastError();
                CloseHandle(file);
            } else {
                error = GetLastError();
            }
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
                return Failure{Failure::Kind::unsupported, static_cast<int>(error)};
            if (waited >= 1000UL * waitSeconds)
                return Failure{Failure::Kind::busy, static_cast<int>(error)};
            WaitingCall waiting;
            Sleep(pollMilliseconds);
        }
    }

    void unlockFolder(int lock) override {
        HANDLE file = handleOf(lock);
        if (file == INVALID_HANDLE_VALUE) return;
        OVERLAPPED start{};
        UnlockFileEx(file, 0, 1, 0, &start);
        (void)close(lock);
    }

    // Folders opened and files read from now on ask the system not to note their access (as
    // far as the handle is allowed to; wine notes it all the same).
    void keepAccessTimes() override { keepAccessTimes_ = true; }

    std::uint32_t userId() override { return runningUser; }

    // No account is held back from a folder that others may write: Windows has no root rule
    // here.
    bool privileged() override { return false; }

    std::string currentFolderPath() override {
        DWORD size = GetCurrentDirectoryW(0, nullptr);
        std::wstring path(size, L'\0');
        DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, path.data());
        if (length == 0 || length >= size) return ".";
        path.resize(length);
        return cp437Name(path);
    }

    // The system's message for the code, on one line and without its closing full stop, as
    // the POSIX host's strerror gives it.
    std::string describe(int code) override {
        wchar_t text[512];
        DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                          FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                      nullptr, static_cast<DWORD>(code), 0, text,
                                      sizeof text / sizeof text[0], nullptr);
        std::wstring_view words(text, length);
        while (!words.empty() && (words.back() == L' ' || words.back() == L'\r' ||
                                  words.back() == L'\n' || words.back() == L'.'))
            words.remove_suffix(1);
        if (words.empty()) return "error " + std::to_string(code);
        return cp437Name(words);
    }

    unsigned long processNumber() override { return GetCurrentProcessId(); }

private:
    // Makes the attempt until it succeeds or fails for another reason than held(), every 100 ms
    // while the time all such waits of the program took stays within waitSeconds(): a node that
    // shows a bulletin at midnight closes it soon, one that keeps it open costs the wait once.
    template <typename Attempt, typename Held>
    bool whileHeldOpen(Attempt attempt, Held held) {
        const ULONGLONG allowed = 1000ULL * waitSeconds();
        for (;;) {
            if (attempt()) return true;
            if (!held() || heldWaited_ >= allowed) return false;
            const ULONGLONG started = GetTickCount64();
            {
                WaitingCall waiting;
                Sleep(heldPollMilliseconds);
            }
            heldWaited_ += GetTickCount64() - started;
        }
    }

    int keep(HANDLE object) {
        for (std::size_t slot = 0; slot < handles_.size(); ++slot)
            if (handles_[slot] == INVALID_HANDLE_VALUE) {
                handles_[slot] = object;
                return static_cast<int>(slot);
            }
        handles_.push_back(object);
        return static_cast<int>(handles_.size() - 1);
    }

    HANDLE handleOf(int handle) const {
        if (handle < 0 || static_cast<std::size_t>(handle) >= handles_.size())
            return INVALID_HANDLE_VALUE;
        return handles_[static_cast<std::size_t>(handle)];
    }

    // The file a handle is open on, opened again with the access wanted, so that the name is
    // not looked up again. Where access times are kept, the new handle asks the system not to
    // note its reads: that takes the right to write the file's attributes, which the handle
    // does without where it is refused.
    HANDLE reopen(HANDLE file, DWORD access, DWORD share, DWORD flags) const {
        if (keepAccessTimes_) {
            HANDLE keeping = ReOpenFile(file, access | FILE_WRITE_ATTRIBUTES, share, flags);
            if (keeping != INVALID_HANDLE_VALUE) {
                const FILETIME untouched{0xFFFFFFFF, 0xFFFFFFFF};
                SetFileTime(keeping, nullptr, &untouched, nullptr);
                return keeping;
            }
            if (GetLastError() != ERROR_ACCESS_DENIED) return INVALID_HANDLE_VALUE;
        }
        return ReOpenFile(file, access, share, flags);
    }

    FolderHandle keepFolder(Folder folder) {
        for (std::size_t slot = 0; slot < folders_.size(); ++slot)
            if (folders_[slot].handle == INVALID_HANDLE_VALUE) {
                folders_[slot] = std::move(folder);
                return static_cast<FolderHandle>(slot);
            }
        folders_.push_back(std::move(folder));
        return static_cast<FolderHandle>(folders_.size() - 1);
    }

    const Folder* folderAt(FolderHandle folder) const {
        if (folder < 0 || static_cast<std::size_t>(folder) >= folders_.size()) return nullptr;
        const Folder& open = folders_[static_cast<std::size_t>(folder)];
        return open.handle == INVALID_HANDLE_VALUE ? nullptr : &open;
    }

    std::wstring pathOf(FolderHandle folder) const {
        const Folder* open = folderAt(folder);
        return open == nullptr ? std::wstring() : open->path;
    }

    // The \\?\ path of a name in a folder; empty, with the system's code for why, when there
    // is none.
    std::wstring pathIn(FolderHandle folder, const std::string& name, DWORD& error) const {
        if (!isSingleName(name)) {
            error = ERROR_INVALID_NAME;
            return {};
        }
        std::wstring path;
        if (folder == currentFolder) {
            path = extendedPath(name);
            error = ERROR_PATH_NOT_FOUND;  // the current folder could not be found
        } else if (const Folder* open = folderAt(folder)) {
            path = extendedUnder(open->path, wideName(name));
        } else {
            error = ERROR_INVALID_HANDLE;
        }
        return path;
    }

    // What a name that could not be opened for its stat is: missing, or not known.
    static Result<FileStatus> statusOfError(DWORD error) {
        if (!isMissing(error)) return Failure{Failure::Kind::unknown, static_cast<int>(error)};
        FileStatus missing;
        missing.missingCode = static_cast<int>(error);
        return missing;
    }

    // Backup semantics opens folders too; asking for the attributes only never disturbs
    // another program's sharing.
    static Result<FileStatus> lookAt(const std::wstring& path, bool followLinks) {
        if (path.empty()) return Failure{Failure::Kind::unknown, ERROR_PATH_NOT_FOUND};
        HANDLE file = CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (file == INVALID_HANDLE_VALUE) return statusOfError(GetLastError());
        Result<FileStatus> status = statusOf(file);
        CloseHandle(file);
        if (!status) return status;
        // As lstat gives it: a link is neither a file nor a folder itself.
        if (followLinks)
            status->link = false;
        else if (status->link)
            status->kind = Kind::other;
        return status;
    }

    std::vector<HANDLE> handles_;
    std::vector<Folder> folders_;
    bool keepAccessTimes_ = false;
    ULONGLONG heldWaited_ = 0;  // milliseconds spent waiting for held files so far
};

// Made on first use and never destroyed: the process console is made while other files' static
// objects are, and an interruption's clean-ups may still remove names while the program ends.
// Every call through an interface fetches it here first, so the program's thread parks for good
// at its next system call while an interruption runs its clean-ups (the handler's own unlink,
// on another thread, passes).
WindowsFileSystem& windowsFileSystem() {
    interruptionPoint();
    static WindowsFileSystem* const fileSystem = new WindowsFileSystem;
    return *fileSystem;
}

}  // namespace

Folders& systemFolders() {
    return windowsFileSystem();
}

Entries& systemEntries() {
    return windowsFileSystem();
}

OpenFiles& systemOpenFiles() {
    return windowsFileSystem();
}

Locks& systemLocks() {
    return windowsFileSystem();
}

Process& systemProcess() {
    return windowsFileSystem();
}

}  // namespace dos

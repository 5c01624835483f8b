// The host on Windows: thin wrappers over the Win32 calls. Names arrive as code-page-437 bytes
// and go to the system as UTF-16, made absolute behind the \\?\ prefix, so that a bulletin
// called NUL or AUX is a file like any other and never a device. Folders are held open while
// KAVEL works in them; names in them are joined to the folder's path (see Folder below).
#include "host/windows/windows.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "screen/cp437.h"
#include "host/host.h"
#include "files/names.h"
#include "host/platform.h"

namespace dos {

// ---- names ----

std::wstring wideName(std::string_view name) {
    std::wstring wide;
    wide.reserve(name.size());
    for (char byte : name) {
        auto code = static_cast<unsigned char>(byte);
        wide += code < 0x80 ? static_cast<wchar_t>(code) : static_cast<wchar_t>(cp437Glyph(code));
    }
    return wide;
}

std::string cp437Name(std::wstring_view name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (wchar_t c : name) {
        char byte = '?';
        if (c < 0x80) {
            byte = static_cast<char>(c);
        } else {
            for (int code = 0x80; code <= 0xFF; ++code)
                if (cp437Glyph(static_cast<unsigned char>(code)) == static_cast<char32_t>(c)) {
                    byte = static_cast<char>(code);
                    break;
                }
        }
        bytes += byte;
    }
    return bytes;
}

namespace {

std::wstring fullPathOf(const std::wstring& start) {
    DWORD size = GetFullPathNameW(start.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(start.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

// The end of the root of an absolute path: "C:\" or "\\server\share".
std::size_t rootLength(const std::wstring& path) {
    if (!path.starts_with(L"\\\\")) return path.size() >= 3 ? 3 : path.size();
    std::size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
}

void addComponents(std::vector<std::wstring>& components, std::wstring_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        std::wstring_view component = path.substr(start, end - start);
        if (component == L"..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.emplace_back(component);
        }
        start = end + 1;
    }
}

}  // namespace

std::wstring extendedPath(const std::string& path) {
    std::wstring wide = wideName(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.starts_with(L"\\\\?\\")) return wide;
    // The system's path parsing only ever sees the start of the name, which holds no name of
    // the user's: "C:", "\" or ".". Everything after it is taken as written.
    std::wstring base;
    std::size_t rest = 0;
    if (wide.starts_with(L"\\\\")) {
        rest = rootLength(wide);
        base = wide.substr(0, rest);
    } else if (wide.size() >= 2 && wide[1] == L':') {
        bool rooted = wide.size() >= 3 && wide[2] == L'\\';
        base = rooted ? wide.substr(0, 3) : fullPathOf(wide.substr(0, 2));
        rest = rooted ? 3 : 2;
    } else if (!wide.empty() && wide[0] == L'\\') {
        base = fullPathOf(L"\\");
        rest = 1;
    } else {
        base = fullPathOf(L".");
    }
    if (base.empty()) return {};
    std::size_t root = rootLength(base);
    std::vector<std::wstring> components;
    addComponents(components, std::wstring_view(base).substr(root));
    addComponents(components, std::wstring_view(wide).substr(rest));
    std::wstring extended = base.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + base.substr(2, root - 2)
                                                      : L"\\\\?\\" + base.substr(0, root);
    if (extended.back() != L'\\') extended += L'\\';
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) extended += L'\\';
        extended += components[i];
    }
    return extended;
}

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    // The program's name: up to the first blank, or within quotes; backslashes are plain.
    std::wstring program;
    bool quoted = false;
    for (; at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')); ++at) {
        if (line[at] == L'"')
            quoted = !quoted;
        else
            program += line[at];
    }
    arguments.push_back(program);
    for (;;) {
        while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
        if (at >= line.size()) break;
        std::wstring argument;
        quoted = false;
        while (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == L'"') {
                // 2n backslashes and a quote: n backslashes and a quote that opens or closes;
                // 2n + 1: n backslashes and a quote as text.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument += L'"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"';  // "" within quotes is one quote
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, L'\\');
                if (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')))
                    argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

void programArguments(int& argc, char**& argv) {
    static std::vector<std::string> bytes;
    static std::vector<char*> pointers;
    for (const std::wstring& argument : splitCommandLine(GetCommandLineW()))
        bytes.push_back(cp437Name(argument));
    for (std::string& argument : bytes) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(bytes.size());
    argv = pointers.data();
}

// ---- interruptions ----
//
// Windows runs a console control handler in a thread of its own while the program goes on. So
// that the clean-up never sees the program half-way through changing what it cleans up, the
// handler first waits until the program's thread is parked: stopped for good at the start of
// its next host call (never between holdInterrupts and resumeInterrupts), or in a call that may
// wait long, which it never returns from.

namespace {

void (*interruptCleanUp)() = nullptr;
std::atomic<bool> interrupting{false};
std::atomic<bool> programParked{false};
DWORD programThread = 0;
int holdDepth = 0;  // only the program's thread uses it

bool onProgramThread() {
    return programThread != 0 && GetCurrentThreadId() == programThread;
}

[[noreturn]] void parkForGood() {
    programParked.store(true);
    for (;;) Sleep(INFINITE);
}

// Every host call starts here.
void checkpoint() {
    if (interrupting.load() && holdDepth == 0 && onProgramThread()) parkForGood();
}

BOOL WINAPI controlHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interrupting.exchange(true)) {
        for (;;) Sleep(INFINITE);  // the first handler ends the program
    }
    while (!programParked.load()) Sleep(1);
    if (interruptCleanUp != nullptr) interruptCleanUp();
    // As a console program ends when Ctrl-C is not handled.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace

WaitingCall::WaitingCall() : marked_(false) {
    checkpoint();
    if (holdDepth == 0 && onProgramThread()) {
        programParked.store(true);
        marked_ = true;
    }
}

WaitingCall::~WaitingCall() {
    if (!marked_) return;
    programParked.store(false);
    checkpoint();
}

namespace {

// ---- files ----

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

OpenError openErrorOf(DWORD error) {
    if (isMissing(error)) return OpenError::missing;
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? OpenError::exists
                                                                       : OpenError::failed;
}

Failure failureOf(DWORD error) {
    return Failure{openErrorOf(error), static_cast<int>(error)};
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

// The hidden file whose lock stands for its folder's.
constexpr const char* lockFileName = ".kavel.lock";

FileStatus statusOf(HANDLE file) {
    FileStatus status;
    // Wine shows a FIFO as a name that opens as a pipe.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        status.kind = Kind::other;
        return status;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        status.kind = Kind::unknown;
        status.error = static_cast<int>(GetLastError());
        return status;
    }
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

// The end of the root of a \\?\ path: after "\\?\C:\", or at the end of "\\?\UNC\server\share".
std::size_t extendedRootLength(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        std::size_t server = path.find(L'\\', 8);
        if (server == std::wstring::npos) return path.size();
        std::size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share;
    }
    std::size_t volume = path.find(L'\\', 4);
    return volume == std::wstring::npos ? path.size() : volume + 1;
}

// A \\?\ folder path with a relative path put after it; "." and ".." are taken out here, as the
// system takes nothing out of a \\?\ path.
std::wstring extendedUnder(std::wstring path, std::wstring_view relative) {
    const std::size_t root = extendedRootLength(path);
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos) end = relative.size();
        std::wstring_view component = relative.substr(start, end - start);
        if (component == L"..") {
            std::size_t cut = path.find_last_of(L'\\');
            path.resize(cut == std::wstring::npos || cut < root ? root : cut);
        } else if (!component.empty() && component != L".") {
            if (path.back() != L'\\') path += L'\\';
            path += component;
        }
        start = end + 1;
    }
    return path;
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

class WindowsHost final : public Host {
public:
    bool dosNamesNative() override { return true; }

    FolderHandle openFolder(FolderHandle base, const std::string& path, Failure& failure) override {
        checkpoint();
        std::wstring name;
        const bool fromBase = base != currentFolder && !hasDrive(path) &&
                              (path.empty() || !isSeparator(path.front()));
        if (fromBase) {
            const Folder* at = folderAt(base);
            if (at == nullptr) {
                failure = failureOf(ERROR_INVALID_HANDLE);
                return noFolder;
            }
            name = extendedUnder(at->path, wideName(path));
        } else {
            name = extendedPath(path.empty() ? "." : path);
        }
        if (name.empty()) {
            // The current folder could not be found: nothing is known of the name.
            failure = Failure{OpenError::failed, ERROR_PATH_NOT_FOUND};
            return noFolder;
        }
        // Opened for its attributes first, which reads nothing: a name that is no folder (a
        // FIFO under wine) is never opened for its data.
        HANDLE looked = CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, shareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (looked == INVALID_HANDLE_VALUE) {
            failure = failureOf(GetLastError());
            return noFolder;
        }
        FileStatus status = statusOf(looked);
        if (status.kind != Kind::directory) {
            CloseHandle(looked);
            failure = status.kind == Kind::unknown ? Failure{OpenError::failed, status.error}
                                                   : failureOf(ERROR_DIRECTORY);
            return noFolder;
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
            failure = failureOf(GetLastError());
            CloseHandle(looked);
            return noFolder;
        }
        failure = Failure{};
        return keepFolder(Folder{folder, resolvedPath(folder, std::move(name))});
    }

    void closeFolder(FolderHandle folder) override {
        checkpoint();
        if (folder < 0 || static_cast<std::size_t>(folder) >= folders_.size()) return;
        Folder& open = folders_[static_cast<std::size_t>(folder)];
        if (open.handle != INVALID_HANDLE_VALUE) CloseHandle(open.handle);
        open = Folder{};
    }

    FileStatus folderStatus(FolderHandle folder) override {
        checkpoint();
        if (folder == currentFolder) return lookAt(extendedPath("."), true);
        const Folder* open = folderAt(folder);
        if (open == nullptr) return unknownStatus(ERROR_INVALID_HANDLE);
        return statusOf(open->handle);
    }

    // Listed through a handle opened again from the folder's own, so the listing is of the
    // folder that was opened; a fresh handle each time, as wine lists a handle's folder once
    // and shows that listing again when asked to start over.
    bool listFolder(FolderHandle folder, std::vector<std::string>& names) override {
        checkpoint();
        if (folder == currentFolder) {
            Failure failure;
            FolderHandle here = openFolder(currentFolder, "", failure);
            if (here == noFolder) return false;
            bool listed = listFolder(here, names);
            closeFolder(here);
            return listed;
        }
        const Folder* open = folderAt(folder);
        if (open == nullptr) return false;
        HANDLE listing = reopen(open->handle, FILE_LIST_DIRECTORY | SYNCHRONIZE, shareAll,
                                FILE_FLAG_BACKUP_SEMANTICS);
        if (listing == INVALID_HANDLE_VALUE) return false;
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
        const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
        CloseHandle(listing);
        return complete;
    }

    std::uint64_t freeSpace(FolderHandle folder) override {
        checkpoint();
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
        checkpoint();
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

    FileStatus look(FolderHandle folder, const std::string& name, bool followLinks) override {
        checkpoint();
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) {
            FileStatus status = unknownStatus(error);
            if (isMissing(error)) status.kind = Kind::missing;
            return status;
        }
        return lookAt(path, followLinks);
    }

    // Windows cannot look at a name without opening it. The name is first opened for its
    // attributes alone, which reads nothing and disturbs no other program's sharing; only a
    // regular file on a disk is then opened for reading, through that same handle, so a name
    // swapped meanwhile is never opened. A device is never reached at all: the \\?\ path makes
    // NUL or AUX an ordinary name. What the first open cannot avoid: a FIFO under wine opens as
    // a pipe (and is closed again at once).
    int openForReading(FolderHandle folder, const std::string& name, FileStatus& status,
                       Failure& failure) override {
        checkpoint();
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) {
            failure = failureOf(error);
            return -1;
        }
        HANDLE looked = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (looked == INVALID_HANDLE_VALUE) {
            failure = failureOf(GetLastError());
            return -1;
        }
        FileStatus found = statusOf(looked);
        if (found.kind != Kind::regular) {
            CloseHandle(looked);
            failure = found.kind == Kind::unknown ? Failure{OpenError::failed, found.error}
                                                  : Failure{OpenError::notAFile, 0};
            return -1;
        }
        HANDLE file = reopen(looked, GENERIC_READ, shareAll, FILE_FLAG_SEQUENTIAL_SCAN);
        error = GetLastError();
        CloseHandle(looked);
        if (file == INVALID_HANDLE_VALUE) {
            failure = Failure{OpenError::failed, static_cast<int>(error)};
            return -1;
        }
        found.link = false;
        status = found;
        failure = Failure{};
        return keep(file);
    }

    // Others may delete the name while it is open: an interruption removes a temporary that
    // is still being written, and the system lets it go when the process ends.
    int createExclusive(FolderHandle folder, const std::string& name, Attributes& made,
                        Failure& failure) override {
        checkpoint();
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        if (path.empty()) {
            failure = failureOf(error);
            return -1;
        }
        // CREATE_NEW fails on any name that exists, a link included.
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            failure = failureOf(GetLastError());
            return -1;
        }
        if (GetFileType(file) != FILE_TYPE_DISK) {
            CloseHandle(file);
            failure = Failure{OpenError::notAFile, 0};
            return -1;
        }
        made = Attributes{runningUser, 0, newFilePermissions};
        failure = Failure{};
        return keep(file);
    }

    // The move replaces a link at the new name, never what it leads to. Windows documents that
    // it fails while another program has the old file open without FILE_SHARE_DELETE.
    bool rename(FolderHandle folder, const std::string& from, const std::string& to,
                Failure& failure) override {
        checkpoint();
        DWORD error = 0;
        std::wstring source = pathIn(folder, from, error);
        std::wstring target = source.empty() ? source : pathIn(folder, to, error);
        if (target.empty()) {
            failure = failureOf(error);
            return false;
        }
        if (MoveFileExW(source.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
            return true;
        failure = failureOf(GetLastError());
        return false;
    }

    // DeleteFileW removes a link itself and never a folder. Under wine it may report success
    // for a read-only file that stays: KAVEL checks that mark itself before it deletes.
    bool unlink(FolderHandle folder, const std::string& name) override {
        checkpoint();
        DWORD error = 0;
        std::wstring path = pathIn(folder, name, error);
        return !path.empty() && DeleteFileW(path.c_str()) != 0;
    }

    long read(int handle, char* data, std::size_t size) override {
        checkpoint();
        DWORD got = 0;
        DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        if (!ReadFile(handleOf(handle), data, wanted, &got, nullptr)) return -1;
        return static_cast<long>(got);
    }

    bool write(int handle, const char* data, std::size_t size) override {
        checkpoint();
        return writeAll(handleOf(handle), data, size);
    }

    bool sync(int handle) override {
        checkpoint();
        return FlushFileBuffers(handleOf(handle)) != 0;
    }

    bool close(int handle) override {
        checkpoint();
        HANDLE file = handleOf(handle);
        if (file == INVALID_HANDLE_VALUE) return false;
        handles_[static_cast<std::size_t>(handle)] = INVALID_HANDLE_VALUE;
        return CloseHandle(file) != 0;
    }

    // The new file takes the hidden, system and not-indexed marks it is to have;
    // it is marked for the archive, as new data. Its security comes from the folder, as for
    // any file created there: owner and permission bits have nothing to set.
    void setAttributes(int handle, const Attributes& made, const Attributes& wanted) override {
        checkpoint();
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
    LockOutcome lockFolder(FolderHandle folder, unsigned waitSeconds, int& lock) override {
        checkpoint();
        DWORD error = 0;
        std::wstring path = pathIn(folder, lockFileName, error);
        if (path.empty()) return LockOutcome::unavailable;
        const DWORD pollMilliseconds = 100;
        for (unsigned long waited = 0;; waited += pollMilliseconds) {
            // Not following a link: one put there by someone else is no lock file.
            HANDLE file =
                CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                FileStatus status = statusOf(file);
                if (status.kind != Kind::regular || status.link) {
                    CloseHandle(file);
                    return LockOutcome::unavailable;
                }
                OVERLAPPED start{};
                if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                               &start)) {
                    lock = keep(file);
                    return LockOutcome::held;
                }
                error = GetLastError();
                CloseHandle(file);
            } else {
                error = GetLastError();
            }
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
                return LockOutcome::unavailable;
            if (waited >= 1000UL * waitSeconds) return LockOutcome::busy;
            WaitingCall waiting;
            Sleep(pollMilliseconds);
        }
    }

    void unlockFolder(int lock) override {
        HANDLE file = handleOf(lock);
        if (file == INVALID_HANDLE_VALUE) return;
        OVERLAPPED start{};
        UnlockFileEx(file, 0, 1, 0, &start);
        close(lock);
    }

    // Folders opened and files read from now on ask the system not to note their access (as
    // far as the handle is allowed to; wine notes it all the same).
    void keepAccessTimes() override { keepAccessTimes_ = true; }

    std::uint32_t userId() override { return runningUser; }

    // No account is held back from a folder that others may write: Windows has no root rule
    // here.
    bool privileged() override { return false; }

    std::string currentFolderPath() override {
        checkpoint();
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
        checkpoint();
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

    void onInterrupt(void (*cleanUp)()) override {
        interruptCleanUp = cleanUp;
        programThread = GetCurrentThreadId();
        // A program started with Ctrl-C ignored keeps ignoring it: the system does not pass it
        // to handlers then.
        SetConsoleCtrlHandler(controlHandler, TRUE);
    }

    void holdInterrupts() override {
        checkpoint();
        ++holdDepth;
    }

    void resumeInterrupts() override {
        --holdDepth;
        checkpoint();
    }

    bool stdoutIsTerminal() override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }

    // The console is drawn through its cells, never with sequences: TERM says nothing of it.
    bool terminalIsDumb() override { return false; }

    bool terminalSize(int& columns, int& rows) override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        return columns > 0 && rows > 0;
    }

    bool writeStdout(const char* data, std::size_t size) override {
        WaitingCall waiting;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
        std::string text;
        text.reserve(size + size / 16);
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') text += '\r';
            text += data[i];
        }
        return writeAll(out, text.data(), text.size());
    }

    // Standard handles are not numbers that a file opened later could take, so they need
    // nothing. An unattended run (a BBS event) must not stop at a system dialog about a drive
    // without a disk: such a name fails as any other.
    void prepareStandardStreams() override {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    }

    void sleepSeconds(unsigned seconds) override {
        WaitingCall waiting;
        Sleep(seconds * 1000);
    }

private:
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

    static FileStatus unknownStatus(DWORD error) {
        FileStatus status;
        status.kind = Kind::unknown;
        status.error = static_cast<int>(error);
        return status;
    }

    // Backup semantics opens folders too; asking for the attributes only never disturbs
    // another program's sharing.
    static FileStatus lookAt(const std::wstring& path, bool followLinks) {
        if (path.empty()) return unknownStatus(ERROR_PATH_NOT_FOUND);
        HANDLE file = CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            FileStatus status = unknownStatus(error);
            if (isMissing(error)) status.kind = Kind::missing;
            return status;
        }
        FileStatus status = statusOf(file);
        CloseHandle(file);
        // As lstat gives it: a link is neither a file nor a folder itself.
        if (followLinks)
            status.link = false;
        else if (status.link)
            status.kind = Kind::other;
        return status;
    }

    static bool writeAll(HANDLE file, const char* data, std::size_t size) {
        while (size > 0) {
            DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD put = 0;
            if (!WriteFile(file, data, chunk, &put, nullptr) || put == 0) return false;
            data += put;
            size -= put;
        }
        return true;
    }

    std::vector<HANDLE> handles_;
    std::vector<Folder> folders_;
    bool keepAccessTimes_ = false;
};

// Made on first use and never destroyed: the process console is made while main.cpp's globals
// are initialised, before this file's, and writes its last lines through the host at exit.
WindowsHost& windowsHost() {
    static WindowsHost* made = new WindowsHost;
    return *made;
}

Host* replacementHost = nullptr;

}  // namespace

Host& host() {
    return replacementHost != nullptr ? *replacementHost : windowsHost();
}

void useHost(Host* replacement) {
    replacementHost = replacement;
}

Host& systemHost() {
    return windowsHost();
}

}  // namespace dos

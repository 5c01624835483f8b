// The host on Windows: thin wrappers over the Win32 calls. Names arrive as code-page-437 bytes
// and go to the system as UTF-16, made absolute behind the \\?\ prefix, so that a bulletin
// called NUL or AUX is a file like any other and never a device.
#include "dos/host_windows.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "dos/cp437.h"
#include "dos/host.h"
#include "dos/platform.h"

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

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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
        return status;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status.kind = Kind::directory;
    else
        status.kind = Kind::regular;
    status.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    status.permissions = info.dwFileAttributes;
    status.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    status.id =
        FileId{info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return status;
}

class WindowsHost final : public Host {
public:
    bool dosNamesNative() override { return true; }

    FileStatus look(const std::string& path, bool followLinks) override {
        checkpoint();
        FileStatus status;
        std::wstring name = extendedPath(path);
        if (name.empty()) {
            status.kind = Kind::unknown;
            return status;
        }
        // Backup semantics opens folders too; asking for the attributes only never disturbs
        // another program's sharing.
        HANDLE file = CreateFileW(
            name.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            status.kind = isMissing(GetLastError()) ? Kind::missing : Kind::unknown;
            return status;
        }
        status = statusOf(file);
        if (followLinks) status.link = false;
        CloseHandle(file);
        return status;
    }

    bool listFolder(const std::string& path, std::vector<std::string>& names) override {
        checkpoint();
        std::wstring pattern = extendedPath(path.empty() ? "." : path);
        if (pattern.empty()) return false;
        if (pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW entry{};
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            std::wstring_view name = entry.cFileName;
            if (name != L"." && name != L"..") names.push_back(cp437Name(name));
        } while (FindNextFileW(search, &entry));
        bool complete = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(search);
        return complete;
    }

    int openForReading(const std::string& path, OpenError& error) override {
        checkpoint();
        return open(path, GENERIC_READ, shareAll, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, error);
    }

    // Others may delete the name while it is open: an interruption removes a temporary that
    // is still being written, and the system lets it go when the process ends.
    int createExclusive(const std::string& path, OpenError& error) override {
        checkpoint();
        return open(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, error);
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

    // The new file takes the old one's hidden, system and archive marks; its security comes
    // from the folder, as for any file created there.
    void takeAttributes(int handle, const FileStatus& status) override {
        checkpoint();
        DWORD old = status.permissions;
        constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if ((old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0) return;
        FILE_BASIC_INFO info{};  // zero times stay as they are
        info.FileAttributes = old & kept;
        SetFileInformationByHandle(handleOf(handle), FileBasicInfo, &info, sizeof info);
    }

    bool rename(const std::string& from, const std::string& to) override {
        checkpoint();
        std::wstring source = extendedPath(from);
        std::wstring target = extendedPath(to);
        return !source.empty() && !target.empty() &&
               MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }

    bool unlink(const std::string& path) override {
        checkpoint();
        std::wstring name = extendedPath(path);
        return !name.empty() && DeleteFileW(name.c_str()) != 0;
    }

    // Moves are written through already; this sends the folder's other changes (deletions)
    // down too, where the file system allows a folder to be flushed.
    void syncFolder(const std::string& path) override {
        checkpoint();
        HANDLE folder = openFolder(path, GENERIC_WRITE);
        if (folder == INVALID_HANDLE_VALUE) return;
        FlushFileBuffers(folder);
        CloseHandle(folder);
    }

    // Windows locks byte ranges of files only, and a folder may hold no file that exists for
    // every run; a lock file would be left behind by a killed run. So the lock is a named mutex
    // for the folder itself (its volume and index, whatever name reached it): it exists only
    // while a run holds or waits for it, and the system hands it on when that run ends in any
    // way. It reaches every session on the machine when the account may make global names,
    // else those of its own session.
    int lockFolder(const std::string& path) override {
        checkpoint();
        FileStatus folder = look(path.empty() ? "." : path, true);
        if (folder.kind != Kind::directory) return -1;
        std::wstring suffix = L"KAVEL-folder-";
        for (std::uint64_t part : {folder.id.volume, folder.id.index})
            for (int shift = 60; shift >= 0; shift -= 4)
                suffix += L"0123456789abcdef"[(part >> shift) & 0xF];
        HANDLE mutex = nullptr;
        for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
            std::wstring name = space + suffix;
            mutex = CreateMutexW(nullptr, FALSE, name.c_str());
            if (mutex != nullptr) break;
        }
        if (mutex == nullptr) return -1;  // go on without a lock rather than fail
        DWORD result;
        {
            WaitingCall waiting;
            result = WaitForSingleObject(mutex, INFINITE);
        }
        // An abandoned mutex is one whose holder ended without letting go: it is ours now.
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
            CloseHandle(mutex);
            return -1;
        }
        return keep(mutex);
    }

    void unlockFolder(int lock) override {
        HANDLE mutex = handleOf(lock);
        if (mutex == INVALID_HANDLE_VALUE) return;
        ReleaseMutex(mutex);
        close(lock);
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

    static HANDLE openFolder(const std::string& path, DWORD access) {
        std::wstring name = extendedPath(path.empty() ? "." : path);
        if (name.empty()) return INVALID_HANDLE_VALUE;
        return CreateFileW(name.c_str(), access, shareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }

    // Only regular files on a disk are files: a folder or anything else is closed again and
    // fails as a file that is not one.
    int open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
             OpenError& error) {
        std::wstring name = extendedPath(path);
        if (name.empty()) {
            error = OpenError::failed;
            return -1;
        }
        HANDLE file =
            CreateFileW(name.c_str(), access, share, nullptr, disposition, flags, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            error = openErrorOf(GetLastError());
            return -1;
        }
        FileStatus status = statusOf(file);
        if (status.kind != Kind::regular) {
            CloseHandle(file);
            error = status.kind == Kind::unknown ? OpenError::failed : OpenError::notAFile;
            return -1;
        }
        error = OpenError::none;
        return keep(file);
    }

    std::vector<HANDLE> handles_;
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

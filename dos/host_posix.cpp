#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "dos/host.h"

namespace dos::host {

Kind kindOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Kind::missing;
    if (S_ISREG(info.st_mode)) return Kind::regular;
    if (S_ISDIR(info.st_mode)) return Kind::directory;
    return Kind::other;
}

bool entryExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool isSymlinkOrRegular(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode);
}

static FileId idOf(const struct stat& info) {
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

bool identify(const std::string& path, FileId& id) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    id = idOf(info);
    return true;
}

bool writable(const std::string& path) {
    return ::access(path.c_str(), W_OK) == 0;
}

bool listDirectory(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return false;
    while (const dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return true;
}

// O_NONBLOCK keeps a FIFO from stalling the open; the descriptor is checked to be a regular
// file before anything is read or truncated, so a device or FIFO is never used as a file. On a
// regular file O_NONBLOCK changes nothing, so it stays set.
static int openChecked(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The look before each open keeps devices from being opened at all, since opening some of them
// has effects of its own.
int openRegularForReading(const std::string& path) {
    if (kindOf(path) != Kind::regular) return -1;
    return openChecked(path, O_RDONLY);
}

int openRegularForWriting(const std::string& path) {
    Kind kind = kindOf(path);
    if (kind != Kind::regular && kind != Kind::missing) return -1;
    int fd = openChecked(path, O_WRONLY | O_CREAT);
    if (fd < 0) return -1;
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long readSome(int fd, char* data, std::size_t size) {
    for (;;) {
        ssize_t got = ::read(fd, data, size);
        if (got >= 0) return static_cast<long>(got);
        if (errno != EINTR) return -1;
    }
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

bool closeFile(int fd) {
    return ::close(fd) == 0;
}

bool unlinkFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool stdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

bool terminalIsDumb() {
    const char* type = std::getenv("TERM");
    return type != nullptr && std::string_view(type) == "dumb";
}

bool terminalSize(int& columns, int& rows) {
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
        return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

bool writeStdout(const char* data, std::size_t size) {
    return writeAll(STDOUT_FILENO, data, size);
}

void ensureStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free descriptor, which is this one.
        if (::open("/dev/null", O_RDWR) < 0) return;
    }
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

void sleepSeconds(unsigned seconds) {
    struct timespec left {
        static_cast<time_t>(seconds), 0
    };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace dos::host

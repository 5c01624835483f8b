// The host on POSIX systems: thin wrappers over the system calls, nothing more.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <new>
#include <string_view>

#include "dos/host.h"

namespace dos {

namespace {

void (*interruptCleanUp)() = nullptr;

// Removes what the clean-up names, then ends the program as killed by the signal, so that the
// caller's shell sees 128 + its number.
void interrupted(int signal) {
    int savedErrno = errno;
    if (interruptCleanUp != nullptr) interruptCleanUp();
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

FileStatus statusOf(const struct stat& info) {
    FileStatus status;
    if (S_ISREG(info.st_mode))
        status.kind = Kind::regular;
    else if (S_ISDIR(info.st_mode))
        status.kind = Kind::directory;
    else
        status.kind = Kind::other;
    status.link = S_ISLNK(info.st_mode);
    status.readOnly = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    status.id = FileId{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino)};
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    return status;
}

// A descriptor that is not a regular file is closed again: a device or FIFO is never used as a
// file.
int keepIfRegular(int fd, OpenError& error, struct stat& info) {
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        error = OpenError::failed;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        error = OpenError::notAFile;
        return -1;
    }
    error = OpenError::none;
    return fd;
}

OpenError openErrorOf(int number) {
    if (number == ENOENT || number == ENOTDIR) return OpenError::missing;
    return number == EEXIST ? OpenError::exists : OpenError::failed;
}

class PosixHost final : public Host {
public:
    FileStatus look(const std::string& path, bool followLinks) override {
        struct stat info {};
        int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
        if (result != 0) {
            FileStatus status;
            // A name that is not there is missing; a folder on the way that may not be
            // searched, or a failing disk, tells nothing about it.
            status.kind = (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ||
                           errno == ELOOP)
                              ? Kind::missing
                              : Kind::unknown;
            return status;
        }
        return statusOf(info);
    }

    bool listFolder(const std::string& path, std::vector<std::string>& names) override {
        DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
        if (dir == nullptr) {
            // The listing's buffer could not be had: that is the program's memory running
            // out, not a folder that may not be read.
            if (errno == ENOMEM) throw std::bad_alloc();
            return false;
        }
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                names.emplace_back(name);
        }
        bool complete = errno == 0;
        ::closedir(dir);
        return complete;
    }

    // O_NONBLOCK keeps a FIFO from stalling the open; the look before it keeps devices from
    // being opened at all, since opening some of them has effects of its own. On a regular
    // file O_NONBLOCK changes nothing, so it stays set.
    int openForReading(const std::string& path, OpenError& error) override {
        FileStatus status = look(path, true);
        if (status.kind != Kind::regular) {
            error = status.kind == Kind::missing   ? OpenError::missing
                    : status.kind == Kind::unknown ? OpenError::failed
                                                   : OpenError::notAFile;
            return -1;
        }
        return openRegularForReading(path, error);
    }

    int openRegularForReading(const std::string& path, OpenError& error) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = openErrorOf(errno);
            return -1;
        }
        struct stat info {};
        return keepIfRegular(fd, error, info);
    }

    int createExclusive(const std::string& path, OpenError& error) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) {
            error = openErrorOf(errno);
            return -1;
        }
        // O_EXCL made a new regular file. The owner, group and mode new files get are the same
        // for every file made in one folder, so one look per folder tells them.
        std::string folder = path.substr(0, path.find_last_of('/') + 1);
        auto known = newFiles_.find(folder);
        if (known == newFiles_.end()) {
            struct stat info {};
            if (::fstat(fd, &info) != 0) {
                ::close(fd);
                ::unlink(path.c_str());
                error = OpenError::failed;
                return -1;
            }
            known = newFiles_.emplace(folder, Made{info.st_uid, info.st_gid, info.st_mode & 07777})
                        .first;
        }
        made_[fd] = known->second;
        error = OpenError::none;
        return fd;
    }

    long read(int handle, char* data, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(handle, data, size);
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) return -1;
        }
    }

    bool write(int handle, const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t put = ::write(handle, data, size);
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }

    bool sync(int handle) override { return ::fsync(handle) == 0; }

    bool close(int handle) override {
        made_.erase(handle);
        return ::close(handle) == 0;
    }

    void takeAttributes(int handle, const FileStatus& old) override {
        // What the new file already has is not set again.
        auto made = made_.find(handle);
        bool sameOwner = made != made_.end() && made->second.owner == old.owner &&
                         made->second.group == old.group;
        bool sameMode = made != made_.end() && made->second.mode == old.permissions;
        // Only a privileged process may give a file away; others keep their own owner and
        // may still set a group they belong to. The mode comes last: a change of owner clears
        // the set-id bits.
        if (!sameOwner && ::fchown(handle, old.owner, old.group) != 0)
            (void)!::fchown(handle, static_cast<uid_t>(-1), old.group);
        if (!sameOwner || !sameMode) (void)!::fchmod(handle, old.permissions);
    }

    bool rename(const std::string& from, const std::string& to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool unlink(const std::string& path) override { return ::unlink(path.c_str()) == 0; }

    void syncFolder(const std::string& path) override {
        // A folder this program holds locked is open already.
        auto locked = lockedFolders_.find(path.empty() ? "." : path);
        if (locked != lockedFolders_.end()) {
            ::fsync(locked->second);
            return;
        }
        int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    int lockFolder(const std::string& path) override {
        int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) {
                lockedFolders_[path.empty() ? "." : path] = fd;
                return fd;
            }
            if (errno != EINTR) break;
        }
        // A file system without locks: go on without one rather than fail.
        ::close(fd);
        return -1;
    }

    void unlockFolder(int lock) override {
        if (lock < 0) return;
        for (auto held = lockedFolders_.begin(); held != lockedFolders_.end();)
            held = held->second == lock ? lockedFolders_.erase(held) : std::next(held);
        ::close(lock);  // closing the descriptor releases its lock
    }

    // The program never forks, so its number is asked for once.
    unsigned long processNumber() override {
        static const unsigned long number = static_cast<unsigned long>(::getpid());
        return number;
    }

    void onInterrupt(void (*cleanUp)()) override {
        interruptCleanUp = cleanUp;
        struct sigaction action {};
        action.sa_handler = interrupted;
        action.sa_mask = interruptSignals();
        // A signal the caller chose to ignore (nohup, a background job) stays ignored. Held off
        // while the handler goes in, such a signal is never caught in between: setting it back
        // to ignored throws away one that came meanwhile.
        holdInterrupts();
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
                ::sigaction(signal, &previous, nullptr);
        }
        resumeInterrupts();
    }

    void holdInterrupts() override {
        sigset_t signals = interruptSignals();
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    }

    void resumeInterrupts() override {
        sigset_t signals = interruptSignals();
        ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    }

    bool stdoutIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

    bool terminalSize(int& columns, int& rows) override {
        struct winsize size {};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 ||
            size.ws_row == 0)
            return false;
        columns = size.ws_col;
        rows = size.ws_row;
        return true;
    }

    bool terminalIsDumb() override {
        const char* type = std::getenv("TERM");
        return type != nullptr && std::string_view(type) == "dumb";
    }

    bool writeStdout(const char* data, std::size_t size) override {
        return write(STDOUT_FILENO, data, size);
    }

    void prepareStandardStreams() override {
        // One look at all three; open takes the lowest free descriptor, so each /dev/null
        // lands on the lowest closed one in turn.
        struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (::poll(standard, 3, 0) > 0)
            for (const struct pollfd& stream : standard)
                if ((stream.revents & POLLNVAL) != 0 && ::open("/dev/null", O_RDWR) < 0) break;
        ::signal(SIGPIPE, SIG_IGN);
    }

    void sleepSeconds(unsigned seconds) override {
        struct timespec left {
            static_cast<time_t>(seconds), 0
        };
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

private:
    // What each file this host created was made with, while it is open.
    struct Made {
        uid_t owner;
        gid_t group;
        mode_t mode;
    };
    std::map<int, Made> made_;
    // What new files get in each folder this host made one in.
    std::map<std::string, Made> newFiles_;
    // The descriptors of the folders held locked, by the path they were locked under.
    std::map<std::string, int> lockedFolders_;
};

Host* replacementHost = nullptr;

}  // namespace

// Built on first use, so it is there for the console stream that other files' static objects
// construct, and it outlives them.
Host& systemHost() {
    static PosixHost posixHost;
    return posixHost;
}

Host& host() {
    return replacementHost != nullptr ? *replacementHost : systemHost();
}

void useHost(Host* replacement) {
    replacementHost = replacement;
}

}  // namespace dos

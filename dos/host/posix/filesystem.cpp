// The file system on POSIX systems: thin wrappers over the system calls, each in the folder it
// is given through its descriptor.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "host/host.h"
#include "write_all.h"

namespace dos {

namespace {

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
    status.id =
        FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.size = static_cast<std::uint64_t>(info.st_size);
    return status;
}

Failure::Kind kindOf(int number) {
    if (number == ENOENT || number == ENOTDIR) return Failure::Kind::missing;
    return number == EEXIST ? Failure::Kind::exists : Failure::Kind::failed;
}

// The failure errno tells of.
Failure failureOf(int number) {
    return Failure{kindOf(number), number};
}

int descriptorOf(FolderHandle folder) {
    return folder == currentFolder ? AT_FDCWD : folder;
}

// The hidden file whose lock stands for its folder's.
constexpr const char* lockFileName = ".kavel.lock";

class PosixFileSystem final : public Folders,
                              public Entries,
                              public OpenFiles,
                              public Locks,
                              public Process {
    enum class Offer { unknown, works, refused };
    // What new files get in a folder this host made one in, and whether its file system makes
    // files without a name.
    struct NewFiles {
        bool learnt = false;
        Attributes made;
        Offer nameless = Offer::unknown;
    };

public:
    Result<FolderHandle> openFolder(FolderHandle base, const std::string& path) override {
        const char* name = path.empty() ? "." : path.c_str();
        // Read access lists the folder; a folder that may only be searched is still a place to
        // find names in.
        int fd = ::openat(descriptorOf(base), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == EACCES)
            fd = ::openat(descriptorOf(base), name, O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return failureOf(errno);
        return fd;
    }

    Result<FolderHandle> openFolderEntry(FolderHandle folder, const std::string& name) override {
        int fd = ::openat(descriptorOf(folder), name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return Failure{errno == ELOOP ? Failure::Kind::missing : kindOf(errno), errno};
        return fd;
    }

    void closeFolder(FolderHandle folder) override {
        if (folder >= 0) {
            newFiles_.erase(folder);
            ::close(folder);
        }
    }

    Result<FileStatus> folderStatus(FolderHandle folder) override {
        struct stat info {};
        int result = folder == currentFolder ? ::stat(".", &info) : ::fstat(folder, &info);
        if (result != 0) return Failure{Failure::Kind::unknown, errno};
        return statusOf(info);
    }

    Result<std::vector<std::string>> listFolder(FolderHandle folder) override {
        int fd = openWithAccessTime(descriptorOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Failure{Failure::Kind::failed, errno};
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            int number = errno;
            ::close(fd);
            // The listing's buffer could not be had: that is the program's memory running
            // out, not a folder that may not be read.
            if (number == ENOMEM) throw std::bad_alloc();
            return Failure{Failure::Kind::failed, number};
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
                names.emplace_back(name);
        }
        const int number = errno;
        ::closedir(dir);
        if (number != 0) return Failure{Failure::Kind::failed, number};
        return names;
    }

    std::uint64_t freeSpace(FolderHandle folder) override {
        struct statvfs info {};
        int result = folder == currentFolder ? ::statvfs(".", &info) : ::fstatvfs(folder, &info);
        if (result != 0 || info.f_frsize == 0) return UINT64_MAX;
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }

    Result<> changeFolder(const std::string& path) override {
        if (::chdir(path.c_str()) != 0) return failureOf(errno);
        return {};
    }

    void syncFolder(FolderHandle folder) override {
        if (folder != currentFolder) {
            ::fsync(folder);
            return;
        }
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return;
        ::fsync(fd);
        ::close(fd);
    }

    Result<FileStatus> stat(FolderHandle folder, const std::string& name,
                            bool followLinks) override {
        struct stat info {};
        if (::fstatat(descriptorOf(folder), name.c_str(), &info,
                      followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
            // A name that is not there is missing; a folder on the way that may not be
            // searched, or a failing disk, tells nothing about it.
            if (errno != ENOENT && errno != ENOTDIR && errno != ENAMETOOLONG && errno != ELOOP)
                return Failure{Failure::Kind::unknown, errno};
            FileStatus missing;
            missing.missingCode = errno;
            return missing;
        }
        return statusOf(info);
    }

    Result<std::string> readLink(FolderHandle folder, const std::string& name) override {
        std::string target;
        for (std::size_t size = 256;; size *= 2) {
            target.resize(size);
            ssize_t got = ::readlinkat(descriptorOf(folder), name.c_str(), target.data(), size);
            if (got < 0) return failureOf(errno);
            if (static_cast<std::size_t>(got) < size) {
                target.resize(static_cast<std::size_t>(got));
                return target;
            }
        }
    }

    // The name is looked at through an O_PATH descriptor, which opens nothing; only a regular
    // file found there is then opened, through that same descriptor, so a name swapped for a
    // device or FIFO in between is never opened.
    Result<OpenedFile> openForReading(FolderHandle folder, const std::string& name) override {
#ifdef O_PATH
        int found = ::openat(descriptorOf(folder), name.c_str(), O_PATH | O_CLOEXEC);
#else
        // Without O_PATH the stat is an fstatat, and the file opened must be the one seen.
        int found = -1;
        {
            struct stat looked {};
            if (::fstatat(descriptorOf(folder), name.c_str(), &looked, 0) != 0)
                return failureOf(errno);
            if (!S_ISREG(looked.st_mode)) return Failure{Failure::Kind::notAFile, 0};
            int fd = openWithoutProc(folder, name, looked);
            if (fd < 0) return failureOf(errno);
            return OpenedFile{fd, statusOf(looked)};
        }
#endif
        if (found < 0) return failureOf(errno);
        struct stat info {};
        if (::fstat(found, &info) != 0 || !S_ISREG(info.st_mode)) {
            const Failure failure = S_ISREG(info.st_mode) ? Failure{Failure::Kind::failed, errno}
                                                          : Failure{Failure::Kind::notAFile, 0};
            ::close(found);
            return failure;
        }
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", found);
        int fd = openWithAccessTime(AT_FDCWD, through, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) fd = openWithoutProc(folder, name, info);
        int number = errno;
        ::close(found);
        if (fd < 0) return failureOf(number);
        return OpenedFile{fd, statusOf(info)};
    }

    // The file is made in the folder without a name: no other program can open it, and a
    // copy cut short never shows under one. Given a name only once whole, through /proc
    // (linkat of /proc/self/fd/N), as systemd's link_tmpfile does.
    Result<NewFile> createNameless(FolderHandle folder) override {
#ifdef O_TMPFILE
        NewFiles& known = newFiles_[folder];
        if (known.nameless != Offer::refused && procLinks_ != Offer::refused) {
            int fd =
                ::openat(descriptorOf(folder), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, privateMode);
            if (fd >= 0) {
                if (Result<> learnt = learn(known, fd); !learnt) {
                    ::close(fd);
                    return learnt.failure();
                }
                known.nameless = Offer::works;
                if (procLinks_ == Offer::unknown && !procLeadsTo(fd)) {
                    procLinks_ = Offer::refused;
                    ::close(fd);
                } else {
                    procLinks_ = Offer::works;
                    return NewFile{fd, known.made};
                }
            } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
                // A file system or kernel without O_TMPFILE (an old kernel takes the flags
                // for a folder opened to write, EISDIR).
                known.nameless = Offer::refused;
            } else {
                return failureOf(errno);
            }
        }
#else
        (void)folder;
#endif
        return Failure{Failure::Kind::unsupported, 0};
    }

    Result<NewFile> createExclusive(FolderHandle folder, const std::string& name) override {
        int fd =
            ::openat(descriptorOf(folder), name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, privateMode);
        if (fd < 0) return failureOf(errno);
        if (Result<> learnt = learn(newFiles_[folder], fd); !learnt) {
            ::close(fd);
            ::unlinkat(descriptorOf(folder), name.c_str(), 0);
            return learnt.failure();
        }
        return NewFile{fd, newFiles_[folder].made};
    }

    Result<> nameFile(int handle, FolderHandle folder, const std::string& name) override {
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", handle);
        if (::linkat(AT_FDCWD, through, descriptorOf(folder), name.c_str(), AT_SYMLINK_FOLLOW) != 0)
            return failureOf(errno);
        return {};
    }

    Result<> rename(FolderHandle folder, const std::string& from, const std::string& to) override {
        int fd = descriptorOf(folder);
        if (::renameat(fd, from.c_str(), fd, to.c_str()) != 0) return failureOf(errno);
        return {};
    }

    Result<> mayAccess(FolderHandle folder, const std::string& name, Access access) override {
        // A folder is written through its names, which also needs search access.
        int mode = access == Access::read ? R_OK : name == "." ? W_OK | X_OK : W_OK;
        if (::faccessat(descriptorOf(folder), name.c_str(), mode, AT_EACCESS) != 0)
            return failureOf(errno);
        return {};
    }

    Result<> unlink(FolderHandle folder, const std::string& name) override {
        if (::unlinkat(descriptorOf(folder), name.c_str(), 0) != 0) return failureOf(errno);
        return {};
    }

    // An open file never stands in the way of a rename or an unlink here.
    Result<> awaitRelease(FolderHandle, const std::string&) override {
        return {};
    }

    Result<std::size_t> read(int handle, char* data, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(handle, data, size);
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return Failure{Failure::Kind::failed, errno};
        }
    }

    Result<> write(int handle, const char* data, std::size_t size) override {
        if (!writeAll(handle, data, size)) return Failure{Failure::Kind::failed, errno};
        return {};
    }

    Result<> sync(int handle) override {
        if (::fsync(handle) != 0) return Failure{Failure::Kind::failed, errno};
        return {};
    }

    Result<> close(int handle) override {
        if (::close(handle) != 0) return Failure{Failure::Kind::failed, errno};
        return {};
    }

    void setAttributes(int handle, const Attributes& made, const Attributes& wanted) override {
        // Only a privileged process may give a file away; others keep their own owner and may
        // still set a group they belong to. The mode comes last, as a change of owner clears
        // the set-id bits; the set-id and sticky bits are never set. The file was made with
        // the owner's access only.
        if (made.owner != wanted.owner || made.group != wanted.group) {
            if (::fchown(handle, wanted.owner, wanted.group) != 0)
                (void)!::fchown(handle, static_cast<uid_t>(-1), wanted.group);
        }
        if ((wanted.permissions & permissionBits) != (privateMode & ~processUmask()))
            (void)!::fchmod(handle, wanted.permissions & permissionBits);
    }

    // The lock file must be the running user's own regular file, with one link and mode 0600:
    // then no one else can open it, to hold the lock, or had it open before. It is opened
    // for reading only (flock needs no more), without following a link or blocking on a FIFO,
    // and one in any other form is never written or changed: in the user's own folder it is
    // replaced by a fresh one, elsewhere the run stops (planted).
    Result<int> lockFolder(FolderHandle folder, unsigned waitSeconds) override {
        Failure::Kind refused = Failure::Kind::unsupported;
        int fd = openLockFile(folder, refused);
        if (fd < 0) return Failure{refused, 0};
        // Polled rather than waited for: a wait that a signal cannot bound would need a timer.
        const long pollMilliseconds = 100;
        for (long waited = 0;; waited += pollMilliseconds) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || waited >= 1000L * static_cast<long>(waitSeconds)) break;
            struct timespec pause {
                0, pollMilliseconds * 1000000L
            };
            while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
        // Any other failure is a file system that offers no locks (ENOLCK, EOPNOTSUPP, EINVAL).
        const int number = errno;
        ::close(fd);
        return Failure{number == EWOULDBLOCK ? Failure::Kind::busy : Failure::Kind::unsupported,
                       number};
    }

    void unlockFolder(int lock) override {
        if (lock >= 0) ::close(lock);  // closing the descriptor releases its lock
    }

    // The program never changes its user, so it is asked for once.
    std::uint32_t userId() override {
        return user_;
    }

    bool privileged() override {
        return user_ == 0;
    }

    std::string currentFolderPath() override {
        std::string path(256, '\0');
        while (::getcwd(path.data(), path.size()) == nullptr) {
            if (errno != ERANGE) return ".";
            path.resize(path.size() * 2);
        }
        path.resize(std::strlen(path.c_str()));
        return path;
    }

    std::string describe(int code) override {
        return std::strerror(code);
    }

    void keepAccessTimes() override {
#ifdef O_NOATIME
        noAccessTime_ = O_NOATIME;
#endif
    }

    // The program never forks, so its number is asked for once.
    unsigned long processNumber() override {
        static const unsigned long number = static_cast<unsigned long>(::getpid());
        return number;
    }

private:
    int openWithAccessTime(int folder, const char* name, int flags) {
        int fd = ::openat(folder, name, flags | noAccessTime_);
        if (fd < 0 && errno == EPERM && noAccessTime_ != 0) fd = ::openat(folder, name, flags);
        return fd;
    }

    // The folder's lock file, opened for reading; -1 with the kind of failure when there is
    // none to use.
    int openLockFile(FolderHandle folder, Failure::Kind& refused) {
        const int at = descriptorOf(folder);
        for (int attempt = 0; attempt < 3; ++attempt) {
            int fd = ::openat(at, lockFileName,
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0 && errno == ENOENT) {
                fd = makeLockFile(at, lockFileName);
                if (fd >= 0) return fd;
                if (errno == EEXIST) continue;  // another run made it meanwhile
                return -1;
            }
            struct stat found {};
            if (fd >= 0) {
                if (::fstat(fd, &found) == 0 && ownLockFile(found)) return fd;
                ::close(fd);
            } else if (::fstatat(at, lockFileName, &found, AT_SYMLINK_NOFOLLOW) != 0) {
                // A folder that cannot be searched offers no lock. A name that is there but
                // cannot be opened (a link, a socket, another user's file) is no lock file.
                return -1;
            }
            // A folder there cannot be renamed over: it stays as it is.
            if (S_ISDIR(found.st_mode)) break;
            fd = replaceLockFile(folder, found);
            if (fd >= 0) return fd;
            // EAGAIN: another run replaced it first, so it is looked at again.
            if (errno != EAGAIN) break;
        }
        refused = Failure::Kind::planted;
        return -1;
    }

    // A fresh lock file, readable and writable by its owner only whatever the umask.
    static int makeLockFile(int at, const char* name) {
        int fd = ::openat(at, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          privateMode);
        if (fd >= 0 && ::fchmod(fd, privateMode) != 0) {
            int number = errno;
            ::close(fd);
            ::unlinkat(at, name, 0);
            errno = number;
            return -1;
        }
        return fd;
    }

    bool ownLockFile(const struct stat& info) const {
        return S_ISREG(info.st_mode) && info.st_uid == user_ && info.st_nlink == 1 &&
               (info.st_mode & 07777) == privateMode;
    }

    // In the running user's own folder, a fresh lock file is made under a name of its own and
    // renamed over the one looked at there; -1 when the folder is another's, the rename fails,
    // or (EAGAIN) the name no longer leads to the file looked at.
    int replaceLockFile(FolderHandle folder, const struct stat& planted) {
        Result<FileStatus> status = folderStatus(folder);
        if (!status || status->kind != Kind::directory || status->owner != user_) {
            errno = EPERM;
            return -1;
        }
        const int at = descriptorOf(folder);
        // The sweep's form, count 0: a killed run's leftover of it is swept as any other.
        const std::string fresh = ".kavel-" + std::to_string(processNumber()) + "-0.tmp";
        int fd = makeLockFile(at, fresh.c_str());
        if (fd < 0 && errno == EEXIST && ::unlinkat(at, fresh.c_str(), 0) == 0)
            fd = makeLockFile(at, fresh.c_str());
        if (fd < 0) return -1;
        struct stat there {};
        bool same = ::fstatat(at, lockFileName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    there.st_dev == planted.st_dev && there.st_ino == planted.st_ino;
        if (!same || ::renameat(at, fresh.c_str(), at, lockFileName) != 0) {
            int number = same ? errno : EAGAIN;
            ::close(fd);
            ::unlinkat(at, fresh.c_str(), 0);
            errno = number;
            return -1;
        }
        return fd;
    }

    // O_EXCL or O_TMPFILE made a new regular file. The owner and group new files get are the
    // same for every file made in one folder, so one fstat per folder tells them; the mode is
    // what a create with 0666 leaves under the umask (a folder's default ACL, which such a
    // create would follow instead, is not read).
    Result<> learn(NewFiles& known, int fd) {
        if (known.learnt) return {};
        struct stat info {};
        if (::fstat(fd, &info) != 0) return Failure{Failure::Kind::failed, errno};
        known.made = Attributes{info.st_uid, info.st_gid,
                                static_cast<std::uint32_t>(0666 & ~processUmask())};
        known.learnt = true;
        return {};
    }

    // The umask is only had by setting it: asked once, and put back at once.
    mode_t processUmask() {
        if (!umaskKnown_) {
            umask_ = ::umask(0);
            ::umask(umask_);
            umaskKnown_ = true;
        }
        return umask_;
    }

#ifdef O_TMPFILE
    // Whether /proc/self/fd/N leads to the file: without /proc a nameless file could never be
    // named.
    static bool procLeadsTo(int fd) {
        char through[32];
        std::snprintf(through, sizeof through, "/proc/self/fd/%d", fd);
        struct stat there {};
        struct stat open {};
        return ::stat(through, &there) == 0 && ::fstat(fd, &open) == 0 &&
               there.st_dev == open.st_dev && there.st_ino == open.st_ino;
    }
#endif

    // Without /proc, the name is opened again and must lead to the file looked at. A device
    // swapped in at that moment is opened, but O_NONBLOCK and O_NOCTTY keep it from stalling
    // or becoming the terminal, and it is closed at once.
    static int openWithoutProc(FolderHandle folder, const std::string& name,
                               const struct stat& looked) {
        int fd = ::openat(descriptorOf(folder), name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return -1;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || info.st_dev != looked.st_dev ||
            info.st_ino != looked.st_ino) {
            ::close(fd);
            errno = ENOENT;
            return -1;
        }
        return fd;
    }

    // New files are made with their owner's access only, and given theirs once written.
    static constexpr mode_t privateMode = 0600;
    std::map<FolderHandle, NewFiles> newFiles_;
    Offer procLinks_ = Offer::unknown;
    mode_t umask_ = 0;
    bool umaskKnown_ = false;
    const uid_t user_ = ::geteuid();
    // O_NOATIME once access times are to be kept; only a file's owner (or root) may ask it, so
    // an open that is refused it is made again without.
    int noAccessTime_ = 0;
};

// Never destroyed: what other files' static objects hold (open folders, the console) is still
// given back through it at exit.
PosixFileSystem& posixFileSystem() {
    static PosixFileSystem* const fileSystem = new PosixFileSystem;
    return *fileSystem;
}

}  // namespace

Paths& systemPaths() {
    return posixPaths();
}

Folders& systemFolders() {
    return posixFileSystem();
}

Entries& systemEntries() {
    return posixFileSystem();
}

OpenFiles& systemOpenFiles() {
    return posixFileSystem();
}

Locks& systemLocks() {
    return posixFileSystem();
}

Process& systemProcess() {
    return posixFileSystem();
}

}  // namespace dos

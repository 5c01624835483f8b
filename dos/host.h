// The only door to the host system. Everything in dos/ that touches files, folders, names,
// locks, the console, interruptions or the clock goes through one Host, so the rest of the
// layer is plain logic that can be read and tested without a real disk or terminal. The POSIX
// host is the one a program gets; tests may put a host of their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos {

// Identifies a file on the host: two names with the same id are one file.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileId&) const = default;
};

// What a look at a name found. `unknown` means the host could not tell (a folder on the way
// that may not be searched, an I/O error): such a name must not be taken for a missing one.
enum class Kind { missing, regular, directory, other, unknown };

struct FileStatus {
    Kind kind = Kind::missing;
    bool link = false;      // the name itself is a symbolic link (only from a look that does
                            // not follow links)
    bool readOnly = false;  // no write permission bit at all: read-only for every user
    FileId id;
    // The host's own marks of the file (permission bits, or attributes), its owner and group:
    // what a file that replaces it takes over.
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// Why an open failed.
enum class OpenError { none, missing, exists, notAFile, failed };

class Host {
public:
    virtual ~Host() = default;

    // ---- how DOS names become host paths ----
    // True when the host's own names are DOS names (Windows): a drive prefix keeps its meaning,
    // both separators work and the system itself finds a name in any case, so a DOS name is its
    // own host path. Otherwise (POSIX) resolveName drops the drive and folds the case itself.
    virtual bool dosNamesNative() { return false; }

    // ---- names and folders; paths are host paths ----
    // The status of path, following symbolic links or not.
    virtual FileStatus look(const std::string& path, bool followLinks) = 0;
    // Names in a folder (without "." and ".."); false when it cannot be read.
    virtual bool listFolder(const std::string& path, std::vector<std::string>& names) = 0;

    // ---- files; a handle is a small non-negative number ----
    // Opens an existing regular file for reading.
    virtual int openForReading(const std::string& path, OpenError& error) = 0;
    // The same for a name that a look, not following links, has just found to be a regular
    // file: a host that looks before it opens need not look again. What turns out not to be a
    // regular file is still refused.
    virtual int openRegularForReading(const std::string& path, OpenError& error) {
        return openForReading(path, error);
    }
    // Creates a new regular file for writing; fails if the name exists.
    virtual int createExclusive(const std::string& path, OpenError& error) = 0;
    // Reads up to size bytes; the count, 0 at the end, -1 on an error.
    virtual long read(int handle, char* data, std::size_t size) = 0;
    // Writes all bytes; false on an error.
    virtual bool write(int handle, const char* data, std::size_t size) = 0;
    // Sends what was written down to the disk.
    virtual bool sync(int handle) = 0;
    virtual bool close(int handle) = 0;
    // Gives the open file the marks, owner and group of the file it replaces (as a look at it
    // found them), as far as the process may set them.
    virtual void takeAttributes(int handle, const FileStatus& old) = 0;
    // Moves a file over another name in the same folder, in one step.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Removes a name (a link itself, never its target; never a folder).
    virtual bool unlink(const std::string& path) = 0;
    // Sends a folder's changed entries down to the disk.
    virtual void syncFolder(const std::string& path) = 0;

    // ---- locks: held until released or until the process ends ----
    // Waits for the exclusive lock of an existing folder; -1 when the host cannot lock it.
    virtual int lockFolder(const std::string& path) = 0;
    virtual void unlockFolder(int lock) = 0;

    // A number no other running program has, for names of its own.
    virtual unsigned long processNumber() = 0;

    // ---- interruptions (Ctrl-C, termination, hang-up) ----
    // The function runs when the program is interrupted; it may only remove names (unlink) and
    // write to standard output. Then the program ends as interrupted.
    virtual void onInterrupt(void (*cleanUp)()) = 0;
    // Holds interruptions off until resumed: what runs in between is never cut in two.
    virtual void holdInterrupts() = 0;
    virtual void resumeInterrupts() = 0;

    // ---- the console and the clock ----
    virtual bool stdoutIsTerminal() = 0;
    // The terminal's columns and rows, if it says.
    virtual bool terminalSize(int& columns, int& rows) = 0;
    // Whether the terminal asks for plain lines: TERM=dumb, one that cannot place the cursor
    // or show colours.
    virtual bool terminalIsDumb() = 0;
    // Writes to standard output; a host whose text lines end in CR LF sends each LF as CR LF.
    virtual bool writeStdout(const char* data, std::size_t size) = 0;
    // Makes sure standard input, output and error are open, so that no file the program opens
    // takes their place and receives the screen's text; a reader that goes away must not stop
    // the program in the middle of its work.
    virtual void prepareStandardStreams() = 0;
    virtual void sleepSeconds(unsigned seconds) = 0;
};

// The host in use: the system's own unless a test put another in its place.
Host& host();
// Puts another host in place (nullptr: the system's own again).
void useHost(Host* replacement);
// The system's own host.
Host& systemHost();

}  // namespace dos

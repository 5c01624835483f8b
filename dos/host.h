// The only door to the host system. Everything in dos/ that touches a file descriptor, the file
// tree, the terminal or the clock goes through these thin wrappers, so the rest of the layer is
// plain logic that can be read and tested without a real disk or terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dos::host {

enum class Kind { missing, regular, directory, other };

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// What a path names, following symbolic links (a link to a file is a file).
Kind kindOf(const std::string& path);
// Whether a name exists at all, without following a final symbolic link.
bool entryExists(const std::string& path);
bool isSymlinkOrRegular(const std::string& path);
bool identify(const std::string& path, FileId& id);
bool writable(const std::string& path);

// Names in a directory (without "." and ".."); false when it cannot be read.
bool listDirectory(const std::string& path, std::vector<std::string>& names);

// Opens an existing regular file for reading; -1 for anything else.
int openRegularForReading(const std::string& path);
// Opens a regular file for writing, creating it or truncating it to empty; -1 when the name is
// not a regular file or cannot be written.
int openRegularForWriting(const std::string& path);
// Reads up to size bytes; returns the count, 0 at the end, -1 on error.
long readSome(int fd, char* data, std::size_t size);
// Writes all bytes, retrying short writes; false on error.
bool writeAll(int fd, const char* data, std::size_t size);
bool closeFile(int fd);
bool unlinkFile(const std::string& path);

// The terminal: whether standard output is one, and its size if it says.
bool stdoutIsTerminal();
// Whether TERM says "dumb": a terminal that cannot place the cursor or show colours.
bool terminalIsDumb();
bool terminalSize(int& columns, int& rows);
bool writeStdout(const char* data, std::size_t size);
// Opens /dev/null on any of standard input, output and error that the caller left closed, so
// that no file the program opens later takes their place and receives the screen's text.
void ensureStandardDescriptors();
// A reader that goes away must not kill the program in the middle of its work.
void ignoreBrokenPipe();

void sleepSeconds(unsigned seconds);

}  // namespace dos::host

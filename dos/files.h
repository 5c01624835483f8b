// DOS file services on a POSIX host: DOS path names, text-mode files, the path split, the
// directory search and deletion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/parse_integer.h"

namespace dos {

// The host path a DOS name stands for: both separators work, a drive prefix is dropped, and
// every component that does not exist as written is looked up without regard to case (the
// first match in byte order wins). A component that matches nothing keeps its spelling.
std::string hostPath(std::string_view dosName);

// Whether two DOS names lead to one existing file (the same device and inode).
bool sameFile(std::string_view first, std::string_view second);

// A file opened for reading as text: CR bytes are dropped and the first Ctrl-Z ends the data.
// The end is set by the read that runs into it; a read error is told apart from the end.
class TextReader {
public:
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Only regular files open; directories, devices and FIFOs fail as a missing file does.
    bool open(std::string_view dosName);
    bool eof() const { return atEnd_; }
    bool bad() const { return failed_; }
    std::size_t gcount() const { return count_; }

    // Reads up to size - 1 characters into line, stopping after a LF (consumed, not stored);
    // the text is always terminated.
    void getline(char* line, std::size_t size);
    // Reads up to size characters; gcount() tells how many arrived.
    void read(char* data, std::size_t size);
    // Reads one integer as the position file holds it (see parseInteger); false if none.
    bool readInteger(std::int16_t& value);
    void close();

private:
    // The next character of the text, or -1 at its end or on an error.
    int next();
    int peek();
    bool fill();

    int fd_ = -1;
    bool atEnd_ = false;
    bool dataEnded_ = false;  // Ctrl-Z or the end of the file was seen underneath
    bool failed_ = false;
    std::size_t count_ = 0;
    char* block_ = nullptr;
    std::size_t blockUsed_ = 0;
    std::size_t blockFill_ = 0;
};

// A file opened for writing as text: each LF goes out as CR LF, nothing is added at the end.
// Every write, flush and close error is kept and reported.
class TextWriter {
public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Creates the file or truncates it to empty; fails for directories, devices and FIFOs.
    bool open(std::string_view dosName);
    bool good() const { return !failed_; }
    void write(const char* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Sends out what is buffered; false if this or any earlier write failed.
    bool flush();
    // Flushes and closes; false if anything written since open was lost.
    bool close();

private:
    int fd_ = -1;
    bool failed_ = false;
    char* block_ = nullptr;
    std::size_t blockFill_ = 0;
};

// The integer reader of parse_integer.h over a string.
bool parseInteger(std::string_view text, std::int16_t& value);

// A path as DOS splits it. drive includes the colon, dir the last separator, ext the dot.
struct PathParts {
    std::string drive, dir, name, ext;
};
// The whole split, with nothing cut: leading blanks skipped, drive, directory up to the last
// backslash or slash, name, and extension from the last dot after the directory.
PathParts splitPath(std::string_view path);
// The split as DOS makes it: no more than 80 characters looked at, the drive cut to 2, the
// directory to 65, the name to 8 and the extension to 4 characters. Returns false when that
// changed the drive, directory or name; a cut extension alone still returns true.
bool _splitpath(std::string_view path, PathParts& parts);

// 0 when at least one normal file (a regular file, or a link to one, whose name does not begin
// with a dot) matches the pattern's last component, compared without regard to case; "*.*"
// matches every name. Non-zero otherwise.
int findfirst(std::string_view pattern);
// Whether a name matches a DOS wildcard pattern ("*", "?"), without regard to case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

// Deletes the file the same name lookup finds. Never a directory, device or FIFO, and, as on
// DOS, never a file marked read-only for us. 0 on success.
int remove(std::string_view dosName);

}  // namespace dos

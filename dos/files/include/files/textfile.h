// Text-mode files as DOS keeps them: reading drops CR bytes and ends at the first Ctrl-Z,
// writing turns each LF into CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "files/names.h"
#include "files/open_file.h"
#include "files/parse_integer.h"
#include "host/host.h"

namespace dos {

// A file opened for reading as text: CR bytes are dropped and the first Ctrl-Z ends the data.
// The end is set by the read that runs into it; a read error is told apart from the end.
class TextReader {
public:
    TextReader() = default;
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Only regular files open: a directory, device or FIFO fails as notAFile, a name whose
    // lookup failed as unknown, and a missing file is not one that exists but cannot be read.
    Result<> open(std::string_view dosName) { return open(resolveName(dosName)); }
    Result<> open(const HostName& name);
    // The read failure that set bad().
    const Failure& failure() const { return failure_; }
    // The opened file's status: its size, permission bits, owner and group.
    const FileStatus& status() const { return status_; }
    bool eof() const { return atEnd_; }
    bool bad() const { return failed_; }
    std::size_t gcount() const { return count_; }

    // At the start of the text: skips a UTF-8 byte-order mark (EF BB BF), which an editor may
    // put before the first line; whether there was one.
    bool skipByteOrderMark();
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

    OpenFile file_;
    Failure failure_;
    FileStatus status_;
    bool atEnd_ = false;
    bool dataEnded_ = false;  // Ctrl-Z or the end of the file was seen underneath
    bool failed_ = false;
    std::size_t count_ = 0;
    // From the first open on, kept from file to file: fresh memory for each of a set's
    // variants would cost more than reading them.
    std::unique_ptr<char[]> block_;
    std::size_t blockUsed_ = 0;
    std::size_t blockFill_ = 0;
};

// Text written to a new file: each LF goes out as CR LF, nothing is added at the end. Every
// write, flush, sync and close error is kept and reported.
class TextWriter {
public:
    TextWriter() = default;
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Takes over a file the host opened for writing.
    void attach(int handle);
    bool good() const { return !failed_; }
    // The first write, fsync or close that failed, which cleared good().
    const Failure& failure() const { return failure_; }
    void write(const char* data, std::size_t size);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Sends out what is buffered; the failure of this or any earlier write.
    Result<> flush();
    // Flushes and fsyncs the file; a failure if anything written since it was attached was
    // lost.
    Result<> sync();
    // The open file, for what is done to it between its sync and its close.
    int handle() const { return file_.handle(); }
    // Closes the file after its sync; a failure if the close reported an error (or one came
    // before).
    Result<> closeChecked();
    // Closes without waiting for the disk.
    void close();

private:
    // Keeps the step's failure unless an earlier one is kept; the kept one, if any.
    Result<> outcome(Result<> step);

    OpenFile file_;
    bool failed_ = false;
    Failure failure_;
    // While a file is attached: a set of replacements holds one writer's block at a time.
    std::unique_ptr<char[]> block_;
    std::size_t blockFill_ = 0;
};

// The bytes a text copy of the file writes: its text up to a Ctrl-Z, less its CRs, with a CR
// for each LF; counted only until they pass limit. A failure when the file cannot be opened or
// read.
Result<std::uint64_t> writtenSize(const HostName& name, std::uint64_t limit);

// The integer reader of parse_integer.h over a string.
bool parseInteger(std::string_view text, std::int16_t& value);

}  // namespace dos

#include "dos/files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/host.h"

namespace dos {

namespace {

// Large enough that system calls cost little beside the copying, small enough that memory stays
// flat: a reader and a writer together stay well under a megabyte.
constexpr std::size_t blockSize = 256 * 1024;
constexpr char ctrlZ = 0x1A;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

char foldCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equalFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldCase(a[i]) != foldCase(b[i])) return false;
    return true;
}

bool hasDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// Blocks are reused from file to file: a rotation opens a dozen files, and fresh memory for each
// would cost more than the reading and writing itself. At most a reader and a writer are open
// at once, so one spare block is kept.
char* spareBlock = nullptr;

char* takeBlock() {
    char* block = spareBlock != nullptr ? spareBlock : new char[blockSize];
    spareBlock = nullptr;
    return block;
}

void giveBlock(char* block) {
    if (block == nullptr) return;
    if (spareBlock == nullptr)
        spareBlock = block;
    else
        delete[] block;
}

std::string joinPath(const std::string& directory, const std::string& component) {
    if (directory.empty()) return component;
    if (directory == "/") return "/" + component;
    return directory + "/" + component;
}

// The directory entry that stands for a component written in any case: the first match in byte
// order, so the same one is chosen on every run.
std::string findFolded(const std::string& directory, const std::string& component) {
    std::vector<std::string> names;
    if (!host::listDirectory(directory, names)) return component;
    const std::string* best = nullptr;
    for (const std::string& name : names)
        if (equalFolded(name, component) && (best == nullptr || name < *best)) best = &name;
    return best != nullptr ? *best : component;
}

}  // namespace

std::string hostPath(std::string_view dosName) {
    if (hasDrive(dosName)) dosName.remove_prefix(2);
    const bool absolute = !dosName.empty() && isSeparator(dosName.front());
    std::vector<std::string> components;
    for (std::size_t start = 0; start <= dosName.size();) {
        std::size_t end = start;
        while (end < dosName.size() && !isSeparator(dosName[end])) ++end;
        if (end > start) components.emplace_back(dosName.substr(start, end - start));
        start = end + 1;
    }
    std::string written = absolute ? "/" : "";
    for (const std::string& component : components) written = joinPath(written, component);
    if (written.empty()) return ".";
    // Most names exist as written: one look settles them.
    if (host::entryExists(written)) return written;

    std::string resolved = absolute ? "/" : "";
    for (const std::string& component : components) {
        std::string direct = joinPath(resolved, component);
        if (component == "." || component == ".." || host::entryExists(direct))
            resolved = std::move(direct);
        else
            resolved = joinPath(resolved, findFolded(resolved, component));
    }
    return resolved;
}

bool sameFile(std::string_view first, std::string_view second) {
    host::FileId firstId, secondId;
    return host::identify(hostPath(first), firstId) && host::identify(hostPath(second), secondId) &&
           firstId == secondId;
}

// ---- reading ----

TextReader::~TextReader() {
    close();
}

bool TextReader::open(std::string_view dosName) {
    close();
    fd_ = host::openRegularForReading(hostPath(dosName));
    if (fd_ < 0) return false;
    atEnd_ = dataEnded_ = failed_ = false;
    count_ = blockUsed_ = blockFill_ = 0;
    block_ = takeBlock();
    return true;
}

void TextReader::close() {
    if (fd_ >= 0) host::closeFile(fd_);
    fd_ = -1;
    giveBlock(block_);
    block_ = nullptr;
}

// Brings in the next block; false at the end of the data or on an error. A Ctrl-Z ends the data
// where it stands, so the rest of the reader only has CR bytes to drop.
bool TextReader::fill() {
    if (dataEnded_ || fd_ < 0) return false;
    long got = host::readSome(fd_, block_, blockSize);
    if (got <= 0) {
        dataEnded_ = true;
        failed_ = got < 0;
        return false;
    }
    blockUsed_ = 0;
    blockFill_ = static_cast<std::size_t>(got);
    if (const void* stop = std::memchr(block_, ctrlZ, blockFill_)) {
        blockFill_ = static_cast<std::size_t>(static_cast<const char*>(stop) - block_);
        dataEnded_ = true;
    }
    return true;
}

int TextReader::peek() {
    for (;;) {
        while (blockUsed_ < blockFill_) {
            char c = block_[blockUsed_];
            if (c != '\r') return static_cast<unsigned char>(c);
            ++blockUsed_;
        }
        if (!fill()) return -1;
    }
}

int TextReader::next() {
    int c = peek();
    if (c >= 0) ++blockUsed_;
    return c;
}

void TextReader::getline(char* line, std::size_t size) {
    count_ = 0;
    if (size == 0) return;
    while (count_ + 1 < size) {
        int c = next();
        if (c < 0) {
            atEnd_ = true;
            break;
        }
        if (c == '\n') break;
        line[count_++] = static_cast<char>(c);
    }
    line[count_] = '\0';
}

void TextReader::read(char* data, std::size_t size) {
    count_ = 0;
    while (count_ < size) {
        if (blockUsed_ == blockFill_ && !fill()) {
            atEnd_ = true;
            return;
        }
        // Copy the run up to the next CR in one piece and step over the CR.
        const char* from = block_ + blockUsed_;
        std::size_t available = std::min(blockFill_ - blockUsed_, size - count_);
        const char* stopCr = static_cast<const char*>(std::memchr(from, '\r', available));
        std::size_t run = stopCr != nullptr ? static_cast<std::size_t>(stopCr - from) : available;
        std::memcpy(data + count_, from, run);
        count_ += run;
        blockUsed_ += run + (stopCr != nullptr ? 1 : 0);
    }
}

bool TextReader::readInteger(std::int16_t& value) {
    return parseInteger([this] { return next(); }, value);
}

bool parseInteger(std::string_view text, std::int16_t& value) {
    std::size_t at = 0;
    return parseInteger(
        [&] {
            return at < text.size() ? static_cast<int>(static_cast<unsigned char>(text[at++])) : -1;
        },
        value);
}

// ---- writing ----

TextWriter::~TextWriter() {
    close();
}

bool TextWriter::open(std::string_view dosName) {
    close();
    fd_ = host::openRegularForWriting(hostPath(dosName));
    if (fd_ < 0) return false;
    failed_ = false;
    blockFill_ = 0;
    block_ = takeBlock();
    return true;
}

void TextWriter::write(const char* data, std::size_t size) {
    if (fd_ < 0 || failed_) return;
    while (size > 0) {
        // Room for the longest step: one run and the CR LF that may end it.
        if (blockSize - blockFill_ < 2 && !flush()) return;
        std::size_t room = blockSize - blockFill_ - 1;
        std::size_t take = std::min(size, room);
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', take));
        std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - data) : take;
        std::memcpy(block_ + blockFill_, data, run);
        blockFill_ += run;
        data += run;
        size -= run;
        if (lf != nullptr) {
            block_[blockFill_++] = '\r';
            block_[blockFill_++] = '\n';
            ++data;
            --size;
        }
    }
}

bool TextWriter::flush() {
    if (fd_ < 0) return false;
    if (!failed_ && blockFill_ > 0 && !host::writeAll(fd_, block_, blockFill_)) failed_ = true;
    blockFill_ = 0;
    return !failed_;
}

bool TextWriter::close() {
    if (fd_ < 0) return false;
    bool written = flush();
    if (!host::closeFile(fd_)) written = false;
    fd_ = -1;
    giveBlock(block_);
    block_ = nullptr;
    return written;
}

// ---- names ----

PathParts splitPath(std::string_view path) {
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    PathParts parts;
    if (hasDrive(path)) {
        parts.drive = std::string(path.substr(0, 2));
        path.remove_prefix(2);
    }
    std::size_t lastSeparator = path.find_last_of("\\/");
    if (lastSeparator != std::string_view::npos) {
        parts.dir = std::string(path.substr(0, lastSeparator + 1));
        path.remove_prefix(lastSeparator + 1);
    }
    std::size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos) {
        parts.ext = std::string(path.substr(dot));
        path = path.substr(0, dot);
    }
    parts.name = std::string(path);
    return parts;
}

bool _splitpath(std::string_view path, PathParts& parts) {
    constexpr std::size_t lookLimit = 80;
    while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
    parts = splitPath(path.substr(0, std::min(path.size(), lookLimit)));
    bool whole = true;
    if (path.size() > lookLimit) {
        PathParts all = splitPath(path);
        whole = all.drive == parts.drive && all.dir == parts.dir && all.name == parts.name;
    }
    auto cut = [&whole](std::string& part, std::size_t limit) {
        if (part.size() > limit) {
            part.resize(limit);
            whole = false;
        }
    };
    cut(parts.drive, 2);
    cut(parts.dir, 65);
    cut(parts.name, 8);
    // The extension is cut as well, but its loss is not reported: names built from a split
    // keep the drive, directory and name and put an extension of their own after them.
    if (parts.ext.size() > 4) parts.ext.resize(4);
    return whole;
}

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") return true;
    // Iterative glob with one backtrack point for the last star.
    std::size_t p = 0, n = 0, starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldCase(pattern[p]) == foldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

int findfirst(std::string_view pattern) {
    std::size_t lastSeparator = pattern.find_last_of("\\/");
    std::string_view directory, namePattern = pattern;
    if (lastSeparator != std::string_view::npos) {
        directory = pattern.substr(0, lastSeparator + 1);
        namePattern = pattern.substr(lastSeparator + 1);
    } else if (hasDrive(pattern)) {
        namePattern = pattern.substr(2);
    }
    std::string hostDirectory = hostPath(directory);
    std::vector<std::string> names;
    if (host::kindOf(hostDirectory) != host::Kind::directory ||
        !host::listDirectory(hostDirectory, names))
        return -1;
    for (const std::string& name : names) {
        if (name.front() == '.' || !wildcardMatch(namePattern, name)) continue;
        if (host::kindOf(joinPath(hostDirectory, name)) == host::Kind::regular) return 0;
    }
    return -1;
}

int remove(std::string_view dosName) {
    std::string path = hostPath(dosName);
    if (!host::isSymlinkOrRegular(path)) return -1;
    if (host::kindOf(path) == host::Kind::regular && !host::writable(path)) return -1;
    return host::unlinkFile(path) ? 0 : -1;
}

}  // namespace dos

#include "files/textfile.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace dos {

namespace {

// Large enough that system calls cost little beside the copying, small enough that memory stays
// flat: a reader and a writer together stay well under a megabyte.
constexpr std::size_t blockSize = 256 * 1024;
constexpr char ctrlZ = 0x1A;

// Not filled with zeros first: nothing reads what was not written.
std::unique_ptr<char[]> newBlock() {
    return std::make_unique_for_overwrite<char[]>(blockSize);
}

}  // namespace

// ---- reading ----

TextReader::~TextReader() {
    close();
}

Result<> TextReader::open(const HostName& name) {
    close();
    if (!name.status) return name.status.failure();
    // What the lookup found decides without another look, unless it was a link.
    const FileStatus& found = *name.status;
    if (!name.folder || (!found.link && found.kind != Kind::regular))
        return Failure{
            found.kind == Kind::missing ? Failure::Kind::missing : Failure::Kind::notAFile,
            found.missingCode};
    Result<OpenedFile> opened = entries().openForReading(name.folder->handle(), name.name);
    if (!opened) return opened.failure();
    file_ = OpenFile(opened->handle);
    status_ = opened->status;
    if (!block_) block_ = newBlock();
    atEnd_ = dataEnded_ = failed_ = false;
    failure_ = Failure{};
    count_ = blockUsed_ = blockFill_ = 0;
    return {};
}

void TextReader::close() {
    file_.reset();
}

// Brings in the next block; false at the end of the data or on an error. A Ctrl-Z ends the data
// where it stands, so the rest of the reader only has CR bytes to drop.
bool TextReader::fill() {
    if (dataEnded_ || !file_) return false;
    Result<std::size_t> got = openFiles().read(file_.handle(), block_.get(), blockSize);
    if (!got || *got == 0) {
        dataEnded_ = true;
        failed_ = !got;
        if (failed_) failure_ = got.failure();  // the system's code says why the read failed
        return false;
    }
    blockUsed_ = 0;
    blockFill_ = *got;
    if (const void* stop = std::memchr(block_.get(), ctrlZ, blockFill_)) {
        blockFill_ = static_cast<std::size_t>(static_cast<const char*>(stop) - block_.get());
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

bool TextReader::skipByteOrderMark() {
    static constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
    if (blockUsed_ == blockFill_ && !fill()) return false;
    if (blockFill_ - blockUsed_ < sizeof mark ||
        std::memcmp(block_.get() + blockUsed_, mark, sizeof mark) != 0)
        return false;
    blockUsed_ += sizeof mark;
    return true;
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
        const char* from = block_.get() + blockUsed_;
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

void TextWriter::attach(int handle) {
    close();
    block_ = newBlock();
    file_ = OpenFile(handle);
    failed_ = false;
    blockFill_ = 0;
}

void TextWriter::write(const char* data, std::size_t size) {
    if (!file_ || failed_) return;
    while (size > 0) {
        // Room for the longest step: one run and the CR LF that may end it.
        if (blockSize - blockFill_ < 2 && !flush()) return;
        std::size_t room = blockSize - blockFill_ - 1;
        std::size_t take = std::min(size, room);
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', take));
        std::size_t run = lf != nullptr ? static_cast<std::size_t>(lf - data) : take;
        std::memcpy(block_.get() + blockFill_, data, run);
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

// Every failure is kept: the first one is what the later calls report.
Result<> TextWriter::outcome(Result<> step) {
    if (!failed_ && !step) {
        failed_ = true;
        failure_ = step.failure();
    }
    if (failed_) return failure_;
    return {};
}

Result<> TextWriter::flush() {
    if (!file_) return Failure{Failure::Kind::failed, 0};
    Result<> written;
    if (!failed_ && blockFill_ > 0)
        written = openFiles().write(file_.handle(), block_.get(), blockFill_);
    blockFill_ = 0;
    return outcome(written);
}

Result<> TextWriter::sync() {
    if (!file_) return Failure{Failure::Kind::failed, 0};
    if (Result<> flushed = flush(); !flushed) return flushed;
    return outcome(openFiles().sync(file_.handle()));
}

Result<> TextWriter::closeChecked() {
    if (!file_) return Failure{Failure::Kind::failed, 0};
    Result<> closed = file_.close();
    block_.reset();
    return outcome(closed);
}

void TextWriter::close() {
    file_.reset();
    block_.reset();
}

Result<std::uint64_t> writtenSize(const HostName& name, std::uint64_t limit) {
    TextReader text;
    if (Result<> opened = text.open(name); !opened) return opened.failure();
    std::uint64_t bytes = 0;
    char block[4096];
    while (!text.eof() && bytes <= limit) {
        text.read(block, sizeof block);
        if (text.bad()) return Failure{Failure::Kind::failed, text.failure().code};
        const std::size_t got = text.gcount();
        bytes += got + static_cast<std::uint64_t>(std::count(block, block + got, '\n'));
    }
    return bytes;
}

}  // namespace dos

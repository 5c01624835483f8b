// Shared by the fuzz targets: a way to hand bytes to the file layer as a file without touching
// the disk.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

// A memory-backed regular file holding the bytes; its name works wherever a file name does.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) {
        fd_ = ::memfd_create("kavel-fuzz", MFD_CLOEXEC);
        if (fd_ < 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            ssize_t put = ::write(fd_, data + done, size - done);
            if (put <= 0) std::abort();
            done += static_cast<std::size_t>(put);
        }
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    const std::string& name() const { return name_; }

private:
    int fd_;
    std::string name_;
};

}  // namespace fuzz

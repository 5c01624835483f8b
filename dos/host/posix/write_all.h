// A write of all bytes to a descriptor, as the POSIX side makes it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace dos {

// Writes every byte, going on after a signal and a short write; false (errno set) on an error.
inline bool writeAll(int fd, const char* data, std::size_t size) {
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

}  // namespace dos

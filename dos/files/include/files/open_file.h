// A file the file system opened, closed when it goes: the handle is never left open nor closed
// twice.
#pragma once

#include <utility>

#include "host/host.h"

namespace dos {

class OpenFile {
public:
    OpenFile() = default;
    explicit OpenFile(int handle) : handle_(handle) {}
    ~OpenFile() { reset(); }
    OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, -1);
        }
        return *this;
    }

    explicit operator bool() const { return handle_ >= 0; }
    int handle() const { return handle_; }
    // Closes it now; a failure when the close reported an error (a write the system could
    // not finish).
    Result<> close() {
        if (handle_ < 0) return {};
        return openFiles().close(std::exchange(handle_, -1));
    }
    // Closes it, if open, whatever the close reports.
    void reset() { (void)close(); }

private:
    int handle_ = -1;
};

}  // namespace dos

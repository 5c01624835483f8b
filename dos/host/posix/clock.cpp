// The clock on POSIX systems.
#include <cerrno>
#include <ctime>

#include "host/host.h"

namespace dos {

namespace {

class PosixClock final : public Clock {
public:
    void sleepSeconds(unsigned seconds) override {
        struct timespec left {
            static_cast<time_t>(seconds), 0
        };
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }
};

}  // namespace

Clock& systemClock() {
    static PosixClock clock;
    return clock;
}

}  // namespace dos

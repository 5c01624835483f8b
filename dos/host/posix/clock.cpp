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
    // Never destroyed: what other files' static objects hold (open folders, the console) is
    // still given back through it at exit.
    static PosixClock* const clock = new PosixClock;
    return *clock;
}

}  // namespace dos

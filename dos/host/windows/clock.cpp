// The clock on Windows.
#include <windows.h>

#include "host/host.h"
#include "interrupts.h"

namespace dos {

namespace {

class WindowsClock final : public Clock {
public:
    void sleepSeconds(unsigned seconds) override {
        WaitingCall waiting;  // an interruption during the pause need not wait for its end
        Sleep(seconds * 1000);
    }
};

}  // namespace

Clock& systemClock() {
    static WindowsClock clock;
    return clock;
}

}  // namespace dos

// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP run the clean-ups, then end the
// program as killed by the signal.
#include <cerrno>
#include <csignal>

#include "host/host.h"

namespace dos {

namespace {

constexpr int maxCleanUps = 4;
// Set before the handler goes in and never taken back, so the handler reads them as they are.
void (*cleanUps[maxCleanUps])() = {};
int cleanUpCount = 0;

void runCleanUps() {
    for (int i = 0; i < cleanUpCount; ++i) cleanUps[i]();
}

// Runs the clean-ups, then ends the program as killed by the signal, so that the caller's shell
// sees 128 + its number.
void interrupted(int signal) {
    int savedErrno = errno;
    runCleanUps();
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    errno = savedErrno;
}

sigset_t interruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

class PosixInterrupts final : public Interrupts {
public:
    bool addCleanUp(void (*cleanUp)()) override {
        for (int i = 0; i < cleanUpCount; ++i)
            if (cleanUps[i] == cleanUp) return true;
        if (cleanUpCount == maxCleanUps) return false;
        InterruptHold held(*this);
        cleanUps[cleanUpCount++] = cleanUp;
        if (cleanUpCount == 1) installHandler();
        return true;
    }

    void cleanUpNow() override { runCleanUps(); }

    void hold() override {
        sigset_t signals = interruptSignals();
        ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    }

    void resume() override {
        sigset_t signals = interruptSignals();
        ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
    }

private:
    // Called while interruptions are held. A signal the caller chose to ignore (nohup, a
    // background job) stays ignored: held off while the handler goes in, such a signal is never
    // caught in between, and setting it back to ignored throws away one that came meanwhile.
    static void installHandler() {
        struct sigaction action {};
        action.sa_handler = interrupted;
        action.sa_mask = interruptSignals();
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
                ::sigaction(signal, &previous, nullptr);
        }
    }
};

}  // namespace

Interrupts& systemInterrupts() {
    static PosixInterrupts interrupts;
    return interrupts;
}

}  // namespace dos

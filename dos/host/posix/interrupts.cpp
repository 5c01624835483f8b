// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP run the clean-ups, then end the
// program as killed by the signal.
#include <atomic>
#include <cerrno>
#include <csignal>

#include "host/host.h"

namespace dos {

namespace {

constexpr int maxCleanUps = 4;
// An entry is written before the count that makes it seen grows, so the handler only ever runs
// clean-ups that are whole.
void (*cleanUps[maxCleanUps])() = {};
std::atomic<int> cleanUpCount{0};

void runCleanUps() {
    const int count = cleanUpCount.load();
    for (int i = 0; i < count; ++i) cleanUps[i]();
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
        const int count = cleanUpCount.load();
        for (int i = 0; i < count; ++i)
            if (cleanUps[i] == cleanUp) return true;
        if (count == maxCleanUps) return false;
        cleanUps[count] = cleanUp;
        cleanUpCount.store(count + 1);
        // The handler goes in with the first clean-up, while interruptions are held.
        if (count == 0) {
            InterruptHold held(*this);
            installHandler();
        }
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
    // Never destroyed: what other files' static objects hold (open folders, the console) is
    // still given back through it at exit.
    static PosixInterrupts* const interrupts = new PosixInterrupts;
    return *interrupts;
}

}  // namespace dos

// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP run the clean-ups, then end the
// program as killed by the signal.
#include <cerrno>
#include <csignal>

#include "host/host.h"

namespace dos {

namespace {

// Never destroyed, as its entries are never freed: a signal may come while the program ends.
CleanUpList& cleanUps() {
    static CleanUpList* const list = new CleanUpList;
    return *list;
}

// Runs the clean-ups, then ends the program as killed by the signal, so that the caller's shell
// sees 128 + its number.
void interrupted(int signal) {
    int savedErrno = errno;
    cleanUps().run();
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
    CleanUpList::Entry& addCleanUp(CleanUpList::Action action, const void* subject) override {
        const bool first = cleanUps().empty();
        CleanUpList::Entry& entry = cleanUps().add(action, subject);
        // The handler goes in with the first clean-up, while interruptions are held.
        if (first) {
            InterruptHold held(*this);
            installHandler();
        }
        return entry;
    }

    void cleanUpNow() override { cleanUps().run(); }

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

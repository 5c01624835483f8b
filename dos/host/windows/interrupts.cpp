// Interruptions on Windows: Ctrl-C, Ctrl-Break and closing the console window run the clean-ups
// in the handler's thread once the program's thread is parked, then end the program as an
// interrupted console program ends.
#include "interrupts.h"

#include <windows.h>

#include <atomic>

#include "host/host.h"

namespace dos {

namespace {

// Added while interruptions are held; the handler runs them only once the program's thread is
// parked. Never destroyed, as its entries are never freed: Ctrl-C may come while the program
// ends.
CleanUpList& cleanUps() {
    static CleanUpList* const list = new CleanUpList;
    return *list;
}

std::atomic<bool> interrupting{false};
std::atomic<bool> programParked{false};
std::atomic<DWORD> programThread{0};
int holdDepth = 0;  // only the program's thread uses it

bool onProgramThread() {
    const DWORD program = programThread.load();
    return program != 0 && GetCurrentThreadId() == program;
}

[[noreturn]] void parkForGood() {
    programParked.store(true);
    for (;;) Sleep(INFINITE);
}

class WindowsInterrupts final : public Interrupts {
public:
    CleanUpList::Entry& addCleanUp(CleanUpList::Action action, const void* subject) override {
        InterruptHold held(*this);
        const bool first = cleanUps().empty();
        CleanUpList::Entry& entry = cleanUps().add(action, subject);
        if (first) installHandler();
        return entry;
    }

    void cleanUpNow() override { cleanUps().run(); }

    void hold() override {
        interruptionPoint();
        ++holdDepth;
    }

    void resume() override {
        --holdDepth;
        interruptionPoint();
    }

private:
    // The thread that adds the first clean-up is the program's. A program started with Ctrl-C
    // ignored keeps ignoring it: the system does not pass it to handlers then.
    static void installHandler() {
        programThread.store(GetCurrentThreadId());
        SetConsoleCtrlHandler(controlHandler, TRUE);
    }
};

}  // namespace

BOOL WINAPI controlHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interrupting.exchange(true)) {
        for (;;) Sleep(INFINITE);  // the first handler ends the program
    }
    while (!programParked.load()) Sleep(1);
    cleanUps().run();
    // As a console program ends when Ctrl-C is not handled.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool interruptionUnderWay() {
    return interrupting.load();
}

void interruptionPoint() {
    if (onProgramThread() && interrupting.load() && holdDepth == 0) parkForGood();
}

WaitingCall::WaitingCall() : marked_(false) {
    interruptionPoint();
    if (onProgramThread() && holdDepth == 0) {
        programParked.store(true);
        marked_ = true;
    }
}

WaitingCall::~WaitingCall() {
    if (!marked_) return;
    programParked.store(false);
    interruptionPoint();
}

Interrupts& systemInterrupts() {
    static WindowsInterrupts interrupts;
    return interrupts;
}

}  // namespace dos

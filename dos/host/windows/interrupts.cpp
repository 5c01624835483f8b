// Interruptions on Windows: Ctrl-C, Ctrl-Break and closing the console window run the clean-ups
// in the handler's thread once the program's thread is parked, then end the program as an
// interrupted console program ends.
#include "host/windows/interrupts.h"

#include <windows.h>

#include <atomic>

#include "host/host.h"

namespace dos {

namespace {

constexpr int maxCleanUps = 4;
// Added while interruptions are held and never taken back; the handler reads them only once the
// program's thread is parked, after every one of them was written.
void (*cleanUps[maxCleanUps])() = {};
std::atomic<int> cleanUpCount{0};

std::atomic<bool> interrupting{false};
std::atomic<bool> programParked{false};
std::atomic<DWORD> programThread{0};
int holdDepth = 0;  // only the program's thread uses it

void runCleanUps() {
    const int count = cleanUpCount.load();
    for (int i = 0; i < count; ++i) cleanUps[i]();
}

bool onProgramThread() {
    const DWORD program = programThread.load();
    return program != 0 && GetCurrentThreadId() == program;
}

[[noreturn]] void parkForGood() {
    programParked.store(true);
    for (;;) Sleep(INFINITE);
}

BOOL WINAPI controlHandler(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (interrupting.exchange(true)) {
        for (;;) Sleep(INFINITE);  // the first handler ends the program
    }
    while (!programParked.load()) Sleep(1);
    runCleanUps();
    // As a console program ends when Ctrl-C is not handled.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

class WindowsInterrupts final : public Interrupts {
public:
    bool addCleanUp(void (*cleanUp)()) override {
        const int count = cleanUpCount.load();
        for (int i = 0; i < count; ++i)
            if (cleanUps[i] == cleanUp) return true;
        if (count == maxCleanUps) return false;
        InterruptHold held(*this);
        cleanUps[count] = cleanUp;
        cleanUpCount.store(count + 1);
        if (count == 0) installHandler();
        return true;
    }

    void cleanUpNow() override { runCleanUps(); }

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

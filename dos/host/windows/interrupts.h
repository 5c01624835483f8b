// Interruptions on Windows, as the Windows side's other interfaces take part in them. The
// console control handler runs in a thread of its own while the program goes on; so that the
// clean-ups never see the program half-way through changing what they clean up, the handler
// first waits until the program's thread is parked: stopped for good at the start of its next
// system call (never while interruptions are held), or in a call that may wait long, which it never
// returns from.
#pragma once

#include <windows.h>

namespace dos {

// The start of a system call: parks the program's thread for good when an interruption is under
// way and not held off. Any other thread (the handler's own clean-ups) passes.
void interruptionPoint();

// The console control handler, which the system calls in a thread of its own: once the
// program's thread is parked, it runs the clean-ups and ends the process. The tests raise an
// interruption by calling it as the system does, and see with interruptionUnderWay() when the
// program's thread is to park at its next system call.
BOOL WINAPI controlHandler(DWORD event);
bool interruptionUnderWay();

// Marks a call that may wait (a pause, a lock, console or pipe output): an interruption that
// comes meanwhile does its clean-ups without waiting for the call to end, and the program goes
// no further once it returns.
class WaitingCall {
public:
    WaitingCall();
    ~WaitingCall();
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;

private:
    bool marked_;
};

}  // namespace dos

// Interruptions (Ctrl-C, termination, hang-up): what runs when one comes, and stretches of work
// it must not cut in two.
#pragma once

#include "host/clean_ups.h"

namespace dos {

class Interrupts {
public:
    virtual ~Interrupts() = default;
    // Adds a clean-up that runs when the program is interrupted (see CleanUpList); then the
    // program ends as interrupted. The handler goes in with the first. The entry is the
    // caller's to drop once the clean-up is no longer wanted.
    virtual CleanUpList::Entry& addCleanUp(CleanUpList::Action action, const void* subject) = 0;
    // Runs the clean-ups at once, for a program that must end where it stands.
    virtual void cleanUpNow() = 0;
    // Holds interruptions off until resumed: what runs in between is never cut in two.
    virtual void hold() = 0;
    virtual void resume() = 0;
};

// Holds interruptions off for as long as it lives.
class InterruptHold {
public:
    explicit InterruptHold(Interrupts& interrupts) : interrupts_(interrupts) { interrupts_.hold(); }
    ~InterruptHold() { interrupts_.resume(); }
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;

private:
    Interrupts& interrupts_;
};

}  // namespace dos

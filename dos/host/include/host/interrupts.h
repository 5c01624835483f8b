// Interruptions (Ctrl-C, termination, hang-up): what runs when one comes, and stretches of work
// it must not cut in two.
#pragma once

namespace dos {

class Interrupts {
public:
    virtual ~Interrupts() = default;
    // Adds a clean-up that runs when the program is interrupted, after those added before it;
    // it may only remove names (unlink) and write to standard output. Then the program ends as
    // interrupted. One added already stays as it is. False when no more can be added.
    virtual bool addCleanUp(void (*cleanUp)()) = 0;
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

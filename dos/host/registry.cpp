// The one registry of the doors in use, for every system.
#include "host/host.h"

namespace dos {

namespace {

FileSystem* replacementFileSystem = nullptr;
Interrupts* replacementInterrupts = nullptr;
Clock* replacementClock = nullptr;
Terminal* replacementTerminal = nullptr;
unsigned waitLimit = 60;

}  // namespace

FileSystem& fileSystem() {
    return replacementFileSystem != nullptr ? *replacementFileSystem : systemFileSystem();
}

Interrupts& interrupts() {
    return replacementInterrupts != nullptr ? *replacementInterrupts : systemInterrupts();
}

Terminal& terminal() {
    return replacementTerminal != nullptr ? *replacementTerminal : systemTerminal();
}

Clock& clock() {
    return replacementClock != nullptr ? *replacementClock : systemClock();
}

void useFileSystem(FileSystem* replacement) {
    replacementFileSystem = replacement;
}

void useInterrupts(Interrupts* replacement) {
    replacementInterrupts = replacement;
}

void useClock(Clock* replacement) {
    replacementClock = replacement;
}

void useTerminal(Terminal* replacement) {
    replacementTerminal = replacement;
}

unsigned waitSeconds() {
    return waitLimit;
}

void setWaitSeconds(unsigned seconds) {
    waitLimit = seconds;
}

}  // namespace dos

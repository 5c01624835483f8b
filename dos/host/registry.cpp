// The one registry of the doors in use, for every system.
#include "host/host.h"

namespace dos {

namespace {

FileSystem* replacementFileSystem = nullptr;
Interrupts* replacementInterrupts = nullptr;
Clock* replacementClock = nullptr;
unsigned waitSecondsSet = 60;

}  // namespace

FileSystem& fileSystem() {
    return replacementFileSystem != nullptr ? *replacementFileSystem : systemFileSystem();
}

Interrupts& interrupts() {
    return replacementInterrupts != nullptr ? *replacementInterrupts : systemInterrupts();
}

Terminal& terminal() {
    return systemTerminal();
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

unsigned waitSeconds() {
    return waitSecondsSet;
}

void setWaitSeconds(unsigned seconds) {
    waitSecondsSet = seconds;
}

}  // namespace dos

// The one registry of the interfaces in use, for every system.
#include "host/host.h"

namespace dos {

namespace {

// Hands out the host interface in use: each accessor returns the replacement set through its use
// function, or the system's own while that pointer is null. The pointers start as constants, so
// static objects in other files can call the accessors during start-up. Nothing here deletes a
// replacement, so it must outlive its use.
Paths* replacementPaths = nullptr;
Folders* replacementFolders = nullptr;
Entries* replacementEntries = nullptr;
OpenFiles* replacementOpenFiles = nullptr;
Locks* replacementLocks = nullptr;
Process* replacementProcess = nullptr;
Interrupts* replacementInterrupts = nullptr;
Clock* replacementClock = nullptr;
Terminal* replacementTerminal = nullptr;
// In seconds: on Windows 60 allows 60000 ms, shared by all waits for held files in a run.
unsigned waitLimit = 60;

}  // namespace

// A reference kept from before a replacement still leads to the earlier object.
Paths& paths() {
    return replacementPaths != nullptr ? *replacementPaths : systemPaths();
}

Folders& folders() {
    return replacementFolders != nullptr ? *replacementFolders : systemFolders();
}

Entries& entries() {
    return replacementEntries != nullptr ? *replacementEntries : systemEntries();
}

OpenFiles& openFiles() {
    return replacementOpenFiles != nullptr ? *replacementOpenFiles : systemOpenFiles();
}

Locks& locks() {
    return replacementLocks != nullptr ? *replacementLocks : systemLocks();
}

Process& process() {
    return replacementProcess != nullptr ? *replacementProcess : systemProcess();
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

void usePaths(Paths* replacement) {
    replacementPaths = replacement;
}

// Folder handles are slots in the implementation that opened them, so replace Entries and Locks to
// match.
void useFolders(Folders* replacement) {
    replacementFolders = replacement;
}

void useEntries(Entries* replacement) {
    replacementEntries = replacement;
}

void useOpenFiles(OpenFiles* replacement) {
    replacementOpenFiles = replacement;
}

void useLocks(Locks* replacement) {
    replacementLocks = replacement;
}

void useProcess(Process* replacement) {
    replacementProcess = replacement;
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

// With 0, a held file on Windows gets one attempt and no sleep.
void setWaitSeconds(unsigned seconds) {
    waitLimit = seconds;
}

}  // namespace dos

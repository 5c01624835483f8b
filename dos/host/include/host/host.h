// The interfaces to the host system, one for each concern: the spelling of paths, the file
// system's folders, entries, open files, locks and the running process, interruptions, the
// terminal and the clock. Everything in dos/ that touches the system goes through one of them,
// so the rest of the layer is plain logic that can be read and tested without a real disk or
// terminal. The system's own are the ones a
// program gets; tests may put their own in place.
#pragma once

#include "host/clock.h"
#include "host/filesystem.h"
#include "host/interrupts.h"
#include "host/terminal.h"

namespace dos {

// The interfaces in use: the system's own unless a test put another in place. Each call
// fetches its interface anew, and no caller keeps one: on Windows, fetching it is where the
// program's thread stops for good once an interruption runs its clean-ups on another thread.
Paths& paths();
Folders& folders();
Entries& entries();
OpenFiles& openFiles();
Locks& locks();
Process& process();
Interrupts& interrupts();
Terminal& terminal();
Clock& clock();
// Put another in place (nullptr: the system's own again).
void usePaths(Paths* replacement);
void useFolders(Folders* replacement);
void useEntries(Entries* replacement);
void useOpenFiles(OpenFiles* replacement);
void useLocks(Locks* replacement);
void useProcess(Process* replacement);
void useInterrupts(Interrupts* replacement);
void useClock(Clock* replacement);
void useTerminal(Terminal* replacement);

// The system's own, each made on first use, so that it is there for the console stream that
// other files' static objects construct, and it outlives them.
Paths& systemPaths();
Folders& systemFolders();
Entries& systemEntries();
OpenFiles& systemOpenFiles();
Locks& systemLocks();
Process& systemProcess();
Interrupts& systemInterrupts();
Terminal& systemTerminal();
Clock& systemClock();

// POSIX's spelling of paths, on every system: the POSIX side's own, and the one the in-memory
// file system of the tests spells its names with.
Paths& posixPaths();

// How long the program waits, in all, for another process that holds what a run needs (a
// folder's lock; on Windows a bulletin a node holds open): --wait SECONDS, 60 by default,
// 0 for no wait.
unsigned waitSeconds();
void setWaitSeconds(unsigned seconds);

// Puts the program's arguments, as code page 437 bytes, in place of the ones main received.
void programArguments(int& argc, char**& argv);

}  // namespace dos

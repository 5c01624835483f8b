// What differs between the systems beside the Host: how the screen reaches a terminal and how
// the program's arguments arrive. Each system's own file defines these.
#pragma once

#include <memory>

#include "dos/screen.h"
#include "dos/views.h"

namespace dos {

// The view of the process's screen when standard output is a terminal (a console on Windows).
std::unique_ptr<ScreenObserver> makeTerminalView(const ScreenModel& screen, OutputSink sink);
// What an interruption sends to the terminal so that the shell after it is not left in the
// box's colours; nullptr when the view never changes the terminal's colours.
const char* terminalResetOnInterrupt();
// Puts the program's arguments, as code page 437 bytes, in place of the ones main received.
void programArguments(int& argc, char**& argv);

}  // namespace dos

// What differs between the systems beside the Host: how the screen reaches a terminal and how
// the program's arguments arrive. Each system's own file defines these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dos/screen.h"
#include "dos/views.h"

namespace dos {

// The view of the process's screen when standard output is a terminal (a console on Windows).
std::unique_ptr<ScreenObserver> makeTerminalView(const ScreenModel& screen, OutputSink sink);
// What an interruption sends to the terminal so that the shell after it is not left in the
// box's colours; nullptr when the view never changes the terminal's colours.
const char* terminalResetOnInterrupt();
// Whether standard error is the terminal the screen is drawn on (standard output's).
bool standardErrorIsScreen();
// Writes a line to standard error, each byte as its code-page-437 glyph, with the system's line
// end.
void writeStandardError(std::string_view line);
// Makes folder the current folder; false with the system's code when it cannot.
bool changeCurrentFolder(const std::string& folder, int& code);
// Puts the program's arguments, as code page 437 bytes, in place of the ones main received.
void programArguments(int& argc, char**& argv);

}  // namespace dos

// The process's console over the terminal in use: the screen, sized from the terminal (80 x 25
// when it does not say), and the view that shows it there: drawn on a terminal, printed as plain
// lines into a pipe, a file or a dumb terminal. The process's own is made on first use and ended
// at exit; one made while it lives (a test's, over a terminal of its own) stands in for it
// until it ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/clean_ups.h"
#include "host/terminal.h"
#include "screen/screen.h"
#include "screen/views.h"

namespace dos {

class ProcessConsole {
public:
    // Asks the terminal what it is and makes the screen and its view; nothing is sent yet.
    ProcessConsole();
    // Settles the screen, writes the held standard-error lines below the drawing, and leaves
    // the terminal in its own colours.
    ~ProcessConsole();
    ProcessConsole(const ProcessConsole&) = delete;
    ProcessConsole& operator=(const ProcessConsole&) = delete;

    // The console the functions of conio.h use: the one made last that still lives, else the
    // process's own.
    static ProcessConsole& inUse();

    ScreenModel& screen() { return screen_; }
    // Where standard error is the screen, the line waits until the end, so the drawing is never
    // disturbed; elsewhere it goes out at once, after what standard output holds so far.
    void errorLine(std::string_view line);
    // Nothing on standard output from here on; the screen is still kept.
    void quiet();

private:
    // Runs inside an interruption: writes bytes and nothing else.
    static void lastWords(const void*);
    void writeHeldErrors();

    Terminal& terminal_;
    TerminalKind output_;
    ScreenModel screen_;
    std::unique_ptr<CellSink> drawing_;  // on a terminal
    std::unique_ptr<PlainView> plain_;   // into a pipe or a file, or on a dumb terminal
    const char* terminalReset_ = nullptr;
    bool errorsOnScreen_ = false;
    std::vector<std::string> heldErrors_;      // standard error's lines, waiting for the end
    ProcessConsole* previous_ = nullptr;       // the console this one stands in for
    CleanUpList::Entry* lastWords_ = nullptr;  // its clean-up, dropped as it ends
};

}  // namespace dos

// The terminal: standard output (a terminal to draw on, or a pipe for plain lines) and standard
// error.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "screen/screen.h"
#include "screen/views.h"

namespace dos {

class Terminal {
public:
    virtual ~Terminal() = default;
    // Makes sure standard input, output and error are open, so that no file the program opens
    // takes their place and receives the screen's text; a reader that goes away must not stop
    // the program in the middle of its work.
    virtual void prepareStandardStreams() = 0;
    virtual bool stdoutIsTerminal() = 0;
    // The terminal's columns and rows, if it says.
    virtual bool terminalSize(int& columns, int& rows) = 0;
    // Whether the terminal asks for plain lines: TERM=dumb, one that cannot place the cursor
    // or show colours.
    virtual bool terminalIsDumb() = 0;
    // Writes to standard output; a host whose text lines end in CR LF sends each LF as CR LF.
    virtual bool writeStdout(const char* data, std::size_t size) = 0;
    // The view that draws the screen on the terminal.
    virtual std::unique_ptr<CellSink> makeView(const ScreenModel& screen, OutputSink sink) = 0;
    // What an interruption sends to the terminal so that the shell after it is not left in the
    // box's colours; nullptr when the view never changes the terminal's colours.
    virtual const char* resetOnInterrupt() = 0;
    // Whether standard error is the terminal the screen is drawn on.
    virtual bool standardErrorIsScreen() = 0;
    // Writes a line to standard error, each byte as its code-page-437 glyph, with the system's
    // line end.
    virtual void writeStandardError(std::string_view line) = 0;
};

}  // namespace dos

// The terminal: standard output (a terminal to draw on, or a pipe for plain lines) and standard
// error. It carries what a view sends, bytes, or on a Windows console cells, and knows nothing of
// what they show.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "host/result.h"

namespace dos {

// What standard output and standard error are.
struct TerminalKind {
    bool terminal = false;       // standard output is a terminal (on Windows, a console)
    bool dumb = false;           // a terminal that cannot place the cursor or show colours
    bool errorIsScreen = false;  // standard error is the terminal standard output is
    int columns = 0;             // the terminal's size; 0 when it does not say
    int rows = 0;
};

#ifdef _WIN32
// A console cell: the code page 437 byte shown in it and its attribute (a Windows console's
// attributes are the PC's, colours in the PC order).
struct ConsoleCell {
    unsigned char code = ' ';
    std::uint16_t attribute = 0x07;
};

// Where the window a console shows lies in its buffer, which need not start at the buffer's
// top, and the attribute its text has: the console's own colours.
struct ConsoleWindow {
    int left = 0;
    int top = 0;
    std::uint16_t attribute = 0x07;
};
#endif

class Terminal {
public:
    virtual ~Terminal() = default;
    // Makes sure standard input, output and error are open, so that no file the program opens
    // takes their place and receives the screen's text; a reader that goes away must not stop
    // the program in the middle of its work.
    virtual void prepareStandardStreams() = 0;
    virtual TerminalKind kind() = 0;
    // Writes to standard output; a system whose text lines end in CR LF sends each LF as CR LF.
    virtual Result<> writeStdout(std::string_view bytes) = 0;
    // Writes UTF-8 text to standard error, each LF as the system's line end; on a Windows
    // console as its UTF-16 characters.
    virtual Result<> writeStderr(std::string_view text) = 0;
#ifdef _WIN32
    // Standard output as a Windows console, drawn through its cells, never with sequences.
    // Coordinates are the console buffer's own, counted from 0.
    virtual ConsoleWindow consoleWindow() = 0;
    // The cells of the rectangle from (left, top) to (right, bottom), row after row.
    virtual void writeCells(int left, int top, int right, int bottom,
                            std::span<const ConsoleCell> cells) = 0;
    virtual void placeCursor(int column, int row) = 0;
#endif
};

}  // namespace dos

// The console as a DOS program sees it: the whole-screen clear, a seconds delay, and the
// console stream `constream` with its window, attribute and cursor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/result.h"
#include "screen/screen.h"
#include "screen/views.h"

namespace dos {

// The screen of the console in use (console/process_console.h): the process's own, sized from
// the terminal on standard output (80 x 25 when there is none), drawn on the terminal or
// printed as plain lines, and finished at exit.
ScreenModel& processScreen();

// A line for standard error. Where standard error is the terminal the screen is drawn on, the
// lines wait until the program ends and then appear below the drawing, so the screen is never
// disturbed; elsewhere each goes out at once, after what standard output holds so far.
void errorLine(std::string_view line);
// Sends the lines errorLine is given to sink instead (for tests and tools; nullptr: standard
// error again).
void errorLinesTo(OutputSink sink);
// Puts the program's arguments, as code page 437 bytes, in place of the ones main received.
void commandLine(int& argc, char**& argv);
// Text for the shell rather than the screen (the usage, the version, --check's table): written to
// standard output as it stands, the window neither cleared nor drawn. With glyphs, every byte
// but the line end goes out as its code-page-437 glyph, as on standard error, so that no name
// can drive the terminal. A failure when it could not be written.
Result<> printText(std::string_view text, bool glyphs = false);
// A line for standard error at once, before anything is drawn (an option that cannot be used).
void errorNow(std::string_view line);
// Nothing on standard output from here on: no window, no lines. The screen is still kept.
void quietConsole();

// Fills the whole screen with blanks in the start-up attribute and homes the cursor.
void clrscr();
void sleep(unsigned seconds);

class constream;
using Manipulator = constream& (*)(constream&);

class constream {
public:
    // The stream over the process's screen, taking over its window, attribute and cursor.
    constream();
    // A stream over a screen of its own, for tests and tools.
    explicit constream(ScreenModel& screen);
    ~constream();
    constream(const constream&) = delete;
    constream& operator=(const constream&) = delete;

    void window(int left, int top, int right, int bottom);
    void clrscr();
    void setattr(int attribute);
    void setxy(int x, int y);
    void flush();

    constream& operator<<(std::string_view text);
    constream& operator<<(const char* text);
    constream& operator<<(const std::string& text) { return *this << std::string_view(text); }
    constream& operator<<(char code);
    constream& operator<<(long number);
    constream& operator<<(int number) { return *this << static_cast<long>(number); }
    constream& operator<<(Manipulator manipulator) { return manipulator(*this); }

    ScreenModel& screen() { return screen_; }

private:
    void put(unsigned char code);
    ScreenModel& screen_;
};

// A line end: "\n" (sent as CR LF), then a flush.
constream& endl(constream& stream);

}  // namespace dos

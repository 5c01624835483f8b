#include "console/conio.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "screen/cp437.h"
#include "screen/views.h"

namespace dos {

namespace {

constexpr int defaultColumns = 80;
constexpr int defaultRows = 25;

void toStdout(std::string_view bytes) {
    // The screen is only a report of the work: a closed or failing output must not stop a
    // rotation half-way, so write errors are dropped here.
    terminal().writeStdout(bytes.data(), bytes.size());
}

// Memory that runs out where no handler can catch it (while the console is made before main, or
// when not even the exception can be had) ends the program as any allocation failure does.
[[noreturn]] void endForWantOfMemory() {
    interrupts().cleanUpNow();
    static const char message[] = "Memory allocation error.\n";
    terminal().writeStdout(message, sizeof message - 1);
    std::_Exit(1);
}

struct ProcessConsole;
// The console once it is whole: an interruption during its making finds none, and must not
// wait for it either.
std::atomic<ProcessConsole*> madeConsole{nullptr};

struct ProcessConsole {
    std::unique_ptr<ScreenModel> screen;
    std::unique_ptr<CellSink> terminalView;  // on a terminal
    std::unique_ptr<PlainView> plain;        // into a pipe or a file
    const char* terminalReset = nullptr;
    // Standard error's lines, while they wait to be written below the drawing.
    bool errorsOnScreen = false;
    std::vector<std::string> heldErrors;

    ProcessConsole() {
        std::set_terminate(endForWantOfMemory);
        terminal().prepareStandardStreams();
        int columns = defaultColumns;
        int rows = defaultRows;
        // A dumb terminal cannot place the cursor: it gets plain lines, as a pipe does.
        Terminal& output = terminal();
        bool drawn = output.stdoutIsTerminal() && !output.terminalIsDumb();
        if (drawn) output.terminalSize(columns, rows);  // leaves 80 x 25 when it cannot tell
        screen = std::make_unique<ScreenModel>(columns, rows);
        if (drawn) {
            terminalView = output.makeView(*screen, toStdout);
            terminalReset = output.resetOnInterrupt();
            errorsOnScreen = output.standardErrorIsScreen();
            screen->setView(terminalView.get());
        } else {
            // Into a pipe or a file the lines go out in blocks, as any program's output there.
            plain = std::make_unique<PlainView>(toStdout, true);
            screen->setView(plain.get());
        }
        madeConsole = this;
        // An interrupted run leaves the terminal not in the box's colours, and what it printed
        // reaches its log.
        interrupts().addCleanUp(lastWords, nullptr);
    }

    ~ProcessConsole() {
        madeConsole = nullptr;
        writeHeldErrors();
        screen->settle();
        screen->clearViews();
        terminalView.reset();  // a terminal view leaves the cursor in place and the colours reset
        plain.reset();
    }

    // Runs inside an interruption: writes bytes and nothing else.
    static void lastWords(const void*);

    // Below the lowest row that holds anything, in the terminal's own colours, as a terminal
    // shows lines written after the program's drawing; a full screen scrolls as a terminal's.
    void writeHeldErrors() {
        if (heldErrors.empty()) return;
        int lowest = 0;
        for (int row = screen->rows(); row >= 1 && lowest == 0; --row)
            for (int column = 1; column <= screen->columns(); ++column)
                if (!(screen->cell(column, row) == Cell{})) {
                    lowest = row;
                    break;
                }
        screen->setWindow(1, 1, screen->columns(), screen->rows());
        screen->setAttribute(startupAttribute);
        if (lowest < screen->rows()) {
            screen->moveCursor(1, lowest + 1);
        } else {
            screen->moveCursor(1, screen->rows());
            for (unsigned char code : {'\r', '\n'}) screen->write(code);
        }
        for (const std::string& line : heldErrors) {
            for (char code : line) screen->write(static_cast<unsigned char>(code));
            for (unsigned char code : {'\r', '\n'}) screen->write(code);
        }
        heldErrors.clear();
    }
};

ProcessConsole& processConsole() {
    static ProcessConsole console;
    return console;
}

void ProcessConsole::lastWords(const void*) {
    ProcessConsole* console = madeConsole;
    if (console == nullptr) return;
    if (console->plain != nullptr) console->plain->sendHeldAtInterrupt();
    if (console->terminalReset != nullptr)
        terminal().writeStdout(console->terminalReset, std::strlen(console->terminalReset));
}

}  // namespace

OutputSink errorSink;

void errorLinesTo(OutputSink sink) {
    errorSink = std::move(sink);
}

void errorLine(std::string_view line) {
    if (errorSink) {
        errorSink(line);
        return;
    }
    ProcessConsole& console = processConsole();
    if (console.errorsOnScreen) {
        console.heldErrors.emplace_back(line);
        return;
    }
    // The lines standard output holds go first: in a log that takes both streams (2>&1, the
    // journal) each run's failure then follows that run's own lines.
    console.screen->settle();
    terminal().writeStandardError(line);
}

void commandLine(int& argc, char**& argv) {
    programArguments(argc, argv);
}

bool printText(std::string_view text, bool glyphs) {
    if (!glyphs) return terminal().writeStdout(text.data(), text.size());
    std::string shown;
    shown.reserve(text.size());
    for (char code : text) {
        if (code == '\n')
            shown += code;
        else
            appendGlyphUtf8(shown, static_cast<unsigned char>(code));
    }
    return terminal().writeStdout(shown.data(), shown.size());
}

void errorNow(std::string_view line) {
    terminal().writeStandardError(line);
}

void quietConsole() {
    ProcessConsole& console = processConsole();
    console.screen->clearViews();
    console.terminalReset = nullptr;
    console.errorsOnScreen = false;
    console.terminalView.reset();
    console.plain.reset();
}

ScreenModel& processScreen() {
    return *processConsole().screen;
}

void clrscr() {
    ScreenModel& screen = processScreen();
    screen.clearScreen();
    screen.flush();
}

void sleep(unsigned seconds) {
    processScreen().settle();
    clock().sleepSeconds(seconds);
}

constream::constream() : screen_(processScreen()) {}

constream::constream(ScreenModel& screen) : screen_(screen) {}

constream::~constream() {
    screen_.flush();
}

void constream::window(int left, int top, int right, int bottom) {
    screen_.setWindow(left, top, right, bottom);
}

void constream::clrscr() {
    screen_.clearWindow();
}

void constream::setattr(int attribute) {
    screen_.setAttribute(static_cast<unsigned char>(attribute));
}

void constream::setxy(int x, int y) {
    screen_.moveCursor(x, y);
}

void constream::flush() {
    screen_.flush();
}

void constream::put(unsigned char code) {
    if (code == '\n') screen_.write('\r');
    screen_.write(code);
}

constream& constream::operator<<(std::string_view text) {
    for (char code : text) put(static_cast<unsigned char>(code));
    return *this;
}

constream& constream::operator<<(const char* text) {
    return *this << std::string_view(text == nullptr ? "" : text);
}

constream& constream::operator<<(char code) {
    put(static_cast<unsigned char>(code));
    return *this;
}

constream& constream::operator<<(long number) {
    return *this << std::to_string(number);
}

constream& endl(constream& stream) {
    stream << '\n';
    stream.flush();
    return stream;
}

}  // namespace dos

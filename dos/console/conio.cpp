#include "console/conio.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "console/process_console.h"
#include "host/cp437.h"
#include "host/host.h"

namespace dos {

namespace {

constexpr int defaultColumns = 80;
constexpr int defaultRows = 25;

// Memory that runs out where no handler can catch it (while the console is made before main, or
// when not even the exception can be had) ends the program as any allocation failure does.
[[noreturn]] void endForWantOfMemory() {
    interrupts().cleanUpNow();
    (void)terminal().writeStdout("Memory allocation error.\n");
    std::_Exit(1);
}

// The terminal in use, once memory that runs out can end the program and the standard streams
// are sure to be open.
Terminal& startTerminal() {
    std::set_terminate(endForWantOfMemory);
    Terminal& output = terminal();
    output.prepareStandardStreams();
    return output;
}

// A dumb terminal cannot place the cursor: it gets plain lines, as a pipe does.
bool drawnOn(const TerminalKind& output) {
    return output.terminal && !output.dumb;
}

// The terminal's size where the screen is drawn on it and it says; else a PC's.
ScreenModel screenFor(const TerminalKind& output) {
    if (drawnOn(output) && output.columns > 0 && output.rows > 0)
        return ScreenModel(output.columns, output.rows);
    return ScreenModel(defaultColumns, defaultRows);
}

// Each byte as its code-page-437 glyph, so that no name can drive the terminal; then the line
// end.
std::string glyphLine(std::string_view line) {
    std::string text;
    text.reserve(line.size() + 1);
    for (char code : line) appendGlyphUtf8(text, static_cast<unsigned char>(code));
    text += '\n';
    return text;
}

// The console once it is whole: an interruption during its making finds none, and must not
// wait for it either.
std::atomic<ProcessConsole*> madeConsole{nullptr};

OutputSink errorSink;

}  // namespace

ProcessConsole::ProcessConsole()
    : terminal_(startTerminal()), output_(terminal_.kind()), screen_(screenFor(output_)) {
    // The screen is only a report of the work: a closed or failing output must not stop a
    // rotation half-way, so write errors are dropped here.
    OutputSink toStdout = [this](std::string_view bytes) { (void)terminal_.writeStdout(bytes); };
    if (drawnOn(output_)) {
#ifdef _WIN32
        // A console is drawn through its cells; its colours are never changed.
        drawing_ = std::make_unique<ConsoleView>(screen_, terminal_);
#else
        drawing_ = std::make_unique<TerminalView>(screen_, toStdout);
        terminalReset_ = TerminalView::resetSequence;
#endif
        errorsOnScreen_ = output_.errorIsScreen;
        screen_.setView(drawing_.get());
    } else {
        // Into a pipe or a file the lines go out in blocks, as any program's output there.
        plain_ = std::make_unique<PlainView>(toStdout, true);
        screen_.setView(plain_.get());
    }
    previous_ = madeConsole.exchange(this);
    // An interrupted run leaves the terminal not in the box's colours, and what it printed
    // reaches its log.
    lastWords_ = &interrupts().addCleanUp(lastWords, nullptr);
}

ProcessConsole::~ProcessConsole() {
    lastWords_->drop();
    madeConsole = previous_;
    writeHeldErrors();
    screen_.settle();
    screen_.clearViews();
    drawing_.reset();  // a terminal view leaves the cursor in place and the colours reset
    plain_.reset();
}

ProcessConsole& ProcessConsole::inUse() {
    if (ProcessConsole* made = madeConsole) return *made;
    static ProcessConsole own;
    return own;
}

void ProcessConsole::lastWords(const void*) {
    ProcessConsole* console = madeConsole;
    if (console == nullptr) return;
    if (console->plain_ != nullptr) console->plain_->sendHeldAtInterrupt();
    if (console->terminalReset_ != nullptr)
        (void)console->terminal_.writeStdout(console->terminalReset_);
}

void ProcessConsole::errorLine(std::string_view line) {
    if (errorsOnScreen_) {
        heldErrors_.emplace_back(line);
        return;
    }
    // The lines standard output holds go first: in a log that takes both streams (2>&1, the
    // journal) each run's failure then follows that run's own lines.
    screen_.settle();
    // What standard error says is a report: a write that fails is dropped, as the screen's.
    (void)terminal_.writeStderr(glyphLine(line));
}

void ProcessConsole::quiet() {
    screen_.clearViews();
    terminalReset_ = nullptr;
    errorsOnScreen_ = false;
    drawing_.reset();
    plain_.reset();
}

// Below the lowest row that holds anything, in the terminal's own colours, as a terminal shows
// lines written after the program's drawing; a full screen scrolls as a terminal's.
void ProcessConsole::writeHeldErrors() {
    if (heldErrors_.empty()) return;
    int lowest = 0;
    for (int row = screen_.rows(); row >= 1 && lowest == 0; --row)
        for (int column = 1; column <= screen_.columns(); ++column)
            if (!(screen_.cell(column, row) == Cell{})) {
                lowest = row;
                break;
            }
    screen_.setWindow(1, 1, screen_.columns(), screen_.rows());
    screen_.setAttribute(startupAttribute);
    if (lowest < screen_.rows()) {
        screen_.moveCursor(1, lowest + 1);
    } else {
        screen_.moveCursor(1, screen_.rows());
        for (unsigned char code : {'\r', '\n'}) screen_.write(code);
    }
    for (const std::string& line : heldErrors_) {
        for (char code : line) screen_.write(static_cast<unsigned char>(code));
        for (unsigned char code : {'\r', '\n'}) screen_.write(code);
    }
    heldErrors_.clear();
}

void errorLinesTo(OutputSink sink) {
    errorSink = std::move(sink);
}

void errorLine(std::string_view line) {
    if (errorSink)
        errorSink(line);
    else
        ProcessConsole::inUse().errorLine(line);
}

void commandLine(int& argc, char**& argv) {
    programArguments(argc, argv);
}

Result<> printText(std::string_view text, bool glyphs) {
    if (!glyphs) return terminal().writeStdout(text);
    std::string shown;
    shown.reserve(text.size());
    for (char code : text) {
        if (code == '\n')
            shown += code;
        else
            appendGlyphUtf8(shown, static_cast<unsigned char>(code));
    }
    return terminal().writeStdout(shown);
}

void errorNow(std::string_view line) {
    (void)terminal().writeStderr(glyphLine(line));
}

void quietConsole() {
    ProcessConsole::inUse().quiet();
}

ScreenModel& processScreen() {
    return ProcessConsole::inUse().screen();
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

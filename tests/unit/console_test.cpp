// The console's start-up and exit over a test terminal: what reaches standard output and
// standard error on a terminal, on a dumb terminal and into a pipe, at the end and at an
// interruption.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/conio.h"
#include "console/process_console.h"
#include "host/host.h"

namespace {

// A terminal that is what it is told and keeps, in order, what each stream was sent.
struct TestTerminal final : dos::Terminal {
    explicit TestTerminal(dos::TerminalKind kind) : answer(kind) {
#ifdef _WIN32
        for (auto& row : buffer)
            for (dos::ConsoleCell& cell : row) cell = dos::ConsoleCell{'.', 0};
#endif
    }

    void prepareStandardStreams() override {
        prepared = true;
    }
    dos::TerminalKind kind() override {
        return answer;
    }
    dos::Result<> writeStdout(std::string_view bytes) override {
        record("out", bytes);
        return {};
    }
    dos::Result<> writeStderr(std::string_view text) override {
        record("err", text);
        return {};
    }
#ifdef _WIN32
    // A console whose window lies away from its buffer's top-left corner, in colours of its own.
    static constexpr dos::ConsoleWindow window{2, 3, 0x4E};
    static constexpr int bufferColumns = 40;
    static constexpr int bufferRows = 12;
    dos::ConsoleWindow consoleWindow() override {
        return window;
    }
    void writeCells(int left, int top, int right, int bottom,
                    std::span<const dos::ConsoleCell> cells) override {
        const dos::ConsoleCell* cell = cells.data();
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column) buffer[row][column] = *cell++;
        ++writes;
    }
    void placeCursor(int column, int row) override {
        cursor = {column, row};
    }

    dos::ConsoleCell buffer[bufferRows][bufferColumns];
    int writes = 0;
    std::pair<int, int> cursor{-1, -1};
#endif

    dos::TerminalKind answer;
    bool prepared = false;
    // "out" or "err", and the bytes, one entry for each run of writes to a stream.
    std::vector<std::pair<std::string, std::string>> sent;

private:
    void record(const char* stream, std::string_view bytes) {
        if (bytes.empty()) return;
        if (sent.empty() || sent.back().first != stream) sent.emplace_back(stream, "");
        sent.back().second += bytes;
    }
};

// Interruptions that run their clean-ups when the test says.
struct TestInterrupts final : dos::Interrupts {
    dos::CleanUpList::Entry& addCleanUp(dos::CleanUpList::Action action,
                                        const void* subject) override {
        return cleanUps.add(action, subject);
    }
    void cleanUpNow() override { cleanUps.run(); }
    void hold() override {}
    void resume() override {}
    dos::CleanUpList cleanUps;
};

using Sent = std::vector<std::pair<std::string, std::string>>;

class ConsoleStartAndExit : public ::testing::Test {
protected:
    void SetUp() override { dos::useInterrupts(&interrupts); }
    void TearDown() override {
        dos::useTerminal(nullptr);
        dos::useInterrupts(nullptr);
    }

    // A console over the terminal, and what a run draws: the screen cleared, a line in the
    // box's colours, and a failure for standard error whose name holds an ESC byte.
    void run(TestTerminal& terminal, bool interrupted) {
        dos::useTerminal(&terminal);
        dos::ProcessConsole console;
        EXPECT_TRUE(terminal.prepared);
        EXPECT_EQ(terminal.sent, Sent{});  // nothing is sent before anything is drawn
        shownColumns = console.screen().columns();
        shownRows = console.screen().rows();
        dos::constream win;  // the stream over the console in use: this one
        dos::clrscr();
        win.setattr(0x1F);
        win << "AB" << dos::endl;
        dos::errorLine("E\x1b");
        if (interrupted) interrupts.cleanUpNow();
        drawn = terminal.sent;
    }

    TestInterrupts interrupts;
    int shownColumns = 0;
    int shownRows = 0;
    Sent drawn;  // what was sent before the console ended
};

const dos::TerminalKind terminalKind{true, false, true, 30, 6};
const dos::TerminalKind dumbKind{true, true, true, 30, 6};
const dos::TerminalKind pipeKind{};

}  // namespace

// A dumb terminal and a pipe get plain lines on an 80 x 25 screen, whatever size the terminal
// says; each failure goes out at once, after the lines before it, each byte as its glyph.
TEST_F(ConsoleStartAndExit, PlainLinesForADumbTerminalAndAPipe) {
    for (const dos::TerminalKind& kind : {dumbKind, pipeKind})
        for (bool interrupted : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "dumb " << kind.dumb << " interrupted " << interrupted);
            TestTerminal terminal(kind);
            run(terminal, interrupted);
            EXPECT_EQ(shownColumns, 80);
            EXPECT_EQ(shownRows, 25);
            const Sent lines{{"out", "AB\n"}, {"err", "E\xE2\x86\x90\n"}};
            EXPECT_EQ(drawn, lines);
            EXPECT_EQ(terminal.sent, lines);  // the end adds nothing, not even a colour reset
        }
}

// An interruption in a pipe sends the lines held so far.
TEST_F(ConsoleStartAndExit, AnInterruptionSendsTheHeldLines) {
    TestTerminal terminal(pipeKind);
    dos::useTerminal(&terminal);
    dos::ProcessConsole console;
    dos::constream win;
    win << "held" << dos::endl;
    EXPECT_EQ(terminal.sent, Sent{});
    interrupts.cleanUpNow();
    EXPECT_EQ(terminal.sent, (Sent{{"out", "held\n"}}));
}

#ifndef _WIN32
// On a terminal the screen takes its size; the failure waits until the end and appears below
// the drawing, in the terminal's own colours, and the end leaves those colours on. An
// interruption resets the colours at once.
TEST_F(ConsoleStartAndExit, ATerminalIsDrawnWithTheFailuresBelow) {
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(testing::Message() << "interrupted " << interrupted);
        TestTerminal terminal(terminalKind);
        run(terminal, interrupted);
        EXPECT_EQ(shownColumns, 30);
        EXPECT_EQ(shownRows, 6);
        std::string drawing = "\x1b[0m\x1b[H\x1b[2J\x1b[0;97;44mAB\x1b[2;1H";
        if (interrupted) drawing += "\x1b[0m";
        EXPECT_EQ(drawn, (Sent{{"out", drawing}}));
        drawing += "\x1b[0mE\xE2\x86\x90\x1b[3;1H\x1b[0m";
        EXPECT_EQ(terminal.sent, (Sent{{"out", drawing}}));
    }
}
#else
// On a console the screen takes the window's size and is drawn in its cells, the start-up
// attribute in the console's own colours; the failure waits until the end and appears below the
// drawing. Nothing goes to either stream: the console's colours are never changed.
TEST_F(ConsoleStartAndExit, AConsoleIsDrawnInItsCellsWithTheFailuresBelow) {
    for (bool interrupted : {false, true}) {
        SCOPED_TRACE(testing::Message() << "interrupted " << interrupted);
        TestTerminal terminal(terminalKind);
        run(terminal, interrupted);
        EXPECT_EQ(shownColumns, 30);
        EXPECT_EQ(shownRows, 6);
        EXPECT_EQ(terminal.sent, Sent{});
        const int left = TestTerminal::window.left;
        const int top = TestTerminal::window.top;
        const auto& buffer = terminal.buffer;
        EXPECT_EQ(buffer[top][left].code, 'A');
        EXPECT_EQ(buffer[top][left].attribute, 0x1F);
        EXPECT_EQ(buffer[top][left + 1].code, 'B');
        EXPECT_EQ(buffer[top][left + 2].attribute, 0x4E);  // cleared: the console's own colours
        EXPECT_EQ(buffer[top + 5][left + 29].attribute, 0x4E);  // the screen's last cell
        EXPECT_EQ(buffer[top + 6][left].attribute, 0);          // below the window: never written
        EXPECT_EQ(buffer[top][left + 30].attribute, 0);
        EXPECT_EQ(buffer[top + 1][left].code, 'E');
        EXPECT_EQ(buffer[top + 1][left].attribute, 0x4E);
        EXPECT_EQ(buffer[top + 1][left + 1].code, 0x1B);
        EXPECT_EQ(terminal.cursor, (std::pair<int, int>{left, top + 2}));
    }
}
#endif

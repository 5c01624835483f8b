// The ways the screen model reaches the user: a terminal kept showing exactly what the model
// holds (through terminal sequences, or on Windows through the console's cells), and plain
// lines of text for pipes and files.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/screen.h"
#ifdef _WIN32
#include "host/terminal.h"
#endif

namespace dos {

// Where a view's bytes go; the real one writes to standard output.
using OutputSink = std::function<void(std::string_view)>;

// Sends the cells that changed since the last flush as UTF-8 glyphs with colour and cursor
// sequences, so the terminal ends up showing the model cell for cell.
class TerminalView : public CellSink {
public:
    TerminalView(const ScreenModel& screen, OutputSink sink);
    ~TerminalView() override;

    void cellsChanged(int row, int firstColumn, int lastColumn) override;
    void screenCleared() override;
    void bell() override;
    void flush() override;
    // The last flush of the run, then default colours again; nothing at all when nothing was
    // ever drawn.
    void finish();

    // Puts the terminal's own colours back.
    static constexpr const char* resetSequence = "\x1b[0m";
    // The SGR sequence for a PC attribute.
    static std::string colourSequence(unsigned char attribute);

private:
    struct DirtySpan {
        int first = 0;  // 0 when the row is clean
        int last = 0;
    };
    void moveTo(int column, int row);
    void paint(int column, int row, const Cell& cell);

    const ScreenModel& screen_;
    OutputSink sink_;
    std::vector<Cell> shown_;  // what the terminal shows
    std::vector<DirtySpan> dirty_;
    std::vector<int> dirtyRows_;
    std::string pending_;  // the sequences of the flush under way
    std::size_t bellsPending_ = 0;
    bool clearPending_ = false;
    int terminalColumn_ = 0;  // 0 when unknown
    int terminalRow_ = 0;
    int terminalAttribute_ = -1;  // -1 when unknown
    bool drawn_ = false;          // whether anything was sent yet
    bool finished_ = false;
};

// Prints each line of text written to the stream, from its start to its line end, as one line
// of UTF-8 text; text abandoned by a cursor move, window change or clear is not printed.
// Holding, it gathers finished lines as a pipe's writer does and sends them when the program
// settles (before a pause, at the end) or when they fill its buffer; otherwise each goes out at
// its line end.
class PlainView : public TextSink {
public:
    explicit PlainView(OutputSink sink, bool holding = false);
    ~PlainView() override;

    void byteWritten(unsigned char code) override;
    void writingInterrupted() override { line_.clear(); }
    void flush() override;
    void settle() override { send(); }
    // For an interruption: sends the lines held so far, touching nothing but the buffer.
    void sendHeldAtInterrupt();

private:
    static constexpr std::size_t heldCapacity = 8192;
    void hold(std::string_view text);
    void send();

    OutputSink sink_;
    bool holding_;
    std::string line_;
    // Finished lines not yet sent; lock-free counts, so an interruption may read them.
    std::unique_ptr<char[]> held_;
    std::atomic<std::size_t> heldLength_{0};
    std::atomic<int> sending_{0};  // an int: an ARMv6's atomic bool would need a lock
};

#ifdef _WIN32
// Keeps a Windows console showing the model: at each flush the rectangle around every cell that
// changed, then the cursor where the model has it. Cells in the start-up attribute are drawn in
// the console's own colours, as they stood when the view was made; the console's current
// attribute is never changed, so the prompt after the run keeps its colours.
class ConsoleView final : public CellSink {
public:
    ConsoleView(const ScreenModel& screen, Terminal& console);
    ~ConsoleView() override { flush(); }

    void cellsChanged(int row, int firstColumn, int lastColumn) override;
    void screenCleared() override;
    void bell() override { ++bells_; }
    void flush() override;

private:
    void paint();

    const ScreenModel& screen_;
    Terminal& console_;
    ConsoleWindow window_;  // where the screen's top-left cell lies in the console's buffer
    bool dirty_ = false;
    Rect changed_;  // the changed rectangle, in screen cells
    std::size_t bells_ = 0;
    int cursorColumn_ = -1;  // the console's cursor, -1 until placed
    int cursorRow_ = -1;
    std::vector<ConsoleCell> cells_;
};
#endif

}  // namespace dos

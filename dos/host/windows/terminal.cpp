// The terminal on Windows: the screen drawn into the console's own cells, never with terminal
// sequences; plain UTF-8 lines with CR LF into a pipe or a file; standard error.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"
#include "interrupts.h"
#include "paths.h"
#include "write_all.h"
#include "screen/cp437.h"

namespace dos {

namespace {

// Writes the cells that changed since the last flush with WriteConsoleOutputW and puts the
// console's cursor where the model's is. Coordinates are relative to the console's visible
// window, which need not start at the top of its buffer. Cells in the start-up attribute are
// drawn in the console's own colours, as they stood when the program started; the console's
// current attribute is never changed, so the prompt after the run keeps its colours.
class ConsoleView final : public CellSink {
public:
    ConsoleView(const ScreenModel& screen, HANDLE console, const CONSOLE_SCREEN_BUFFER_INFO& info)
        : screen_(screen),
          console_(console),
          left_(info.srWindow.Left),
          top_(info.srWindow.Top),
          ownColours_(info.wAttributes) {}

    ~ConsoleView() override { flush(); }

    void cellsChanged(int row, int firstColumn, int lastColumn) override {
        if (!dirty_) {
            dirty_ = true;
            changed_ = Rect{firstColumn, row, lastColumn, row};
            return;
        }
        if (firstColumn < changed_.left) changed_.left = firstColumn;
        if (lastColumn > changed_.right) changed_.right = lastColumn;
        if (row < changed_.top) changed_.top = row;
        if (row > changed_.bottom) changed_.bottom = row;
    }

    void screenCleared() override {
        cellsChanged(1, 1, screen_.columns());
        cellsChanged(screen_.rows(), 1, screen_.columns());
    }

    void bell() override { ++bells_; }

    void flush() override {
        WaitingCall waiting;  // a console in selection mode holds its writers
        if (dirty_) paint();
        // With processed output the console rings BEL and gives it no cell.
        for (; bells_ > 0; --bells_) {
            DWORD written = 0;
            WriteConsoleW(console_, L"\a", 1, &written, nullptr);
        }
        COORD cursor{static_cast<SHORT>(left_ + screen_.cursorColumn() - 1),
                     static_cast<SHORT>(top_ + screen_.cursorRow() - 1)};
        if (cursor.X != cursor_.X || cursor.Y != cursor_.Y) {
            SetConsoleCursorPosition(console_, cursor);
            cursor_ = cursor;
        }
    }

private:
    // One write for the rectangle around every changed cell.
    void paint() {
        dirty_ = false;
        const int width = changed_.right - changed_.left + 1;
        const int height = changed_.bottom - changed_.top + 1;
        cells_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        CHAR_INFO* out = cells_.data();
        for (int row = changed_.top; row <= changed_.bottom; ++row)
            for (int column = changed_.left; column <= changed_.right; ++column, ++out) {
                const Cell& cell = screen_.cell(column, row);
                out->Char.UnicodeChar = static_cast<WCHAR>(cp437Glyph(cell.code));
                out->Attributes =
                    cell.attribute == startupAttribute ? ownColours_ : WORD{cell.attribute};
            }
        SMALL_RECT area{static_cast<SHORT>(left_ + changed_.left - 1),
                        static_cast<SHORT>(top_ + changed_.top - 1),
                        static_cast<SHORT>(left_ + changed_.right - 1),
                        static_cast<SHORT>(top_ + changed_.bottom - 1)};
        WriteConsoleOutputW(console_, cells_.data(),
                            COORD{static_cast<SHORT>(width), static_cast<SHORT>(height)},
                            COORD{0, 0}, &area);
    }

    const ScreenModel& screen_;
    HANDLE console_;
    SHORT left_;
    SHORT top_;
    WORD ownColours_;
    bool dirty_ = false;
    Rect changed_;  // the changed rectangle, in screen cells
    std::size_t bells_ = 0;
    COORD cursor_{-1, -1};
    std::vector<CHAR_INFO> cells_;
};

// Standard output is a console only when it takes a console mode: _isatty says yes for NUL.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

class WindowsTerminal final : public Terminal {
public:
    // Standard handles are not numbers that a file opened later could take, so they need
    // nothing. An unattended run (a BBS event) must not stop at a system dialog about a drive
    // without a disk: such a name fails as any other.
    void prepareStandardStreams() override {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    }

    bool stdoutIsTerminal() override { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

    // The visible window's size, not the buffer's.
    bool terminalSize(int& columns, int& rows) override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
        columns = info.srWindow.Right - info.srWindow.Left + 1;
        rows = info.srWindow.Bottom - info.srWindow.Top + 1;
        return columns > 0 && rows > 0;
    }

    // The console is drawn through its cells, never with sequences: TERM says nothing of it.
    bool terminalIsDumb() override { return false; }

    // Written with WriteFile, never through the C runtime's text mode, which would make each
    // CR LF a CR CR LF.
    bool writeStdout(const char* data, std::size_t size) override {
        WaitingCall waiting;  // a full pipe holds its writer
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
        std::string text;
        text.reserve(size + size / 16);
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') text += '\r';
            text += data[i];
        }
        return writeAll(out, text.data(), text.size()) == 0;
    }

    std::unique_ptr<CellSink> makeView(const ScreenModel& screen, OutputSink) override {
        HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(console, &info)) {
            info.srWindow = SMALL_RECT{0, 0, 79, 24};
            info.wAttributes = startupAttribute;
        }
        return std::make_unique<ConsoleView>(screen, console, info);
    }

    const char* resetOnInterrupt() override {
        return nullptr;  // the console's colours are never changed
    }

    // A process has one console: standard error is the screen when it and standard output both
    // write to it.
    bool standardErrorIsScreen() override {
        return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)) &&
               isConsole(GetStdHandle(STD_ERROR_HANDLE));
    }

    // On a console as its glyphs; into a pipe or a file as UTF-8, as the plain view writes
    // standard output, with CR LF.
    void writeStandardError(std::string_view line) override {
        WaitingCall waiting;  // a full pipe holds its writer
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
        if (isConsole(error)) {
            // Every byte is its glyph, control bytes too: none can drive the console.
            std::wstring text;
            for (char byte : line)
                text += static_cast<wchar_t>(cp437Glyph(static_cast<unsigned char>(byte)));
            text += L"\r\n";
            DWORD written = 0;
            WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            return;
        }
        std::string text;
        for (char byte : line) appendGlyphUtf8(text, static_cast<unsigned char>(byte));
        text += "\r\n";
        // What standard error says is a report: a write that fails is dropped, as the screen's.
        (void)writeAll(error, text.data(), text.size());
    }
};

}  // namespace

// Made on first use and never destroyed: the process console is made while other files' static
// objects are, and writes its last lines through the terminal at exit.
Terminal& systemTerminal() {
    static WindowsTerminal* terminal = new WindowsTerminal;
    return *terminal;
}

}  // namespace dos

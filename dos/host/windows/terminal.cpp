// The terminal on Windows: a console's cells and cursor, never terminal sequences; bytes with
// CR LF line ends into a pipe or a file; standard error.
#include <windows.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp437.h"
#include "host/host.h"
#include "interrupts.h"
#include "write_all.h"

namespace dos {

namespace {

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

    // The size is the visible window's, not the buffer's.
    TerminalKind kind() override {
        TerminalKind kind;
        HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        kind.terminal = isConsole(output);
        // A process has one console: standard error is the screen when it and standard output
        // both write to it.
        kind.errorIsScreen = kind.terminal && isConsole(GetStdHandle(STD_ERROR_HANDLE));
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (kind.terminal && GetConsoleScreenBufferInfo(output, &info)) {
            kind.columns = std::max(info.srWindow.Right - info.srWindow.Left + 1, 0);
            kind.rows = std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 0);
        }
        return kind;
    }

    // Written with WriteFile, never through the C runtime's text mode, which would make each
    // CR LF a CR CR LF.
    Result<> writeStdout(std::string_view bytes) override {
        return writeText(STD_OUTPUT_HANDLE, bytes);
    }

    // On a console as its UTF-16 characters; into a pipe or a file as the UTF-8 it is, as
    // standard output's lines.
    Result<> writeStderr(std::string_view text) override {
        HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
        if (!isConsole(error)) return writeText(STD_ERROR_HANDLE, text);
        WaitingCall waiting;  // a console in selection mode holds its writers
        std::wstring wide;
        if (!text.empty()) {
            const int size = static_cast<int>(text.size());
            const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
            wide.resize(static_cast<std::size_t>(length));
            MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
        }
        std::wstring lines;
        lines.reserve(wide.size() + wide.size() / 16);
        for (wchar_t c : wide) {
            if (c == L'\n') lines += L'\r';
            lines += c;
        }
        DWORD written = 0;
        if (!WriteConsoleW(error, lines.data(), static_cast<DWORD>(lines.size()), &written,
                           nullptr))
            return Failure{Failure::Kind::failed, static_cast<int>(GetLastError())};
        return {};
    }

    // The console's visible window as it stands; the top-left corner of the buffer and the
    // PC's start-up colours when the console does not say.
    ConsoleWindow consoleWindow() override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return {};
        return ConsoleWindow{info.srWindow.Left, info.srWindow.Top, info.wAttributes};
    }

    // One WriteConsoleOutputW for the rectangle, each byte's glyph as UTF-16.
    void writeCells(int left, int top, int right, int bottom,
                    std::span<const ConsoleCell> cells) override {
        WaitingCall waiting;  // a console in selection mode holds its writers
        cells_.resize(cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells_[i].Char.UnicodeChar = static_cast<WCHAR>(cp437Glyph(cells[i].code));
            cells_[i].Attributes = cells[i].attribute;
        }
        SMALL_RECT area{static_cast<SHORT>(left), static_cast<SHORT>(top),
                        static_cast<SHORT>(right), static_cast<SHORT>(bottom)};
        WriteConsoleOutputW(
            GetStdHandle(STD_OUTPUT_HANDLE), cells_.data(),
            COORD{static_cast<SHORT>(right - left + 1), static_cast<SHORT>(bottom - top + 1)},
            COORD{0, 0}, &area);
    }

    void placeCursor(int column, int row) override {
        WaitingCall waiting;  // a console in selection mode holds its writers
        SetConsoleCursorPosition(GetStdHandle(STD_OUTPUT_HANDLE),
                                 COORD{static_cast<SHORT>(column), static_cast<SHORT>(row)});
    }

private:
    // LF as CR LF, through WriteFile.
    static Result<> writeText(DWORD stream, std::string_view bytes) {
        WaitingCall waiting;  // a full pipe holds its writer
        HANDLE out = GetStdHandle(stream);
        if (out == nullptr || out == INVALID_HANDLE_VALUE)
            return Failure{Failure::Kind::failed, ERROR_INVALID_HANDLE};
        std::string text;
        text.reserve(bytes.size() + bytes.size() / 16);
        for (char byte : bytes) {
            if (byte == '\n') text += '\r';
            text += byte;
        }
        if (DWORD error = writeAll(out, text.data(), text.size()); error != 0)
            return Failure{Failure::Kind::failed, static_cast<int>(error)};
        return {};
    }

    std::vector<CHAR_INFO> cells_;
};

}  // namespace

// Made on first use and never destroyed: the process console is made while other files' static
// objects are, and writes its last lines through the terminal at exit.
Terminal& systemTerminal() {
    static WindowsTerminal* terminal = new WindowsTerminal;
    return *terminal;
}

}  // namespace dos

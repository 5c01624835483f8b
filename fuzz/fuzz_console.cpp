// Arbitrary bytes and window operations into the screen model and both views. The terminal
// view's output is replayed on a small interpreter of the few sequences it may send, which must
// end up showing exactly the model; the plain view may never send an escape byte.
#include <cstdlib>
#include <string>
#include <vector>

#include "console/conio.h"
#include "host/cp437.h"
#include "screen/views.h"

namespace {

// At 20 by 6, twenty printable bytes fill a row of the full window, and six line feeds from the
// top row scroll it.
constexpr int columns = 20;
constexpr int rows = 6;

// A terminal that knows cursor moves (CSI row;col H, CSI H), the whole-screen erase (CSI 2 J),
// SGR (kept as its text) and UTF-8 glyphs; any other byte is a fault of the view.
struct Replay {
    std::vector<char32_t> glyph = std::vector<char32_t>(columns * rows, U'?');
    // No SGR text equals "unknown", so a cell that was neither drawn nor erased fails the colour
    // comparison at the end.
    std::vector<std::string> colour = std::vector<std::string>(columns * rows, "unknown");
    std::string currentColour = "unknown";
    int column = 1, row = 1;
    bool pendingWrap = false;

    // Expects whole sequences and whole glyphs in bytes: one cut off at the end aborts, so the
    // output is replayed in one piece after the run.
    void feed(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size();) {
            unsigned char byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\a') {
                ++i;
            } else if (byte == 0x1B) {
                if (i + 1 >= bytes.size() || bytes[i + 1] != '[') std::abort();
                std::size_t end = i + 2;
                while (end < bytes.size() &&
                       ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
                    ++end;
                if (end >= bytes.size()) std::abort();
                std::string parameters = bytes.substr(i + 2, end - i - 2);
                char command = bytes[end];
                i = end + 1;
                if (command == 'm') {
                    currentColour = parameters;
                } else if (command == 'H') {
                    // CSI H without parameters means the top-left corner, so 1,1 is set first and
                    // then overwritten when numbers are given.
                    row = 1, column = 1;
                    if (!parameters.empty())
                        std::sscanf(parameters.c_str(), "%d;%d", &row, &column);
                    if (row < 1 || row > rows || column < 1 || column > columns) std::abort();
                    pendingWrap = false;
                } else if (command == 'J' && parameters == "2") {
                    std::fill(glyph.begin(), glyph.end(), U' ');
                    // An erase paints in the colour in force, so the view has to reset the colour
                    // before it erases, or the blanks would not match the start-up attribute.
                    std::fill(colour.begin(), colour.end(), currentColour);
                } else {
                    std::abort();
                }
            } else if (byte < 0x20 || byte == 0x7F) {
                std::abort();  // a raw control byte reached the terminal
            } else {
                char32_t point;
                // Code page 437 glyphs take at most three bytes in UTF-8. For a full block, E2 96
                // 88, the lead byte gives 2, the next makes 0x96 and the last makes 0x2588.
                int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
                if (i + length > bytes.size()) std::abort();
                point = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
                for (int k = 1; k < length; ++k) point = (point << 6) | (bytes[i + k] & 0x3F);
                i += length;
                if (pendingWrap) std::abort();  // the view must never lean on autowrap
                std::size_t at = static_cast<std::size_t>((row - 1) * columns + column - 1);
                glyph[at] = point;
                colour[at] = currentColour;
                // The column stays at 20 with the wrap pending, as on a real terminal; only a
                // cursor move clears it, so the view must send one before its next glyph.
                if (column == columns)
                    pendingWrap = true;
                else
                    ++column;
            }
        }
    }
};

// Decodes the input as a run of operations, each an op byte followed by its arguments, and checks
// after each one that the window lies on the screen and the cursor in the window.
void apply(const std::uint8_t* data, std::size_t size, dos::constream& win) {
    for (std::size_t i = 0; i < size;) {
        std::uint8_t op = data[i++];
        // Takes one byte per argument, and gives 0 once the input has run out, so a truncated
        // operation still runs.
        auto arg = [&](int modulo) { return i < size ? static_cast<int>(data[i++] % modulo) : 0; };
        switch (op % 8) {
            case 0: {
                // Columns run from -1 to 21 and rows from -1 to 7, so both valid edges and values
                // just outside them are tried. The declarators are evaluated in order, which fixes
                // the byte each side gets.
                int l = arg(columns + 3) - 1, t = arg(rows + 3) - 1, r = arg(columns + 3) - 1,
                    b = arg(rows + 3) - 1;
                win.window(l, t, r, b);
                break;
            }
            case 1: win.clrscr(); break;
            case 2: win.setattr(arg(256)); break;
            case 3: {
                // x is read in its own statement because C++ leaves the order of call arguments
                // open; otherwise one input could mean different moves under different compilers.
                int x = arg(columns + 3) - 1;
                win.setxy(x, arg(rows + 3) - 1);
                break;
            }
            case 4: win.flush(); break;
            case 5: win << dos::endl; break;
            // Ops 6 and 7 both write text, up to 31 raw bytes, control codes included.
            default: {
                int count = arg(32);
                for (int k = 0; k < count && i < size; ++k) win << static_cast<char>(data[i++]);
            }
        }
        const dos::ScreenModel& screen = win.screen();
        const dos::Rect& area = screen.currentWindow();
        if (area.left < 1 || area.top < 1 || area.right > columns || area.bottom > rows ||
            area.left > area.right || area.top > area.bottom)
            std::abort();
        if (screen.cursorColumn() < area.left || screen.cursorColumn() > area.right ||
            screen.cursorRow() < area.top || screen.cursorRow() > area.bottom)
            std::abort();
    }
}

}  // namespace

// Runs the same input twice on fresh models, once per view, and aborts on any mismatch, which the
// fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string terminalBytes, plainBytes;
    {
        dos::ScreenModel screen(columns, rows);
        dos::TerminalView view(screen, [&](std::string_view bytes) { terminalBytes += bytes; });
        screen.setView(&view);
        dos::constream win(screen);
        // The first flush after this erases the terminal, so cells that the input never touches
        // are known blanks in the replay too. Without it they would keep their '?' and fail.
        screen.clearScreen();
        apply(data, size, win);
        // Sends what is still pending, so the replay must come after it. The closing colour reset
        // alters no cell already drawn.
        view.finish();
        Replay replay;
        replay.feed(terminalBytes);
        for (int row = 1; row <= rows; ++row)
            for (int column = 1; column <= columns; ++column) {
                const dos::Cell& cell = screen.cell(column, row);
                std::size_t at = static_cast<std::size_t>((row - 1) * columns + column - 1);
                std::string expectedColour = dos::TerminalView::colourSequence(cell.attribute);
                // Drops the leading ESC [ and the final m, leaving what Replay keeps: attribute
                // 0x1F becomes "0;97;44" and the start-up attribute "0".
                expectedColour = expectedColour.substr(2, expectedColour.size() - 3);
                if (replay.glyph[at] != dos::cp437Glyph(cell.code) ||
                    replay.colour[at] != expectedColour)
                    std::abort();
            }
        if (replay.row != screen.cursorRow() || replay.column != screen.cursorColumn())
            std::abort();
        // The view is destroyed before the screen, so the screen must let go of its pointer first.
        screen.clearViews();
    }
    {
        dos::ScreenModel screen(columns, rows);
        dos::PlainView view([&](std::string_view bytes) { plainBytes += bytes; });
        screen.setView(&view);
        dos::constream win(screen);
        apply(data, size, win);
        win.flush();
        screen.clearViews();
        for (char c : plainBytes) {
            auto byte = static_cast<unsigned char>(c);
            // Line feed is the one control byte allowed; other codes below 0x20 must arrive as
            // glyphs or not at all.
            if (byte < 0x20 && byte != '\n') std::abort();
        }
    }
    return 0;
}

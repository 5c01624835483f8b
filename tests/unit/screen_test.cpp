/*
 * Drives a ScreenModel by writing bytes to it and reading back its cells, cursor and window. Each
 * test builds its own 80 by 25 model, so no state passes from one to the next. Window and cell
 * positions are 1-based screen columns and rows, while cursorX and cursorY count from the current
 * window's corner. The last test goes through a constream instead, to check how the stream's line
 * end reaches the model.
 */
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/conio.h"
#include "screen_text.h"

using dos::ScreenModel;

namespace {

// Feeds one byte at a time; the cast keeps codes above 0x7F from turning negative where char is
// signed.
void writeText(ScreenModel& screen, const std::string& text) {
    for (char c : text) screen.write(static_cast<unsigned char>(c));
}

}  // namespace

TEST(ScreenModel, ControlBytesMoveTheCursorAndOthersTakeACell) {
    ScreenModel screen(80, 25);
    ASSERT_TRUE(screen.setWindow(10, 5, 20, 8));
    // After "abc" the cursor is at column 4, two backspaces bring it to 2, and X replaces b and
    // leaves it at 3.
    writeText(screen, "abc\b\bX");
    EXPECT_EQ(rowText(screen, 5, 10, 12), "aXc");  // BS moves left and erases nothing
    EXPECT_EQ(screen.cursorX(), 3);
    screen.write('\n');
    EXPECT_EQ(screen.cursorX(), 3);  // LF keeps the column
    EXPECT_EQ(screen.cursorY(), 2);
    screen.write('\r');
    EXPECT_EQ(screen.cursorX(), 1);
    screen.write('\b');
    EXPECT_EQ(screen.cursorX(), 1);  // not past the window's left edge
    // The length 4 is given because the text holds a zero byte, at which a plain C string would
    // end.
    writeText(screen, std::string("\t\f\0\x1b", 4));
    EXPECT_EQ(rowText(screen, 6, 10, 13), std::string("\t\f\0\x1b", 4));
    // BEL takes no cell: the four bytes before it moved the cursor from 1 to 5, and it stays
    // there.
    screen.write('\a');
    EXPECT_EQ(screen.cursorX(), 5);
}

TEST(ScreenModel, LastColumnWrapsAndBottomRightScrollsAtOnce) {
    ScreenModel screen(80, 25);
    ASSERT_TRUE(screen.setWindow(1, 1, 4, 3));
    screen.setAttribute(0x1F);
    writeText(screen, "abcd");
    EXPECT_EQ(screen.cursorX(), 1);
    EXPECT_EQ(screen.cursorY(), 2);
    // With the "abcd" before, eleven of the window's twelve cells are now filled.
    writeText(screen, "efghijk");
    EXPECT_EQ(screen.cursorY(), 3);
    screen.setAttribute(0x4E);
    screen.write('l');  // the bottom-right cell: the window scrolls before the next byte
    EXPECT_EQ(rowText(screen, 1, 1, 4), "efgh");
    EXPECT_EQ(rowText(screen, 2, 1, 4), "ijkl");
    EXPECT_EQ(rowText(screen, 3, 1, 4), "    ");
    // The row scrolled in takes the attribute current at the scroll, 0x4E, not the 0x1F of the
    // text above it.
    EXPECT_EQ(screen.cell(1, 3).attribute, 0x4E);
    EXPECT_EQ(screen.cursorX(), 1);
    EXPECT_EQ(screen.cursorY(), 3);
    EXPECT_EQ(screen.cell(5, 1).code, ' ');  // outside the window nothing moved
}

TEST(ScreenModel, LineFeedOnBottomRowScrollsTheWindowOnly) {
    ScreenModel screen(80, 25);
    writeText(screen, "top");
    ASSERT_TRUE(screen.setWindow(2, 2, 5, 3));
    // The second LF comes on the window's bottom row, so y moves up from screen row 3 to row 2 and
    // x is lost.
    writeText(screen, "x\r\ny\r\n");
    EXPECT_EQ(rowText(screen, 2, 2, 2), "y");
    EXPECT_EQ(rowText(screen, 1, 1, 3), "top");
    EXPECT_EQ(screen.cursorY(), 2);
}

TEST(ScreenModel, RefusedWindowsLeaveEverythingAsItWas) {
    ScreenModel screen(80, 25);
    ASSERT_TRUE(screen.setWindow(10, 9, 70, 16));
    screen.moveCursor(3, 4);
    // Each case breaks one rule: left or top below 1, right past 80, bottom past 25, left beyond
    // right, top beyond bottom.
    struct Case {
        int left, top, right, bottom;
    } refused[] = {{0, 1, 10, 10}, {1, 0, 10, 10},  {1, 1, 81, 10},
                   {1, 1, 10, 26}, {11, 1, 10, 10}, {1, 11, 10, 10}};
    for (const Case& window : refused) {
        EXPECT_FALSE(screen.setWindow(window.left, window.top, window.right, window.bottom));
        EXPECT_EQ(screen.currentWindow().left, 10);
        EXPECT_EQ(screen.currentWindow().bottom, 16);
        EXPECT_EQ(screen.cursorX(), 3);
        EXPECT_EQ(screen.cursorY(), 4);
    }
    EXPECT_TRUE(screen.setWindow(5, 5, 5, 5));  // one cell is a window
    // An accepted window also puts the cursor in its top left cell; the old position (3, 4) would
    // lie outside it.
    EXPECT_EQ(screen.cursorColumn(), 5);
}

TEST(ScreenModel, MovesOutsideTheWindowAreIgnored) {
    ScreenModel screen(80, 25);
    ASSERT_TRUE(screen.setWindow(10, 9, 70, 16));
    screen.moveCursor(5, 2);
    // The window is 61 columns by 8 rows, so 62 and 9 are the first values too large. One bad
    // coordinate is enough to refuse the whole move.
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {62, 1}, {1, 9}, {-3, -3}}) {
        screen.moveCursor(x, y);
        EXPECT_EQ(screen.cursorX(), 5);
        EXPECT_EQ(screen.cursorY(), 2);
    }
    // The far corner is still inside: 10 + 61 - 1 = 70 and 9 + 8 - 1 = 16.
    screen.moveCursor(61, 8);
    EXPECT_EQ(screen.cursorColumn(), 70);
    EXPECT_EQ(screen.cursorRow(), 16);
}

TEST(ScreenModel, ClearsUseTheirAttributes) {
    ScreenModel screen(80, 25);
    writeText(screen, "keep");
    ASSERT_TRUE(screen.setWindow(3, 3, 6, 4));
    screen.setAttribute(0x1F);
    writeText(screen, "zz");
    screen.clearWindow();
    EXPECT_EQ(screen.cursorX(), 1);
    for (int row = 3; row <= 4; ++row)
        for (int column = 3; column <= 6; ++column) {
            EXPECT_EQ(screen.cell(column, row).code, ' ');
            EXPECT_EQ(screen.cell(column, row).attribute, 0x1F);
        }
    EXPECT_EQ(screen.cell(7, 3).attribute, dos::startupAttribute);
    EXPECT_EQ(rowText(screen, 1, 1, 4), "keep");
    // Unlike clearWindow, this ignores both the window and the current 0x1F, and fills the screen
    // with the startup attribute.
    screen.clearScreen();
    EXPECT_EQ(rowText(screen, 1, 1, 4), "    ");
    EXPECT_EQ(screen.cell(3, 3).attribute, dos::startupAttribute);
}

TEST(ConsoleStream, NewlineIsCarriageReturnAndLineFeed) {
    ScreenModel screen(80, 25);
    dos::constream win(screen);
    win.window(10, 9, 70, 16);
    // A bare LF would keep the column and put "c42" at column 12; the carriage return brings it
    // back to 10.
    win << "ab" << dos::endl << "c" << 42 << dos::endl;
    EXPECT_EQ(rowText(screen, 9, 10, 11), "ab");
    EXPECT_EQ(rowText(screen, 10, 10, 12), "c42");
    EXPECT_EQ(screen.cursorColumn(), 10);
    EXPECT_EQ(screen.cursorRow(), 11);
}

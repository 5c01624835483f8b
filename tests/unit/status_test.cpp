/*
 * Checks the box drawing and the status window by reading back the screen model they were drawn
 * on. The fixture clears the screen and draws the window before each of its tests, which then
 * write messages through the same stream. The frame spans columns 8 to 71 and rows 5 to 17, and
 * messages go to an inner window of columns 10 to 70 and rows 9 to 16. Scrolling and wrapping
 * there must leave the frame and banner alone.
 */
#include "display/status.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_text.h"

using dos::ScreenModel;

TEST(BoxIt, SmallestBoxHasOneEdgeCharacterPerSide) {
    ScreenModel screen(80, 25);
    dos::constream win(screen);
    win.window(5, 5, 9, 9);
    // The corners are relative to the window, so (1, 1) to (3, 3) lands on screen cells (5, 5) to
    // (7, 7).
    box_it(win, 1, 1, 3, 3);
    EXPECT_EQ(rowText(screen, 5, 5, 7), "\xC9\xCD\xBB");
    EXPECT_EQ(rowText(screen, 6, 5, 7), "\xBA \xBA");
    EXPECT_EQ(rowText(screen, 7, 5, 7), "\xC8\xCD\xBC");
    EXPECT_EQ(screen.cell(6, 6).attribute, dos::startupAttribute);  // the centre is untouched
}

// The stream refers to the screen, so the screen is declared first: it is built before the stream
// and destroyed after it.
class StatusWindow : public ::testing::Test {
protected:
    ScreenModel screen{80, 25};
    dos::constream win{screen};
    void SetUp() override {
        screen.clearScreen();
        draw_status_window(win);
    }
    // Looks at absolute screen cells, so it holds whatever window or cursor the stream has at the
    // time.
    void expectFrameAndBannerIntact() {
        EXPECT_EQ(screen.cell(8, 5).code, 0xC9);
        EXPECT_EQ(screen.cell(71, 5).code, 0xBB);
        EXPECT_EQ(screen.cell(8, 17).code, 0xC8);
        EXPECT_EQ(screen.cell(71, 17).code, 0xBC);
        for (int row = 6; row <= 16; ++row) {
            EXPECT_EQ(screen.cell(8, row).code, 0xBA);
            EXPECT_EQ(screen.cell(71, row).code, 0xBA);
        }
        EXPECT_EQ(rowText(screen, 6, 10, 67),
                  "KAVEL Ver. 1.0 - Rotate Bulletin Utility by KAVEL Project.");
        EXPECT_EQ(rowText(screen, 7, 10, 41), "Copyright (C) 2026 KAVEL Project");
        // Row 8 separates the banner from the messages; all 62 cells between the frame's sides
        // stay blank.
        EXPECT_EQ(rowText(screen, 8, 9, 70), std::string(62, ' '));
    }
};

TEST_F(StatusWindow, FrameBannerAndColours) {
    expectFrameAndBannerIntact();
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            // The frame itself counts as inside, so its cells carry 0x1F as well.
            bool inside = column >= 8 && column <= 71 && row >= 5 && row <= 17;
            EXPECT_EQ(screen.cell(column, row).attribute, inside ? 0x1F : dos::startupAttribute)
                << column << "," << row;
        }
    EXPECT_EQ(screen.cursorColumn(), 10);
    EXPECT_EQ(screen.cursorRow(), 9);
}

TEST_F(StatusWindow, MessageAreaScrollsOnTheLineEndOfItsEighthLine) {
    // Seven line ends move the cursor from row 9 to row 16, the last of the message area, without
    // scrolling.
    for (int line = 1; line <= 7; ++line) win << "line " << line << dos::endl;
    win << "line 8";
    EXPECT_EQ(rowText(screen, 9, 10, 15), "line 1");
    win << dos::endl;
    EXPECT_EQ(rowText(screen, 9, 10, 15), "line 2");
    EXPECT_EQ(rowText(screen, 15, 10, 15), "line 8");
    EXPECT_EQ(rowText(screen, 16, 10, 70), std::string(61, ' '));
    EXPECT_EQ(screen.cell(10, 16).attribute, 0x1F);
    EXPECT_EQ(screen.cursorRow(), 16);
    EXPECT_EQ(screen.cursorColumn(), 10);
    expectFrameAndBannerIntact();
}

TEST_F(StatusWindow, LongMessageWrapsToColumnTen) {
    // Exactly the width of the area, 70 - 10 + 1 = 61, so the wrap comes before "tail" and the
    // line end then leads to row 11.
    std::string message(61, 'm');
    win << message << "tail" << dos::endl;
    EXPECT_EQ(rowText(screen, 9, 10, 70), message);
    EXPECT_EQ(rowText(screen, 10, 10, 13), "tail");
    EXPECT_EQ(screen.cell(71, 9).code, 0xBA);
    EXPECT_EQ(screen.cursorRow(), 11);
}

TEST_F(StatusWindow, InformationScreenRows) {
    win.clrscr();
    // Only the last part of the path is shown. The date has two spaces because __DATE__ pads a
    // one-digit day.
    show_info(win, "/build/somewhere/rotation/main.cpp", "Dec  2 2026", "09:05:01");
    EXPECT_EQ(rowText(screen, 9, 10, 35), "KAVEL Ver. 1.0    main.cpp");
    EXPECT_EQ(rowText(screen, 10, 10, 38), "Compiled Dec  2 2026 09:05:01");
    EXPECT_EQ(rowText(screen, 11, 10, 22), "KAVEL Project");
    EXPECT_EQ(rowText(screen, 13, 10, 27), "Anytown, ST 00000 ");
    EXPECT_EQ(rowText(screen, 14, 10, 36), "(555) 555-0142  14.4  8-N-1");
}

/*
 * Checks what two views of a screen model send out: a terminal view that sends escape sequences
 * and UTF-8 glyphs, and a plain view that sends lines of text. Each test attaches a view whose
 * output goes into a string, writes through a constream, and compares the string after a flush, a
 * settle or a finish. The expected text depends on what was sent before, so tests often empty the
 * string between steps. Views are detached from the model before they are destroyed.
 */
#include "screen/views.h"

#include <gtest/gtest.h>

#include <string>

#include "console/conio.h"

using dos::ScreenModel;

namespace {

// The text left when the sequences the terminal view sends (CSI ... letter) are taken out.
std::string withoutSequences(const std::string& output) {
    std::string text;
    for (std::size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
            // Steps over ESC and the bracket, then stops on the final letter, which the outer
            // loop's increment passes. A sequence cut short runs to the end of the text.
            i += 2;
            while (i < output.size() && !((output[i] >= 'A' && output[i] <= 'Z') ||
                                          (output[i] >= 'a' && output[i] <= 'z')))
                ++i;
            continue;
        }
        text += output[i];
    }
    return text;
}

// Member order matters: the view takes the screen and its callback appends to sent, so both are
// built before it. The destructor detaches the view while the members are still alive.
struct Terminal {
    ScreenModel screen{80, 25};
    std::string sent;
    dos::TerminalView view{screen, [this](std::string_view bytes) { sent += bytes; }};
    Terminal() { screen.setView(&view); }
    ~Terminal() { screen.clearViews(); }
};

}  // namespace

// The low four bits are the text colour, the next three the background, and the top bit blinking.
// PC and SGR number red and blue the other way round: 0x9C has text 12 (bright red, 91),
// background 1 (blue, 44) and the top bit (5). The default 0x07 is just a reset.
TEST(TerminalView, PcColoursMapOntoSgr) {
    struct Case {
        unsigned char attribute;
        const char* sequence;
    } cases[] = {{0x07, "\x1b[0m"},       {0x1F, "\x1b[0;97;44m"}, {0x01, "\x1b[0;34;40m"},
                 {0x4E, "\x1b[0;93;41m"}, {0x62, "\x1b[0;32;43m"}, {0x9C, "\x1b[0;91;44;5m"},
                 {0x70, "\x1b[0;30;47m"}, {0x0F, "\x1b[0;97;40m"}};
    for (const Case& c : cases)
        EXPECT_EQ(dos::TerminalView::colourSequence(c.attribute), c.sequence);
}

TEST(TerminalView, SendsOnlyWhatChanged) {
    Terminal terminal;
    dos::constream win(terminal.screen);
    terminal.screen.clearScreen();
    win.flush();
    EXPECT_EQ(terminal.sent, "\x1b[0m\x1b[H\x1b[2J");  // the first clear is one erase
    terminal.sent.clear();
    win.window(10, 9, 70, 16);
    win.setattr(0x1F);
    win << "ab";
    win.flush();
    // The position is sent row first. It is needed because the erase left the cursor at home, and
    // the colour because 0x1F differs from the reset state.
    EXPECT_EQ(terminal.sent, "\x1b[9;10H\x1b[0;97;44mab");
    terminal.sent.clear();
    win << "c";
    win.flush();
    EXPECT_EQ(terminal.sent, "c");  // cursor and colour already right: one glyph
    terminal.sent.clear();
    // The cell already holds an a in 0x1F. Writing it moves the model's cursor from column 10 to
    // 11, and that is all there is to send.
    win.setxy(1, 1);
    win << "a";  // rewriting a cell with what it holds sends only the cursor's new place
    win.flush();
    EXPECT_EQ(terminal.sent, "\x1b[9;11H");
    terminal.sent.clear();
    win.setxy(1, 2);
    win << "\xC9";
    win.flush();
    // 0xC9 is a double-line corner in code page 437, sent as the three UTF-8 bytes of U+2554. The
    // colour is still right, so none is sent.
    EXPECT_EQ(terminal.sent, "\x1b[10;10H\xE2\x95\x94");
}

TEST(TerminalView, NoByteOfTheTextReachesTheTerminalRaw) {
    Terminal terminal;
    dos::constream win(terminal.screen);
    terminal.screen.clearScreen();
    // Includes the bytes that act on the cursor. BEL is the one control byte allowed through, so
    // the terminal can still sound it.
    for (int code = 0; code < 256; ++code) win << static_cast<char>(code);
    terminal.view.finish();
    std::string text = withoutSequences(terminal.sent);
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 || byte == '\a') << static_cast<int>(byte);
    }
    EXPECT_NE(text.find("\xE2\x98\xBA"), std::string::npos);  // 0x01 shows its smiling face
    EXPECT_NE(text.find("\xE2\x8C\x82"), std::string::npos);  // 0x7F shows as a house
    EXPECT_EQ(terminal.sent.substr(terminal.sent.size() - 4), "\x1b[0m");  // colours reset
}

TEST(TerminalView, EveryFlushLeavesTheCursorWhereTheModelHasIt) {
    Terminal terminal;
    dos::constream win(terminal.screen);
    terminal.screen.clearScreen();
    win.window(10, 9, 70, 16);
    win << "x" << dos::endl;
    // No flush is called here: the line end alone sends the output, cursor included. The text has
    // the default colour, so no sequence precedes x.
    EXPECT_EQ(terminal.sent, "\x1b[0m\x1b[H\x1b[2J\x1b[9;10Hx\x1b[10;10H");
    terminal.sent.clear();
    win.flush();  // already in place: nothing to send
    win.setxy(5, 3);
    // Window position (5, 3) is screen column 10 + 4 = 14 and row 9 + 2 = 11.
    win.flush();
    EXPECT_EQ(terminal.sent, "\x1b[11;14H");
    terminal.sent.clear();
    terminal.view.finish();
    EXPECT_EQ(terminal.sent, "\x1b[0m");
}

// A cursor move alone does not start the output, so finish has no colours to reset either.
TEST(TerminalView, NothingDrawnNothingSent) {
    Terminal terminal;
    dos::constream win(terminal.screen);
    win.setxy(3, 3);
    win.flush();
    terminal.view.finish();
    EXPECT_EQ(terminal.sent, "");
}

TEST(PlainView, HoldingSendsLinesWhenSettledOrFull) {
    ScreenModel screen(80, 25);
    std::string printed;
    int sends = 0;
    dos::PlainView view(
        [&](std::string_view bytes) {
            printed += bytes;
            ++sends;
        },
        true);
    screen.setView(&view);
    dos::constream win(screen);
    win << "one" << dos::endl << "two" << dos::endl;
    EXPECT_EQ(printed, "");  // line ends alone send nothing
    // Sends the held text without emptying the buffer, which is why the settle below sends the
    // same lines again and the count reaches 2.
    view.sendHeldAtInterrupt();
    EXPECT_EQ(printed, "one\ntwo\n");  // an interruption still gets them out
    printed.clear();
    screen.settle();
    EXPECT_EQ(printed, "one\ntwo\n");
    EXPECT_EQ(sends, 2);
    screen.settle();
    EXPECT_EQ(sends, 2);  // nothing held, nothing sent
    std::string line(100, 'x');
    printed.clear();
    // 200 lines of 100 characters and a line end make 20200 bytes. The count is checked before
    // settling, so it shows that a full buffer sends by itself.
    for (int i = 0; i < 200; ++i) win << line << dos::endl;  // more than the buffer holds
    EXPECT_GT(sends, 2);
    screen.settle();
    EXPECT_EQ(printed.size(), 200u * 101u);
    screen.clearViews();
}

TEST(PlainView, PrintsLinesAsWrittenAndDropsAbandonedText) {
    ScreenModel screen(80, 25);
    std::string printed;
    dos::PlainView view([&](std::string_view bytes) { printed += bytes; });
    screen.setView(&view);
    dos::constream win(screen);
    win << "frame";
    // Nothing had ended the line yet, so "frame" must not appear in the output.
    win.setxy(1, 2);  // the frame's text is abandoned by the move
    win.window(1, 1, 10, 5);
    win << "0123456789overflow" << dos::endl;  // wrapped on screen, one line here
    // LF ends "first" and sends it, but "second" is still open when the cursor moves and is
    // dropped.
    win << "first\nsecond";
    win.setxy(3, 3);
    // ESC comes out as the arrow code page 437 shows for it (U+2190), so the sequence cannot act;
    // BEL and BS leave nothing in the line.
    win << "\x1b[31m\a\b" << dos::endl;
    screen.clearViews();
    EXPECT_EQ(printed, "0123456789overflow\nfirst\n\xE2\x86\x90[31m\n");
}

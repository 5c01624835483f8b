/*
 * Draws the status window and fills in its texts through the console stream. draw_status_window
 * goes from the outer window inwards and ends on the message window, and show_info prints wherever
 * the current window and cursor stand, so the drawing has to come first.
 */
#include "display/status.h"

#include "kavel_version.h"

using dos::endl;

const char* const NAME = "KAVEL ";
const char* const VERSION = "Ver. " KAVEL_VERSION " ";
#define KAVEL_AUTHOR_NAME "KAVEL Project"
const char* const AUTHOR = KAVEL_AUTHOR_NAME "\n100 Example Street\nAnytown, ST 00000 ";
const char* const BBS = "(555) 555-0142  14.4  8-N-1";
static const char* const RIGHTS = "Copyright (C) 2026 KAVEL Project";

void set_window(dos::constream& win, const WindowArea& area) {
    win.window(area.left, area.top, area.right, area.bottom);
}

void box_it(dos::constream& win, int l, int t, int r, int b) {
    const char a = '\xC9', bb = '\xCD', c = '\xBB', d = '\xBA', e = '\xC8', f = '\xBC';
    win.setxy(l, t);
    win << a;
    for (int x = l + 1; x < r; ++x) win << bb;
    win << c;
    for (int y = t + 1; y < b; ++y) {
        win.setxy(l, y);
        win << d;
    }
    win.setxy(l, b);
    win << e;
    for (int x = l + 1; x < r; ++x) win << bb;
    win << f;
    for (int y = t + 1; y < b; ++y) {
        win.setxy(r, y);
        win << d;
    }
}

void draw_status_window(dos::constream& win) {
    set_window(win, outerWindow);
    win.setattr(statusAttribute);
    // Cells count from the window's corner at column 8, row 5, so the frame covers columns 8 to 71
    // and rows 5 to 17. That leaves exactly interiorWindow, 9 to 70 by 6 to 16, inside it, and
    // clearing the interior spares the frame.
    box_it(win, 1, 1, 64, 13);
    set_window(win, interiorWindow);
    win.clrscr();

    set_window(win, bannerWindow);
    win << NAME << VERSION << "- Rotate Bulletin Utility by " << KAVEL_AUTHOR_NAME << "." << endl;
    win << RIGHTS << endl;
    set_window(win, messageWindow);
}

// __FILE__ may carry the build's directories; the information screen names the file alone.
static const char* baseName(const char* path) {
    // Stays at the start when the path has no separator, so a bare name comes back whole.
    const char* name = path;
    for (const char* at = path; *at != '\0'; ++at)
        if (*at == '/' || *at == '\\') name = at + 1;
    return name;
}

void show_info(dos::constream& win, const char* sourceFile, const char* buildDate,
               const char* buildTime) {
    win << NAME << VERSION << "   " << baseName(sourceFile) << endl;
    win << "Compiled " << buildDate << " " << buildTime << endl;
    win << AUTHOR << endl;
    win << BBS << endl;
}

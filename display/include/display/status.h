// The status window: a blue double-line box with the banner at its top and the message area
// below it, where every argument's progress and errors are written.
#pragma once

#include "console/conio.h"

extern const char* const NAME;
extern const char* const VERSION;
extern const char* const AUTHOR;
extern const char* const BBS;

// Screen windows of the layout (columns and rows of the text screen, inclusive).
struct WindowArea {
    int left, top, right, bottom;
};
inline constexpr WindowArea outerWindow{8, 5, 72, 18};
inline constexpr WindowArea interiorWindow{9, 6, 70, 16};
inline constexpr WindowArea bannerWindow{10, 6, 70, 16};
inline constexpr WindowArea messageWindow{10, 9, 70, 16};
inline constexpr WindowArea configEchoWindow{10, 10, 70, 16};
inline constexpr int statusAttribute = 0x1F;  // bright white on blue

void set_window(dos::constream& win, const WindowArea& area);

// A double-line box with corners at the window-relative cells (l, t) and (r, b).
void box_it(dos::constream& win, int l, int t, int r, int b);
// The frame, the cleared interior and the banner; leaves the message area as the window.
void draw_status_window(dos::constream& win);
// The information screen, into the cleared message area. sourceFile is the main source file's
// name; buildDate and buildTime are in the compiler's "Mmm dd yyyy" and "hh:mm:ss" forms.
void show_info(dos::constream& win, const char* sourceFile, const char* buildDate,
               const char* buildTime);

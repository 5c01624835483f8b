// The text screen as a PC holds it: a grid of cells, each a code-page-437 byte and an attribute
// byte, with one current window, one current attribute and one cursor. This model alone decides
// what the screen holds; terminals and logs are views that follow it, as a CellSink or a
// TextSink.
#pragma once

#include <cstdint>
#include <vector>

namespace dos {

struct Cell {
    unsigned char code = ' ';
    unsigned char attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

// The attribute a PC screen starts in; views draw it in the terminal's own default colours.
constexpr unsigned char startupAttribute = 0x07;

// No DOS text screen is larger: a larger terminal shows a screen of this size in its top-left
// corner, and the model stays small whatever the terminal reports.
constexpr int maxScreenSide = 255;

struct Rect {
    int left = 1, top = 1, right = 1, bottom = 1;  // 1-based screen columns and rows, inclusive
};

// What a view that shows the cells is told. Cells are 1-based screen coordinates.
class CellSink {
public:
    virtual ~CellSink() = default;
    // Cells from column firstColumn to lastColumn of row changed in the model.
    virtual void cellsChanged(int row, int firstColumn, int lastColumn) = 0;
    // The whole screen was cleared to blanks in the start-up attribute.
    virtual void screenCleared() = 0;
    virtual void bell() = 0;
    // A line end: what the user sees follows the model up to here.
    virtual void flush() = 0;
    // The program is about to wait or end: nothing drawn so far may stay unsent.
    virtual void settle() { flush(); }
};

// What a view that prints the text as it was written is told.
class TextSink {
public:
    virtual ~TextSink() = default;
    // A byte was written to the stream, after the model acted on it.
    virtual void byteWritten(unsigned char code) = 0;
    // The cursor was moved, the window changed or the screen cleared by other means than
    // writing: the line under way is abandoned.
    virtual void writingInterrupted() = 0;
    // A line end.
    virtual void flush() = 0;
    // The program is about to wait or end: nothing written so far may stay unsent.
    virtual void settle() { flush(); }
};

class ScreenModel {
public:
    // Sides outside 1 to maxScreenSide are taken as the nearest of them.
    ScreenModel(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    const Cell& cell(int column, int row) const { return cells_[index(column, row)]; }
    const Rect& currentWindow() const { return window_; }
    unsigned char attribute() const { return attribute_; }
    // The cursor in screen coordinates.
    int cursorColumn() const { return window_.left + cursorX_ - 1; }
    int cursorRow() const { return window_.top + cursorY_ - 1; }
    // The cursor relative to the current window (1-based).
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }

    // The view that follows the model (one of each kind at most; nullptr for none).
    void setView(CellSink* view) { cellView_ = view; }
    void setView(TextSink* view) { textView_ = view; }
    void clearViews() {
        cellView_ = nullptr;
        textView_ = nullptr;
    }

    // Blanks in the start-up attribute over the whole screen, cursor home; window unchanged.
    void clearScreen();
    // Refused (nothing changes) when the rectangle does not fit the screen or is inverted.
    bool setWindow(int left, int top, int right, int bottom);
    void clearWindow();
    void setAttribute(unsigned char attribute) { attribute_ = attribute; }
    // Ignored when the window-relative cell lies outside the window.
    void moveCursor(int x, int y);
    void write(unsigned char code);
    void flush();
    void settle();

private:
    std::size_t index(int column, int row) const {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column - 1);
    }
    int windowWidth() const { return window_.right - window_.left + 1; }
    int windowHeight() const { return window_.bottom - window_.top + 1; }
    void fillRows(int firstRow, int lastRow, Cell blank);
    void scrollWindowUp();
    void interrupted() {
        if (textView_ != nullptr) textView_->writingInterrupted();
    }

    int columns_;
    int rows_;
    std::vector<Cell> cells_;
    Rect window_;
    unsigned char attribute_ = startupAttribute;
    int cursorX_ = 1;
    int cursorY_ = 1;
    CellSink* cellView_ = nullptr;
    TextSink* textView_ = nullptr;
};

}  // namespace dos

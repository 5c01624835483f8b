/*
 * Keeps the cell grid and one cursor, and tells the attached views of changes as they happen. A
 * written byte first acts on the grid or the cursor, then a common tail wraps and scrolls so that
 * the cursor ends inside the window. The cursor is stored relative to the window, so a new window
 * sends it to 1,1.
 */
#include "screen/screen.h"

#include <algorithm>

namespace dos {

namespace {
constexpr unsigned char bellCode = 0x07;
constexpr unsigned char backspaceCode = 0x08;
constexpr unsigned char lineFeedCode = 0x0A;
constexpr unsigned char carriageReturnCode = 0x0D;
}  // namespace

// columns_ and rows_ are declared before cells_ and window_, so both are built from the clamped
// sides: a request for 300 by 0 gives 255 by 1.
ScreenModel::ScreenModel(int columns, int rows)
    : columns_(std::clamp(columns, 1, maxScreenSide)),
      rows_(std::clamp(rows, 1, maxScreenSide)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)),
      window_{1, 1, columns_, rows_} {}

// Touches only the window's columns; text beside it on the same rows stays.
void ScreenModel::fillRows(int firstRow, int lastRow, Cell blank) {
    for (int row = firstRow; row <= lastRow; ++row) {
        auto begin = cells_.begin() + static_cast<std::ptrdiff_t>(index(window_.left, row));
        std::fill(begin, begin + windowWidth(), blank);
        if (cellView_ != nullptr) cellView_->cellsChanged(row, window_.left, window_.right);
    }
}

// Blanks the grid beyond the window too, but the cursor goes to the window's own corner: with a
// window at 10,10 cursorColumn() is then 10.
void ScreenModel::clearScreen() {
    std::fill(cells_.begin(), cells_.end(), Cell{' ', startupAttribute});
    cursorX_ = 1;
    cursorY_ = 1;
    if (textView_ != nullptr) textView_->writingInterrupted();
    if (cellView_ != nullptr) cellView_->screenCleared();
}

bool ScreenModel::setWindow(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > columns_ || bottom > rows_ || left > right || top > bottom)
        return false;
    window_ = Rect{left, top, right, bottom};
    cursorX_ = 1;
    cursorY_ = 1;
    interrupted();
    return true;
}

void ScreenModel::clearWindow() {
    fillRows(window_.top, window_.bottom, Cell{' ', attribute_});
    cursorX_ = 1;
    cursorY_ = 1;
    interrupted();
}

void ScreenModel::moveCursor(int x, int y) {
    if (x < 1 || y < 1 || x > windowWidth() || y > windowHeight()) return;
    cursorX_ = x;
    cursorY_ = y;
    interrupted();
}

void ScreenModel::scrollWindowUp() {
    // Top to bottom, so each row is copied up before it is overwritten; in a one-row window only
    // the blank fill below remains.
    for (int row = window_.top; row < window_.bottom; ++row) {
        auto from = cells_.begin() + static_cast<std::ptrdiff_t>(index(window_.left, row + 1));
        auto to = cells_.begin() + static_cast<std::ptrdiff_t>(index(window_.left, row));
        std::copy(from, from + windowWidth(), to);
        if (cellView_ != nullptr) cellView_->cellsChanged(row, window_.left, window_.right);
    }
    fillRows(window_.bottom, window_.bottom, Cell{' ', attribute_});
}

void ScreenModel::write(unsigned char code) {
    switch (code) {
        case bellCode:
            if (cellView_ != nullptr) cellView_->bell();
            break;
        case backspaceCode:
            // Stops at the window's left edge and erases nothing.
            if (cursorX_ > 1) --cursorX_;
            break;
        case carriageReturnCode: cursorX_ = 1; break;
        case lineFeedCode: ++cursorY_; break;
        default: {
            int column = cursorColumn();
            int row = cursorRow();
            cells_[index(column, row)] = Cell{code, attribute_};
            if (cellView_ != nullptr) cellView_->cellsChanged(row, column, column);
            ++cursorX_;
            break;
        }
    }
    // Both checks run after every byte, so the last column and the bottom-right cell take
    // effect at once rather than on the next byte.
    if (cursorX_ > windowWidth()) {
        cursorX_ = 1;
        ++cursorY_;
    }
    // One byte adds at most one to cursorY_, so one scroll is enough: in a full 80 by 25 window a
    // letter at 80,25 wraps to row 26, scrolls and leaves the cursor at 1,25.
    if (cursorY_ > windowHeight()) {
        scrollWindowUp();
        cursorY_ = windowHeight();
    }
    if (textView_ != nullptr) textView_->byteWritten(code);
}

void ScreenModel::flush() {
    if (cellView_ != nullptr) cellView_->flush();
    if (textView_ != nullptr) textView_->flush();
}

void ScreenModel::settle() {
    if (cellView_ != nullptr) cellView_->settle();
    if (textView_ != nullptr) textView_->settle();
}

}  // namespace dos

/*
 * Gathers the model's cell changes into one bounding rectangle and, at a flush, copies that
 * rectangle to the console, rings any bells and places the cursor. Cells are read from the model
 * only when painting, so several changes to one cell between flushes cost one write of its last
 * state.
 */
#include <string>

#include "screen/views.h"

namespace dos {

ConsoleView::ConsoleView(const ScreenModel& screen, Terminal& console)
    : screen_(screen), console_(console), window_(console.consoleWindow()) {}

void ConsoleView::cellsChanged(int row, int firstColumn, int lastColumn) {
    if (!dirty_) {
        dirty_ = true;
        // changed_ still holds the last painted rectangle here, so it is replaced, not widened.
        changed_ = Rect{firstColumn, row, lastColumn, row};
        return;
    }
    if (firstColumn < changed_.left) changed_.left = firstColumn;
    if (lastColumn > changed_.right) changed_.right = lastColumn;
    if (row < changed_.top) changed_.top = row;
    if (row > changed_.bottom) changed_.bottom = row;
}

// Reporting the first and last rows stretches the rectangle over the whole screen, since
// cellsChanged keeps only the outer bounds.
void ConsoleView::screenCleared() {
    cellsChanged(1, 1, screen_.columns());
    cellsChanged(screen_.rows(), 1, screen_.columns());
}

void ConsoleView::flush() {
    if (dirty_) paint();
    // With processed output the console rings BEL and gives it no cell.
    if (bells_ > 0) (void)console_.writeStdout(std::string(bells_, '\a'));
    bells_ = 0;
    // Model coordinates start at 1: with window_.left at 5, screen column 1 lands on console
    // column 5, hence the - 1.
    const int column = window_.left + screen_.cursorColumn() - 1;
    const int row = window_.top + screen_.cursorRow() - 1;
    if (column != cursorColumn_ || row != cursorRow_) {
        console_.placeCursor(column, row);
        cursorColumn_ = column;
        cursorRow_ = row;
    }
}

// One write for the rectangle around every changed cell.
void ConsoleView::paint() {
    dirty_ = false;
    cells_.clear();
    for (int row = changed_.top; row <= changed_.bottom; ++row)
        for (int column = changed_.left; column <= changed_.right; ++column) {
            const Cell& cell = screen_.cell(column, row);
            cells_.push_back(ConsoleCell{cell.code, cell.attribute == startupAttribute
                                                        ? window_.attribute
                                                        : std::uint16_t{cell.attribute}});
        }
    console_.writeCells(window_.left + changed_.left - 1, window_.top + changed_.top - 1,
                        window_.left + changed_.right - 1, window_.top + changed_.bottom - 1,
                        cells_);
}

}  // namespace dos

#include "screen/views.h"

#include <cstring>
#include <utility>

#include "host/cp437.h"

namespace dos {

namespace {
// PC colour numbers (1 blue, 4 red, 6 brown) to the ANSI order (1 red, 4 blue, 3 yellow).
constexpr int ansiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

TerminalView::TerminalView(const ScreenModel& screen, OutputSink sink)
    : screen_(screen),
      sink_(std::move(sink)),
      shown_(static_cast<std::size_t>(screen.columns()) * static_cast<std::size_t>(screen.rows())),
      dirty_(static_cast<std::size_t>(screen.rows()) + 1) {
    // Until the first clear the terminal's contents are unknown: no cell counts as shown.
    for (Cell& cell : shown_) cell.attribute = 0xFF, cell.code = 0xFF;
}

TerminalView::~TerminalView() {
    finish();
}

std::string TerminalView::colourSequence(unsigned char attribute) {
    if (attribute == startupAttribute) return "\x1b[0m";
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    std::string sequence = "\x1b[0;";
    sequence += std::to_string(foreground < 8 ? 30 + ansiColour[foreground]
                                              : 90 + ansiColour[foreground - 8]);
    sequence += ';';
    sequence += std::to_string(40 + ansiColour[background]);
    if ((attribute & 0x80) != 0) sequence += ";5";
    sequence += 'm';
    return sequence;
}

void TerminalView::cellsChanged(int row, int firstColumn, int lastColumn) {
    DirtySpan& span = dirty_[static_cast<std::size_t>(row)];
    if (span.first == 0) {
        dirtyRows_.push_back(row);
        span = DirtySpan{firstColumn, lastColumn};
        return;
    }
    if (firstColumn < span.first) span.first = firstColumn;
    if (lastColumn > span.last) span.last = lastColumn;
}

void TerminalView::screenCleared() {
    // One erase replaces every cell-by-cell change made before it.
    for (int row : dirtyRows_) dirty_[static_cast<std::size_t>(row)] = DirtySpan{};
    dirtyRows_.clear();
    clearPending_ = true;
}

void TerminalView::bell() {
    ++bellsPending_;
}

void TerminalView::moveTo(int column, int row) {
    if (column == terminalColumn_ && row == terminalRow_) return;
    pending_ += "\x1b[";
    pending_ += std::to_string(row);
    pending_ += ';';
    pending_ += std::to_string(column);
    pending_ += 'H';
    terminalColumn_ = column;
    terminalRow_ = row;
}

void TerminalView::paint(int column, int row, const Cell& cell) {
    moveTo(column, row);
    if (cell.attribute != terminalAttribute_) {
        pending_ += colourSequence(cell.attribute);
        terminalAttribute_ = cell.attribute;
    }
    appendGlyphUtf8(pending_, cell.code);
    // After the last column a terminal holds the cursor in a pending wrap: treat it as unknown.
    terminalColumn_ = column < screen_.columns() ? column + 1 : 0;
}

void TerminalView::flush() {
    if (clearPending_) {
        pending_ = "\x1b[0m\x1b[H\x1b[2J";
        terminalAttribute_ = startupAttribute;
        terminalColumn_ = 1;
        terminalRow_ = 1;
        for (Cell& cell : shown_) cell = Cell{' ', startupAttribute};
        clearPending_ = false;
    }
    const std::size_t width = static_cast<std::size_t>(screen_.columns());
    for (int row : dirtyRows_) {
        DirtySpan& span = dirty_[static_cast<std::size_t>(row)];
        for (int column = span.first; column <= span.last; ++column) {
            const Cell& now = screen_.cell(column, row);
            Cell& shown = shown_[static_cast<std::size_t>(row - 1) * width +
                                 static_cast<std::size_t>(column - 1)];
            if (now == shown) continue;
            paint(column, row, now);
            shown = now;
        }
        span = DirtySpan{};
    }
    dirtyRows_.clear();
    // A flush leaves the terminal's cursor where the model has it, so a pause shows it there.
    // Until something is drawn the terminal is left alone.
    if (drawn_ || !pending_.empty()) moveTo(screen_.cursorColumn(), screen_.cursorRow());
    pending_.append(bellsPending_, '\a');
    bellsPending_ = 0;
    if (!pending_.empty()) {
        sink_(pending_);
        drawn_ = true;
    }
    pending_.clear();
}

void TerminalView::finish() {
    if (finished_) return;
    finished_ = true;
    flush();
    if (!drawn_) return;  // a run that drew nothing owes the terminal no colour reset
    pending_ += resetSequence;
    sink_(pending_);
    pending_.clear();
}

PlainView::PlainView(OutputSink sink, bool holding)
    : sink_(std::move(sink)), holding_(holding), held_(new char[heldCapacity]) {}

PlainView::~PlainView() {
    send();
}

void PlainView::byteWritten(unsigned char code) {
    switch (code) {
        case 0x0A:
            line_ += '\n';
            hold(line_);
            line_.clear();
            break;
        case 0x07:
        case 0x08:
        case 0x0D: break;  // acted on by the screen, not text of the line
        default: appendGlyphUtf8(line_, code); break;
    }
}

void PlainView::hold(std::string_view text) {
    if (heldLength_ + text.size() > heldCapacity) send();
    if (text.size() > heldCapacity) {
        sink_(text);
        return;
    }
    std::memcpy(held_.get() + heldLength_, text.data(), text.size());
    heldLength_ += text.size();  // only now may an interruption send it
}

void PlainView::flush() {
    if (!holding_) send();
}

void PlainView::send() {
    std::size_t length = heldLength_;
    if (length == 0) return;
    sending_ = 1;
    sink_(std::string_view(held_.get(), length));
    heldLength_ = 0;
    sending_ = 0;
}

void PlainView::sendHeldAtInterrupt() {
    if (sending_ == 0) sink_(std::string_view(held_.get(), heldLength_));
}

}  // namespace dos

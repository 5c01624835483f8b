// Reads a screen model's characters back for assertions.
#pragma once

#include <string>

#include "screen/screen.h"

inline std::string rowText(const dos::ScreenModel& screen, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(screen.cell(column, row).code);
    return text;
}

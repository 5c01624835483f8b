// The integer reader shared by position files and their tests.
#pragma once

#include <cstdint>

namespace dos {

namespace detail {
inline int digitValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}
inline bool isBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace detail

// Parses an integer the way the position file is read: leading white space, one optional sign,
// "0x"/"0X" hexadecimal, a leading 0 octal, digits up to the first that does not belong, 32-bit
// accumulation of which only the low 16 bits remain, read as signed. nextChar returns the next
// character, or -1 at the end. False when no number stands there; value is then untouched.
template <typename NextChar>
bool parseInteger(NextChar&& nextChar, std::int16_t& value) {
    int c = nextChar();
    while (detail::isBlank(c)) c = nextChar();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = nextChar();
    }
    if (c < '0' || c > '9') return false;
    std::uint32_t base = 10;
    std::uint32_t accumulated = 0;
    if (c == '0') {
        c = nextChar();
        if (c == 'x' || c == 'X') {
            base = 16;
            c = nextChar();
            if (detail::digitValue(c) >= 16) return false;
        } else if (c >= '0' && c <= '7') {
            base = 8;
        } else {
            value = 0;  // a lone 0, or 0 followed by anything else, such as 08
            return true;
        }
    }
    for (int digit = detail::digitValue(c); static_cast<std::uint32_t>(digit) < base;
         digit = detail::digitValue(c = nextChar()))
        accumulated = accumulated * base + static_cast<std::uint32_t>(digit);
    if (negative) accumulated = 0u - accumulated;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(accumulated & 0xFFFFu));
    return true;
}

}  // namespace dos

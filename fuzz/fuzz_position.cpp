// The position reader, from a string and through a text file, against a plain reference.
#include <string>

#include "files/files.h"
#include "fuzz_support.h"

namespace {

// What the position file means, written as directly as possible: the text as the program sees
// it, then the number's value modulo 2^16.
bool reference(std::string text, std::int16_t& value) {
    std::string seen;
    for (char c : text) {
        if (c == 0x1A) break;
        if (c != '\r') seen += c;
    }
    std::size_t at = seen.find_first_not_of(" \t\n\v\f");
    if (at == std::string::npos) return false;
    bool negative = false;
    if (seen[at] == '+' || seen[at] == '-') negative = seen[at++] == '-';
    if (at >= seen.size() || seen[at] < '0' || seen[at] > '9') return false;
    unsigned base = 10;
    std::string digits = "0123456789";
    if (seen[at] == '0') {
        if (at + 1 < seen.size() && (seen[at + 1] == 'x' || seen[at + 1] == 'X')) {
            base = 16;
            digits = "0123456789abcdefABCDEF";
            at += 2;
            if (at >= seen.size() || digits.find(seen[at]) == std::string::npos) return false;
        } else if (at + 1 < seen.size() && seen[at + 1] >= '0' && seen[at + 1] <= '7') {
            base = 8;
            digits = "01234567";
        } else {
            value = 0;
            return true;
        }
    }
    unsigned modulo = 0;
    for (; at < seen.size() && digits.find(seen[at]) != std::string::npos; ++at) {
        char c = seen[at];
        unsigned digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        modulo = (modulo * base + digit) % 65536u;
    }
    if (negative) modulo = (65536u - modulo) % 65536u;
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(modulo));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::int16_t expected = 0x5A5A, fromText = 0x5A5A, fromFile = 0x5A5A;
    bool expectedFound = reference(text, expected);
    // The string form sees the bytes as they are; compare it on text the file layer leaves alone.
    if (text.find('\r') == std::string::npos && text.find('\x1A') == std::string::npos) {
        bool found = dos::parseInteger(std::string_view(text), fromText);
        if (found != expectedFound || (found && fromText != expected)) std::abort();
    }
    fuzz::MemoryFile positionFile(data, size);
    dos::TextReader reader;
    if (!reader.open(positionFile.name())) std::abort();
    bool found = reader.readInteger(fromFile);
    if (found != expectedFound || (found && fromFile != expected)) std::abort();
    return 0;
}

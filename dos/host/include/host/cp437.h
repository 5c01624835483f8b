// Code page 437, the bytes of names and of the text screen: each byte's glyph as Unicode, and its
// UTF-8 form.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// The Unicode code point of the glyph a PC text screen shows for the byte: control codes show
// their symbols (0x01 is a smiling face, 0x1B an arrow), and 0x00 shows as a blank.
char32_t cp437Glyph(unsigned char code);
// Appends the UTF-8 form of the byte's glyph.
void appendGlyphUtf8(std::string& out, unsigned char code);

}  // namespace dos

// Names and paths on Windows: a name's code-page-437 bytes as the UTF-16 the W calls take, and
// the \\?\ paths every name is opened by, so that NUL, CON or AUX are ordinary names.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// A name's code-page-437 bytes as UTF-16 for the system: bytes below 0x80 as they are, the rest
// as the glyphs a PC shows for them.
std::wstring wideName(std::string_view name);
// A name from the system as code-page-437 bytes; a character code page 437 lacks becomes '?',
// which no Windows name may hold, so the result names nothing.
std::string cp437Name(std::wstring_view name);
// The path the system is asked for: made absolute without the system's own name parsing, with
// "." and ".." taken out, behind the \\?\ prefix, so that every component (NUL, CON, AUX, COM1,
// a trailing dot or blank) is an ordinary name and no length limit applies. Empty when the
// current folder cannot be found.
std::wstring extendedPath(const std::string& path);
// A \\?\ folder path with a relative path put after it; "." and ".." are taken out here, as the
// system takes nothing out of a \\?\ path, and never climb above the path's root.
std::wstring extendedUnder(std::wstring folder, std::wstring_view relative);
// A \\?\ path as a plain one, for the calls that keep no \\?\ path (the current folder).
std::wstring plainPath(std::wstring_view extended);

}  // namespace dos

// Pieces of the Windows host that its console view and its tests share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// The program's arguments split from a Windows command line as the C runtime splits them.
std::vector<std::wstring> splitCommandLine(std::wstring_view line);

// Marks a call that may wait (a pause, a lock, console or pipe output): an interruption that
// comes meanwhile does its clean-up without waiting for the call to end, and the program goes
// no further once it returns.
class WaitingCall {
public:
    WaitingCall();
    ~WaitingCall();
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;

private:
    bool marked_;
};

}  // namespace dos

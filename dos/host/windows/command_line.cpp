// The program's arguments on Windows: split from GetCommandLineW as the C runtime splits them,
// and turned into code page 437, the bytes every name has throughout.
#include "command_line.h"

#include <windows.h>

#include "host/host.h"
#include "paths.h"

namespace dos {

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t at = 0;
    // The program's name: up to the first blank, or within quotes; backslashes are plain.
    std::wstring program;
    bool quoted = false;
    for (; at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')); ++at) {
        if (line[at] == L'"')
            quoted = !quoted;
        else
            program += line[at];
    }
    arguments.push_back(program);
    for (;;) {
        while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
        if (at >= line.size()) break;
        std::wstring argument;
        quoted = false;
        while (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == L'\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == L'"') {
                // 2n backslashes and a quote: n backslashes and a quote that opens or closes;
                // 2n + 1: n backslashes and a quote as text.
                argument.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    argument += L'"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
                    argument += L'"';  // "" within quotes is one quote
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, L'\\');
                if (at < line.size() && (quoted || (line[at] != L' ' && line[at] != L'\t')))
                    argument += line[at++];
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

// A character code page 437 lacks becomes '?', so such an argument names nothing.
void programArguments(int& argc, char**& argv) {
    static std::vector<std::string> bytes;
    static std::vector<char*> pointers;
    for (const std::wstring& argument : splitCommandLine(GetCommandLineW()))
        bytes.push_back(cp437Name(argument));
    for (std::string& argument : bytes) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    argc = static_cast<int>(bytes.size());
    argv = pointers.data();
}

}  // namespace dos

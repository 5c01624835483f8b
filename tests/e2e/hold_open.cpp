// Holds a file open as a BBS node does while it shows a bulletin, for the end-to-end tests of
// kavel.exe. "hold_open read|all FILE RELEASE" opens FILE for reading, sharing it for reading
// only (as most readers do) or for reading, writing and deletion, writes "held" on standard
// output, and closes it once a file named RELEASE exists, or after a minute, so that a test
// that fails leaves no holder behind. Exit status 0 once it let go, 1 when FILE could not be
// opened, 2 for wrong arguments.
#include <windows.h>

#include <cstring>

namespace {

void say(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)),
              &written, nullptr);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 4 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "all") != 0)) {
        say("usage: hold_open read|all FILE RELEASE\n");
        return 2;
    }
    const DWORD share = std::strcmp(argv[1], "read") == 0
                            ? FILE_SHARE_READ
                            : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE held = CreateFileA(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        say("cannot open the file\n");
        return 1;
    }
    say("held\n");
    for (int waited = 0; waited < 60000; waited += 20) {
        if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(20);
    }
    CloseHandle(held);
    return 0;
}

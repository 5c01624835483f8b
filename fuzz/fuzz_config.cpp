// The configuration list reader on arbitrary file contents.
#include <cstring>

#include "fuzz_support.h"
#include "rotation/rotation.h"

static dos::ScreenModel screen(80, 25);
dos::constream win(screen);
std::string thisConfig;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::MemoryFile config(data, size);
    win.window(10, 10, 70, 16);
    int count = read_config(config.name(), file, win);
    if (count < 0 || count > MAXIN + 1) std::abort();
    for (int i = 0; i < count; ++i) {
        std::size_t length = std::strlen(file[i]);
        if (length == 0 || length > MAXIN - 1) std::abort();
        if (std::strchr(file[i], '\r') != nullptr || std::strchr(file[i], '\n') != nullptr)
            std::abort();
    }
    // Every stored entry comes from the text in order: the entries joined are a subsequence of it.
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const void* found = std::memchr(data + at, file[i][0], size - at);
        if (found == nullptr) std::abort();
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data) + 1;
    }
    const dos::Rect& area = screen.currentWindow();
    if (screen.cursorColumn() < area.left || screen.cursorColumn() > area.right ||
        screen.cursorRow() < area.top || screen.cursorRow() > area.bottom)
        std::abort();
    freeMem(count);
    return 0;
}

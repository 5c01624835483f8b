// The configuration list reader on arbitrary file contents.
#include <cstring>

#include "fuzz_support.h"
#include "rotation/rotation.h"

static dos::ScreenModel screen(80, 25);
// The loader echoes on a stream of its own here; the program's console and its diagnostics stay
// quiet.
static dos::constream out(screen);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        dos::quietConsole();
        dos::errorLinesTo([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    fuzz::MemoryFile config(data, size);
    out.window(10, 10, 70, 16);
    int count = read_config(config.name(), file, out, {});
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

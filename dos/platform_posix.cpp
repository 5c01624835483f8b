// The POSIX side of dos/platform.h: terminal sequences through standard output, and the
// arguments' bytes as the system passed them.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "dos/cp437.h"
#include "dos/platform.h"

namespace dos {

std::unique_ptr<ScreenObserver> makeTerminalView(const ScreenModel& screen, OutputSink sink) {
    return std::make_unique<TerminalView>(screen, std::move(sink));
}

const char* terminalResetOnInterrupt() {
    return TerminalView::resetSequence;
}

bool standardErrorIsScreen() {
    struct stat output {
    }, error{};
    return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
           ::fstat(STDOUT_FILENO, &output) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
           output.st_rdev == error.st_rdev;
}

void writeStandardError(std::string_view line) {
    // As on the screen, every byte is its glyph: a name with an ESC byte in it cannot drive
    // the terminal that shows standard error.
    std::string text;
    for (char code : line) appendGlyphUtf8(text, static_cast<unsigned char>(code));
    text += '\n';
    // What standard error says is a report: a write that fails is dropped, as the screen's.
    for (std::size_t done = 0; done < text.size();) {
        ssize_t put = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
}

bool changeCurrentFolder(const std::string& folder, int& code) {
    if (::chdir(folder.c_str()) == 0) return true;
    code = errno;
    return false;
}

void programArguments(int&, char**&) {}

}  // namespace dos

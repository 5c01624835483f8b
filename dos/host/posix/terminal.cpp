// The terminal on POSIX systems: terminal sequences through standard output, plain lines into a
// pipe, and standard error.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/host.h"
#include "write_all.h"
#include "screen/cp437.h"

namespace dos {

namespace {

class PosixTerminal final : public Terminal {
public:
    void prepareStandardStreams() override {
        // One poll looks at all three; open takes the lowest free descriptor, so each /dev/null
        // lands on the lowest closed one in turn.
        struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        if (::poll(standard, 3, 0) > 0)
            for (const struct pollfd& stream : standard)
                if ((stream.revents & POLLNVAL) != 0 && ::open("/dev/null", O_RDWR) < 0) break;
        ::signal(SIGPIPE, SIG_IGN);
    }

    bool stdoutIsTerminal() override { return ::isatty(STDOUT_FILENO) == 1; }

    bool terminalSize(int& columns, int& rows) override {
        struct winsize size {};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
            return false;
        columns = size.ws_col;
        rows = size.ws_row;
        return true;
    }

    bool terminalIsDumb() override {
        const char* type = std::getenv("TERM");
        return type != nullptr && std::string_view(type) == "dumb";
    }

    bool writeStdout(const char* data, std::size_t size) override {
        return writeAll(STDOUT_FILENO, data, size);
    }

    std::unique_ptr<CellSink> makeView(const ScreenModel& screen, OutputSink sink) override {
        return std::make_unique<TerminalView>(screen, std::move(sink));
    }

    const char* resetOnInterrupt() override { return TerminalView::resetSequence; }

    bool standardErrorIsScreen() override {
        struct stat output {
        }, error{};
        return ::isatty(STDOUT_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1 &&
               ::fstat(STDOUT_FILENO, &output) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
               output.st_rdev == error.st_rdev;
    }

    void writeStandardError(std::string_view line) override {
        // As on the screen, every byte is its glyph: a name with an ESC byte in it cannot
        // drive the terminal that shows standard error.
        std::string text;
        for (char code : line) appendGlyphUtf8(text, static_cast<unsigned char>(code));
        text += '\n';
        // What standard error says is a report: a write that fails is dropped, as the screen's.
        (void)writeAll(STDERR_FILENO, text.data(), text.size());
    }
};

}  // namespace

Terminal& systemTerminal() {
    // Never destroyed: what other files' static objects hold (open folders, the console) is
    // still given back through it at exit.
    static PosixTerminal* const terminal = new PosixTerminal;
    return *terminal;
}

// The arguments' bytes are the system's as they came.
void programArguments(int&, char**&) {}

}  // namespace dos

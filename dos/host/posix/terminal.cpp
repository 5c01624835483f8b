// The terminal on POSIX systems: standard output and standard error, bytes as they are given.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "host/host.h"
#include "write_all.h"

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

    TerminalKind kind() override {
        TerminalKind kind;
        kind.terminal = ::isatty(STDOUT_FILENO) == 1;
        // TERM=dumb names a terminal that cannot place the cursor or show colours.
        const char* type = std::getenv("TERM");
        kind.dumb = type != nullptr && std::string_view(type) == "dumb";
        struct winsize size {};
        if (kind.terminal && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
            size.ws_row > 0) {
            kind.columns = size.ws_col;
            kind.rows = size.ws_row;
        }
        struct stat output {
        }, error{};
        kind.errorIsScreen = kind.terminal && ::isatty(STDERR_FILENO) == 1 &&
                             ::fstat(STDOUT_FILENO, &output) == 0 &&
                             ::fstat(STDERR_FILENO, &error) == 0 && output.st_rdev == error.st_rdev;
        return kind;
    }

    Result<> writeStdout(std::string_view bytes) override {
        return written(writeAll(STDOUT_FILENO, bytes.data(), bytes.size()));
    }

    Result<> writeStderr(std::string_view text) override {
        return written(writeAll(STDERR_FILENO, text.data(), text.size()));
    }

private:
    static Result<> written(bool all) {
        if (!all) return Failure{Failure::Kind::failed, errno};
        return {};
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

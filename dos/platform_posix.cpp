// The POSIX side of dos/platform.h: terminal sequences through standard output, and the
// arguments' bytes as the system passed them.
#include <utility>

#include "dos/platform.h"

namespace dos {

std::unique_ptr<ScreenObserver> makeTerminalView(const ScreenModel& screen, OutputSink sink) {
    return std::make_unique<TerminalView>(screen, std::move(sink));
}

const char* terminalResetOnInterrupt() {
    return TerminalView::resetSequence;
}

void programArguments(int&, char**&) {}

}  // namespace dos

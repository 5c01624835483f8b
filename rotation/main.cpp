// KAVEL rotates bulletins: each run puts the next bulletin of a list in place under a fixed
// destination name and remembers in a position file which one comes next.
#include <cstring>
#include <new>
#include <string>

#include "display/status.h"
#include "dos/host.h"
#include "dos/platform.h"
#include "rotation/rotation.h"

namespace {

// With SOURCE_DATE_EPOCH set the compiler takes these from it, so a build can be repeated.
const char* const buildDate = __DATE__;
const char* const buildTime = __TIME__;

const char* const USAGE =
    "Usage: kavel [CONFIG | INFO]...\n"
    "       kavel --help | --version\n"
    "\n"
    "Puts the next bulletin of each configuration list in place and remembers which\n"
    "one comes next. Each argument is the name of a configuration file (source\n"
    "directory, destination, bulletin names), or INFO (also Info or info), which\n"
    "shows the information screen for three seconds.\n"
    "\n"
    "The position is kept in the current directory, in a file named after the first\n"
    "argument with .POS (NEWS.CFG gives NEWS.POS). All lists of one call share it,\n"
    "so give each list a call of its own: kavel NEWS.CFG, then kavel FILES.CFG.\n"
    "\n"
    "Exit status: 0 when every argument was processed, 1 when a run stopped.\n"
    "--help and --version count only as the first argument.\n"
    "\n"
    "For the details, see kavel(1).\n";

// Text for the shell, not the screen: the window is neither cleared nor drawn.
int printText(const std::string& text) {
    return dos::host().writeStdout(text.data(), text.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    dos::programArguments(argc, argv);

    // Options only as the first argument, so that no other configuration name changes meaning.
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) return printText(USAGE);
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
        return printText(std::string("kavel 1.0\nCompiled ") + buildDate + " " + buildTime + "\n");

    dos::clrscr();
    draw_status_window(win);

    for (int configNum = 1; configNum < argc; ++configNum) {
        win.clrscr();
        // Memory that runs out anywhere in a run ends it before anything is put in place: what
        // was begun is removed again on the way out.
        try {
            thisConfig = argv[configNum];
            if (thisConfig == "INFO" || thisConfig == "Info" || thisConfig == "info") {
                show_info(win, __FILE__, buildDate, buildTime);
                dos::sleep(3);
                continue;
            }
            if (run_config(argv) == 0) return 1;
        } catch (const std::bad_alloc&) {
            win << "Memory allocation error." << dos::endl;
            return 1;
        }
    }
    return 0;
}

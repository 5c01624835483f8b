// KAVEL rotates bulletins: each run puts the next bulletin of a list in place under a fixed
// destination name and remembers in a position file which one comes next.
#include <new>

#include "display/status.h"
#include "dos/platform.h"
#include "rotation/rotation.h"

std::string thisConfig;
dos::constream win;

int main(int argc, char* argv[]) {
    dos::programArguments(argc, argv);
    dos::clrscr();
    draw_status_window(win);

    for (int configNum = 1; configNum < argc; ++configNum) {
        win.clrscr();
        // Memory that runs out anywhere in a run ends it before anything is put in place: what
        // was begun is removed again on the way out.
        try {
            thisConfig = argv[configNum];
            if (thisConfig == "INFO" || thisConfig == "Info" || thisConfig == "info") {
                show_info(win, __FILE__, __DATE__, __TIME__);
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

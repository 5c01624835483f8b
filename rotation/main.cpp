// KAVEL rotates bulletins: each run puts the next bulletin of a list in place under a fixed
// destination name and remembers in a position file which one comes next.
#include <charconv>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "display/status.h"
#include "files/files.h"
#include "kavel_version.h"
#include "rotation/rotation.h"

namespace {

// With SOURCE_DATE_EPOCH set the compiler takes these from it, so a build can be repeated.
const char* const buildDate = __DATE__;
const char* const buildTime = __TIME__;

const char* const USAGE =
    "Usage: kavel [OPTION]... [CONFIG | INFO]...\n"
    "\n"
    "Puts the next bulletin of each configuration list in place and remembers which\n"
    "one comes next. Each argument is the name of a configuration file (source\n"
    "directory, destination, bulletin names), or INFO (also Info or info), which\n"
    "shows the information screen for three seconds.\n"
    "\n"
    "Options, before the first configuration argument:\n"
    "  --drive C=FOLDER     drive C: is FOLDER (a board that DOSBox or dosemu2 mounts\n"
    "                       as C:); may be repeated, one drive each\n"
    "  -C, --directory FOLDER\n"
    "                       work as if started in FOLDER: the position file's folder\n"
    "                       and the start of relative names\n"
    "  -q, --quiet          nothing on standard output; failures on standard error only\n"
    "  --wait SECONDS       wait at most SECONDS (0: not at all) for another run that\n"
    "                       holds a folder's lock; 60 by default\n"
    "  --check              show what the next run would do, and every problem it would\n"
    "                       meet; change nothing\n"
    "  -h, --help           show this text\n"
    "  -V, --version        show the version\n"
    "  --                   end of options: every later argument is a configuration\n"
    "\n"
    "The position is kept in the current directory, in a file named after the first\n"
    "configuration argument with .POS (NEWS.CFG gives NEWS.POS). All lists of one\n"
    "call share it, so give each list a call of its own: kavel NEWS.CFG, then\n"
    "kavel FILES.CFG.\n"
    "\n"
    "Exit status: 0 when every rotation put its new bulletin in place, 2 when every\n"
    "argument was processed but a copy failed (the old bulletin stays), 1 when a\n"
    "run stopped. Each failure is also one line on standard error.\n"
    "\n"
    "For the details, see kavel(1).\n";

// Text for the shell, not the screen: the window is neither cleared nor drawn.
int printText(const std::string& text) {
    return dos::printText(text) ? 0 : 1;
}

// An option that cannot be used: said on standard error, before anything is drawn.
int optionError(const std::string& text) {
    dos::errorNow("kavel: " + text);
    dos::errorNow("Try 'kavel --help' for more information.");
    return 1;
}

// A day: longer than any run waits for another, and the waits count it in milliseconds.
constexpr unsigned maxWaitSeconds = 86400;

bool quiet = false;
bool checkOnly = false;
// The configuration arguments, behind the program's name, once the options are taken off.
std::vector<char*> configArguments;

// The value of an option that takes one: after "=" in the same argument, or the next
// argument. nullptr when there is none.
const char* optionValue(std::string_view option, std::string_view name, int& index, int argc,
                        char* argv[]) {
    if (option.size() > name.size() && option[name.size()] == '=')
        return argv[index] + name.size() + 1;
    if (index + 1 >= argc) return nullptr;
    return argv[++index];
}

// Takes the options off the front of the arguments, leaving argc and argv with the
// configuration arguments behind the program's name. -1 to go on, else the exit status.
int takeOptions(int& argc, char**& argv) {
    struct Mapping {
        char letter;
        std::string folder;
    };
    std::vector<Mapping> mappings;
    const char* directory = nullptr;
    std::string directoryOption;  // as written, for its message
    int index = 1;
    for (; index < argc; ++index) {
        const std::string_view option = argv[index];
        if (option == "--") {
            ++index;
            break;
        }
        if (option.size() < 2 || option.front() != '-') {
#ifdef _WIN32
            if (option == "/?") return printText(USAGE);
#endif
            break;
        }
        if (option == "-h" || option == "--help") return printText(USAGE);
        if (option == "-V" || option == "--version")
            return printText(std::string("kavel ") + KAVEL_VERSION + "\nCompiled " + buildDate +
                             " " + buildTime + "\n");
        if (option == "-q" || option == "--quiet") {
            quiet = true;
        } else if (option == "--check") {
            checkOnly = true;
        } else if (option == "-C" || option == "--directory" ||
                   option.starts_with("--directory=")) {
            directoryOption = option.starts_with("--directory") ? "--directory" : "-C";
            directory = optionValue(option, "--directory", index, argc, argv);
            if (directory == nullptr || *directory == '\0')
                return optionError("option '" + std::string(option) + "' needs a folder");
        } else if (option == "--wait" || option.starts_with("--wait=")) {
            const char* value = optionValue(option, "--wait", index, argc, argv);
            std::string_view seconds = value == nullptr ? "" : value;
            unsigned wait = 0;
            auto [end, error] =
                std::from_chars(seconds.data(), seconds.data() + seconds.size(), wait);
            if (seconds.empty() || error != std::errc{} || end != seconds.data() + seconds.size() ||
                wait > maxWaitSeconds)
                return optionError("option '--wait' needs a number of seconds, 0 to " +
                                   std::to_string(maxWaitSeconds));
            dos::setWaitSeconds(wait);
        } else if (option == "--drive" || option.starts_with("--drive=")) {
            const char* value = optionValue(option, "--drive", index, argc, argv);
            std::string_view mapping = value == nullptr ? "" : value;
            if (mapping.size() < 3 || !dos::hasDrive(std::string{mapping[0], ':'}) ||
                mapping[1] != '=')
                return optionError("--drive wants a letter and a folder, as in --drive C=" +
                                   std::string("/srv/dosbox/c"));
            mappings.push_back(Mapping{mapping[0], std::string(mapping.substr(2))});
        } else {
            return optionError("unknown option '" + std::string(option) + "'");
        }
    }
    // Relative drive folders count from where KAVEL was started, whatever the order.
    for (const Mapping& mapping : mappings) {
        const dos::Result<> mapped = dos::mapDrive(mapping.letter, mapping.folder);
        if (!mapped)
            return optionError("--drive " + std::string(1, mapping.letter) + "=" + mapping.folder +
                               ": cannot open the folder" + because(mapped.failure().code));
    }
    if (directory != nullptr) {
        const dos::Result<> working = dos::workIn(directory);
        if (!working)
            return optionError(directoryOption + " " + std::string(directory) +
                               ": cannot work there" + because(working.failure().code));
    }
    dos::settleCurrentDrive();

    configArguments.assign(1, argv[0]);
    configArguments.insert(configArguments.end(), argv + index, argv + argc);
    configArguments.push_back(nullptr);
    argc = static_cast<int>(configArguments.size()) - 1;
    argv = configArguments.data();
    return -1;
}

}  // namespace

int main(int argc, char* argv[]) {
    dos::commandLine(argc, argv);
    if (int status = takeOptions(argc, argv); status >= 0) return status;
    if (quiet) dos::quietConsole();
    if (checkOnly) return check_configs(argc, argv, quiet);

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
    return copyFailed ? 2 : 0;
}

#include "display/status.h"
#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

std::int16_t position = 0;
std::string sourceDir;

namespace {

// The run's steps after its plan: the copy, then the next position stored.
int rotate(const ConfigPlan& plan, dos::FolderScope& folders) {
    sourceDir = file[sDir];
    if (sourceDir.empty() || sourceDir.back() != '\\') sourceDir += '\\';

    int success = 0;
    if (!plan.destinationWhole) {
        win << "ERROR : Destination name too long \n         " << file[dFile] << endl;
        report(std::string("destination name too long for DOS: ") + file[dFile]);
    } else {
        success = copy_file(sourceDir, file[position], plan.destFile, folders);
    }
    if (success == 0) {
        win << "ERROR: Unable to copy files!" << endl;
        copyFailed = true;
    }
    ++position;

    // The position file is replaced whole, so it always holds the old number or the new one.
    if (!plan.positionProblem.empty()) {
        win << "ERROR: Unable to open \n         " << plan.posfile << " to store position." << endl;
        report(plan.positionProblem);
        return 0;
    }
    if (const dos::Result<> stored = dos::replaceText(plan.positionName, std::to_string(position));
        !stored) {
        // Only a file that was made can fail as it is written or put in place.
        const bool opened = stored.failure().kind == dos::Failure::Kind::failed;
        win << (opened ? "ERROR: Unable to write \n         " : "ERROR: Unable to open \n         ")
            << plan.posfile << " to store position." << endl;
        report("cannot store the position in " + host_path(plan.positionName.path) +
               because(stored.failure().code));
        return 0;
    }
    return 1;
}

}  // namespace

int run_config(char* argv[]) {
    // Every folder is opened once: what is locked, read and replaced is in the folder looked at
    // first, whatever is renamed or linked meanwhile.
    dos::FolderScope folders;
    dos::FolderLocks locks;
    ConfigPlan plan;
    int result = plan_config(argv, win, &locks, nullptr, plan, {&folders});
    if (result != 0) result = rotate(plan, folders);
    freeMem(plan.count);
    return result;
}

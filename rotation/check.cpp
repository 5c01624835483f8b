// A look before the rotation: what the next run of each configuration would copy, and every
// problem it would meet, from the plan the run itself acts on, changing nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display/status.h"
#include "files/files.h"
#include "rotation/rotation.h"

namespace {

enum Outcome { wouldRotate = 0, wouldStop = 1, copyWouldFail = 2 };

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
}

// A destination as the table shows it: its host path, or its DOS name where its drive is not
// mapped.
std::string shownDestination(const std::string& destFile, dos::Lookups lookups) {
    dos::HostName name = dos::resolveName(destFile, lookups);
    if (name.unmappedDrive != 0) return destFile + " (" + unmapped_drive(name) + ")";
    return host_path(name.path);
}

std::string shownPosition(const ConfigPlan& plan) {
    switch (plan.stored) {
        case StoredPosition::none: break;
        case StoredPosition::number: return std::to_string(plan.storedNumber);
        case StoredPosition::noNumber: return "no number";
    }
    return "none";
}

// The entries' rows of the table, and the problems of their bulletins: the one due now as its
// copy would meet them, the others as their turns would find their sources. Whether the copy
// would fail.
bool lookAtEntries(const ConfigPlan& plan, std::string& table, dos::Lookups lookups) {
    bool copyFails = !plan.destinationWhole;
    if (copyFails) report(std::string("destination name too long for DOS: ") + file[dFile]);
    table += "    entry  " + padded("bulletin", 12) + "variants\n";
    for (int entry = START; entry < plan.count; ++entry) {
        const bool due = entry == position;
        SetPlan set;
        if (due && plan.destinationWhole)
            plan_copy(sourceDir, file[entry], plan.destFile, set, lookups);
        else
            plan_sources(sourceDir, file[entry], set, lookups);
        std::string found;
        bool copied = false;
        bool stopped = !set.problem.empty();  // something the run would stop the copy for
        std::vector<std::string> problems;
        for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
            const VariantPlan& planned = set.variants[variant];
            if (planned.present || planned.ownDestination)
                found += std::string(found.empty() ? "" : " ") + ext[variant];
            copied = copied || planned.present;
            if (planned.ownDestination) problems.push_back(own_destination(planned, file[entry]));
            // What stops every variant alike (a folder) is one problem.
            if (!planned.problem.empty() &&
                std::find(problems.begin(), problems.end(), planned.problem) == problems.end())
                problems.push_back(planned.problem);
            stopped = stopped || !planned.problem.empty();
        }
        if (!due && !copied && problems.empty() && set.problem.empty())
            problems.push_back(no_variant(set, file[entry]));
        if (!set.problem.empty()) problems.push_back(set.problem);
        table += std::string(due ? "  > " : "    ") + padded(std::to_string(entry), 6) +
                 padded(file[entry], 12) + (found.empty() ? "-" : found) + "\n";
        for (const std::string& problem : problems)
            report("entry " + std::to_string(entry) + ", " + problem);
        if (due) copyFails = copyFails || !copied || stopped;
    }
    return copyFails;
}

// What the run of thisConfig would do; the table's lines for it go to table. carried is what an
// earlier run of the call would have stored, nullptr for the first.
Outcome checkOne(char* argv[], const std::int16_t* carried, std::string& table) {
    // Nothing changes while the look lasts: each folder is opened and listed once, however many
    // names are looked up in it.
    dos::FolderScope folders;
    dos::ListingCache listings;
    const dos::Lookups lookups{&folders, &listings};
    // The list's echo and the run's own messages go to a screen no one sees.
    dos::ScreenModel unseen(80, 25);
    dos::constream out(unseen);
    table += thisConfig + " (" + host_path(dos::resolveName(thisConfig, lookups).path) + ")\n";
    ConfigPlan plan;
    const int planned = plan_config(argv, out, nullptr, carried, plan, lookups);
    if (configByteOrderMark) table += "  byte-order mark UTF-8 (EF BB BF), read without it\n";
    if (plan.count > START)
        table +=
            "  source folder   " + host_path(dos::resolveName(file[sDir], lookups).path) + "\n";
    if (plan.sourceFound)
        table += "  destination     " + shownDestination(plan.destFile, lookups) + "\n";
    Outcome outcome = wouldStop;
    if (planned != 0) {
        table += "  position file   " + host_path(plan.positionName.path) + ": " +
                 shownPosition(plan) + "\n";
        sourceDir = file[sDir];
        if (sourceDir.empty() || sourceDir.back() != '\\') sourceDir += '\\';
        outcome = lookAtEntries(plan, table, lookups) ? copyWouldFail : wouldRotate;
        // The run copies and then stops.
        if (!plan.positionProblem.empty()) {
            report(plan.positionProblem);
            outcome = wouldStop;
        }
    }
    freeMem(plan.count);
    return outcome;
}

}  // namespace

int check_configs(int argc, char* argv[], bool quiet) {
    // What would be drawn goes nowhere; the table is text for the shell.
    dos::quietConsole();
    dos::keepAccessTimes();
    std::string table;
    int status = 0;
    std::int16_t carried = 0;
    bool carries = false;
    for (int configNum = 1; configNum < argc; ++configNum) {
        thisConfig = argv[configNum];
        if (thisConfig == "INFO" || thisConfig == "Info" || thisConfig == "info") continue;
        std::vector<std::string> problems;
        checkProblems = &problems;
        const Outcome outcome = checkOne(argv, carries ? &carried : nullptr, table);
        checkProblems = nullptr;
        for (const std::string& problem : problems) {
            table += "  problem: " + problem + "\n";
            if (quiet) dos::errorLine("kavel: " + thisConfig + ": " + problem);
        }
        if (problems.empty()) table += "  no problem found\n";
        if (outcome == wouldStop) {
            status = 1;
            break;  // a run stops there: the later arguments are not looked at
        }
        if (outcome == copyWouldFail) status = 2;
        // The run stores the next position whether or not its copy worked.
        carried = static_cast<std::int16_t>(position + 1);
        carries = true;
    }
    if (!quiet) (void)dos::printText(table, true);
    return status;
}

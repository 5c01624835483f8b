// A look before the rotation: what the next run of each configuration would copy, and every
// problem it would meet, found as the run finds it and changing nothing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "display/status.h"
#include "files/files.h"
#include "host/host.h"
#include "rotation/rotation.h"

namespace {

enum Outcome { wouldRotate = 0, wouldStop = 1, copyWouldFail = 2 };

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) text.resize(width, ' ');
    return text + " ";
}

// What the run of thisConfig would do, with the position it would read; the table's lines
// for it go to table. stored is what the position file would hold by then.
Outcome checkOne(char* argv[], std::int16_t& stored, bool& storedKnown, std::string& table) {
    // The list's echo and the run's own messages go to a screen no one sees.
    dos::ScreenModel unseen(80, 25);
    dos::constream out(unseen);
    dos::HostName configFile = dos::resolveName(thisConfig);
    table += thisConfig + " (" + host_path(configFile.path) + ")\n";
    int count = read_config(thisConfig, file, out);
    if (configByteOrderMark) table += "  byte-order mark UTF-8 (EF BB BF), read without it\n";
    if (count == 0) return wouldStop;
    struct Release {
        int count;
        ~Release() { freeMem(count); }
    } release{count};
    if (count <= START) {
        report(NO_BULLETIN);
        return wouldStop;
    }

    std::string source = file[sDir];
    if (source.empty() || source.back() != '\\') source += '\\';
    table += "  source folder   " + host_path(dos::resolveName(file[sDir]).path) + "\n";
    if (dos::findfirst(source + "*.*") != 0) {
        report(source_problem(file[sDir]));
        return wouldStop;
    }
    dos::PathParts destination;
    const bool destinationWhole = dos::_splitpath(file[dFile], destination);
    const std::string destFile = destination.drive + destination.dir + destination.name;
    table += "  destination     " + host_path(dos::resolveName(destFile).path) + "\n";
    if (folders_refused(destination.drive + destination.dir)) return wouldStop;

    const std::string posfile = position_file_name(argv[1]);
    dos::HostName positionName = dos::resolveName(posfile);
    std::string shown = "none";
    std::int16_t read;
    if (storedKnown) {
        position = stored;
        shown = std::to_string(stored);
    } else {
        switch (read_position(positionName, read)) {
            case StoredPosition::none: position = START; break;
            case StoredPosition::number:
                position = read;
                shown = std::to_string(read);
                break;
            case StoredPosition::noNumber: shown = "no number"; break;
        }
    }
    if (count - 1 < position || position < START) position = START;
    table += "  position file   " + host_path(positionName.path) + ": " + shown + "\n";
    if (dos::protectionOf(positionName) != dos::Protection::none) {
        report("the position file " + host_path(positionName.path) +
               " cannot be written: the run would copy and then stop");
        return wouldStop;
    }

    Outcome outcome = wouldRotate;
    table += "    entry  " + padded("bulletin", 12) + "variants\n";
    std::vector<bool> dueHas(5, false);
    std::uint64_t dueBytes = 0;
    for (int entry = START; entry < count; ++entry) {
        std::string found, looked;
        for (int variant = 0; variant < 5; ++variant) {
            dos::HostName name = dos::resolveName(source + file[entry] + ext[variant]);
            looked += (variant == 0 ? "" : ", ") + name.path;
            dos::FileStatus status = dos::targetStatus(name);
            if (status.kind != dos::Kind::regular) continue;
            found += std::string(found.empty() ? "" : " ") + ext[variant];
            if (entry == position) {
                dueHas[variant] = true;
                dueBytes += status.size;
            }
        }
        table += std::string(entry == position ? "  > " : "    ") +
                 padded(std::to_string(entry), 6) + padded(file[entry], 12) +
                 (found.empty() ? "-" : found) + "\n";
        if (found.empty()) {
            report("entry " + std::to_string(entry) + ", bulletin " + file[entry] +
                   ": no variant found (looked for " + looked + ")");
            outcome = copyWouldFail;
        }
    }

    if (!destinationWhole) {
        report(std::string("destination name too long for DOS: ") + file[dFile]);
        outcome = copyWouldFail;
    } else {
        for (int variant = 0; variant < 5; ++variant) {
            dos::HostName name = dos::resolveName(destFile + ext[variant]);
            if (name.unmappedDrive != 0) {
                report(unmapped_drive(name));
                outcome = copyWouldFail;
                break;
            }
            if (!name.folder) {
                report("the destination folder " + host_path(dos::folderOf(name.path)) +
                       " is not there");
                outcome = copyWouldFail;
                break;
            }
            const dos::Protection protection = dos::protectionOf(name);
            if (protection == dos::Protection::readOnly) {
                report(host_path(name.path) +
                       " is read-only: no bulletin can replace or delete it");
                outcome = copyWouldFail;
                continue;
            }
            if (dueHas[variant] && protection != dos::Protection::none) {
                report(host_path(name.path) +
                       " is not a file: the next bulletin cannot replace it");
                outcome = copyWouldFail;
            }
            if (variant == 4 && dueBytes > dos::fileSystem().freeSpace(name.folder->handle())) {
                report("no room for the next bulletin in " + host_path(dos::folderOf(name.path)));
                outcome = copyWouldFail;
            }
        }
    }
    stored = static_cast<std::int16_t>(position + 1);
    storedKnown = true;
    return outcome;
}

}  // namespace

int check_configs(int argc, char* argv[], bool quiet) {
    // What would be drawn goes nowhere; the table is text for the shell.
    dos::quietConsole();
    dos::fileSystem().keepAccessTimes();
    std::string table;
    int status = 0;
    std::int16_t stored = 0;
    bool storedKnown = false;
    for (int configNum = 1; configNum < argc; ++configNum) {
        thisConfig = argv[configNum];
        if (thisConfig == "INFO" || thisConfig == "Info" || thisConfig == "info") continue;
        std::vector<std::string> problems;
        checkProblems = &problems;
        dos::FolderScope folders;
        Outcome outcome = checkOne(argv, stored, storedKnown, table);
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
    }
    if (!quiet) dos::terminal().writeStdout(table.data(), table.size());
    return status;
}

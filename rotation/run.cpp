#include "display/status.h"
#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

std::int16_t position = 0;
std::string sourceDir;

namespace {

void addBackslash(std::string& directory) {
    if (directory.empty() || directory.back() != '\\') directory += '\\';
}

}  // namespace

// The position file lives in the current directory and is named after the first argument's
// name part, cut to eight characters, whatever the argument's length.
std::string position_file_name(const char* firstArgument) {
    std::string name = dos::splitPath(firstArgument).name;
    if (name.size() > 8) name.resize(8);
    return name + ".POS";
}

namespace {

bool othersMayWrite(const dos::FileStatus& status) {
    return status.owner != 0 || (status.permissions & (dos::groupWrite | dos::otherWrite)) != 0;
}

// How long a run waits for another that holds a folder's lock before it gives up.
constexpr unsigned lockWaitSeconds = 60;

const char* const rootAdvice = "Run it as the board's user (crontab -u, or User= in a unit).";

}  // namespace

bool folders_refused(const std::string& destinationFolder) {
    if (!dos::fileSystem().privileged()) return false;
    const std::string current, source = file[sDir];
    for (const std::string* name : {&current, &source, &destinationFolder}) {
        bool certain = true;
        dos::FolderRef folder = dos::openFolder(*name, certain);
        if (!folder) continue;
        dos::FileStatus status = dos::fileSystem().folderStatus(folder->handle());
        if (othersMayWrite(status)) {
            win.clrscr();
            return refused_as_root(status, *folder, win);
        }
    }
    return false;
}

std::string source_problem(const std::string& sourceFolder) {
    bool certain = true;
    dos::FolderRef folder = dos::openFolder(sourceFolder, certain);
    dos::HostName name = dos::resolveName(sourceFolder);
    if (name.unmappedDrive != 0)
        return "the source folder " + sourceFolder + ": " + unmapped_drive(name);
    if (!certain) return "cannot look up the source folder " + host_path(name.path);
    if (!folder) return "the source folder " + host_path(name.path) + " is not there";
    std::vector<std::string> names;
    dos::Failure failure;
    if (!dos::fileSystem().listFolder(folder->handle(), names, failure))
        return "cannot list the source folder " + host_path(folder_path(*folder)) +
               because(failure.code);
    return "the source folder " + host_path(folder_path(*folder)) + " holds no file";
}

namespace {

std::string positionProblem(const dos::Replacement& positionfile, const dos::HostName& name) {
    std::string path = name.path == "." ? name.path : folder_path(*name.folder) + "/" + name.name;
    switch (dos::protectionOf(name)) {
        case dos::Protection::readOnly:
            return "cannot store the position in " + path + ": it is read-only";
        case dos::Protection::notAFile:
            return "cannot store the position in " + path + ": it is not a file";
        default: break;
    }
    return "cannot store the position in " + path + because(positionfile.failureCode());
}

}  // namespace

bool refused_as_root(const dos::FileStatus& status, const std::string& path, dos::constream& out) {
    if (!dos::fileSystem().privileged() || !othersMayWrite(status)) return false;
    report("refusing " + host_path(path) +
           ": running as root, KAVEL does not use what other users may write; run it as the "
           "board's user");
    out << "ERROR : As root, KAVEL does not use what others may write:\n         " << path << endl
        << rootAdvice << endl;
    return true;
}

bool refused_as_root(const dos::FileStatus& status, const dos::OpenFolder& folder,
                     dos::constream& out) {
    // The folder's path is asked for only when it is to be shown.
    return dos::fileSystem().privileged() && othersMayWrite(status) &&
           refused_as_root(status, folder_path(folder), out);
}

std::string folder_path(const dos::OpenFolder& folder) {
    return folder.path().empty() ? dos::fileSystem().currentFolderPath() : folder.path();
}

StoredPosition read_position(const dos::HostName& positionName, std::int16_t& stored) {
    dos::TextReader positionFile;
    if (!positionFile.open(positionName)) return StoredPosition::none;
    return positionFile.readInteger(stored) ? StoredPosition::number : StoredPosition::noNumber;
}

const char* const NO_BULLETIN =
    "the configuration file holds no bulletin (it needs a source folder, a destination and at "
    "least one bulletin)";

int run_config(char* argv[]) {
    // Every folder is opened once: what is locked, read and replaced is in the folder looked at
    // first, whatever is renamed or linked meanwhile.
    dos::FolderScope folders;
    win << "Attempting to load config \n" << thisConfig << endl;
    set_window(win, configEchoWindow);
    int count = read_config(thisConfig, file, win);
    if (count == 0) return 0;
    set_window(win, messageWindow);
    win.clrscr();

    // Without a destination and at least one bulletin there is nothing to rotate.
    if (count <= START) {
        win << "ERROR : No bulletins in config file \n         " << thisConfig << endl;
        report(NO_BULLETIN);
        freeMem(count);
        return 0;
    }

    sourceDir = file[sDir];
    addBackslash(sourceDir);
    sourceDir += "*.*";
    if (dos::findfirst(sourceDir) != 0) {
        win.clrscr();
        win << "ERROR : Unable to locate source directory or files\n         " << sourceDir << endl;
        report(source_problem(file[sDir]));
        freeMem(count);
        return 0;
    }

    std::string posfile = position_file_name(argv[1]);
    dos::PathParts destination;
    bool destinationWhole = dos::_splitpath(file[dFile], destination);
    std::string destFile = destination.drive + destination.dir + destination.name;
    // Runs that share the position file's folder or the destination's wait here for each other,
    // so each reads the position the one before it stored.
    if (folders_refused(destination.drive + destination.dir)) {
        freeMem(count);
        return 0;
    }
    dos::FolderLocks locks;
    bool certain = true;
    std::string busyFolder;
    if (!locks.take({dos::openFolder("", certain),
                     dos::openFolder(destination.drive + destination.dir, certain)},
                    lockWaitSeconds, busyFolder)) {
        win << "ERROR : Another run holds the lock of \n         " << busyFolder << endl;
        report("another run held the lock of " + busyFolder + " for " +
               std::to_string(lockWaitSeconds) + " seconds; nothing was changed");
        freeMem(count);
        return 0;
    }

    // Looked up once: nothing else changes it while the folder is locked.
    dos::HostName positionName = dos::resolveName(posfile);
    std::int16_t stored;
    switch (read_position(positionName, stored)) {
        case StoredPosition::none: position = START; break;
        case StoredPosition::number: position = stored; break;
        case StoredPosition::noNumber: break;  // the position the last run left stays
    }
    // Past the last bulletin the rotation starts over; below the first it starts there too,
    // rather than copying the directory or destination entry.
    if (count - 1 < position || position < START) position = START;

    sourceDir = file[sDir];
    addBackslash(sourceDir);

    int success = 0;
    if (!destinationWhole) {
        win << "ERROR : Destination name too long \n         " << file[dFile] << endl;
        report(std::string("destination name too long for DOS: ") + file[dFile]);
    } else {
        success = copy_file(sourceDir, file[position], destFile);
    }
    if (success == 0) {
        win << "ERROR: Unable to copy files!" << endl;
        copyFailed = true;
    }

    freeMem(count);
    ++position;

    // The position file is replaced whole, so it always holds the old number or the new one.
    dos::Replacement positionfile;
    if (dos::protectionOf(positionName) != dos::Protection::none ||
        !positionfile.begin(positionName)) {
        win << "ERROR: Unable to open \n         " << posfile << " to store position." << endl;
        report(positionProblem(positionfile, positionName));
        return 0;
    }
    positionfile.text().write(std::to_string(position));
    if (!positionfile.finish() || !positionfile.commit()) {
        win << "ERROR: Unable to write \n         " << posfile << " to store position." << endl;
        report(positionProblem(positionfile, positionName));
        return 0;
    }
    dos::fileSystem().syncFolder(dos::currentFolder);
    return 1;
}

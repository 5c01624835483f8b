#include "display/status.h"
#include "dos/files.h"
#include "rotation/rotation.h"

using dos::endl;

std::int16_t position = 0;
std::string sourceDir;

namespace {

void addBackslash(std::string& directory) {
    if (directory.empty() || directory.back() != '\\') directory += '\\';
}

// The position file lives in the current directory and is named after the first argument's
// name part, cut to eight characters, whatever the argument's length.
std::string positionFileName(const char* firstArgument) {
    std::string name = dos::splitPath(firstArgument).name;
    if (name.size() > 8) name.resize(8);
    return name + ".POS";
}

}  // namespace

int run_config(char* argv[]) {
    win << "Attempting to load config \n" << thisConfig << endl;
    set_window(win, configEchoWindow);
    int count = read_config(thisConfig, file, win);
    if (count == 0) return 0;
    set_window(win, messageWindow);
    win.clrscr();

    // Without a destination and at least one bulletin there is nothing to rotate.
    if (count <= START) {
        win << "ERROR : No bulletins in config file \n         " << thisConfig << endl;
        freeMem(count);
        return 0;
    }

    sourceDir = file[sDir];
    addBackslash(sourceDir);
    sourceDir += "*.*";
    if (dos::findfirst(sourceDir) != 0) {
        win.clrscr();
        win << "ERROR : Unable to locate source directory or files\n         " << sourceDir << endl;
        freeMem(count);
        return 0;
    }

    std::string posfile = positionFileName(argv[1]);
    dos::TextReader positionFile;
    if (!positionFile.open(posfile)) {
        position = START;
    } else {
        std::int16_t stored;
        if (positionFile.readInteger(stored)) position = stored;
        positionFile.close();
    }
    // Past the last bulletin the rotation starts over; below the first it starts there too,
    // rather than copying the directory or destination entry.
    if (count - 1 < position || position < START) position = START;

    sourceDir = file[sDir];
    addBackslash(sourceDir);

    dos::PathParts destination;
    int success = 0;
    if (!dos::_splitpath(file[dFile], destination)) {
        win << "ERROR : Destination name too long \n         " << file[dFile] << endl;
    } else {
        std::string destFile = destination.drive + destination.dir + destination.name;
        success = copy_file(sourceDir, file[position], destFile);
    }
    if (success == 0) win << "ERROR: Unable to copy files!" << endl;

    freeMem(count);
    ++position;

    dos::TextWriter positionfile;
    if (!positionfile.open(posfile)) {
        win << "ERROR: Unable to open \n         " << posfile << " to store position." << endl;
        return 0;
    }
    positionfile.write(std::to_string(position));
    if (!positionfile.close()) {
        win << "ERROR: Unable to write \n         " << posfile << " to store position." << endl;
        return 0;
    }
    return 1;
}

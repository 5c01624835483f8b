#include <cstring>
#include <new>

#include "files/files.h"
#include "rotation/rotation.h"

using dos::endl;

char* file[MAXFILES] = {};
bool configByteOrderMark = false;

namespace {

const char* const rootAdvice = "Run it as the board's user (crontab -u, or User= in a unit).";

}  // namespace

// The list's file and folder and the run's folders are refused alike, as root.
bool refuse_as_root(const std::string& path, dos::constream& out) {
    report("refusing " + host_path(path) +
           ": running as root, KAVEL does not use what other users may write; run it as the "
           "board's user");
    out << "ERROR : As root, KAVEL does not use what others may write:\n         " << path << endl
        << rootAdvice << endl;
    return true;
}

int read_config(const std::string& configName, char* array[], dos::constream& out,
                dos::Lookups lookups) {
    dos::TextReader config;
    configByteOrderMark = false;
    dos::HostName configFile = dos::resolveName(configName, lookups);
    if (const dos::Result<> opened = config.open(configFile); !opened) {
        out << "ERROR : Unable to open config file \n         " << configName << endl;
        if (configFile.unmappedDrive != 0)
            report("cannot open the configuration file: " + unmapped_drive(configFile));
        else if (opened.failure().kind == dos::Failure::Kind::notAFile)
            report("cannot open the configuration file " + host_path(configFile.path) +
                   ": not a file");
        else
            report("cannot open the configuration file " + host_path(configFile.path) +
                   because(opened.failure().code));
        return 0;
    }
    // The list says where to write and what to delete: as root, only a file and folder no
    // other user may change, on a way no other user may redirect, can say it.
    if (std::string refused = dos::refusedFile(configFile, config.status(), lookups);
        !refused.empty()) {
        refuse_as_root(refused, out);
        return 0;
    }
    out << "Reading config file ...\n";
    // No DOS name begins with the bytes of a UTF-8 byte-order mark: a list saved with one (as
    // Notepad offers) is read as if it had none.
    configByteOrderMark = config.skipByteOrderMark();
    int count = 0;
    char line[MAXIN];
    while (!config.eof()) {
        if (count > MAXIN) break;
        // A line longer than the buffer arrives in pieces, each an entry of its own.
        config.getline(line, MAXIN);
        if (config.bad()) {
            out << "ERROR : Unable to read config file \n         " << configName << endl;
            report("cannot read the configuration file " + host_path(configFile.path) +
                   because(config.failure().code));
            freeMem(count);
            return 0;
        }
        if (line[0] == '\0') continue;
        array[count] = new (std::nothrow) char[MAXIN + 1];
        if (array[count] == nullptr) {
            out << "Memory allocation error." << endl;
            report("out of memory");
            freeMem(count);
            return 0;
        }
        std::strcpy(array[count], line);
        out << array[count] << endl;
        ++count;
    }
    // The one failure the screen does not show.
    if (count == 0)
        report("the configuration file " + host_path(configFile.path) + " holds no entry");
    return count;
}

void freeMem(int num) {
    for (int i = 0; i < num; ++i) delete[] file[i];
}

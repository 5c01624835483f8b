// Shared state and limits of the bulletin rotation.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "console/conio.h"
#include "files/files.h"

constexpr int MAXFILES = 500;  // slots of the entry table
// The line buffer's size, so a line holds at most MAXIN - 1 characters; and the last entry
// index: reading stops once count is past it, so at most MAXIN + 1 entries are stored.
constexpr int MAXIN = 127;
constexpr int sDir = 0;   // entry: source directory
constexpr int dFile = 1;  // entry: destination path
constexpr int START = 2;  // entry: first bulletin

// Entries of the loaded configuration list, each its own buffer of MAXIN + 1 characters.
extern char* file[MAXFILES];
// Index of the bulletin to copy; carried from one configuration to the next.
extern std::int16_t position;
// The source directory, first as the probe pattern, then as the copy prefix.
extern std::string sourceDir;
// The argument being processed.
extern std::string thisConfig;
// The console stream every message goes to.
extern dos::constream win;
// The variants of a bulletin, in the order they are copied.
constexpr const char* ext[] = {".BBS", ".ANS", ".SCR", ".SRC", ".RIP"};
constexpr std::size_t VARIANTS = std::size(ext);

// What a position file holds: no file that can be read, no number, or a number.
enum class StoredPosition { none, noNumber, number };

// What a configuration run will do, worked out before anything is changed: the run acts on it
// and --check prints it, so the two cannot disagree.
struct ConfigPlan {
    int count = 0;                     // the entries read_config stored
    bool sourceFound = false;          // the probe found a file in the source folder
    std::string posfile;               // the position file's DOS name
    dos::HostName positionName;        // looked up once the folders are locked
    StoredPosition stored = StoredPosition::none;
    std::int16_t storedNumber = 0;     // what the position file holds, when a number
    dos::PathParts destination;        // the destination entry, split
    bool destinationWhole = true;      // the split cut nothing but the extension
    std::string destFile;              // the destination base: drive, folder and name
    std::string positionProblem;       // why the next position cannot be stored; "" if it can
};

// One variant of a bulletin set, as copy_file will treat it.
struct VariantPlan {
    std::string sourceFile, destFile;  // the DOS names, as composed
    dos::HostName sourceName, destName;
    bool present = false;              // the source variant is there, as a file
    bool ownDestination = false;       // the source variant is its destination: left as it is
    std::uint64_t bytes = 0;           // what its copy writes
    std::string problem;               // why it cannot be put in place; "" when nothing stops it
};

// A bulletin set: each variant, and what stops the set as a whole ("" when nothing does): no
// variant at all, or a variant the bulletin lacks that cannot be deleted.
struct SetPlan {
    VariantPlan variants[VARIANTS];
    std::string problem;
};

// Loads a configuration list into array, echoing each entry on out; the number of entries,
// or 0 when the file cannot be read, holds no entry, or memory runs out. Its name is looked up
// through lookups.
int read_config(const std::string& configName, char* array[], dos::constream& out,
                dos::Lookups lookups);
// Whether the configuration file read_config read last began with a UTF-8 byte-order mark,
// which it skipped.
extern bool configByteOrderMark;
// Releases entries 0 to num - 1 of the global table.
void freeMem(int num);
// Works out the run of thisConfig up to its copy, writing the run's messages to out: loads the
// list into file, checks it names a bulletin, probes the source folder, refuses what others
// may change as root, takes the folders' locks when locks is given, reads and wraps the
// position (or takes carried, what an earlier run of the same call stored), and judges whether
// the next position can be stored. 0 when the run stops there; plan.count tells what to free.
// Every name is looked up through lookups, so the run acts in the folders its plan looked at.
int plan_config(char* argv[], dos::constream& out, dos::FolderLocks* locks,
                const std::int16_t* carried, ConfigPlan& plan, dos::Lookups lookups);
// Finds the source variants of sDir + sFile: which are there, as files, and readable.
void plan_sources(const std::string& sDir, const char* sFile, SetPlan& set, dos::Lookups lookups);
// Works out the whole copy of sDir + sFile's set to dFile's: the sources, and for each variant
// what stops it at the destination, the room its copy needs, and the lacking variants that
// could not be deleted.
void plan_copy(const std::string& sDir, const char* sFile, const std::string& dFile, SetPlan& set,
               dos::Lookups lookups);
// The words for a bulletin none of whose variants is there, naming the names looked for.
std::string no_variant(const SetPlan& set, const char* sFile);
// The words for a variant that is its own destination.
std::string own_destination(const VariantPlan& variant, const char* sFile);
// Makes the destination set sDir + sFile's variants; 1 when the set was put in place with at
// least one variant copied, 0 when no variant was copied or the set could not be made whole.
// Its folders are the run's, found through folders.
int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile,
              dos::FolderScope& folders);
// Copies the text of source into destination in reads of 1024 characters; false if any of it
// was lost on the way.
bool copy_text(dos::TextReader& source, dos::TextWriter& destination);
// Says on out and on standard error that root does not use what the host path names, as
// another user may change or redirect it (the root rule of dos/files). Always true.
bool refuse_as_root(const std::string& path, dos::constream& out);
// A failure, also as one line on standard error: "kavel: ", the configuration, ": ", text.
// While --check looks, the lines are kept for its table instead.
void report(const std::string& text);
// A host path as a diagnostic names it: a relative one from the current folder, so a log says
// where.
std::string host_path(const std::string& path);
// ": " and the system's words for a failure's code; nothing when there is no code.
std::string because(int code);
// What a diagnostic says of a name on a drive that is not mapped.
std::string unmapped_drive(const dos::HostName& name);
// Set when a rotation's copy failed and its old set was kept: the exit status is then 2.
extern bool copyFailed;
// Where report keeps its lines while --check looks; nullptr the rest of the time.
extern std::vector<std::string>* checkProblems;
// The position file's name for the first configuration argument.
std::string position_file_name(const char* firstArgument);
StoredPosition read_position(const dos::HostName& positionName, std::int16_t& stored);
// The words for a bulletin entry with a drive letter in it.
extern const char* const NAMES_A_DRIVE;
// The words for a list that has a source folder and a destination but no bulletin.
extern const char* const NO_BULLETIN;
// Looks at what runs of the configuration arguments would do and every problem they would
// meet, and prints it as a table (only the problems, on standard error, when quiet). Writes
// nothing, takes no lock and never waits. The exit status the runs would end with.
int check_configs(int argc, char* argv[], bool quiet);
// Rotates one bulletin for the configuration in thisConfig; argv[1] names the position file.
// 1 on success, 0 on a failure that ends the invocation.
int run_config(char* argv[]);

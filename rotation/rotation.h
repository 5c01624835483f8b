// Shared state and limits of the bulletin rotation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/conio.h"
#include "files/files.h"

constexpr int MAXFILES = 500;  // slots of the entry table
constexpr int MAXIN = 127;     // line buffer size; at most MAXIN + 1 entries are stored
constexpr int sDir = 0;        // entry: source directory
constexpr int dFile = 1;       // entry: destination path
constexpr int START = 2;       // entry: first bulletin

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
// The five variants of a bulletin, in the order they are copied.
extern const char* const ext[5];

// Loads a configuration list into array, echoing each entry on out; the number of entries,
// or 0 when the file cannot be read, holds no entry, or memory runs out.
int read_config(const std::string& configName, char* array[], dos::constream& out);
// Whether the configuration file read_config read last began with a UTF-8 byte-order mark,
// which it skipped.
extern bool configByteOrderMark;
// Releases entries 0 to num - 1 of the global table.
void freeMem(int num);
// Makes the destination set sDir + sFile's variants; 1 if at least one variant was copied.
int copy_file(const std::string& sDir, const char* sFile, const std::string& dFile);
// Copies the text of source into destination in reads of 1024 characters; false if any of it
// was lost on the way.
bool copy_text(dos::TextReader& source, dos::TextWriter& destination);
// Running as root, whether the file or folder with this status may be changed by another user
// (its owner is not root, or its group or everyone may write it): it is then not used, and out
// says so, naming it by path. Never when not running as root.
bool refused_as_root(const dos::FileStatus& status, const std::string& path, dos::constream& out);
// The same for an open folder, named by its host path.
bool refused_as_root(const dos::FileStatus& status, const dos::OpenFolder& folder,
                     dos::constream& out);
// An open folder's host path for messages: the current folder's as an absolute path.
std::string folder_path(const dos::OpenFolder& folder);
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
// What a position file holds: no file that can be read, no number, or a number (in stored).
enum class StoredPosition { none, noNumber, number };
StoredPosition read_position(const dos::HostName& positionName, std::int16_t& stored);
// The words for a list that has a source folder and a destination but no bulletin.
extern const char* const NO_BULLETIN;
// The current folder (where the position file lives), the source and the destination folder,
// as root: the first that another user may change ends the run before anything is done there.
bool folders_refused(const std::string& destinationFolder);
// Why the source probe found no file in the source folder, in a diagnostic's words.
std::string source_problem(const std::string& sourceFolder);
// Looks at what runs of the configuration arguments would do and every problem they would
// meet, and prints it as a table (only the problems, on standard error, when quiet). Writes
// nothing, takes no lock and never waits. The exit status the runs would end with.
int check_configs(int argc, char* argv[], bool quiet);
// Rotates one bulletin for the configuration in thisConfig; argv[1] names the position file.
// 1 on success, 0 on a failure that ends the invocation.
int run_config(char* argv[]);

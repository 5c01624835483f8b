// Shared state and limits of the bulletin rotation.
#pragma once

#include <cstdint>
#include <string>

#include "dos/conio.h"
#include "dos/files.h"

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
// An open folder's host path for messages: the current folder's as an absolute path.
std::string folder_path(const dos::OpenFolder& folder);
// Rotates one bulletin for the configuration in thisConfig; argv[1] names the position file.
// 1 on success, 0 on a failure that ends the invocation.
int run_config(char* argv[]);

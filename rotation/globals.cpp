// The globals every run shares that main does not own alone: the argument being processed and
// the console stream. They live apart from main so that tests can link the rotation without it.
#include <vector>

#include "files/files.h"
#include "rotation/rotation.h"

std::string thisConfig;
dos::constream win;
bool copyFailed = false;
std::vector<std::string>* checkProblems = nullptr;

void report(const std::string& text) {
    if (checkProblems != nullptr)
        checkProblems->push_back(text);
    else
        dos::errorLine("kavel: " + thisConfig + ": " + text);
}

std::string host_path(const std::string& path) {
    return dos::absolutePath(path);
}

std::string because(int code) {
    return code == 0 ? std::string() : ": " + dos::describe(code);
}

std::string unmapped_drive(const dos::HostName& name) {
    return "drive " + std::string(1, name.unmappedDrive) + ": is not mapped";
}

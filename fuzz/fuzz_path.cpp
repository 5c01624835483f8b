// The path split, the wildcard match and the host name of composed names.
#include <string>

#include "files/files.h"

namespace {

bool referenceMatch(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*')
        return referenceMatch(pattern + 1, name) ||
               (*name != '\0' && referenceMatch(pattern, name + 1));
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (*name == '\0') return false;
    if (*pattern != '?' && fold(*pattern) != fold(*name)) return false;
    return referenceMatch(pattern + 1, name + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    std::string unblanked = path.substr(std::min(path.find_first_not_of(' '), path.size()));

    dos::PathParts whole = dos::splitPath(path);
    if (whole.drive + whole.dir + whole.name + whole.ext != unblanked) std::abort();
    if (whole.name.find_first_of("\\/") != std::string::npos ||
        whole.ext.find_first_of("\\/") != std::string::npos)
        std::abort();
    dos::PathParts cut;
    bool nothingCut = dos::_splitpath(path, cut);
    if (cut.drive.size() > 2 || cut.dir.size() > 65 || cut.name.size() > 8 || cut.ext.size() > 4)
        std::abort();
    // Only the drive, directory and name count: they come through whole or the split says so.
    if (nothingCut && (cut.drive != whole.drive || cut.dir != whole.dir || cut.name != whole.name ||
                       whole.ext.compare(0, cut.ext.size(), cut.ext) != 0))
        std::abort();
    if (!nothingCut && unblanked.size() <= 80 && whole.dir.size() <= 65 && whole.name.size() <= 8)
        std::abort();

    // The host name of any DOS name uses slashes only and never has an empty component.
    std::string host = dos::hostPath(path);
    if (host.find('\\') != std::string::npos || host.find("//") != std::string::npos ||
        host.empty())
        std::abort();

    std::size_t split = size > 0 ? data[0] % (size + 1) : 0;
    std::string pattern = path.substr(0, split), name = path.substr(split);
    if (pattern.find('\0') == std::string::npos && name.find('\0') == std::string::npos &&
        pattern != "*.*" && pattern.size() < 24 && name.size() < 24 &&
        dos::wildcardMatch(pattern, name) != referenceMatch(pattern.c_str(), name.c_str()))
        std::abort();
    return 0;
}

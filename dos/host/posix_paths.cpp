// POSIX's spelling of paths: one file tree, so a drive prefix is dropped; either separator
// splits a DOS name, and the system's paths are joined with slashes.
#include "host/host.h"

namespace dos {

namespace {

class PosixPaths final : public Paths {
public:
    SplitName split(std::string_view dosName) override {
        if (hasDrive(dosName)) dosName.remove_prefix(2);
        SplitName split;
        // Built rather than assigned from a literal, which GCC 12 misreads as an overlapping
        // copy.
        if (!dosName.empty() && isSeparator(dosName.front())) split.root.assign(1, '/');
        split.parts = namesBetweenSeparators(dosName);
        split.written = split.root;
        for (const std::string& part : split.parts) split.written = join(split.written, part);
        return split;
    }

    std::string join(const std::string& folder, const std::string& name) override {
        if (folder.empty()) return name;
        if (name.empty() || folder.back() == '/') return folder + name;
        return folder + '/' + name;
    }

    std::string folderOf(const std::string& path) override {
        std::size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) return "";
        if (slash == 0) return "/";
        return path.substr(0, slash);
    }

    std::string shown(std::string path) override { return path; }
};

}  // namespace

// Never destroyed, as the other interfaces: other files' static objects may still spell a path
// at exit.
Paths& posixPaths() {
    static PosixPaths* const paths = new PosixPaths;
    return *paths;
}

}  // namespace dos

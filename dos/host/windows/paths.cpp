// Names and paths on Windows. The system's own path parsing only ever sees the start of a path,
// which holds no name of the user's; everything after it is taken as written.
#include "paths.h"

#include <windows.h>

#include <vector>

#include "host/cp437.h"
#include "host/host.h"

namespace dos {

std::wstring wideName(std::string_view name) {
    std::wstring wide;
    wide.reserve(name.size());
    for (char byte : name) {
        auto code = static_cast<unsigned char>(byte);
        wide += code < 0x80 ? static_cast<wchar_t>(code) : static_cast<wchar_t>(cp437Glyph(code));
    }
    return wide;
}

std::string cp437Name(std::wstring_view name) {
    std::string bytes;
    bytes.reserve(name.size());
    for (wchar_t c : name) {
        char byte = '?';
        if (c < 0x80) {
            byte = static_cast<char>(c);
        } else {
            for (int code = 0x80; code <= 0xFF; ++code)
                if (cp437Glyph(static_cast<unsigned char>(code)) == static_cast<char32_t>(c)) {
                    byte = static_cast<char>(code);
                    break;
                }
        }
        bytes += byte;
    }
    return bytes;
}

namespace {

std::wstring fullPathOf(const std::wstring& start) {
    DWORD size = GetFullPathNameW(start.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(start.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

// The end of the root of an absolute path: "C:\" or "\\server\share".
std::size_t rootLength(const std::wstring& path) {
    if (!path.starts_with(L"\\\\")) return path.size() >= 3 ? 3 : path.size();
    std::size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos) return path.size();
    std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
}

// The end of the root of a \\?\ path: after "\\?\C:\", or at the end of "\\?\UNC\server\share".
std::size_t extendedRootLength(const std::wstring& path) {
    if (path.starts_with(L"\\\\?\\UNC\\")) {
        std::size_t server = path.find(L'\\', 8);
        if (server == std::wstring::npos) return path.size();
        std::size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share;
    }
    std::size_t volume = path.find(L'\\', 4);
    return volume == std::wstring::npos ? path.size() : volume + 1;
}

void addComponents(std::vector<std::wstring>& components, std::wstring_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring_view::npos) end = path.size();
        std::wstring_view component = path.substr(start, end - start);
        if (component == L"..") {
            if (!components.empty()) components.pop_back();
        } else if (!component.empty() && component != L".") {
            components.emplace_back(component);
        }
        start = end + 1;
    }
}

}  // namespace

std::wstring extendedPath(const std::string& path) {
    std::wstring wide = wideName(path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    if (wide.starts_with(L"\\\\?\\")) return wide;
    // Only "C:", "\" or "." go to the system's parsing, for the folder a relative path starts in.
    std::wstring base;
    std::size_t rest = 0;
    if (wide.starts_with(L"\\\\")) {
        rest = rootLength(wide);
        base = wide.substr(0, rest);
    } else if (wide.size() >= 2 && wide[1] == L':') {
        bool rooted = wide.size() >= 3 && wide[2] == L'\\';
        base = rooted ? wide.substr(0, 3) : fullPathOf(wide.substr(0, 2));
        rest = rooted ? 3 : 2;
    } else if (!wide.empty() && wide[0] == L'\\') {
        base = fullPathOf(L"\\");
        rest = 1;
    } else {
        base = fullPathOf(L".");
    }
    if (base.empty()) return {};
    std::size_t root = rootLength(base);
    std::vector<std::wstring> components;
    addComponents(components, std::wstring_view(base).substr(root));
    addComponents(components, std::wstring_view(wide).substr(rest));
    std::wstring extended = base.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + base.substr(2, root - 2)
                                                      : L"\\\\?\\" + base.substr(0, root);
    if (extended.back() != L'\\') extended += L'\\';
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) extended += L'\\';
        extended += components[i];
    }
    return extended;
}

std::wstring extendedUnder(std::wstring path, std::wstring_view relative) {
    const std::size_t root = extendedRootLength(path);
    for (std::size_t start = 0; start <= relative.size();) {
        std::size_t end = relative.find_first_of(L"\\/", start);
        if (end == std::wstring_view::npos) end = relative.size();
        std::wstring_view component = relative.substr(start, end - start);
        if (component == L"..") {
            std::size_t cut = path.find_last_of(L'\\');
            path.resize(cut == std::wstring::npos || cut < root ? root : cut);
        } else if (!component.empty() && component != L".") {
            if (path.back() != L'\\') path += L'\\';
            path += component;
        }
        start = end + 1;
    }
    return path;
}

namespace {

// DOS names are the system's own: the drive keeps its meaning, and a name is written as the
// sysop wrote it.
class WindowsPaths final : public Paths {
public:
    SplitName split(std::string_view dosName) override {
        SplitName split;
        split.written = std::string(dosName);
        std::size_t at = 0;
        if (dosName.size() >= 2 && isSeparator(dosName[0]) && isSeparator(dosName[1])) {
            // \\server\share\: the server and the share are the root.
            at = 2;
            for (int name = 0; name < 2 && at < dosName.size(); ++name) {
                while (at < dosName.size() && !isSeparator(dosName[at])) ++at;
                if (at < dosName.size()) ++at;
            }
        } else {
            if (hasDrive(dosName)) at = 2;
            if (at < dosName.size() && isSeparator(dosName[at])) ++at;
        }
        split.root = std::string(dosName.substr(0, at));
        const std::string_view rest = dosName.substr(at);
        split.parts = namesBetweenSeparators(rest);
        // A folder written with its separator is a folder to look in, as the system reads it:
        // its last name is the folder itself.
        if (!rest.empty() && isSeparator(rest.back())) split.parts.emplace_back();
        return split;
    }

    std::string join(const std::string& folder, const std::string& name) override {
        if (folder.empty()) return name;
        // "C:" is drive C's current folder: a name joins it without a separator.
        if (isSeparator(folder.back()) || (folder.size() == 2 && hasDrive(folder)))
            return folder + name;
        return folder + '\\' + name;
    }

    std::string folderOf(const std::string& path) override {
        // The drive stays with the folder, and a root keeps its separator.
        std::size_t start = hasDrive(path) ? 2 : 0;
        std::size_t separator = path.find_last_of("\\/");
        if (separator == std::string::npos || separator < start) return path.substr(0, start);
        return path.substr(0, separator == start ? start + 1 : separator);
    }

    // A slash written in a name is shown as the system's own separator, as its paths have it.
    std::string shown(std::string path) override {
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
};

}  // namespace

Paths& systemPaths() {
    static WindowsPaths* const paths = new WindowsPaths;
    return *paths;
}

std::wstring plainPath(std::wstring_view extended) {
    if (extended.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + std::wstring(extended.substr(8));
    if (extended.starts_with(L"\\\\?\\")) return std::wstring(extended.substr(4));
    return std::wstring(extended);
}

}  // namespace dos

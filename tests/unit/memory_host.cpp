#include "memory_host.h"

#include <algorithm>
#include <functional>

namespace kavel_test {

namespace {

// Both separators, so that the host's paths may be written either way.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

std::string joined(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += "/" + name;
    return path;
}

constexpr int linkDepthLimit = 40;

// Where a link in the folder named by names leads, from the root.
std::string linkTarget(const MemoryHost::Node& link, const std::vector<std::string>& names) {
    return link.target.starts_with('/') ? link.target : joined(names) + "/" + link.target;
}

}  // namespace

MemoryHost::MemoryHost() : root_(newNode(Node::Type::folder)) {}

MemoryHost::NodePtr MemoryHost::newNode(Node::Type type) {
    auto node = std::make_shared<Node>();
    node->type = type;
    node->index = nextIndex_++;
    return node;
}

// The current folder is the root: relative and absolute paths lead to the same place.
MemoryHost::Found MemoryHost::find(const std::string& path, bool followLast, bool faults,
                                   int depth) {
    Found found;
    if (depth > linkDepthLimit) {
        found.problem = Problem::missing;
        return found;
    }
    std::vector<NodePtr> folders{root_};
    std::vector<std::string> names;
    std::vector<std::string> parts = components(path);
    // Built rather than assigned from literals, which GCC 12 at -O2 misreads as overlapping
    // copies.
    found.folder = root_;
    found.name.assign(1, '.');
    found.node = root_;
    found.path.assign(1, '/');
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == "." || part == "..") {
            if (part == ".." && folders.size() > 1) {
                folders.pop_back();
                names.pop_back();
            }
            if (last) {
                found.folder = found.node = folders.back();
                found.path = names.empty() ? "/" : joined(names);
            }
            continue;
        }
        NodePtr folder = folders.back();
        if (faults && folder->unlisted) {
            found.problem = Problem::denied;
            return found;
        }
        auto entry = folder->entries.find(part);
        NodePtr child = entry == folder->entries.end() ? nullptr : entry->second;
        if (last) {
            found.folder = folder;
            found.name = part;
            found.node = child;
            found.path = joined(names) + "/" + part;
            if (child != nullptr && child->type == Node::Type::link && followLast)
                return find(linkTarget(*child, names), true, faults, depth + 1);
            return found;
        }
        if (child != nullptr && child->type == Node::Type::link) {
            std::string through = linkTarget(*child, names);
            for (std::size_t rest = i + 1; rest < parts.size(); ++rest)
                through += "/" + parts[rest];
            return find(through, followLast, faults, depth + 1);
        }
        if (child == nullptr || child->type != Node::Type::folder) {
            found.problem = Problem::missing;
            return found;
        }
        folders.push_back(child);
        names.push_back(part);
    }
    return found;
}

MemoryHost::NodePtr MemoryHost::make(const std::string& path, Node::Type type) {
    NodePtr folder = root_;
    std::vector<std::string> parts = components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        NodePtr& entry = folder->entries[parts[i]];
        if (i + 1 == parts.size()) {
            if (entry == nullptr || entry->type != type || type != Node::Type::folder)
                entry = newNode(type);
            return entry;
        }
        if (entry == nullptr) entry = newNode(Node::Type::folder);
        folder = entry;
    }
    return folder;
}

void MemoryHost::addFolder(const std::string& path) {
    make(path, Node::Type::folder);
}

void MemoryHost::addFile(const std::string& path, const std::string& bytes, bool readOnly) {
    NodePtr file = make(path, Node::Type::file);
    file->bytes = bytes;
    file->readOnly = readOnly;
}

void MemoryHost::addLink(const std::string& path, const std::string& target) {
    make(path, Node::Type::link)->target = target;
}

void MemoryHost::addOther(const std::string& path) {
    make(path, Node::Type::other);
}

MemoryHost::Node* MemoryHost::node(const std::string& path) {
    Found found = find(path, false, false);
    return found.problem == Problem::none ? found.node.get() : nullptr;
}

std::optional<std::string> MemoryHost::contents(const std::string& path) {
    Node* file = node(path);
    if (file == nullptr || file->type != Node::Type::file) return std::nullopt;
    return file->bytes;
}

std::vector<std::string> MemoryHost::names(const std::string& folder) {
    std::vector<std::string> result;
    Node* found = node(folder);
    if (found == nullptr) return result;
    for (const auto& entry : found->entries) result.push_back(entry.first);
    return result;
}

std::size_t MemoryHost::usedBytes() const {
    std::set<const Node*> counted;
    std::size_t total = 0;
    std::function<void(const Node&)> add = [&](const Node& node) {
        if (!counted.insert(&node).second) return;
        total += node.bytes.size();
        for (const auto& entry : node.entries) add(*entry.second);
    };
    add(*root_);
    // A file removed while still open keeps its bytes until it is closed.
    for (const auto& handle : open_) add(*handle.second.node);
    return total;
}

void MemoryHost::interrupt() {
    events_.push_back("interrupt");
    if (cleanUp_ != nullptr) cleanUp_();
}

// ---- the host ----

dos::FileStatus MemoryHost::look(const std::string& path, bool followLinks) {
    dos::FileStatus status;
    Found found = find(path, followLinks);
    if (found.problem == Problem::denied) {
        status.kind = dos::Kind::unknown;
        return status;
    }
    if (found.problem == Problem::missing || found.node == nullptr) return status;
    const Node& node = *found.node;
    if (node.lookFails) {
        status.kind = dos::Kind::unknown;
        return status;
    }
    switch (node.type) {
        case Node::Type::file: status.kind = dos::Kind::regular; break;
        case Node::Type::folder: status.kind = dos::Kind::directory; break;
        case Node::Type::other: status.kind = dos::Kind::other; break;
        case Node::Type::link:
            status.kind = dos::Kind::other;
            status.link = true;
            break;
    }
    status.readOnly = node.readOnly;
    status.id = dos::FileId{1, node.index};
    return status;
}

bool MemoryHost::listFolder(const std::string& path, std::vector<std::string>& names) {
    Found found = find(path.empty() ? "." : path, true);
    if (found.problem != Problem::none || found.node == nullptr) return false;
    const Node& folder = *found.node;
    if (folder.type != Node::Type::folder || folder.unlisted || folder.lookFails) return false;
    // Backwards, so that a caller who takes the first name listed for the first in byte order
    // is caught out.
    for (auto entry = folder.entries.rbegin(); entry != folder.entries.rend(); ++entry)
        names.push_back(entry->first);
    return true;
}

int MemoryHost::openForReading(const std::string& path, dos::OpenError& error) {
    Found found = find(path, true);
    if (found.problem == Problem::denied) {
        error = dos::OpenError::failed;
        return -1;
    }
    if (found.problem == Problem::missing || found.node == nullptr) {
        error = dos::OpenError::missing;
        return -1;
    }
    if (found.node->lookFails || found.node->openRefused) {
        error = dos::OpenError::failed;
        return -1;
    }
    if (found.node->type != Node::Type::file) {
        error = dos::OpenError::notAFile;
        return -1;
    }
    events_.push_back("open " + path);
    error = dos::OpenError::none;
    int handle = nextHandle_++;
    open_[handle] = Open{found.node, path, 0, false, 0};
    return handle;
}

int MemoryHost::createExclusive(const std::string& path, dos::OpenError& error) {
    Found found = find(path, false);
    if (found.problem != Problem::none) {
        error =
            found.problem == Problem::missing ? dos::OpenError::missing : dos::OpenError::failed;
        return -1;
    }
    if (found.node != nullptr || found.name == "." || found.name == "..") {
        error = dos::OpenError::exists;
        return -1;
    }
    if (found.folder->readOnly) {
        error = dos::OpenError::failed;
        return -1;
    }
    NodePtr file = newNode(Node::Type::file);
    found.folder->entries[found.name] = file;
    events_.push_back("create " + path);
    error = dos::OpenError::none;
    int handle = nextHandle_++;
    open_[handle] = Open{file, path, 0, true, ++created_};
    return handle;
}

long MemoryHost::read(int handle, char* data, std::size_t size) {
    auto open = open_.find(handle);
    if (open == open_.end() || open->second.writing) return -1;
    Open& file = open->second;
    const Node& node = *file.node;
    std::size_t end = node.bytes.size();
    if (node.readFailsAt) {
        if (file.offset >= *node.readFailsAt) return -1;
        end = std::min(end, *node.readFailsAt);
    }
    std::size_t count = std::min(size, end > file.offset ? end - file.offset : 0);
    node.bytes.copy(data, count, file.offset);
    file.offset += count;
    return static_cast<long>(count);
}

bool MemoryHost::write(int handle, const char* data, std::size_t size) {
    auto open = open_.find(handle);
    if (open == open_.end() || !open->second.writing) return false;
    Open& file = open->second;
    std::size_t allowed = size;
    auto failure = writeFailures_.find(file.created);
    if (failure != writeFailures_.end() && file.offset + allowed > failure->second)
        allowed = failure->second > file.offset ? failure->second - file.offset : 0;
    if (capacity_) {
        std::size_t used = usedBytes();
        if (used + allowed > *capacity_) allowed = *capacity_ > used ? *capacity_ - used : 0;
    }
    file.node->bytes.append(data, allowed);
    file.offset += allowed;
    return allowed == size;
}

bool MemoryHost::sync(int handle) {
    auto open = open_.find(handle);
    if (open == open_.end()) return false;
    events_.push_back("sync " + open->second.path);
    return syncFailures_.count(open->second.created) == 0;
}

bool MemoryHost::close(int handle) {
    auto open = open_.find(handle);
    if (open == open_.end()) {
        events_.push_back("close of a handle not open");
        return false;
    }
    events_.push_back("close " + open->second.path);
    open_.erase(open);
    return true;
}

void MemoryHost::takeAttributes(int handle, const dos::FileStatus& old) {
    auto open = open_.find(handle);
    if (open == open_.end() || old.kind != dos::Kind::regular) return;
    open->second.node->readOnly = old.readOnly;
}

bool MemoryHost::rename(const std::string& from, const std::string& to) {
    events_.push_back("rename " + from + " " + to);
    Found source = find(from, false);
    Found target = find(to, false);
    if (source.problem != Problem::none || target.problem != Problem::none ||
        source.node == nullptr || source.name == "." || target.name == ".")
        return false;
    if (renameFailures_.count(target.path) != 0) return false;
    if (source.folder->readOnly || target.folder->readOnly) return false;
    if (target.node != nullptr && target.node->type == Node::Type::folder) return false;
    if (source.node == target.node) return true;
    NodePtr moving = source.node;
    source.folder->entries.erase(source.name);
    target.folder->entries[target.name] = moving;
    return true;
}

bool MemoryHost::unlink(const std::string& path) {
    events_.push_back("unlink " + path);
    Found found = find(path, false);
    if (found.problem != Problem::none || found.node == nullptr ||
        found.node->type == Node::Type::folder || found.folder->readOnly)
        return false;
    found.folder->entries.erase(found.name);
    return true;
}

void MemoryHost::syncFolder(const std::string& path) {
    events_.push_back("sync folder " + path);
}

int MemoryHost::lockFolder(const std::string& path) {
    Found found = find(path, true);
    if (locksRefused_ || found.problem != Problem::none || found.node == nullptr ||
        found.node->type != Node::Type::folder) {
        events_.push_back("cannot lock " + path);
        return -1;
    }
    events_.push_back("lock " + path);
    int lock = nextLock_++;
    locks_[lock] = path;
    return lock;
}

void MemoryHost::unlockFolder(int lock) {
    auto held = locks_.find(lock);
    if (held == locks_.end()) {
        events_.push_back("unlock of a lock not held");
        return;
    }
    events_.push_back("unlock " + held->second);
    locks_.erase(held);
}

void MemoryHost::holdInterrupts() {
    ++holdDepth_;
    events_.push_back("hold");
}

void MemoryHost::resumeInterrupts() {
    --holdDepth_;
    events_.push_back("resume");
}

bool MemoryHost::writeStdout(const char* data, std::size_t size) {
    output_.append(data, size);
    return true;
}

}  // namespace kavel_test

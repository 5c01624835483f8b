/*
 * Answers file, folder, lock and interruption calls from a tree of shared nodes. A call with a
 * folder handle goes through folderOf to the open folder. A named entry is then either looked up
 * in that node directly or walked by resolve, along a chain that chainTo works out afresh. Handles
 * share ownership of their nodes, so a file or folder taken out of the tree lives on until closed.
 * Calls that tests can time start with called, before they look at the tree, so a planned change
 * takes effect within that call. The tests' own lookups go through find, which ignores denied
 * folders.
 */
#include "memory_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kavel_test {

using Kind = dos::Failure::Kind;

namespace {

// Both separators, so that the tests' paths may be written either way.
std::vector<std::string> components(const std::string& path) {
    // Empty parts are dropped, so "a//b\\" gives {"a", "b"}, and "/" gives no parts at all, which
    // resolve takes as the starting folder itself.
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(std::move(part));
            // A moved-from string holds an unspecified value, so it has to be cleared before the
            // next part is gathered in it.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    return parts;
}

// An empty path counts as relative.
bool absolute(const std::string& path) {
    return !path.empty() && (path.front() == '/' || path.front() == '\\');
}

// These two names are not stored in a folder's entries. resolve interprets them, and the calls
// that create or rename refuse them by this test.
bool dotName(const std::string& name) {
    return name == "." || name == "..";
}

// Counts links followed in one lookup, not folders passed: forty links still resolve, and the
// forty-first gives missing. A link that leads to itself ends here too.
constexpr int linkDepthLimit = 40;

// Write permission for owner, group and others: taking it out of 0644 leaves 0444.
constexpr std::uint32_t writeBits = 0222;

}  // namespace

// Members are initialised in the order the class declares them, so nextIndex_ is ready when the
// root takes index 1, and root_ is ready when current_ copies it.
MemoryHost::MemoryHost() : root_(newNode(Node::Type::folder)), current_{root_, ""} {}

// The node is not in the tree yet; the caller must enter it in a folder or hold it by a handle.
// Indexes are not reused, so a file that replaces another under the same name shows a different id
// in statusOf.
MemoryHost::NodePtr MemoryHost::newNode(Node::Type type) {
    auto node = std::make_shared<Node>();
    node->type = type;
    node->index = nextIndex_++;
    switch (type) {
        case Node::Type::folder: node->permissions = 0755; break;
        case Node::Type::link: node->permissions = 0777; break;
        default: node->permissions = 0644; break;
    }
    return node;
}

// Walks parts one at a time from the end of chain, which is a copy that each recursion may change.
// Two results mean absence: problem missing when a folder on the way is not there, and problem
// none with a null node when only the last name is absent. Callers that make or move a name need
// the second, since chain then still ends in the folder that would hold it.
MemoryHost::Found MemoryHost::resolve(Chain chain, const std::vector<std::string>& parts,
                                      bool followLast, bool faults, int depth) {
    Found found;
    if (depth > linkDepthLimit) {
        found.problem = Problem::missing;  // ELOOP, which a stat takes for a missing name
        return found;
    }
    // With no parts to walk, these values are the answer: the starting folder under the name ".".
    found.chain = chain;
    found.name.assign(1, '.');
    found.node = chain.back();
    // Where a link's target starts: the root, or the folder the link is in.
    auto linkStart = [&](const Node& link) { return absolute(link.target) ? Chain{root_} : chain; };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (dotName(part)) {
            // The root is its own parent, so ".." there changes nothing. After a link the chain is
            // that of the link's target, so ".." climbs from where the link led and not from where
            // it stood.
            if (part == ".." && chain.size() > 1) chain.pop_back();
            if (last) {
                found.chain = chain;
                found.name = part;
                found.node = chain.back();
            }
            continue;
        }
        NodePtr folder = chain.back();
        // Tested before the name is looked up, so that a folder that may not be searched answers
        // denied for absent names too and does not reveal which exist.
        if (faults && folder->unlisted) {
            found.problem = Problem::denied;
            return found;
        }
        auto entry = folder->entries.find(part);
        NodePtr child = entry == folder->entries.end() ? nullptr : entry->second;
        if (last) {
            // Filled in before any link is followed. When one is followed, the recursive result
            // replaces it, so the caller gets the target's folder and name. A link to an absent
            // name gives a null node.
            found.chain = chain;
            found.name = part;
            found.node = child;
            if (child != nullptr && child->type == Node::Type::link && followLast)
                return resolve(linkStart(*child), components(child->target), true, faults,
                               depth + 1);
            return found;
        }
        // A link in the middle of a path is followed even when followLast is false, which concerns
        // the last name only. Its target is put in front of the parts still to come: for "a/l/b"
        // with l leading to "../c", the walk goes on from folder a with "..", "c", "b" and ends at
        // "/c/b".
        if (child != nullptr && child->type == Node::Type::link) {
            std::vector<std::string> through = components(child->target);
            through.insert(through.end(), parts.begin() + static_cast<long>(i) + 1, parts.end());
            return resolve(linkStart(*child), through, followLast, faults, depth + 1);
        }
        // A file used as a folder and a name that is not there are reported alike.
        if (child == nullptr || child->type != Node::Type::folder) {
            found.problem = Problem::missing;
            return found;
        }
        chain.push_back(child);
    }
    // Reached only when there were no parts or the last was "." or ".."; any other last name has
    // returned from inside the loop.
    return found;
}

// Relative paths start at the root as well, whatever the current folder is, because components
// drops a leading separator.
MemoryHost::Found MemoryHost::find(const std::string& path, bool followLast) {
    return resolve(Chain{root_}, components(path), followLast, false);
}

// Nodes do not know their parents, so the chain is found by a depth-first search from the root. It
// is worked out at each use because a folder may have been moved since it was opened, and ".."
// must lead to its present parent. A folder now at /a/b gives {root, a, b}.
MemoryHost::Chain MemoryHost::chainTo(const NodePtr& folder) const {
    Chain chain{root_};
    std::set<const Node*> seen;
    std::function<bool()> down = [&]() {
        if (chain.back() == folder) return true;
        for (const auto& entry : chain.back()->entries) {
            const NodePtr& child = entry.second;
            // Links are not entered, and seen keeps a folder from being searched twice.
            if (child->type != Node::Type::folder || !seen.insert(child.get()).second) continue;
            chain.push_back(child);
            if (down()) return true;
            // Only a branch that failed is taken off again; on success the chain is left standing
            // as the result.
            chain.pop_back();
        }
        return false;
    };
    // A folder no longer in the tree is its own top: ".." leads nowhere from it.
    if (!down()) return Chain{folder};
    return chain;
}

// Gives nullptr for a handle that is not open, which callers must test. The pointer stays good
// while other folders are opened, as std::map does not move its elements, but not past closeFolder
// for the same handle.
const MemoryHost::Folder* MemoryHost::folderOf(dos::FolderHandle folder) const {
    if (folder == dos::currentFolder) return &current_;
    auto open = folders_.find(folder);
    return open == folders_.end() ? nullptr : &open->second;
}

// The name is passed as a single part and not split, so one with a separator in it is looked up as
// it stands. Faults apply here, unlike in find.
MemoryHost::Found MemoryHost::entry(const Folder& folder, const std::string& name,
                                    bool followLinks) {
    return resolve(chainTo(folder.node), std::vector<std::string>{name}, followLinks, true);
}

// Gives "a" in a folder with an empty path, "/a" in "/" and "F/a" in "F". An empty name in "F"
// gives "F/", which is how createNameless records its file.
std::string MemoryHost::pathIn(const Folder& folder, const std::string& name) {
    if (folder.path.empty()) return name;
    if (folder.path.back() == '/') return folder.path + name;
    return folder.path + "/" + name;
}

std::string MemoryHost::shown(const Folder& folder) {
    return folder.path.empty() ? std::string(1, '.') : folder.path;
}

// Takes the parts literally: links are not followed, and "." and ".." have no special meaning
// here, unlike in resolve.
MemoryHost::NodePtr MemoryHost::make(const std::string& path, Node::Type type) {
    NodePtr folder = root_;
    std::vector<std::string> parts = components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // operator[] puts in a null entry when the name is new. Both branches below fill it, so no
        // null node is left in the tree.
        NodePtr& entry = folder->entries[parts[i]];
        if (i + 1 == parts.size()) {
            // An existing folder is kept with all it holds. Anything else at the path is replaced
            // by a new node, so adding a file twice gives it a new index, while handles open on
            // the old one keep the old bytes.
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

// The mode bits stay 0644 even when readOnly is set; statusOf takes the write bits out when it is
// asked.
void MemoryHost::addFile(const std::string& path, const std::string& bytes, bool readOnly) {
    NodePtr file = make(path, Node::Type::file);
    file->bytes = bytes;
    file->readOnly = readOnly;
}

// The target is not looked up here, so it may be added later or not exist at all.
void MemoryHost::addLink(const std::string& path, const std::string& target) {
    make(path, Node::Type::link)->target = target;
}

void MemoryHost::addOther(const std::string& path) {
    make(path, Node::Type::other);
}

// Reaches only nodes in the tree at this moment. Names added afterwards start with the defaults of
// Node again, so this belongs after the tree is built.
void MemoryHost::giveAll(std::uint32_t owner, std::uint32_t group) {
    std::function<void(Node&)> give = [&](Node& node) {
        node.owner = owner;
        node.group = group;
        for (auto& entry : node.entries) give(*entry.second);
    };
    give(*root_);
}

// Both ends are looked up before anything changes. The target's folder must exist already, whereas
// its name may be taken, in which case it is replaced. If either end does not resolve, nothing
// happens. The node itself moves, so its index and the handles open on it stay as they were.
void MemoryHost::move(const std::string& from, const std::string& to) {
    Found source = find(from), target = find(to);
    if (source.problem != Problem::none || source.node == nullptr || dotName(source.name) ||
        target.problem != Problem::none || dotName(target.name))
        return;
    NodePtr moving = source.node;
    source.chain.back()->entries.erase(source.name);
    target.chain.back()->entries[target.name] = moving;
}

// The pointer is not owning: it is good only as long as the tree or an open handle keeps the node.
MemoryHost::Node* MemoryHost::node(const std::string& path) {
    Found found = find(path);
    return found.problem == Problem::none ? found.node.get() : nullptr;
}

// A link gives nothing, even when it leads to a file, because node does not follow it.
std::optional<std::string> MemoryHost::contents(const std::string& path) {
    Node* file = node(path);
    if (file == nullptr || file->type != Node::Type::file) return std::nullopt;
    return file->bytes;
}

// An absent folder gives an empty list, as does a file, whose entries are empty.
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
        // A file that is both in the tree and open is reached twice but must count once: 10 bytes
        // open for writing take 10 from the capacity, not 20.
        if (!counted.insert(&node).second) return;
        total += node.bytes.size();
        for (const auto& entry : node.entries) add(*entry.second);
    };
    add(*root_);
    // A file removed while still open keeps its bytes until it is closed; so does a folder
    // moved out of the tree while open.
    for (const auto& handle : open_) add(*handle.second.node);
    for (const auto& folder : folders_) add(*folder.second.node);
    return total;
}

// The fault is kept by folder node and name, so it follows the folder if that is moved. The name
// itself need not exist yet, but its folder must, or no fault is set. It is not used up by a
// failed rename.
void MemoryHost::failRenameOnto(const std::string& path) {
    Found found = find(path);
    if (found.problem == Problem::none) renameFailures_.insert({found.chain.back(), found.name});
}

void MemoryHost::lockHeldElsewhere(const std::string& path, unsigned releasedAfter) {
    Found found = find(path, true);
    if (found.problem == Problem::none && found.node != nullptr)
        heldElsewhere_[found.node] = releasedAfter;
}

// Recorded first, so that whatever the clean-up actions do comes after "interrupt" in the record.
void MemoryHost::interrupt() {
    events_.push_back("interrupt");
    cleanUps_.run();
}

// Counts attempts, failed ones included: an action set for the second rename runs just before the
// second, however the first ended. The watcher runs first on each call, so it must not itself use
// a call that is counted here, or it would start itself again without end.
void MemoryHost::called(Call call) {
    if (watcher_) watcher_(*this);
    int count = ++calls_[call];
    auto action = actions_.find({call, count});
    if (action == actions_.end()) return;
    // Taken out of the map before it runs, because the action may call the host or set further
    // actions, and so change actions_ under the iterator. It also makes each action run once.
    std::function<void(MemoryHost&)> run = std::move(action->second);
    actions_.erase(action);
    run(*this);
}

// Describes the node it is given; whether a link was followed has been settled by the lookup. So
// link is set only for a caller who asked about the link itself.
dos::FileStatus MemoryHost::statusOf(const Node& node) const {
    dos::FileStatus status;
    switch (node.type) {
        case Node::Type::file: status.kind = dos::Kind::regular; break;
        case Node::Type::folder: status.kind = dos::Kind::directory; break;
        case Node::Type::other: status.kind = dos::Kind::other; break;
        case Node::Type::link:
            status.kind = dos::Kind::other;
            status.link = true;
            break;
    }
    status.permissions = node.readOnly ? node.permissions & ~writeBits : node.permissions;
    // Worked out from the resulting bits and not from the flag, so a file whose mode was set to
    // 0444 counts as read-only too.
    status.readOnly = (status.permissions & writeBits) == 0;
    status.id = dos::FileId{1, node.index};
    status.owner = node.owner;
    status.group = node.group;
    status.size = node.bytes.size();
    return status;
}

// ---- the host ----

dos::Result<dos::FolderHandle> MemoryHost::openFolder(dos::FolderHandle base,
                                                      const std::string& path) {
    called(Call::openFolder);
    const Folder* from = folderOf(base);
    // An absolute path does not need its base, so a bad handle matters only for a relative one.
    // This test also guarantees that from is not null where chainTo uses it below.
    if (from == nullptr && !absolute(path)) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Found found =
        resolve(absolute(path) ? Chain{root_} : chainTo(from->node), components(path), true, true);
    if (found.problem == Problem::denied) {
        return dos::Failure{Kind::failed, EACCES};
    }
    if (found.problem == Problem::missing || found.node == nullptr ||
        found.node->type != Node::Type::folder) {
        return dos::Failure{Kind::missing, found.node ? ENOTDIR : ENOENT};
    }
    if (found.node->statFails) {
        return dos::Failure{Kind::failed, EIO};
    }
    // Folders and files draw from one counter and numbers are not given out again, so a handle
    // used after its close is noticed and cannot mean something opened later.
    int handle = nextHandle_++;
    folders_[handle] =
        Folder{found.node, absolute(path) || from == nullptr ? path : pathIn(*from, path)};
    return handle;
}

// A link is refused here, as O_NOFOLLOW would, because openFolder follows links. "." and ".."
// cannot be links and skip the test. The refusal comes before openFolder, so it does not count as
// a Call::openFolder.
dos::Result<dos::FolderHandle> MemoryHost::openFolderEntry(dos::FolderHandle folder,
                                                           const std::string& name) {
    const Folder* open = folderOf(folder);
    if (open != nullptr && name != "." && name != "..") {
        Found found = entry(*open, name, false);
        if (found.problem == Problem::none && found.node != nullptr &&
            found.node->type == Node::Type::link) {
            return dos::Failure{Kind::missing, ELOOP};
        }
    }
    return openFolder(folder, name);
}

// Anything but a link, an absent name included, gives EINVAL. The target comes back as written,
// not resolved.
dos::Result<std::string> MemoryHost::readLink(dos::FolderHandle folder, const std::string& name) {
    const Folder* open = folderOf(folder);
    if (open == nullptr) return dos::Failure{Kind::failed, EBADF};
    Found found = entry(*open, name, false);
    if (found.problem != Problem::none || found.node == nullptr ||
        found.node->type != Node::Type::link)
        return dos::Failure{Kind::failed, EINVAL};
    return found.node->target;
}

void MemoryHost::closeFolder(dos::FolderHandle folder) {
    // A close too many goes on the record, where a test that compares events() will see it.
    if (folders_.erase(folder) == 0) events_.push_back("close of a folder not open");
}

// Reads the node directly with no lookup, so it works for a folder that has since left the tree.
dos::Result<dos::FileStatus> MemoryHost::folderStatus(dos::FolderHandle folder) {
    const Folder* open = folderOf(folder);
    if (open == nullptr) return dos::Failure{Kind::unknown, EBADF};
    return statusOf(*open->node);
}

dos::Result<std::vector<std::string>> MemoryHost::listFolder(dos::FolderHandle folder) {
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    const Node& node = *open->node;
    // searchOnly is refused here and not in resolve, so a name inside such a folder can still be
    // opened by a caller who knows it.
    if (node.unlisted || node.searchOnly || node.statFails) {
        return dos::Failure{Kind::failed, node.statFails ? EIO : EACCES};
    }
    // Backwards, so that a caller who takes the first name listed for the first in byte order
    // is caught out.
    std::vector<std::string> names;
    for (auto entry = node.entries.rbegin(); entry != node.entries.rend(); ++entry)
        names.push_back(entry->first);
    return names;
}

// The whole tree is one disk, so the folder does not matter. With no capacity set, the space is
// the largest number. The comparison keeps the unsigned subtraction from wrapping when the
// capacity is set below what is already used.
std::uint64_t MemoryHost::freeSpace(dos::FolderHandle) {
    if (!capacity_) return UINT64_MAX;
    std::size_t used = usedBytes();
    return *capacity_ > used ? *capacity_ - used : 0;
}

void MemoryHost::syncFolder(dos::FolderHandle folder) {
    const Folder* open = folderOf(folder);
    events_.push_back("sync folder " + (open ? shown(*open) : std::string("not open")));
}

dos::Result<dos::FileStatus> MemoryHost::stat(dos::FolderHandle folder, const std::string& name,
                                              bool followLinks) {
    called(Call::stat);
    const Folder* open = folderOf(folder);
    if (open == nullptr) return dos::Failure{Kind::unknown, EBADF};
    Found found = entry(*open, name, followLinks);
    if (found.problem == Problem::denied) return dos::Failure{Kind::unknown, EACCES};
    if (found.problem == Problem::missing || found.node == nullptr) {
        // An absent name is a successful answer with missingCode set. A Failure is kept for the
        // cases where it cannot be told whether the name exists.
        dos::FileStatus missing;
        missing.missingCode = ENOENT;
        return missing;
    }
    if (found.node->statFails) return dos::Failure{Kind::unknown, EIO};
    return statusOf(*found.node);
}

// Reading is refused where an open would be; a folder whose entries cannot be changed takes no
// new name.
dos::Result<> MemoryHost::mayAccess(dos::FolderHandle folder, const std::string& name,
                                    dos::Access access) {
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Found found = entry(*open, name, true);
    if (found.problem == Problem::denied) {
        return dos::Failure{Kind::failed, EACCES};
    }
    if (found.problem == Problem::missing || found.node == nullptr) {
        return dos::Failure{Kind::missing, ENOENT};
    }
    // For access other than reading, only a read-only folder is refused; a read-only file passes.
    const bool refused = access == dos::Access::read
                             ? found.node->openRefused || found.node->statFails
                             : found.node->type == Node::Type::folder && found.node->readOnly;
    if (refused) return dos::Failure{Kind::failed, EACCES};
    return {};
}

dos::Result<dos::OpenedFile> MemoryHost::openForReading(dos::FolderHandle folder,
                                                        const std::string& name) {
    called(Call::openForReading);
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Found found = entry(*open, name, true);
    if (found.problem == Problem::denied) {
        return dos::Failure{Kind::failed, EACCES};
    }
    if (found.problem == Problem::missing || found.node == nullptr) {
        return dos::Failure{Kind::missing, ENOENT};
    }
    if (found.node->statFails || found.node->openRefused) {
        return dos::Failure{Kind::failed, found.node->statFails ? EIO : EACCES};
    }
    // Tested after the refusals, so a FIFO that may not be opened gives EACCES, and one that may
    // gives notAFile. Neither gets a handle.
    if (found.node->type != Node::Type::file) {
        return dos::Failure{Kind::notAFile, 0};
    }
    const std::string path = pathIn(*open, name);
    events_.push_back("open " + path);
    int handle = nextHandle_++;
    // The handle shares the node, so reading goes on undisturbed if the name is renamed or deleted
    // meanwhile.
    open_[handle] = Open{found.node, path, 0, false, 0, nullptr, false};
    return dos::OpenedFile{handle, statusOf(*found.node)};
}

// Makes the file with a writing handle but without an entry in any folder; until the caller adds
// one, the handle alone keeps it. The attributes returned, 0644 by default, differ from the 0600
// the node has until setAttributes is called.
dos::NewFile MemoryHost::created(const std::string& path) {
    NodePtr file = newNode(Node::Type::file);
    file->owner = user_;
    file->group = group_;
    // What a new file gets, and what it has until it is given that.
    const dos::Attributes made{file->owner, file->group, file->permissions};
    file->permissions = 0600;
    events_.push_back("create " + path);
    int handle = nextHandle_++;
    // The count starts at 1 and covers both kinds of create, and it is what failWriteOfCreated and
    // failSyncOfCreated refer to.
    open_[handle] = Open{file, path, 0, true, ++created_, nullptr, false};
    return dos::NewFile{handle, made};
}

dos::Result<dos::NewFile> MemoryHost::createNameless(dos::FolderHandle folder) {
    called(Call::create);
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    if (namelessRefused_) {
        // A kind of its own, so that a host without nameless files can be told from a folder that
        // refuses them.
        return dos::Failure{Kind::unsupported, 0};
    }
    if (open->node->unlisted || open->node->readOnly) {
        return dos::Failure{Kind::failed, EACCES};
    }
    NodePtr into = open->node;
    dos::NewFile file = created(pathIn(*open, ""));
    // Remembers the folder by node, so that nameFile accepts this file there and nowhere else.
    open_[file.handle].nameless = into;
    return file;
}

dos::Result<dos::NewFile> MemoryHost::createExclusive(dos::FolderHandle folder,
                                                      const std::string& name) {
    called(Call::create);
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Node& into = *open->node;
    // Comes before the test for the name, since names in such a folder cannot be seen. A read-only
    // folder is tested after it, so a name already taken there is reported as existing and not as
    // refused.
    if (into.unlisted) {
        return dos::Failure{Kind::failed, EACCES};
    }
    // Any entry, a link included (O_EXCL | O_NOFOLLOW).
    if (dotName(name) || into.entries.count(name) != 0) {
        return dos::Failure{Kind::exists, EEXIST};
    }
    if (into.readOnly) {
        return dos::Failure{Kind::failed, EACCES};
    }
    dos::NewFile file = created(pathIn(*open, name));
    // Tree and handle share one node, so bytes show up in contents as soon as they are written.
    into.entries[name] = open_[file.handle].node;
    return file;
}

// As linkat of /proc/self/fd/N: the file gets a name in the folder it was made in, which
// must not exist.
dos::Result<> MemoryHost::nameFile(int handle, dos::FolderHandle folder, const std::string& name) {
    called(Call::name);
    auto file = open_.find(handle);
    const Folder* open = folderOf(folder);
    // nameless is null for a file that has a name, and an open folder's node is not, so naming a
    // file a second time ends here as well.
    if (file == open_.end() || open == nullptr || file->second.nameless != open->node) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Node& into = *open->node;
    if (dotName(name) || into.entries.count(name) != 0) {
        return dos::Failure{Kind::exists, EEXIST};
    }
    if (into.unlisted || into.readOnly) {
        return dos::Failure{Kind::failed, EACCES};
    }
    into.entries[name] = file->second.node;
    file->second.nameless.reset();
    // Later records of this handle, its sync and close among them, then carry the new name.
    file->second.path = pathIn(*open, name);
    events_.push_back("name " + file->second.path);
    return {};
}

// A file just created counts as being written even before its first byte, because synced starts
// out false. An absent path gives false.
bool MemoryHost::beingWritten(const std::string& path) {
    Node* file = node(path);
    for (const auto& open : open_)
        if (open.second.node.get() == file && open.second.writing && !open.second.synced)
            return true;
    return false;
}

dos::Result<> MemoryHost::rename(dos::FolderHandle folder, const std::string& from,
                                 const std::string& to) {
    called(Call::rename);
    const Folder* open = folderOf(folder);
    if (open == nullptr) {
        return dos::Failure{Kind::failed, EBADF};
    }
    // Recorded before the checks, so a rename that fails is in the record too.
    events_.push_back("rename " + pathIn(*open, from) + " " + pathIn(*open, to));
    Node& in = *open->node;
    auto fail = [](Kind kind, int code) { return dos::Failure{kind, code}; };
    if (in.unlisted) return fail(Kind::failed, EACCES);
    if (dotName(from) || dotName(to)) return fail(Kind::failed, EBUSY);
    auto source = in.entries.find(from);
    if (source == in.entries.end()) return fail(Kind::missing, ENOENT);
    if (renameFailures_.count({open->node, to}) != 0) return fail(Kind::failed, EIO);
    auto held = in.entries.find(to);
    if (held != in.entries.end() && held->second->heldOpen) return fail(Kind::failed, EBUSY);
    if (in.readOnly) return fail(Kind::failed, EACCES);
    auto target = in.entries.find(to);
    if (target != in.entries.end() && target->second->type == Node::Type::folder)
        return fail(Kind::failed, EISDIR);
    // Renaming a name to itself succeeds and changes nothing.
    if (target != in.entries.end() && target->second == source->second) return {};
    // Keeps the node alive across the erase, which may drop its last other reference.
    NodePtr moving = source->second;
    in.entries.erase(source);
    in.entries[to] = moving;
    return {};
}

// Removes the name only: a link goes and its target stays, and a file open through this host can
// still be read or written by its handle.
dos::Result<> MemoryHost::unlink(dos::FolderHandle folder, const std::string& name) {
    called(Call::unlink);
    const Folder* open = folderOf(folder);
    if (open == nullptr) return dos::Failure{Kind::failed, EBADF};
    events_.push_back("unlink " + pathIn(*open, name));
    Node& in = *open->node;
    auto found = in.entries.find(name);
    if (in.unlisted || in.readOnly) return dos::Failure{Kind::failed, EACCES};
    if (found == in.entries.end()) return dos::Failure{Kind::missing, ENOENT};
    if (found->second->type == Node::Type::folder) return dos::Failure{Kind::failed, EISDIR};
    if (found->second->heldOpen) return dos::Failure{Kind::failed, EBUSY};
    in.entries.erase(found);
    return {};
}

// No time passes: heldOpen stands for a holder that never lets go, so the wait fails at once. An
// absent name has nothing to wait for and succeeds.
dos::Result<> MemoryHost::awaitRelease(dos::FolderHandle folder, const std::string& name) {
    const Folder* open = folderOf(folder);
    if (open == nullptr) return {};
    events_.push_back("await " + pathIn(*open, name));
    auto found = open->node->entries.find(name);
    if (found != open->node->entries.end() && found->second->heldOpen)
        return dos::Failure{Kind::failed, EBUSY};
    return {};
}

dos::Result<> MemoryHost::changeFolder(const std::string& path) {
    Found found = find(path, true);
    if (found.problem != Problem::none || found.node == nullptr ||
        found.node->type != Node::Type::folder) {
        return dos::Failure{Kind::missing, ENOENT};
    }
    // The path is kept as given and becomes the prefix in the record: after a change to "/work",
    // opening a.txt there is recorded as "open /work/a.txt".
    current_ = Folder{found.node, path};
    return {};
}

dos::Result<std::size_t> MemoryHost::read(int handle, char* data, std::size_t size) {
    auto open = open_.find(handle);
    if (open == open_.end() || open->second.writing) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Open& file = open->second;
    const Node& node = *file.node;
    std::size_t end = node.bytes.size();
    // Bytes before the fault are still delivered. With 10 bytes, a fault at 6 and a buffer of 4,
    // the reads give 4, then 2, then EIO. A fault at 10 turns the end of the file into an error,
    // where a count of 0 would have been returned.
    if (node.readFailsAt) {
        if (file.offset >= *node.readFailsAt) {
            return dos::Failure{Kind::failed, EIO};
        }
        end = std::min(end, *node.readFailsAt);
    }
    std::size_t count = std::min(size, end > file.offset ? end - file.offset : 0);
    node.bytes.copy(data, count, file.offset);
    file.offset += count;
    return count;
}

dos::Result<> MemoryHost::write(int handle, const char* data, std::size_t size) {
    called(Call::write);
    auto open = open_.find(handle);
    if (open == open_.end() || !open->second.writing) {
        return dos::Failure{Kind::failed, EBADF};
    }
    Open& file = open->second;
    // Cleared before the outcome is known, since even a failed write may have added some bytes.
    file.synced = false;
    std::size_t allowed = size;
    auto failsAt = writeFailures_.find(file.created);
    // Cuts the write down to what fits before the fault: at offset 4 with a fault at 6, a write of
    // 5 stores 2. One that ends exactly at 6 succeeds.
    if (failsAt != writeFailures_.end() && file.offset + allowed > failsAt->second)
        allowed = failsAt->second > file.offset ? failsAt->second - file.offset : 0;
    if (capacity_) {
        std::size_t used = usedBytes();
        // The tighter limit wins: with a capacity of 100 and 95 in use, at most 5 more bytes are
        // stored.
        if (used + allowed > *capacity_) allowed = *capacity_ > used ? *capacity_ - used : 0;
    }
    file.node->bytes.append(data, allowed);
    file.offset += allowed;
    // What did fit stays in the file, as after a short write, so the caller is left with a partial
    // file to deal with. Both limits report a full disk.
    if (allowed != size) return dos::Failure{Kind::failed, ENOSPC};
    return {};
}

dos::Result<> MemoryHost::sync(int handle) {
    called(Call::sync);
    auto open = open_.find(handle);
    if (open == open_.end()) {
        return dos::Failure{Kind::failed, EBADF};
    }
    events_.push_back("sync " + open->second.path);
    // Returns before synced is set, so after a failed sync beingWritten still holds for the file.
    if (syncFailures_.count(open->second.created) != 0) return dos::Failure{Kind::failed, EIO};
    open->second.synced = true;
    return {};
}

dos::Result<> MemoryHost::close(int handle) {
    auto open = open_.find(handle);
    if (open == open_.end()) {
        events_.push_back("close of a handle not open");
        return dos::Failure{Kind::failed, EBADF};
    }
    events_.push_back("close " + open->second.path);
    // Drops the handle's share of the node. A file that has no name by now disappears, and its
    // bytes no longer count in usedBytes.
    open_.erase(open);
    return {};
}

// As fchown and fchmod let the process: only a privileged one gives a file away; another may
// still set its own group. The bits are stored as asked, set-id bits included, so that a
// caller who asks for them is seen to.
void MemoryHost::setAttributes(int handle, const dos::Attributes& made,
                               const dos::Attributes& wanted) {
    auto open = open_.find(handle);
    // A handle open for reading changes nothing and leaves no record.
    if (open == open_.end() || !open->second.writing) return;
    Node& file = *open->second.node;
    events_.push_back("attributes " + open->second.path);
    // Ownership is touched only when it differs from what the file was made with. The mode below
    // is set in any case, even when the owner or group could not be given.
    if (made.owner != wanted.owner || made.group != wanted.group) {
        if (privileged_) {
            file.owner = wanted.owner;
            file.group = wanted.group;
        } else if (wanted.group == group_) {
            file.group = wanted.group;
        }
    }
    // Keeps the permission, set-id and sticky bits and drops any file type bits that came along in
    // the mode.
    file.permissions = wanted.permissions & 07777;
}

// Kind unsupported means that no lock can be had here, and busy that someone has it. Locks are
// compared by folder node, so two handles on one folder compete for the same lock.
dos::Result<int> MemoryHost::lockFolder(dos::FolderHandle folder, unsigned waitSeconds) {
    called(Call::lock);
    const Folder* open = folderOf(folder);
    if (open == nullptr) return dos::Failure{Kind::unsupported, EBADF};
    const std::string path = shown(*open);
    // No lock file can be made in a folder that refuses new entries or may not be searched.
    // The lock file itself is not in the tree, so that listings stay the board's.
    if (locksRefused_ || open->node->unlisted || open->node->readOnly) {
        events_.push_back("cannot lock " + path);
        return dos::Failure{Kind::unsupported, ENOLCK};
    }
    auto other = heldElsewhere_.find(open->node);
    if (other != heldElsewhere_.end()) {
        // The wait is only recorded: the other run lets go in time or not at all.
        lockWaits_.push_back(waitSeconds);
        // A holder that lets go after 5 seconds defeats a wait of 3 but not one of 5. Waits do not
        // add up: after a busy answer the holder stays with its full time.
        if (other->second > waitSeconds) {
            events_.push_back("busy " + path);
            return dos::Failure{Kind::busy, EWOULDBLOCK};
        }
        // The other run has let go for good, so a later lock of this folder no longer meets it.
        heldElsewhere_.erase(other);
    }
    // flock on a second open of the lock file waits for the first, in one process too.
    for (const auto& held : locks_)
        if (held.second.folder == open->node) {
            events_.push_back("busy " + path);
            return dos::Failure{Kind::busy, EWOULDBLOCK};
        }
    events_.push_back("lock " + path);
    const int lock = nextLock_++;
    // The path is kept with the lock, so unlocking can still record it after the folder handle is
    // closed.
    locks_[lock] = Lock{open->node, path};
    return lock;
}

void MemoryHost::unlockFolder(int lock) {
    auto held = locks_.find(lock);
    if (held == locks_.end()) {
        events_.push_back("unlock of a lock not held");
        return;
    }
    events_.push_back("unlock " + held->second.path);
    locks_.erase(held);
}

std::string MemoryHost::describe(int code) {
    return std::strerror(code);
}

// Holding is only counted and recorded here.
void MemoryHost::hold() {
    ++holdDepth_;
    events_.push_back("hold");
}

void MemoryHost::resume() {
    // Nothing stops the count at zero, so a resume without its hold shows as a negative holdDepth.
    --holdDepth_;
    events_.push_back("resume");
}

// The interfaces are switched together because they share handles: a folder opened through one is
// looked up by the others for entries and locks. A null host converts to a null pointer of each
// base class, so the same lines also put the system's own back.
void useHost(MemoryHost* host) {
    // The tree spells its names as POSIX does, on every system.
    dos::usePaths(host != nullptr ? &dos::posixPaths() : nullptr);
    dos::useFolders(host);
    dos::useEntries(host);
    dos::useOpenFiles(host);
    dos::useLocks(host);
    dos::useProcess(host);
    dos::useInterrupts(host);
    dos::useClock(host);
}

}  // namespace kavel_test

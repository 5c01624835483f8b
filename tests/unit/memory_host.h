// A host whose files live in memory, for tests: a tree of folders, files, links and other
// things with owners, groups and mode bits, with faults that can be set at every call of the
// host (a read or write that fails at a given byte, a full disk, an open or create that is
// refused, a folder that cannot be listed, a stat that fails, a rename that fails, a folder
// that cannot be locked or whose lock another run holds), actions that change the tree between
// two calls, and a record of the calls that matter for order (locks, interruptions held,
// renames, deletions, syncs).
//
// An open folder is its node, as a descriptor is an inode: a folder renamed or swapped for a
// link after it was opened is still the one worked in, as openat and renameat keep it.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace kavel_test {

class MemoryHost final : public dos::Folders,
                         public dos::Entries,
                         public dos::OpenFiles,
                         public dos::Locks,
                         public dos::Process,
                         public dos::Interrupts,
                         public dos::Clock {
public:
    // A name in the tree. Folders hold their entries by name, so two names that differ only in
    // case are two entries.
    struct Node {
        enum class Type { file, folder, link, other };
        Type type = Type::file;
        std::string bytes;   // a file's contents
        std::string target;  // a link's target, as written
        bool readOnly = false;
        std::uint32_t owner = 1000;
        std::uint32_t group = 1000;
        std::uint32_t permissions = 0;  // mode bits: 0644 for files, 0755 for folders
        std::uint64_t index = 0;
        std::map<std::string, std::shared_ptr<Node>> entries;  // a folder's
        // Faults of this name.
        std::optional<std::size_t> readFailsAt;  // reads of this file fail from this byte on
        bool openRefused = false;                // opening it for reading is not permitted
        bool statFails = false;                  // a stat of it fails (a failing disk)
        bool unlisted = false;                   // a folder that may not be listed or searched
        bool searchOnly = false;  // a folder that may be searched but not listed (mode 0311)
        bool heldOpen = false;    // another program holds it open past any wait: nothing can be
                                  // renamed over it, nor can it be deleted (a node on Windows)
        // For a folder, readOnly means its entries cannot be made, renamed or removed.
    };

    MemoryHost();

    // ---- building the tree; paths from the root, folders made on the way ----
    void addFolder(const std::string& path);
    void addFile(const std::string& path, const std::string& bytes, bool readOnly = false);
    void addLink(const std::string& path, const std::string& target);
    void addOther(const std::string& path);  // a FIFO or device
    // Gives every name in the tree this owner and group.
    void giveAll(std::uint32_t owner, std::uint32_t group);
    // Moves a name elsewhere in the tree, as another program's rename would.
    void move(const std::string& from, const std::string& to);
    // The node at path (no link followed at its end); nullptr when there is none.
    Node* node(const std::string& path);
    // A file's bytes, or nothing when path is not a file.
    std::optional<std::string> contents(const std::string& path);
    // The names in a folder, in byte order.
    std::vector<std::string> names(const std::string& folder);
    // The bytes of every file in the tree.
    std::size_t usedBytes() const;

    // ---- who runs ----
    // Files this process creates get this owner and group; as privileged it may give them
    // away, otherwise only a group it is in (its own).
    void runAs(std::uint32_t user, std::uint32_t group, bool privileged) {
        user_ = user;
        group_ = group;
        privileged_ = privileged;
    }

    // ---- faults not tied to one name ----
    // Writes to the count-th file created (1 for the first) fail from byte at on.
    void failWriteOfCreated(int count, std::size_t at) { writeFailures_[count] = at; }
    // Sending the count-th created file to the disk fails.
    void failSyncOfCreated(int count) { syncFailures_.insert(count); }
    // The disk holds this many bytes of file data in all; a write past it fails.
    void setCapacity(std::size_t bytes) { capacity_ = bytes; }
    // A rename onto this name (in the folder that holds it now) fails.
    void failRenameOnto(const std::string& path);
    // Folders cannot be locked on this host.
    void refuseLocks() { locksRefused_ = true; }
    // The file system makes no file without a name (no O_TMPFILE).
    void refuseNameless() { namelessRefused_ = true; }
    // Another run holds the lock of the folder at path, and lets it go after this many
    // seconds of waiting.
    void lockHeldElsewhere(const std::string& path, unsigned releasedAfter = UINT_MAX);

    // ---- changes between two calls ----
    // create is either kind of create, name the naming of a file made without one; write and
    // sync are those of a file.
    enum class Call {
        openFolder,
        stat,
        openForReading,
        create,
        name,
        rename,
        unlink,
        lock,
        write,
        sync
    };
    // Runs action just before the count-th call of the kind (1 for the first).
    void before(Call call, int count, std::function<void(MemoryHost&)> action) {
        actions_[{call, count}] = std::move(action);
    }
    // Runs watcher just before every call of every kind above: another program looking at the
    // tree between any two calls.
    void watch(std::function<void(MemoryHost&)> watcher) { watcher_ = std::move(watcher); }
    // Whether the file at path is open for writing and not yet sent to the disk since: its
    // text may still change.
    bool beingWritten(const std::string& path);

    // ---- what happened ----
    // In order: "lock P", "cannot lock P", "busy P", "unlock P", "hold", "resume", "open P",
    // "create P" ("create F/" for a file without a name in folder F), "name P", "sync P",
    // "attributes P", "close P", "rename A B", "unlink P", "await P", "sync folder P",
    // "interrupt";
    // P is the path the folder was opened by joined with the name ("." for the current folder
    // itself).
    const std::vector<std::string>& events() const { return events_; }
    const std::vector<unsigned>& sleeps() const { return sleeps_; }
    // The waits asked of lockFolder where another run held the lock, in seconds.
    const std::vector<unsigned>& lockWaits() const { return lockWaits_; }
    std::size_t openHandles() const { return open_.size(); }
    std::size_t openFolders() const { return folders_.size(); }
    std::size_t heldLocks() const { return locks_.size(); }
    // Runs what the program asked to run on an interruption, as the host would.
    void interrupt();
    int holdDepth() const { return holdDepth_; }

    // ---- the host ----
    dos::Result<dos::FolderHandle> openFolder(dos::FolderHandle base,
                                              const std::string& path) override;
    dos::Result<dos::FolderHandle> openFolderEntry(dos::FolderHandle folder,
                                                   const std::string& name) override;
    void closeFolder(dos::FolderHandle folder) override;
    dos::Result<dos::FileStatus> folderStatus(dos::FolderHandle folder) override;
    dos::Result<std::vector<std::string>> listFolder(dos::FolderHandle folder) override;
    std::uint64_t freeSpace(dos::FolderHandle folder) override;
    void syncFolder(dos::FolderHandle folder) override;
    dos::Result<> changeFolder(const std::string& path) override;
    dos::Result<dos::FileStatus> stat(dos::FolderHandle folder, const std::string& name,
                                      bool followLinks) override;
    dos::Result<std::string> readLink(dos::FolderHandle folder, const std::string& name) override;
    dos::Result<dos::OpenedFile> openForReading(dos::FolderHandle folder,
                                                const std::string& name) override;
    dos::Result<dos::NewFile> createNameless(dos::FolderHandle folder) override;
    dos::Result<dos::NewFile> createExclusive(dos::FolderHandle folder,
                                              const std::string& name) override;
    dos::Result<> rename(dos::FolderHandle folder, const std::string& from,
                         const std::string& to) override;
    dos::Result<> mayAccess(dos::FolderHandle folder, const std::string& name,
                            dos::Access access) override;
    dos::Result<> unlink(dos::FolderHandle folder, const std::string& name) override;
    dos::Result<> awaitRelease(dos::FolderHandle folder, const std::string& name) override;
    dos::Result<std::size_t> read(int handle, char* data, std::size_t size) override;
    dos::Result<> write(int handle, const char* data, std::size_t size) override;
    dos::Result<> sync(int handle) override;
    dos::Result<> close(int handle) override;
    dos::Result<> nameFile(int handle, dos::FolderHandle folder, const std::string& name) override;
    void setAttributes(int handle, const dos::Attributes& made,
                       const dos::Attributes& wanted) override;
    dos::Result<int> lockFolder(dos::FolderHandle folder, unsigned waitSeconds) override;
    void unlockFolder(int lock) override;
    void keepAccessTimes() override {}  // the tree keeps no access times
    std::uint32_t userId() override { return user_; }
    bool privileged() override { return privileged_; }
    std::string currentFolderPath() override { return "/"; }
    std::string describe(int code) override;
    unsigned long processNumber() override { return 4242; }
    dos::CleanUpList::Entry& addCleanUp(dos::CleanUpList::Action action,
                                        const void* subject) override {
        return cleanUps_.add(action, subject);
    }
    void cleanUpNow() override { interrupt(); }
    void hold() override;
    void resume() override;
    void sleepSeconds(unsigned seconds) override { sleeps_.push_back(seconds); }

private:
    using NodePtr = std::shared_ptr<Node>;
    using Chain = std::vector<NodePtr>;  // the folders from the root down to one
    enum class Problem { none, missing, denied };
    // Where a path leads: the folders down to the one that holds its last name, the name, and
    // what is there.
    struct Found {
        Problem problem = Problem::none;
        Chain chain;
        std::string name;
        NodePtr node;  // nullptr when the name is not there
    };
    struct Folder {
        NodePtr node;
        std::string path;  // as opened, for the record
    };
    struct Open {
        NodePtr node;
        std::string path;
        std::size_t offset = 0;
        bool writing = false;
        int created = 0;      // which created file, 0 for one opened for reading
        NodePtr nameless;     // the folder a file without a name was made in, until it has one
        bool synced = false;  // sent to the disk since it was last written
    };
    struct Lock {
        NodePtr folder;
        std::string path;
    };

    // With faults false, the folders that may not be searched are walked all the same: the
    // test's own view of the tree.
    Found resolve(Chain chain, const std::vector<std::string>& parts, bool followLast, bool faults,
                  int depth = 0);
    // The test's view: a path from the root.
    Found find(const std::string& path, bool followLast = false);
    // The folders from the root down to an open folder, wherever it is now.
    Chain chainTo(const NodePtr& folder) const;
    const Folder* folderOf(dos::FolderHandle folder) const;
    // A single name in an open folder.
    Found entry(const Folder& folder, const std::string& name, bool followLinks);
    static std::string pathIn(const Folder& folder, const std::string& name);
    static std::string shown(const Folder& folder);
    NodePtr make(const std::string& path, Node::Type type);
    // A new file for writing, with its owner's access only, as the host's creates make it.
    dos::NewFile created(const std::string& path);
    NodePtr newNode(Node::Type type);
    dos::FileStatus statusOf(const Node& node) const;
    void called(Call call);

    std::uint64_t nextIndex_ = 1;  // before the root, which takes the first
    NodePtr root_;
    Folder current_;  // the current folder: the root, as relative paths have always been
    std::map<dos::FolderHandle, Folder> folders_;
    std::map<int, Open> open_;
    int nextHandle_ = 3;
    int created_ = 0;
    std::uint32_t user_ = 1000;
    std::uint32_t group_ = 1000;
    bool privileged_ = false;
    std::map<int, std::size_t> writeFailures_;
    std::set<int> syncFailures_;
    std::optional<std::size_t> capacity_;
    std::set<std::pair<NodePtr, std::string>> renameFailures_;
    bool locksRefused_ = false;
    bool namelessRefused_ = false;
    std::function<void(MemoryHost&)> watcher_;
    std::map<NodePtr, unsigned> heldElsewhere_;
    std::map<int, Lock> locks_;
    int nextLock_ = 1000;
    std::map<Call, int> calls_;
    std::map<std::pair<Call, int>, std::function<void(MemoryHost&)>> actions_;
    int holdDepth_ = 0;
    dos::CleanUpList cleanUps_;
    std::vector<std::string> events_;
    std::vector<unsigned> sleeps_;
    std::vector<unsigned> lockWaits_;
};

// Puts the host in place of every interface of the system; nullptr puts the system's own back.
void useHost(MemoryHost* host);

}  // namespace kavel_test

// A host whose files live in memory, for tests: a tree of folders, files, links and other
// things, with faults that can be set at every door of the host (a read or write that fails at
// a given byte, a full disk, an open or create that is refused, a folder that cannot be listed,
// a look that fails, a rename that fails, a folder that cannot be locked), and a record of the
// calls that matter for order (locks, interruptions held, renames, deletions, syncs).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/host.h"

namespace kavel_test {

class MemoryHost final : public dos::Host {
public:
    // A name in the tree. Folders hold their entries by name, so two names that differ only in
    // case are two entries.
    struct Node {
        enum class Type { file, folder, link, other };
        Type type = Type::file;
        std::string bytes;   // a file's contents
        std::string target;  // a link's target, as written
        bool readOnly = false;
        std::uint64_t index = 0;
        std::map<std::string, std::shared_ptr<Node>> entries;  // a folder's
        // Faults of this name.
        std::optional<std::size_t> readFailsAt;  // reads of this file fail from this byte on
        bool openRefused = false;                // opening it for reading is not permitted
        bool lookFails = false;                  // a look at it fails (a failing disk)
        bool unlisted = false;                   // a folder that may not be listed or searched
        // For a folder, readOnly means its entries cannot be made, renamed or removed.
    };

    MemoryHost();

    // ---- building the tree; paths as the host sees them, folders made on the way ----
    void addFolder(const std::string& path);
    void addFile(const std::string& path, const std::string& bytes, bool readOnly = false);
    void addLink(const std::string& path, const std::string& target);
    void addOther(const std::string& path);  // a FIFO or device
    // The node at path (no link followed at its end); nullptr when there is none.
    Node* node(const std::string& path);
    // A file's bytes, or nothing when path is not a file.
    std::optional<std::string> contents(const std::string& path);
    // The names in a folder, in byte order.
    std::vector<std::string> names(const std::string& folder);
    // The bytes of every file in the tree.
    std::size_t usedBytes() const;

    // ---- faults not tied to one name ----
    // Writes to the count-th file created (1 for the first) fail from byte at on.
    void failWriteOfCreated(int count, std::size_t at) { writeFailures_[count] = at; }
    // Sending the count-th created file to the disk fails.
    void failSyncOfCreated(int count) { syncFailures_.insert(count); }
    // The disk holds this many bytes of file data in all; a write past it fails.
    void setCapacity(std::size_t bytes) { capacity_ = bytes; }
    // A rename onto this path fails.
    void failRenameOnto(const std::string& path) { renameFailures_.insert(canonical(path)); }
    // Folders cannot be locked on this host.
    void refuseLocks() { locksRefused_ = true; }

    // ---- what happened ----
    // In order: "lock P", "cannot lock P", "unlock P", "hold", "resume", "open P", "create P",
    // "sync P", "close P", "rename A B", "unlink P", "sync folder P", "interrupt"; P as the caller
    // wrote it.
    const std::vector<std::string>& events() const { return events_; }
    const std::string& output() const { return output_; }
    const std::vector<unsigned>& sleeps() const { return sleeps_; }
    std::size_t openHandles() const { return open_.size(); }
    std::size_t heldLocks() const { return locks_.size(); }
    // Runs what the program asked to run on an interruption, as the host would.
    void interrupt();
    int holdDepth() const { return holdDepth_; }

    // ---- the host ----
    dos::FileStatus look(const std::string& path, bool followLinks) override;
    bool listFolder(const std::string& path, std::vector<std::string>& names) override;
    int openForReading(const std::string& path, dos::OpenError& error) override;
    int createExclusive(const std::string& path, dos::OpenError& error) override;
    long read(int handle, char* data, std::size_t size) override;
    bool write(int handle, const char* data, std::size_t size) override;
    bool sync(int handle) override;
    bool close(int handle) override;
    void takeAttributes(int handle, const dos::FileStatus& old) override;
    bool rename(const std::string& from, const std::string& to) override;
    bool unlink(const std::string& path) override;
    void syncFolder(const std::string& path) override;
    int lockFolder(const std::string& path) override;
    void unlockFolder(int lock) override;
    unsigned long processNumber() override { return 4242; }
    void onInterrupt(void (*cleanUp)()) override { cleanUp_ = cleanUp; }
    void holdInterrupts() override;
    void resumeInterrupts() override;
    bool stdoutIsTerminal() override { return false; }
    bool terminalSize(int&, int&) override { return false; }
    bool terminalIsDumb() override { return false; }
    bool writeStdout(const char* data, std::size_t size) override;
    void prepareStandardStreams() override {}
    void sleepSeconds(unsigned seconds) override { sleeps_.push_back(seconds); }

private:
    using NodePtr = std::shared_ptr<Node>;
    enum class Problem { none, missing, denied };
    // Where a path leads: the folder that holds its last name, the name, and what is there.
    struct Found {
        Problem problem = Problem::none;
        NodePtr folder;
        std::string name;
        NodePtr node;      // nullptr when the name is not there
        std::string path;  // from the root, for faults named by path
    };
    struct Open {
        NodePtr node;
        std::string path;
        std::size_t offset = 0;
        bool writing = false;
        int created = 0;  // which created file, 0 for one opened for reading
    };

    // With faults false, the folders that may not be searched are walked all the same: the
    // test's own view of the tree.
    Found find(const std::string& path, bool followLast, bool faults = true, int depth = 0);
    std::string canonical(const std::string& path) { return find(path, false, false).path; }
    NodePtr make(const std::string& path, Node::Type type);
    NodePtr newNode(Node::Type type);

    std::uint64_t nextIndex_ = 1;  // before the root, which takes the first
    NodePtr root_;
    std::map<int, Open> open_;
    int nextHandle_ = 3;
    int created_ = 0;
    std::map<int, std::size_t> writeFailures_;
    std::set<int> syncFailures_;
    std::optional<std::size_t> capacity_;
    std::set<std::string> renameFailures_;
    bool locksRefused_ = false;
    std::map<int, std::string> locks_;
    int nextLock_ = 1000;
    int holdDepth_ = 0;
    void (*cleanUp_)() = nullptr;
    std::vector<std::string> events_;
    std::string output_;
    std::vector<unsigned> sleeps_;
};

}  // namespace kavel_test

// Files replaced whole: a new text is written beside the old file under a temporary name,
// fsynced, and only then renamed over the old name in one step, so a reader, a crash or an
// interruption finds the whole old text or the whole new one, never a part.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "files/names.h"
#include "files/textfile.h"

namespace dos {

// Temporary names begin with this and end in ".tmp": a dot name, which no directory search
// finds and no bulletin variant or position file can be called.
inline constexpr std::string_view temporaryPrefix = ".kavel-";

// One file replaced whole. Its states:
// - idle: nothing made (at first, and again after commit or abandon);
// - begun: the new file exists, open only to its owner, and text() takes the new text. Where
//   the file system makes files without a name it has none; otherwise it has its temporary
//   name beside the name, known to the interruption's clean-ups before the name exists;
// - finished: the text is written and fsynced, the file given its owner, group and mode, then
//   its temporary name (known to the clean-up first) if it had none, and closed. So a copy cut
//   short never has a name where the file system makes files without one;
// - committed: the temporary renamed over the name; idle again.
// Abandoning, or destroying, a begun or finished replacement removes its temporary; the old
// file stays as it was. Whether a name may be replaced at all (read-only, a folder, a device)
// is the caller's to decide, as DOS's rules have it (search.h); this only does it safely.
class Replacement {
public:
    Replacement() = default;
    ~Replacement() { abandon(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    // Starts a new text of the given bytes for the name. A failure, with nothing created:
    // unknown when the name's lookup failed, missing when its folder is not there, noRoom when
    // the file system has no room for those bytes beside those the run has already set aside
    // in that folder, notCreated when no temporary can be made there. source is the status of
    // the file the text is a copy of: the new file then lets no one read it who could not read
    // the source.
    //
    // The new file has no set-id or sticky bits. It takes the owner, group and permission bits
    // of a regular file it replaces; in place of a link or of nothing it keeps what a new file
    // gets, taking nothing from a link's target.
    Result<> begin(const HostName& name, std::uint64_t bytes = 0,
                   const FileStatus* source = nullptr);
    bool begun() const { return begun_; }
    TextWriter& text() { return writer_; }
    // Ends the new text, fsyncs it and names it as above: notCreated when it could not be
    // named, the writer's failure when any of it was lost.
    Result<> finish();
    // Waits, within the program's wait for held files, while another program holds the name
    // open so that it cannot be replaced (see Entries::awaitRelease); a failure when it still
    // does, as a rename that failed.
    Result<> awaitRelease();
    // Renames the finished text over the name (a symbolic link there is replaced, not
    // followed); the rename's failure.
    Result<> commit();
    // Removes the temporary, if any; the old file stays as it was.
    void abandon();

    // A temporary, as an interruption must find it: the folder it is in and its name.
    struct Temporary {
        FolderHandle folder = noFolder;
        std::string name;
    };

private:
    // Makes the new file under a temporary name, where the file system makes none without.
    Result<NewFile> createNamed();
    // Gives the finished nameless file its temporary name.
    Result<> nameTemporary();
    // Takes the temporary off the interruption's clean-ups, before its name is changed.
    void forgetTemporary();

    FolderRef folder_;
    std::string target_;
    Temporary temporary_;
    bool begun_ = false;
    Attributes made_;                        // what the create told
    Attributes wanted_;                      // what the new file is to have once written
    CleanUpList::Entry* cleanUp_ = nullptr;  // the clean-up that removes the temporary
    TextWriter writer_;
};

// The replacements of one set of names in one folder, put in place together: every finished
// member is renamed over its name and then the names the set lacks are deleted, as one step
// that an interruption cannot cut in two; then the folder is fsynced.
class ReplacementSet {
public:
    explicit ReplacementSet(std::size_t size) : members_(size) {}
    Replacement& operator[](std::size_t member) { return members_[member]; }
    const Replacement& operator[](std::size_t member) const { return members_[member]; }
    std::size_t size() const { return members_.size(); }
    // Begins a member (see Replacement::begin); the set's folder is its name's.
    Result<> begin(std::size_t member, const HostName& name, std::uint64_t bytes,
                   const FileStatus* source);
    // Puts the set in place: every begun member renamed over its name, then the deletions
    // made. A member's name that another program holds open is waited for before the first
    // rename, so one still held then leaves the old set whole. A failure, with failedMember
    // telling which member, when a name is still held or a member cannot be renamed: the
    // deletions are then not made, and the members renamed before it stay in place, each
    // whole. Done otherwise, with the names that could not be deleted, beside which the new
    // set is in place, in undeleted.
    Result<> commit(std::span<const HostName> deletions, std::size_t& failedMember,
                    std::vector<const HostName*>& undeleted);

private:
    std::vector<Replacement> members_;
    FolderRef folder_;
};

// Replaces the name with the text, durably: written beside it, fsynced, renamed over it, and
// the folder fsynced, so the name holds the whole old text or the whole new one. When that
// could not be done the old file stays, and the failure is begin's, notCreated when the
// new file could not be named, or failed when the text could not be written or put in place.
Result<> replaceText(const HostName& name, std::string_view text);

}  // namespace dos

// The clean-ups an interruption runs: a list that grows as far as the program needs, read by a
// signal handler, or on Windows by the console control handler in a thread of its own, while the
// program adds to it. An entry, once linked in, is never moved, unlinked or freed while the
// program runs: one done with is marked inactive and taken again by a later add, as git's list
// of temporary files keeps its entries. Every field a handler reads is an atomic, and an entry
// is active only once it is whole, so a handler runs whole entries or none.
#pragma once

#include <atomic>

namespace dos {

class CleanUpList {
public:
    // What a clean-up does, given what it was added with. It runs inside the interruption: it
    // may only remove names (unlink) and write bytes.
    using Action = void (*)(const void* subject);

    class Entry {
    public:
        // No interruption runs it from now on; a later add takes the entry again.
        void drop() { active_.store(0, std::memory_order_release); }

    private:
        friend class CleanUpList;
        // An int, not a bool: an ARMv6 has no byte-wide exclusive access, so an atomic bool
        // there would need a lock, which a handler must not take.
        std::atomic<int> active_{0};
        std::atomic<Action> action_{nullptr};
        std::atomic<const void*> subject_{nullptr};
        std::atomic<Entry*> next_{nullptr};
    };

    CleanUpList() = default;
    ~CleanUpList();
    CleanUpList(const CleanUpList&) = delete;
    CleanUpList& operator=(const CleanUpList&) = delete;

    // Adds action on subject, in the first inactive entry or a new one at the end; the entry
    // is the caller's to drop once its clean-up is no longer wanted. Only one thread adds.
    Entry& add(Action action, const void* subject);
    // Whether nothing was ever added: the handler is not in place yet.
    bool empty() const { return head_.load(std::memory_order_acquire) == nullptr; }
    // Safe inside a handler: runs every active entry, in the list's order.
    void run() const;

private:
    std::atomic<Entry*> head_{nullptr};
    Entry* tail_ = nullptr;  // the adding thread's own
};

// A handler may only read what needs no lock.
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<CleanUpList::Action>::is_always_lock_free &&
              std::atomic<const void*>::is_always_lock_free);

}  // namespace dos

/*
 * Keeps clean-ups in a singly linked list that one thread extends while a handler may be walking
 * it. What add publishes with release stores, run reads with acquire loads, so neither takes a
 * lock.
 */
#include "host/clean_ups.h"

namespace dos {

CleanUpList::~CleanUpList() {
    for (Entry* entry = head_.load(); entry != nullptr;) {
        // Read first, since delete frees the link with the entry.
        Entry* next = entry->next_.load();
        delete entry;
        entry = next;
    }
}

CleanUpList::Entry& CleanUpList::add(Action action, const void* subject) {
    Entry* entry = head_.load(std::memory_order_acquire);
    while (entry != nullptr && entry->active_.load(std::memory_order_relaxed) != 0)
        entry = entry->next_.load(std::memory_order_acquire);
    const bool reused = entry != nullptr;
    if (!reused) entry = new Entry;
    // Inactive while it is written: a handler that comes meanwhile passes it by.
    entry->action_.store(action, std::memory_order_relaxed);
    entry->subject_.store(subject, std::memory_order_relaxed);
    // Release order makes the action and subject visible to a handler that sees the 1.
    entry->active_.store(1, std::memory_order_release);
    // A reused entry keeps its place, so run need not follow the order of adding.
    if (!reused) {
        if (tail_ == nullptr)
            head_.store(entry, std::memory_order_release);
        else
            tail_->next_.store(entry, std::memory_order_release);
        tail_ = entry;
    }
    return *entry;
}

void CleanUpList::run() const {
    for (Entry* entry = head_.load(std::memory_order_acquire); entry != nullptr;
         entry = entry->next_.load(std::memory_order_acquire))
        if (entry->active_.load(std::memory_order_acquire) != 0)
            entry->action_.load(std::memory_order_relaxed)(
                entry->subject_.load(std::memory_order_relaxed));
}

}  // namespace dos

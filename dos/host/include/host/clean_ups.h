// The clean-ups an interruption runs, in the order they were added: a short fixed list that a
// signal or console handler may read while the program adds to it.
#pragma once

#include <atomic>

namespace dos {

class CleanUps {
public:
    // Adds it unless it is there already; false when the list is full. Each entry is written
    // before the count that makes it seen grows, so a handler only ever runs whole entries.
    bool add(void (*cleanUp)()) {
        const int count = count_.load();
        for (int i = 0; i < count; ++i)
            if (entries_[i] == cleanUp) return true;
        if (count == capacity) return false;
        entries_[count] = cleanUp;
        count_.store(count + 1);
        return true;
    }
    bool empty() const { return count_.load() == 0; }
    // Safe inside a handler: reads the list, calls what it holds.
    void run() const {
        const int count = count_.load();
        for (int i = 0; i < count; ++i) entries_[i]();
    }

private:
    static constexpr int capacity = 4;
    void (*entries_[capacity])() = {};
    std::atomic<int> count_{0};
};

}  // namespace dos

// What a call into dos/ that can fail gives back: its value, or the Failure that kept it from
// one. A Failure keeps its kind and the system's own code, which Process::describe names.
#pragma once

#include <utility>

namespace dos {

struct Failure {
    enum class Kind {
        missing,      // not there, or not a folder where one was needed
        exists,       // the name to make is taken, a link included
        notAFile,     // not a regular file where only one may be opened
        failed,       // any other error the system gave
        unsupported,  // the system or the folder's file system does not offer what was asked
        busy,         // another run held the folder's lock for the whole wait
        planted,      // the folder's lock file is not the running user's own, and the folder
                      // is not theirs to replace it in
        unknown,      // nothing is known of the name: a folder on the way could not be searched,
                      // or its stat failed; not to be taken for a missing one
        noRoom,       // the file system has not the room for the bytes to be written
        notCreated,   // no new file could be made, or given its name, where one was wanted
        readOnly,     // a read-only file, which DOS replaces and deletes for no one
        notADosName,  // a name with a control byte, which no DOS file has
    };
    Kind kind = Kind::failed;
    int code = 0;  // the system's code, 0 when it gave none
};

template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)), done_(true) {}
    Result(Failure failure) : failure_(failure) {}
    explicit operator bool() const { return done_; }
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    const Failure& failure() const { return failure_; }

private:
    T value_{};
    Failure failure_;
    bool done_ = false;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(failure), done_(false) {}
    explicit operator bool() const { return done_; }
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
    bool done_ = true;
};

}  // namespace dos

// Writing a file that several processes may write at once and that a killed job must not damage:
// a lock beside the file, a new version written under a temporary name and put in place whole,
// and a name taken atomically. Paths are host paths.
#pragma once

#include <string>

namespace quillon {

// Seconds a writer waits for another job's lock before it gives up: $QUILLON_LOCK_WAIT when it
// is a number from 0 up, else 60.
double file_lock_wait_seconds();

// The lock every writer of one file holds while it reads, chooses or writes it: an exclusive
// flock on ".<name>.lock" beside the file, so that it outlives the file's replacement by rename
// (a name too long for that gets its start and a digest of the whole in its place).
// Other processes wait for it; within one process it is shared (taken again, it is counted).
// The lock file is removed by its last holder. Whoever takes it from no other holder removes the
// temporary files of the file (create_replacement's names) that a killed writer left behind.
class file_lock {
public:
    file_lock() = default;
    ~file_lock() { release(); }
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    // Takes the lock of the file at `path`, waiting at most file_lock_wait_seconds() for another
    // holder. False, with error() naming the file, when it could not be taken.
    bool acquire(const std::string& path);
    // The same without waiting: false at once while another process holds it.
    bool try_acquire(const std::string& path);
    void release();
    bool held() const { return !key_.empty(); }
    // Why the last acquire failed.
    const std::string& error() const { return error_; }
    // The last acquire failed because another process holds the lock (not for want of a folder).
    bool busy() const { return busy_; }

private:
    bool take(const std::string& path, bool wait);

    std::string key_;    // the lock file's path while held; empty when none
    std::string error_;
    bool busy_ = false;
};

// The file a write to `path` replaces: the target of a symbolic link, else `path` itself.
std::string replaced_file(const std::string& path);

// Creates the file a new version of `target` is written into, beside it: "<target>.XXXXXX.part"
// (never a name ending in ".pdf"; a name too long for that gets its start and a digest), with the permissions `target` has, or those of a new file when
// it does not exist. With `copy_length` >= 0 it starts with that many of `target`'s first bytes
// and its offset is at their end. The open descriptor, or -1 (errno set); `temporary` gets its
// path.
int create_replacement(const std::string& target, long long copy_length, std::string& temporary);

// Puts the finished `temporary` in place of `target` (renamed over it; with `durable`, the folder
// synced): false with errno set when it could not be. For a durable replacement the data must be
// synced by the writer before.
bool put_in_place(const std::string& temporary, const std::string& target, bool durable = true);

// Creates `path` empty, only when nothing of that name exists: false (errno EEXIST, or why not)
// otherwise.
bool create_new_file(const std::string& path);

}  // namespace quillon

// Writing a file in folders that several processes and users write to, that a killed job must not
// damage: the place of the file fixed once (its folder open, links followed only where the
// kernel's rule for shared folders would), a lock beside it, a new version written under a
// temporary name and put in place whole with the old file's owner and mode, and what a job leaves
// removed when it is stopped by a signal. Paths are host paths. Every program that writes a
// user's file goes through here.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace quillon {

// Seconds a writer waits for another job's lock before it gives up: $QUILLON_LOCK_WAIT when it
// is a number from 0 up, else 60.
double file_lock_wait_seconds();

// Where writes to one path go, fixed when a job takes it: the folder, open, and the entry in it.
// The lock, the temporary file and the rename are all made relative to the folder, so that the
// path is never looked up again and a link planted later changes nothing.
struct file_target {
    file_target() = default;
    file_target(const file_target&) = delete;
    file_target& operator=(const file_target&) = delete;
    ~file_target();

    int folder = -1;          // the folder, open (O_PATH)
    dev_t folder_device = 0;  // the folder's identity: the same folder by any path
    ino_t folder_inode = 0;
    std::string name;         // the entry in the folder
    std::string path;         // the path as asked for; messages name it
    std::string shown_folder; // the folder as a path ("" the working folder, else ending in '/')
};
using target_ref = std::shared_ptr<const file_target>;

// Why a target or its lock could not be taken.
enum class file_failure {
    none,
    busy,   // another job holds its lock
    name,   // what stands at the name or at its lock's name stops it: the next name may do
    place,  // the folder: missing, not a folder, not writable, full; or the system refused
};

// Fixes the target of `path`. A symbolic link on the way (the name, or a folder of its path) is
// followed as the kernel's rule for shared folders says: not when its folder is sticky and
// writable by all and the link's owner is neither this user nor the folder's owner; such a link is
// refused, named. A name that does not exist yet is a target too; a folder is not. Null, with
// `error` saying why (and `failure` what kind) when it cannot be fixed.
target_ref fix_target(const std::string& path, std::string& error, file_failure* failure = nullptr);

// The lock every writer of one file holds while it reads, chooses or writes it: an exclusive
// flock on ".<name>.lock" beside the file, so that it outlives the file's replacement by rename
// (a name too long for that gets its start and a digest of the whole in its place). An existing
// lock file of another user is used read-only; a link or anything but a regular file at the lock's
// name is refused, named. Other processes wait for it at most file_lock_wait_seconds(); within
// one process it is shared (taken again by the same path, it is the same lock of the same target).
// The lock file is removed by its last holder when it is this user's. Whoever takes it from no
// other holder removes the temporary files that a killed writer recorded in it.
class file_lock {
public:
    file_lock() = default;
    ~file_lock() { release(); }
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;

    // Fixes the target of `path` and takes its lock, waiting at most file_lock_wait_seconds() for
    // another holder. False, with error() naming the file and the reason, when it could not be.
    bool acquire(const std::string& path);
    // The same without waiting: false at once while another process holds it.
    bool try_acquire(const std::string& path);
    void release();
    bool held() const { return !key_.empty(); }
    // The target the lock is of (null while none is held).
    const target_ref& target() const { return target_; }
    // Why the last acquire failed.
    const std::string& error() const { return error_; }
    file_failure failure() const { return failure_; }
    // The last acquire failed because another process holds the lock.
    bool busy() const { return failure_ == file_failure::busy; }

    // With the lock held: takes the target's name for a new file. 1: it was free and is now an
    // empty file this lock made (removed again when the lock's last holder lets go of it still
    // empty, or at a signal), or it is an empty regular file of this user's that it may write; 0:
    // something else stands there (taken); -1: it cannot be made (error() says why).
    int claim_name();

private:
    bool take(const std::string& path, bool wait);

    std::string key_;      // the lock's key in this process while held; empty when none
    target_ref target_;
    std::string error_;
    file_failure failure_ = file_failure::none;
};

// Opens, for reading, the regular file that a write to `target` extends (an append): refused at
// once, without blocking, when what stands there is no regular file, or one this user may not
// write. The descriptor, or -1 with `error` naming the file and the reason.
int open_to_extend(const file_target& target, std::string& error);

// Opens the file at `path` for reading, under the same rule for links as a target: a document to
// print. Only a regular file is opened, never blocking on a FIFO or device. The descriptor, or -1
// with `error` naming the file and the reason (errno set).
int open_input(const std::string& path, std::string& error);

// Makes every file this process creates or replaces from now on no more open than `allowed`
// (permission bits): a document printed from a file only its owner may read gives a PDF only
// its owner may read. 0777 lifts the limit. Gives the limit before.
mode_t limit_output_modes(mode_t allowed);

// The new version of a target, written under a temporary name beside it until it is put in
// place: ".<name>.quillon-XXXXXX.part" (a name too long for that gets its start and a digest).
class replacement {
public:
    replacement() = default;
    ~replacement() { discard(); }
    replacement(replacement&& other) noexcept;
    replacement& operator=(replacement&& other) noexcept;
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;

    // Creates the temporary file with the owner, group and mode of the file it replaces, or those
    // of a new file when none stands there (the umask's, within limit_output_modes). A file that
    // is no regular file, that this user may not write, or whose owner and mode cannot be kept is
    // refused. With `source` (the open file to extend, see open_to_extend) the temporary file
    // starts with its first `copy_length` bytes. The descriptor (the caller's to close), or -1
    // with error() naming the file and the reason. The lock of the target, when this process holds
    // it, records the temporary file, so that the next holder removes it should this job be
    // killed.
    int create(const target_ref& target, int source = -1, long long copy_length = 0);
    bool active() const { return !temporary_.empty(); }
    // The temporary file's path.
    std::string path() const;
    // A file stands at the target's name now (the temporary file would replace it).
    bool replaces_a_file() const;
    // Renames the finished temporary file over the target's name; with `durable` the folder is
    // synced after (the data must have been synced by the writer before). False with error() when
    // it could not be renamed, or its folder not synced.
    bool put_in_place(bool durable);
    // Removes the temporary file (nothing when none): false with error() when it could not be.
    bool discard();
    const std::string& error() const { return error_; }

private:
    void forget();

    target_ref target_;
    std::string temporary_;  // its name in the target's folder; empty when none
    int signal_slot_ = -1;   // its entry in the files removed at a signal
    std::string error_;
};

// Appends `text` to the file at `path`, created when missing (a log), under the rule for links
// of a target; only a regular file is written. False with `error` naming the file and why.
bool append_to_file(const std::string& path, const std::string& text, std::string& error);

// Installs handlers of SIGTERM, SIGINT and SIGHUP (those not set or ignored by the program) that
// remove the temporary files, lock files and numbered names this process has made and not put in
// place or let go of, and then end the process by the signal: a job stopped leaves the old file
// as it was and nothing beside it. For programs that write files; safe to call more than once.
void remove_job_files_on_signals();

}  // namespace quillon

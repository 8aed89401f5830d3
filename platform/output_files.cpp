#include "output_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillon {
namespace {

constexpr double DEFAULT_LOCK_WAIT_SECONDS = 60;
constexpr auto LOCK_POLL = std::chrono::milliseconds(10);  // between two tries of a held lock
constexpr int LINK_LIMIT = 40;                              // links followed for one path, as the kernel's
constexpr int LOCK_RACES = 100;       // times a lock file may vanish under a taker before it gives up
constexpr size_t LOCK_RECORDS_LIMIT = 1 << 20;  // bytes of a lock file read for its records

std::string system_reason(int error) { return std::strerror(error); }

// ------------------------------------------------------------------ names

// Longest name of a folder entry (bytes).
constexpr size_t NAME_LIMIT = NAME_MAX;

// `name` as the stem of a name made from it with `extra` more bytes: the name itself when the
// whole fits a folder entry, else its start and a digest of all of it (the same for every
// process), so that a file with a name near the limit still gets its lock and temporary file.
std::string stem_of(const std::string& name, size_t extra)
{
    if (name.size() + extra <= NAME_LIMIT) return name;
    uint64_t digest = 14695981039346656037ull;  // 64-bit FNV-1a
    for (unsigned char c : name) digest = (digest ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(digest));
    return name.substr(0, NAME_LIMIT - extra - 17) + tail;
}

// ".<name>.lock".
std::string lock_name_of(const std::string& name)
{
    std::string lock(".");
    lock += stem_of(name, 6);
    return lock += ".lock";
}

constexpr char TEMPORARY_MIDDLE[] = ".quillon-";  // between the name and the random letters
constexpr size_t TEMPORARY_LETTERS = 6;
constexpr char TEMPORARY_END[] = ".part";
constexpr size_t TEMPORARY_EXTRA = 1 + sizeof TEMPORARY_MIDDLE - 1 + TEMPORARY_LETTERS + sizeof TEMPORARY_END - 1;

bool temporary_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The start of the names of `name`'s temporary files: ".<name>.quillon-".
std::string temporary_prefix(const std::string& name)
{
    std::string prefix(".");
    prefix += stem_of(name, TEMPORARY_EXTRA);
    return prefix += TEMPORARY_MIDDLE;
}

// A name replacement::create makes for the file `name`.
bool temporary_name_of(const std::string& entry, const std::string& name)
{
    const std::string prefix = temporary_prefix(name);
    const size_t end = sizeof TEMPORARY_END - 1;
    if (entry.size() != prefix.size() + TEMPORARY_LETTERS + end || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (entry.compare(entry.size() - end, end, TEMPORARY_END) != 0) return false;
    return std::all_of(entry.begin() + long(prefix.size()), entry.end() - long(end), temporary_letter);
}

// A fresh temporary name for `name`.
std::string random_temporary_name(const std::string& name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[TEMPORARY_LETTERS] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // No random source: the time and the process make the letters (an existing name is tried again).
        uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(::getpid()) << 32;
        for (unsigned char& r : random) r = static_cast<unsigned char>((seed = seed * 6364136223846793005ull + 1) >> 56);
    }
    std::string result = temporary_prefix(name);
    for (unsigned char r : random) result += letters[r % (sizeof letters - 1)];
    return result + TEMPORARY_END;
}

// How the folder `shown` (as fix_target keeps it) reads in a message.
std::string folder_text(const std::string& shown)
{
    if (shown.empty()) return ".";
    if (shown == "/") return shown;
    return shown.substr(0, shown.size() - 1);
}

// ------------------------------------------------------------------ modes

std::atomic<mode_t> output_mode_limit{0777};

// Signals that end a job by default and that a job's files are removed at.
constexpr int JOB_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// ------------------------------------------------------------------ files removed at a signal

// A file this process made and would remove or put in place: what a handler removes when a
// signal ends the process first. Filled while signals are held; the handler only reads.
struct signal_slot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 in use
    pid_t owner = 0;            // the process that made the file (a child made by fork is not it)
    int folder = -1;
    dev_t device = 0;           // the file's identity: another file that took the name stays
    ino_t inode = 0;
    bool only_if_empty = false;  // a name taken for a new file: removed only while still empty
    char name[NAME_LIMIT + 1] = {};
};
constexpr int SIGNAL_SLOTS = 256;
signal_slot signal_slots[SIGNAL_SLOTS];

// Blocks the job signals in this thread for a scope: a file is made and entered, or put in place
// and let go of, as one step.
class signals_held {
public:
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : JOB_SIGNALS) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t old_;
};

// Enters the file `name` of `folder` (open at `fd`, or looked at when fd is -1): its slot, or -1
// when none is free (it is then not removed at a signal).
int enter_for_signals(int folder, const std::string& name, int fd, bool only_if_empty)
{
    struct stat st {};
    if ((fd >= 0 ? ::fstat(fd, &st) : ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) != 0) return -1;
    if (name.size() > NAME_LIMIT) return -1;
    for (int i = 0; i < SIGNAL_SLOTS; ++i) {
        int expected = 0;
        if (!signal_slots[i].state.compare_exchange_strong(expected, 1)) continue;
        signal_slot& slot = signal_slots[i];
        slot.owner = ::getpid();
        slot.folder = folder;
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
        slot.only_if_empty = only_if_empty;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(2);
        return i;
    }
    return -1;
}

void leave_for_signals(int& slot)
{
    if (slot >= 0) signal_slots[slot].state.store(0);
    slot = -1;
}

// Async-signal-safe: removes this process's entered files that are still the ones it made, then
// ends the process by the signal (its handler was reset to the default when this one ran).
extern "C" void remove_job_files(int signal_number)
{
    const int saved = errno;
    const pid_t self = ::getpid();
    for (signal_slot& slot : signal_slots) {
        if (slot.state.load() != 2 || slot.owner != self) continue;
        struct stat st {};
        if (::fstatat(slot.folder, slot.name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (st.st_dev != slot.device || st.st_ino != slot.inode || (slot.only_if_empty && st.st_size != 0)) continue;
        ::unlinkat(slot.folder, slot.name, 0);
    }
    errno = saved;
    ::raise(signal_number);
}

// ------------------------------------------------------------------ locks held

// Locks this process holds, by key (the folder's device and inode, and the lock file's name).
struct held_lock {
    int fd = -1;
    int holders = 0;
    pid_t owner = 0;                 // the process that took it: a child made by fork does not hold it
    target_ref target;
    std::vector<std::string> paths;  // the paths it was taken by
    std::string lock_name;
    bool removable = false;          // this user's lock file, removed by its last holder
    bool records = false;            // temporary files are recorded in it
    int lock_slot = -1;              // the lock file's signal slot
    bool claimed = false;            // the target's name was made an empty file by this lock
    dev_t claimed_device = 0;
    ino_t claimed_inode = 0;
    int claimed_slot = -1;
};
std::mutex held_mutex;
// Never destroyed: a lock held in another library's static object may be released at exit.
std::map<std::string, held_lock>& held_locks()
{
    static auto* locks = new std::map<std::string, held_lock>;
    return *locks;
}

std::string lock_key(const file_target& target)
{
    return std::to_string(target.folder_device) + ":" + std::to_string(target.folder_inode) + "/" +
           lock_name_of(target.name);
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// One line of a lock file: "PID NAME".
struct lock_record {
    pid_t pid;
    std::string name;
};

// The records of a lock file's text: false when it holds anything else (it is no lock file of
// ours). A last line without its end is one being written: left out.
bool parse_records(const std::string& text, std::vector<lock_record>& records)
{
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) return true;
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space > 9) return false;
        if (!std::all_of(line.begin(), line.begin() + long(space), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        const std::string name = line.substr(space + 1);
        if (name.empty() || name.find('/') != std::string::npos) return false;
        records.push_back({static_cast<pid_t>(std::atol(line.substr(0, space).c_str())), name});
    }
    return true;
}

// Reads the lock file at `fd` and removes the temporary files its records name whose writers are
// gone. False when it is no lock file of ours.
bool remove_recorded_leftovers(int fd, const file_target& target)
{
    std::string text;
    char buffer[8192];
    off_t at = 0;
    while (text.size() < LOCK_RECORDS_LIMIT) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
    }
    std::vector<lock_record> records;
    if (!parse_records(text, records)) return false;
    for (const lock_record& record : records) {
        if (!temporary_name_of(record.name, target.name) || record.pid == ::getpid()) continue;
        if (record.pid > 0 && (::kill(record.pid, 0) == 0 || errno != ESRCH)) continue;  // still there
        struct stat st {};
        if (::fstatat(target.folder, record.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(target.folder, record.name.c_str(), 0);
    }
    return true;
}

// Writes "PID NAME" into the lock of `target` when this process holds it and keeps records.
void record_temporary(const file_target& target, const std::string& name)
{
    std::lock_guard<std::mutex> guard(held_mutex);
    auto found = held_locks().find(lock_key(target));
    if (found == held_locks().end() || found->second.owner != ::getpid() || !found->second.records) return;
    const std::string line = std::to_string(::getpid()) + " " + name + "\n";
    if (::write(found->second.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        found->second.records = false;  // a torn record is never read as one: it is not the last line
}

// Copies the first `length` bytes of `from` to `to` (at its offset): false when fewer came.
bool copy_bytes(int from, int to, long long length)
{
    loff_t at = 0;
    bool in_kernel = true;
    while (length > 0) {
        if (in_kernel) {
            ssize_t n = ::copy_file_range(from, &at, to, nullptr, static_cast<size_t>(std::min<long long>(length, 1 << 30)), 0);
            if (n > 0) {
                length -= n;
                continue;
            }
            if (n == 0) {
                errno = EIO;  // the file is shorter than it was
                return false;
            }
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            in_kernel = false;  // not between these files: read and write
        }
        char buffer[1 << 16];
        ssize_t n = ::pread(from, buffer, static_cast<size_t>(std::min<long long>(length, sizeof buffer)), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
        at += n;
        length -= n;
    }
    return true;
}

// Why this user may not replace or extend the regular file `st` at the target's name ("" when
// it may): the file is not writable to it, or (without privilege) its owner could not be kept.
std::string replace_refusal(const file_target& target, const struct stat& st)
{
    if (::faccessat(target.folder, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return std::string((st.st_mode & 0222) == 0 ? "read-only: " : "") + system_reason(error);
    }
    return {};
}

// The folder of a new target in an O_PATH descriptor for `path`'s start.
int open_start(bool absolute) { return ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC); }

void split_into(const std::string& text, std::deque<std::string>& parts)
{
    std::deque<std::string> found;
    size_t at = 0;
    while (at <= text.size()) {
        size_t slash = text.find('/', at);
        if (slash == std::string::npos) slash = text.size();
        if (slash > at) found.push_back(text.substr(at, slash - at));
        at = slash + 1;
    }
    parts.insert(parts.begin(), found.begin(), found.end());
}

}  // namespace

// ------------------------------------------------------------------ targets

file_target::~file_target()
{
    if (folder >= 0) ::close(folder);
}

target_ref fix_target(const std::string& path, std::string& error, file_failure* failure)
{
    int folder = -1;
    // Fails with `why` and, unless it says the reason itself, the system's reason for `code`.
    auto fail = [&](file_failure kind, int code, const std::string& why, bool reason = true) -> target_ref {
        if (folder >= 0) ::close(folder);
        error = !reason ? why : why.empty() ? system_reason(code) : why + ": " + system_reason(code);
        if (failure) *failure = kind;
        errno = code;
        return nullptr;
    };
    error.clear();
    if (failure) *failure = file_failure::none;
    if (path.empty()) return fail(file_failure::name, ENOENT, "no file named", false);
    std::deque<std::string> rest;
    split_into(path, rest);
    if (rest.empty() || path.back() == '/') return fail(file_failure::name, EISDIR, "");
    const bool absolute = path[0] == '/';
    std::string shown = absolute ? "/" : "";
    folder = open_start(absolute);
    if (folder < 0) return fail(file_failure::place, errno, "cannot open the folder " + folder_text(shown));
    int links = 0;
    bool through_link = false;  // the name was reached through a link
    std::string name;
    for (;;) {
        const std::string part = rest.front();
        rest.pop_front();
        const bool last = rest.empty();
        struct stat st {};
        if (::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int e = errno;
            if (e == ENOENT && last && part != "." && part != "..") {
                name = part;  // a new file
                break;
            }
            return fail(file_failure::place, e, "cannot reach " + shown + part);
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > LINK_LIMIT) return fail(file_failure::name, ELOOP, "cannot follow " + shown + part);
            struct stat here {};
            if (::fstat(folder, &here) != 0) return fail(file_failure::place, errno, "cannot follow " + shown + part);
            // The kernel's rule for links in shared folders: in a sticky folder that all may write,
            // only the links of this user or of the folder's owner are followed.
            if ((here.st_mode & S_ISVTX) && (here.st_mode & S_IWOTH) && st.st_uid != ::geteuid() && st.st_uid != here.st_uid)
                return fail(file_failure::name, EACCES,
                            shown + part + " is another user's link in the shared folder " + folder_text(shown) + ", not followed");
            std::vector<char> text(PATH_MAX + 1);
            const ssize_t length = ::readlinkat(folder, part.c_str(), text.data(), text.size());
            if (length <= 0 || size_t(length) >= text.size())
                return fail(file_failure::name, length < 0 ? errno : ENOENT, "cannot follow " + shown + part);
            const std::string to(text.data(), size_t(length));
            split_into(to, rest);
            if (last) through_link = true;
            if (to[0] == '/') {
                ::close(folder);
                folder = open_start(true);
                shown = "/";
                if (folder < 0) return fail(file_failure::place, errno, "cannot open the folder /");
            }
            if (rest.empty())  // a link to "/": a folder
                return fail(file_failure::name, EISDIR, "it leads to /, which is not a regular file", false);
            continue;
        }
        if (last) {
            if (through_link && (part == "." || part == ".." || !S_ISREG(st.st_mode)))
                return fail(file_failure::name, EINVAL, "it leads to " + shown + part + ", which is not a regular file", false);
            if (part == "." || part == ".." || S_ISDIR(st.st_mode)) return fail(file_failure::name, EISDIR, "");
            if (!S_ISREG(st.st_mode)) return fail(file_failure::name, EINVAL, "not a regular file", false);
            name = part;
            break;
        }
        if (!S_ISDIR(st.st_mode)) return fail(file_failure::place, ENOTDIR, "cannot reach " + shown + part);
        const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return fail(file_failure::place, errno, "cannot reach " + shown + part);
        ::close(folder);
        folder = next;
        shown += part + "/";
    }
    struct stat here {};
    if (::fstat(folder, &here) != 0) return fail(file_failure::place, errno, "cannot open the folder " + folder_text(shown));
    auto target = std::make_shared<file_target>();
    target->folder = folder;
    target->folder_device = here.st_dev;
    target->folder_inode = here.st_ino;
    target->name = name;
    target->path = path;
    target->shown_folder = shown;
    return target;
}

// ------------------------------------------------------------------ the lock

double file_lock_wait_seconds()
{
    const char* text = std::getenv("QUILLON_LOCK_WAIT");
    if (!text || !*text) return DEFAULT_LOCK_WAIT_SECONDS;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (*end || !std::isfinite(value) || value < 0) return DEFAULT_LOCK_WAIT_SECONDS;
    return value;
}

file_lock::file_lock(file_lock&& other) noexcept
    : key_(std::move(other.key_)), target_(std::move(other.target_)), error_(std::move(other.error_)),
      failure_(other.failure_)
{
    other.key_.clear();
    other.target_.reset();
}

file_lock& file_lock::operator=(file_lock&& other) noexcept
{
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
        target_ = std::move(other.target_);
        error_ = std::move(other.error_);
        failure_ = other.failure_;
        other.key_.clear();
        other.target_.reset();
    }
    return *this;
}

bool file_lock::acquire(const std::string& path) { return take(path, true); }

bool file_lock::try_acquire(const std::string& path) { return take(path, false); }

bool file_lock::take(const std::string& path, bool wait)
{
    release();
    error_.clear();
    failure_ = file_failure::none;
    auto fail = [this](file_failure kind, std::string why) {
        failure_ = kind;
        error_ = std::move(why);
        return false;
    };
    {
        // Taken again in this process by the same path: the same lock, of the target fixed then.
        std::lock_guard<std::mutex> guard(held_mutex);
        for (auto& [key, held] : held_locks()) {
            if (held.owner != ::getpid() || std::find(held.paths.begin(), held.paths.end(), path) == held.paths.end())
                continue;
            held.holders += 1;
            key_ = key;
            target_ = held.target;
            return true;
        }
    }
    file_failure why = file_failure::none;
    target_ref target = fix_target(path, error_, &why);
    if (!target) return fail(why, error_);
    const std::string lock_name = lock_name_of(target->name);
    const std::string lock_path = target->shown_folder + lock_name;
    const std::string key = lock_key(*target);
    {
        std::lock_guard<std::mutex> guard(held_mutex);
        auto found = held_locks().find(key);
        if (found != held_locks().end() && found->second.owner == ::getpid()) {
            found->second.holders += 1;
            found->second.paths.push_back(path);
            key_ = key;
            target_ = found->second.target;
            return true;
        }
        if (found != held_locks().end()) {
            ::close(found->second.fd);  // the parent's, inherited by fork: the parent keeps its lock
            held_locks().erase(found);
        }
    }
    const double wait_seconds = wait ? file_lock_wait_seconds() : 0;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::min(wait_seconds, double(INT_MAX))));
    auto gave_up = [&] {
        return fail(file_failure::busy, "another job is writing " + path +
                                            (wait ? "; gave up after waiting " + seconds_text(wait_seconds) + " seconds" : ""));
    };
    const int folder = target->folder;
    int fd = -1;
    bool created = false;   // this take made the lock file
    bool writable = false;  // opened for writing (records)
    int races = 0;          // lock files that vanished under this take
    int lock_slot = -1;     // the signal slot of the lock file this take made
    for (;;) {
        {
            // From making the lock file to entering it, a signal waits: it never ends the job
            // between the two and leaves the file standing.
            signals_held hold;
            if (fd < 0) {
                fd = ::openat(folder, lock_name.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                created = writable = fd >= 0;
                if (fd < 0 && errno == EEXIST) {
                    // Another's, maybe another user's: used read-only when it cannot be written (flock
                    // works all the same); never through a link.
                    fd = ::openat(folder, lock_name.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                    writable = fd >= 0;
                    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
                        fd = ::openat(folder, lock_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                    if (fd < 0 && errno == ENOENT) {  // its last holder removed it meanwhile
                        if (++races > LOCK_RACES) return gave_up();
                        continue;
                    }
                    if (fd < 0) {
                        const int e = errno;
                        if (e == ELOOP) return fail(file_failure::name, "cannot use the lock file " + lock_path + ": it is a symbolic link");
                        if (e == EISDIR || e == ENXIO || e == ENODEV)
                            return fail(file_failure::name, "cannot use the lock file " + lock_path + ": not a regular file");
                        return fail(file_failure::name, "cannot open the lock file " + lock_path + ": " + system_reason(e));
                    }
                }
                if (fd < 0) return fail(file_failure::place, "cannot make the lock file " + lock_path + ": " + system_reason(errno));
                struct stat st {};
                if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                    ::close(fd);
                    return fail(file_failure::name, "cannot use the lock file " + lock_path + ": not a regular file");
                }
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                struct stat held {}, named {};
                if (::fstat(fd, &held) == 0 && ::fstatat(folder, lock_name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    // Entered while the signals are still held: a job stopped from here on
                    // removes the lock file it made.
                    if (created) lock_slot = enter_for_signals(folder, lock_name, fd, false);
                    break;
                }
                // Its last holder removed it on release: the lock is now the one of a new file.
                ::close(fd);
                fd = -1;
                if (++races > LOCK_RACES) return gave_up();
                continue;
            }
            const int e = errno;
            if (e != EWOULDBLOCK && e != EINTR) {
                ::close(fd);
                return fail(file_failure::place, "cannot lock " + lock_path + ": " + system_reason(e));
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                return gave_up();
            }
        }
        std::this_thread::sleep_for(LOCK_POLL);
    }
    // Taken from no other holder: the temporary files that a killed writer recorded in it (it
    // also left its lock file, which the last holder removes) are removed. A file at the lock's
    // name that holds anything else is no lock file of ours: it is used, but never written or
    // removed.
    const bool ours = created || remove_recorded_leftovers(fd, *target);
    struct stat st {};
    const bool this_users = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
    held_lock held;
    held.fd = fd;
    held.holders = 1;
    held.owner = ::getpid();
    held.target = target;
    held.paths.push_back(path);
    held.lock_name = lock_name;
    held.removable = ours && this_users;
    held.records = ours && writable && this_users;
    if (held.records && !created && st.st_size > 0) ::ftruncate(fd, 0);  // its records are done with
    if (!held.removable) {
        leave_for_signals(lock_slot);
    } else if (lock_slot >= 0) {
        held.lock_slot = lock_slot;
    } else {
        signals_held hold;
        held.lock_slot = enter_for_signals(folder, lock_name, fd, false);
    }
    std::lock_guard<std::mutex> guard(held_mutex);
    held_locks()[key] = std::move(held);
    key_ = key;
    target_ = target;
    return true;
}

void file_lock::release()
{
    if (key_.empty()) return;
    std::lock_guard<std::mutex> guard(held_mutex);
    auto found = held_locks().find(key_);
    if (found != held_locks().end() && found->second.owner != ::getpid()) {
        ::close(found->second.fd);  // inherited by fork: neither removed nor unlocked here
        held_locks().erase(found);
    } else if (found != held_locks().end() && --found->second.holders == 0) {
        held_lock& held = found->second;
        const int folder = held.target->folder;
        {
            signals_held hold;
            if (held.claimed) {
                // The name taken for a new file and never written: free again.
                struct stat st {};
                if (::fstatat(folder, held.target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    st.st_dev == held.claimed_device && st.st_ino == held.claimed_inode && st.st_size == 0)
                    ::unlinkat(folder, held.target->name.c_str(), 0);
                leave_for_signals(held.claimed_slot);
            }
            // Removed while still held: a waiter that opened this file sees it is gone and opens anew.
            if (held.removable) ::unlinkat(folder, held.lock_name.c_str(), 0);
            leave_for_signals(held.lock_slot);
        }
        ::close(held.fd);
        held_locks().erase(found);
    }
    key_.clear();
    target_.reset();
}

int file_lock::claim_name()
{
    error_.clear();
    if (!held()) {
        error_ = "no lock is held";
        failure_ = file_failure::name;
        return -1;
    }
    std::lock_guard<std::mutex> guard(held_mutex);
    auto found = held_locks().find(key_);
    if (found == held_locks().end()) return -1;
    held_lock& held = found->second;
    const file_target& target = *held.target;
    struct stat st {};
    if (::fstatat(target.folder, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // An empty file of this user's whose job ended before it wrote: free again. Another
        // user's is theirs, whoever may write it.
        const bool free = S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid() &&
                          replace_refusal(target, st).empty();
        return free ? 1 : 0;
    }
    if (errno != ENOENT) {
        error_ = "cannot reach " + target.path + ": " + system_reason(errno);
        failure_ = file_failure::place;
        return -1;
    }
    signals_held hold;
    const int fd = ::openat(target.folder, target.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            0666 & output_mode_limit.load());
    if (fd < 0) {
        if (errno == EEXIST) return 0;  // by a program that takes no lock
        error_ = "cannot create " + target.path + ": " + system_reason(errno);
        failure_ = file_failure::place;
        return -1;
    }
    if (::fstat(fd, &st) == 0) {
        held.claimed = true;
        held.claimed_device = st.st_dev;
        held.claimed_inode = st.st_ino;
        held.claimed_slot = enter_for_signals(target.folder, target.name, fd, true);
    }
    ::close(fd);
    return 1;
}

// ------------------------------------------------------------------ opening

namespace {

// Opens the target's regular file for reading, never blocking on a FIFO or device and never
// through a link; -1 with `error` ("the file cannot be read: " and the system's reason after
// `unreadable`, or "not a regular file") and errno.
int open_regular(const file_target& target, const std::string& unreadable, std::string& error)
{
    const int fd = ::openat(target.folder, target.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = fd < 0 ? errno : EINVAL;
        if (fd >= 0) ::close(fd);
        error = e == ELOOP || e == ENXIO || e == EINVAL ? "not a regular file" : unreadable + system_reason(e);
        errno = e;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

int open_to_extend(const file_target& target, std::string& error)
{
    const int fd = open_regular(target, "the file cannot be read: ", error);
    if (fd < 0) return -1;
    struct stat st {};
    ::fstat(fd, &st);
    error = replace_refusal(target, st);
    if (!error.empty()) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

int open_input(const std::string& path, std::string& error)
{
    target_ref target = fix_target(path, error);
    return target ? open_regular(*target, "", error) : -1;
}

mode_t limit_output_modes(mode_t allowed) { return output_mode_limit.exchange(allowed & 0777); }

bool append_to_file(const std::string& path, const std::string& text, std::string& error)
{
    target_ref target = fix_target(path, error);
    if (!target) return false;
    const int fd = ::openat(target->folder, target->name.c_str(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666 & output_mode_limit.load());
    if (fd < 0) {
        error = errno == ELOOP || errno == ENXIO ? "not a regular file" : system_reason(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) error = "not a regular file";
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = system_reason(n < 0 ? errno : EIO);
            ok = false;
        } else {
            done += size_t(n);
        }
    }
    if (::close(fd) != 0 && ok) {
        error = system_reason(errno);
        ok = false;
    }
    return ok;
}

// ------------------------------------------------------------------ replacements

replacement::replacement(replacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), signal_slot_(other.signal_slot_),
      error_(std::move(other.error_))
{
    other.forget();
}

replacement& replacement::operator=(replacement&& other) noexcept
{
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        temporary_ = std::move(other.temporary_);
        signal_slot_ = other.signal_slot_;
        error_ = std::move(other.error_);
        other.forget();
    }
    return *this;
}

void replacement::forget()
{
    target_.reset();
    temporary_.clear();
    signal_slot_ = -1;
}

std::string replacement::path() const { return active() ? target_->shown_folder + temporary_ : std::string(); }

int replacement::create(const target_ref& target, int source, long long copy_length)
{
    discard();
    error_.clear();
    if (!target) {
        error_ = "no file to write";
        return -1;
    }
    struct stat st {};
    bool exists = true;
    if (source >= 0 ? ::fstat(source, &st) != 0
                    : ::fstatat(target->folder, target->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (source >= 0 || errno != ENOENT) {
            error_ = "cannot reach " + target->path + ": " + system_reason(errno);
            return -1;
        }
        exists = false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error_ = "not a regular file";
        return -1;
    }
    if (exists) {
        error_ = replace_refusal(*target, st);
        if (!error_.empty()) return -1;
    }
    const mode_t limit = output_mode_limit.load();
    int fd = -1;
    std::string name;
    {
        signals_held hold;
        // A new file gets the mode the umask gives; one that replaces another gets the old one's
        // once its owner is set.
        // Recorded before it is made: a writer killed at any point after leaves no file unrecorded.
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            name = random_temporary_name(target->name);
            record_temporary(*target, name);
            fd = ::openat(target->folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          exists ? 0600 : 0666 & limit);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            error_ = "cannot create " + target->shown_folder + name + ": " + system_reason(errno);
            return -1;
        }
        target_ = target;
        temporary_ = name;
        signal_slot_ = enter_for_signals(target->folder, name, fd, false);
    }
    auto fail = [&](const std::string& why) {
        const int e = errno;
        error_ = why + ": " + system_reason(e);
        ::close(fd);
        std::string kept = error_;
        discard();
        error_ = kept;
        errno = e;
        return -1;
    };
    if (exists) {
        // The replacement is the same file to its readers: its owner, group and mode are kept, or
        // nothing is written.
        struct stat made {};
        if (::fstat(fd, &made) != 0) return fail("cannot create " + path());
        if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && ::fchown(fd, st.st_uid, st.st_gid) != 0)
            return fail("its owner and group cannot be kept");
        if (::fchmod(fd, st.st_mode & 07777 & (limit | ~mode_t(0777))) != 0) return fail("its mode cannot be kept");
    }
    if (source >= 0 && copy_length > 0 && !copy_bytes(source, fd, copy_length))
        return fail("cannot copy " + target->path + " into " + path());
    return fd;
}

bool replacement::replaces_a_file() const
{
    struct stat st {};
    return active() && ::fstatat(target_->folder, target_->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool replacement::put_in_place(bool durable)
{
    error_.clear();
    if (!active()) {
        error_ = "no file to put in place";
        return false;
    }
    const target_ref target = target_;
    {
        signals_held hold;
        if (::renameat(target->folder, temporary_.c_str(), target->folder, target->name.c_str()) != 0) {
            error_ = "cannot rename " + path() + " to " + target->path + ": " + system_reason(errno);
            return false;
        }
        leave_for_signals(signal_slot_);
        forget();
    }
    if (!durable) return true;
    // The new name is kept through a crash of the system as well. A folder this user may write
    // but not read cannot be synced by it.
    const int folder = ::openat(target->folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == EACCES) return true;
    if (folder < 0 || ::fsync(folder) != 0) {
        error_ = "cannot sync the folder " + folder_text(target->shown_folder) + " after " + target->path +
                 " was replaced: " + system_reason(errno);
        if (folder >= 0) ::close(folder);
        return false;
    }
    ::close(folder);
    return true;
}

bool replacement::discard()
{
    if (!active()) return true;
    bool ok = true;
    {
        signals_held hold;
        if (::unlinkat(target_->folder, temporary_.c_str(), 0) != 0 && errno != ENOENT) {
            error_ = "cannot remove " + path() + ": " + system_reason(errno);
            ok = false;
        }
        leave_for_signals(signal_slot_);
    }
    forget();
    return ok;
}

// ------------------------------------------------------------------ signals

void remove_job_files_on_signals()
{
    for (int s : JOB_SIGNALS) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;  // the program's own, or ignored
        struct sigaction handler {};
        handler.sa_handler = remove_job_files;
        sigemptyset(&handler.sa_mask);
        for (int other : JOB_SIGNALS) sigaddset(&handler.sa_mask, other);
        handler.sa_flags = SA_RESETHAND | SA_RESTART;
        ::sigaction(s, &handler, nullptr);
    }
}

}  // namespace quillon

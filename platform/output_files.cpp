#include "output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quillon {
namespace {

constexpr double DEFAULT_LOCK_WAIT_SECONDS = 60;
constexpr auto LOCK_POLL = std::chrono::milliseconds(10);  // between two tries of a held lock

// Locks this process holds: lock file path -> its descriptor and how many holders share it.
struct held_lock {
    int fd;
    int holders;
    pid_t owner;  // the process that took it: a child made by fork does not hold it
};
std::mutex held_mutex;
// Never destroyed: a lock held in another library's static object may be released at exit.
std::map<std::string, held_lock>& held_locks()
{
    static auto* locks = new std::map<std::string, held_lock>;
    return *locks;
}

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// ".<name>.lock" beside the file, its folder made absolute so that every spelling of one path
// finds the same lock in this process.
std::string lock_file_of(const std::string& target)
{
    std::string folder = folder_of(target);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "." + stem_of(name_of(target), 6) + ".lock";
}

bool same_file(int fd, const std::string& path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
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
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
            in_kernel = false;  // not between these files: read and write
        }
        char buffer[1 << 16];
        ssize_t n = ::pread(from, buffer, static_cast<size_t>(std::min<long long>(length, sizeof buffer)), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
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

// The characters mkstemp puts in place of the X's of a name.
bool temporary_character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

constexpr size_t REPLACEMENT_SUFFIX = 12;  // ".XXXXXX.part"

// A name create_replacement makes for the file `name`: "<name>.XXXXXX.part" (the name's stem when
// it is long).
bool replacement_name(const std::string& entry, const std::string& name)
{
    const std::string stem = stem_of(name, REPLACEMENT_SUFFIX);
    if (entry.size() != stem.size() + REPLACEMENT_SUFFIX || entry.compare(0, stem.size(), stem) != 0) return false;
    if (entry[stem.size()] != '.' || entry.compare(entry.size() - 5, 5, ".part") != 0) return false;
    return std::all_of(entry.begin() + long(stem.size()) + 1, entry.end() - 5, temporary_character);
}

// Removes the files a killed writer of `target` left beside it under the names create_replacement
// makes. Called by the lock's holder, so no one else is writing one of them.
void remove_stale_replacements(const std::string& target)
{
    DIR* folder = ::opendir(folder_of(target).c_str());
    if (!folder) return;
    const std::string name = name_of(target);
    while (const dirent* entry = ::readdir(folder)) {
        if (!replacement_name(entry->d_name, name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(folder), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
    }
    ::closedir(folder);
}

}  // namespace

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
    : key_(std::move(other.key_)), error_(std::move(other.error_)), busy_(other.busy_)
{
    other.key_.clear();
}

file_lock& file_lock::operator=(file_lock&& other) noexcept
{
    if (this != &other) {
        release();
        key_ = std::move(other.key_);
        error_ = std::move(other.error_);
        busy_ = other.busy_;
        other.key_.clear();
    }
    return *this;
}

bool file_lock::acquire(const std::string& path) { return take(path, true); }

bool file_lock::try_acquire(const std::string& path) { return take(path, false); }

bool file_lock::take(const std::string& path, bool wait)
{
    release();
    error_.clear();
    busy_ = false;
    const std::string target = replaced_file(path);
    const std::string key = lock_file_of(target);
    {
        std::lock_guard<std::mutex> guard(held_mutex);
        auto found = held_locks().find(key);
        if (found != held_locks().end() && found->second.owner == ::getpid()) {
            found->second.holders += 1;
            key_ = key;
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
    int fd = -1;
    bool found_standing = false;  // the lock file stood before this take opened it
    for (;;) {
        if (fd < 0) {
            fd = ::open(key.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            found_standing = false;
            if (fd < 0 && errno == EEXIST) {
                fd = ::open(key.c_str(), O_RDWR | O_CLOEXEC);
                if (fd < 0 && errno == ENOENT) continue;  // its last holder removed it meanwhile
                found_standing = true;
            }
            if (fd < 0) {
                error_ = "cannot make the lock file " + key + " for " + path + ": " + std::strerror(errno);
                return false;
            }
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (same_file(fd, key)) break;
            // Its last holder removed it on release: the lock is now the one of a new file.
            ::close(fd);
            fd = -1;
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            busy_ = true;
            error_ = "another job is writing " + path +
                     (wait ? "; gave up after waiting " + seconds_text(wait_seconds) + " seconds" : "");
            return false;
        }
        std::this_thread::sleep_for(LOCK_POLL);
    }
    // Taken from no other holder, here or elsewhere: a temporary file of this target that stands
    // now was left by a writer that was killed. Such a writer also left its lock file (the last
    // holder removes it), so only a lock file found standing calls for a look at the folder: a
    // split into one folder does not list it once a piece.
    if (found_standing) remove_stale_replacements(target);
    std::lock_guard<std::mutex> guard(held_mutex);
    held_locks()[key] = held_lock{fd, 1, ::getpid()};
    key_ = key;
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
        // Removed while still held: a waiter that opened this file sees it is gone and opens anew.
        ::unlink(key_.c_str());
        ::close(found->second.fd);
        held_locks().erase(found);
    }
    key_.clear();
}

std::string replaced_file(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;  // a link to nothing: the link itself is replaced
    std::string resolved = real;
    std::free(real);
    return resolved;
}

int create_replacement(const std::string& target, long long copy_length, std::string& temporary)
{
    std::string folder = folder_of(target);
    std::string pattern = (target.find('/') == std::string::npos ? "" : folder == "/" ? "/" : folder + "/") +
                          stem_of(name_of(target), REPLACEMENT_SUFFIX) + ".XXXXXX.part";
    int fd = ::mkostemps(pattern.data(), 5, O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        // The permissions any new file gets, not the private ones of a temporary file.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && copy_length >= 0) {
        int source = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ok = source >= 0 && copy_bytes(source, fd, copy_length);
        int saved = errno;
        if (source >= 0) ::close(source);
        errno = saved;
    }
    if (!ok) {
        int saved = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        errno = saved ? saved : EIO;
        return -1;
    }
    temporary = pattern;
    return fd;
}

bool put_in_place(const std::string& temporary, const std::string& target, bool durable)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0) return false;
    if (!durable) return true;
    // The new name is kept through a crash of the system as well.
    int folder = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool create_new_file(const std::string& path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace quillon

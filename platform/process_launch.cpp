/*
 * Starts host programs with posix_spawn after finding them in $PATH, either waiting for them or
 * leaving them to run. One process-wide launch_state, always used under its mutex, holds the
 * recording switch, the recorded starts and the programs started without waiting. Each
 * launch_program call first reaps those that have ended. watched_program sends a program's output
 * to an anonymous memory file, polls for its end with waitpid and, in stop, escalates from SIGTERM
 * to SIGKILL.
 */
#include "process_launch.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

// Read to build a changed environment, and passed as it is when none is given.
extern char** environ;

namespace quillon {

namespace {

// For example, with 100000 bytes written, output() starts reading at offset 34464.
constexpr off_t OUTPUT_KEPT = 65536;  // bytes of a watched program's output read back, its last

struct launch_state {
    std::mutex mutex;
    bool recording = false;
    std::vector<launch_record> recorded;
    std::vector<pid_t> running;  // started without waiting, not yet reaped
};

launch_state& state()
{
    // Built on first use; C++ makes that first construction thread-safe.
    static launch_state s;
    return s;
}

bool is_executable_file(const std::string& path)
{
    struct stat st{};
    // S_ISREG excludes folders, which also pass the X_OK check.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Collects the programs started earlier that have ended.
void reap_finished_locked(launch_state& s)
{
    // waitpid gives the pid for a program that ended and -1 for one that is no longer a child;
    // both are dropped, and only 0 (still running) keeps it.
    std::erase_if(s.running, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

int exit_status(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // For example, a program ended by SIGTERM (15) reports 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The name of an environment entry ("NAME=value" or "NAME").
std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The process's environment with `changes` made (see watched_program::start).
std::vector<std::string> changed_environment(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view name = variable_name(*entry);
        // An entry is dropped when any change names it, whether that change sets or removes it.
        bool changed = std::any_of(changes.begin(), changes.end(),
                                   [name](const std::string& change) { return variable_name(change) == name; });
        if (!changed) result.emplace_back(*entry);
    }
    // Only "NAME=value" changes are added back. Example: HOME=/a with changes {"HOME=/b", "LANG"}
    // gives HOME=/b and no LANG.
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos) result.push_back(change);
    return result;
}

// posix_spawn with the file actions and attributes of a clean start, standard output and error
// into `output` when it is not -1, the environment `environment` when it is given; 0 or an errno
// value.
int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& argv, const std::string& directory,
          int output = -1, const std::vector<std::string>* environment = nullptr)
{
    // These pointers point into the caller's strings, which outlive the posix_spawn call.
    std::vector<char*> variables;
    if (environment) {
        for (const std::string& entry : *environment) variables.push_back(const_cast<char*>(entry.c_str()));
        variables.push_back(nullptr);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    if (output >= 0) {
        // Both streams go to one file, so they interleave in the order they were written.
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    }
    // The program starts with no signal blocked and the default handling of every signal the
    // caller may have changed.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns its error number rather than setting errno.
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(),
                         environment ? variables.data() : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

std::string find_program(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The `<=` tries the folder after a final ':' too. An empty folder means ".": "a::b" tries a,
    // ., b.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (is_executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

int launch_program(const std::vector<std::string>& argv, const std::string& directory, bool wait)
{
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    launch_state& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Reaping on every call keeps unwaited programs from lingering as zombies.
        reap_finished_locked(s);
        if (s.recording) {
            s.recorded.push_back({argv, directory});
            // Recording accepts any name, even one not on $PATH; the lookup and spawn below run
            // without the mutex.
            return 0;
        }
    }
    std::string program = find_program(argv[0]);
    if (program.empty()) {
        errno = ENOENT;
        return -1;
    }
    pid_t pid = 0;
    // No output file and no environment are given: the program shares the caller's standard
    // streams and environment.
    int rc = spawn(pid, program, argv, directory);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    if (!wait) {
        std::lock_guard<std::mutex> lock(s.mutex);
        // A program that ends before this push is still reaped on a later call.
        s.running.push_back(pid);
        return 0;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // Only EINTR is retried; any other failure returns -1 with waitpid's errno.
        if (errno != EINTR) return -1;
    }
    return exit_status(status);
}

watched_program::~watched_program()
{
    stop(std::chrono::milliseconds(1000));
    if (output_ >= 0) close(output_);
}

bool watched_program::start(const std::vector<std::string>& argv, const std::string& directory,
                            const std::vector<std::string>& environment)
{
    // output_ stays open after a start, so each object starts a program at most once.
    if (pid_ >= 0 || output_ >= 0 || argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return false;
    }
    launch_state& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.recording) {
            s.recorded.push_back({argv, directory});
            // pid_ stays -1, so ended() is true at once and output() is empty.
            status_ = 0;
            return true;
        }
    }
    std::string program = find_program(argv[0]);
    if (program.empty()) {
        errno = ENOENT;
        return false;
    }
    // Close-on-exec keeps the file out of the program, except as the standard streams that dup2
    // gives it.
    output_ = memfd_create("quillon-program-output", MFD_CLOEXEC);
    if (output_ < 0) return false;
    const std::vector<std::string> variables = changed_environment(environment);
    int rc = spawn(pid_, program, argv, directory, output_, &variables);
    if (rc != 0) {
        // The pid's value is not to be relied on after a failed spawn, so it is reset.
        pid_ = -1;
        errno = rc;
        return false;
    }
    return true;
}

bool watched_program::ended()
{
    if (pid_ < 0) return true;
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    // A waitpid failure other than EINTR still counts as ended, with status -1.
    status_ = done == pid_ ? exit_status(status) : -1;
    pid_ = -1;
    return true;
}

void watched_program::stop(std::chrono::milliseconds grace)
{
    // ended() reaps a finished program, so the signal only goes to one that still runs.
    if (ended()) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    while (!ended()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = exit_status(status);
            pid_ = -1;
            return;
        }
        // The program is polled every 10 ms, so a 1000 ms grace is about 100 checks.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string watched_program::output() const
{
    std::string text;
    struct stat st{};
    if (output_ < 0 || fstat(output_, &st) != 0) return text;
    char buffer[4096];
    // The size is read once, but reading continues until pread returns 0, so output written
    // meanwhile is included.
    for (off_t at = std::max<off_t>(0, st.st_size - OUTPUT_KEPT);;) {
        ssize_t got = pread(output_, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, size_t(got));
        at += got;
    }
    return text;
}

void record_launches()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().recording = true;
}

std::vector<launch_record> recorded_launches()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().recorded;
}

void reset_launches()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Programs already running are left alone; only the switch and the record are reset.
    state().recording = false;
    state().recorded.clear();
}

}  // namespace quillon

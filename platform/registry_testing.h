// Test support for the registry: its numbers read and written, other programs started at once,
// another process holding the database's write lock (as a database shell holding BEGIN EXCLUSIVE
// does) or its opening turn (as a program stopped while it opens the registry does), and the ways
// a database gets damaged.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "registry.h"
#include "win_error.h"

extern char** environ;

namespace quillon {

inline LONG set_dword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The number a value holds; 0xDEADBEEF, and a test failure, when it cannot be read.
inline DWORD read_dword(HKEY key, const char* name)
{
    DWORD value = 0xDEADBEEF;
    DWORD size = sizeof value;
    EXPECT_EQ(RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
              static_cast<LONG>(ERROR_SUCCESS))
        << name;
    return value;
}

// Starts the program args[0] with the rest as its arguments (its output thrown away when
// `quiet`), without waiting for it; its process id.
inline pid_t start_program(std::vector<std::string> args, bool quiet = false)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << args[0];
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for a program started so; its exit status, or -1 when it did not exit normally.
inline int program_exit_code(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a registry_lock_holder holds.
enum class registry_hold {
    write_lock,    // the database's write lock
    opening_turn,  // the lock the processes opening the registry take turns by
};

// Another process holding a lock of the registry database (which must exist) from when the
// constructor returns until `seconds` have passed.
class registry_lock_holder {
 public:
    explicit registry_lock_holder(double seconds, registry_hold hold = registry_hold::write_lock)
    {
        std::string path = registry_database_path();
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            sqlite3* db = nullptr;
            const std::string turn = std::filesystem::path(path).parent_path().string() + "/opening.lock";
            const int turn_fd = hold == registry_hold::opening_turn ? open(turn.c_str(), O_RDWR | O_CREAT, 0600) : -1;
            bool held = hold == registry_hold::opening_turn
                            ? turn_fd >= 0 && flock(turn_fd, LOCK_EX) == 0
                            : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                                  sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE IF NOT EXISTS lock_holder(x);",
                                               nullptr, nullptr, nullptr) == SQLITE_OK;
            char answer = held ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1) _exit(1);
            usleep(static_cast<useconds_t>(seconds * 1e6));
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(held ? 0 : 1);
        }
        close(ready[1]);
        char answer = 'n';
        held_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        close(ready[0]);
    }
    ~registry_lock_holder() { release(); }
    registry_lock_holder(const registry_lock_holder&) = delete;
    registry_lock_holder& operator=(const registry_lock_holder&) = delete;

    // The lock was taken.
    bool held() const { return held_; }
    // Waits for the holder to let go and end.
    void release()
    {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Ends the holder at once, as a kill does.
    void end()
    {
        if (pid_ > 0) kill(pid_, SIGKILL);
        release();
    }

 private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// How a registry database is damaged.
enum class registry_damage {
    truncated,        // cut to half its length
    junk_page,        // the page holding the values overwritten with junk
    emptied,          // cut to 0 bytes (as a full disk or a bad copy leaves it)
    folder_in_place,  // a folder where the database should be
    read_only_folder  // the database's folder without write permission
};

inline const char* damage_name(registry_damage damage)
{
    switch (damage) {
        case registry_damage::truncated: return "truncated";
        case registry_damage::junk_page: return "junk page";
        case registry_damage::emptied: return "emptied";
        case registry_damage::folder_in_place: return "folder in its place";
        case registry_damage::read_only_folder: return "read-only folder";
    }
    return "";
}

// The bytes of the database file ("<folder>" for a folder in its place).
inline std::string registry_file_bytes(const std::string& path)
{
    if (std::filesystem::is_directory(path)) return "<folder>";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Damages the registry database of this process's registry, after closing its connection (so
// that every change is in the database file). False when that damage cannot be made here (a
// read-only folder binds nobody running as root).
inline bool damage_registry(registry_damage damage)
{
    registry_reset();
    std::string path = registry_database_path();
    std::string folder = std::filesystem::path(path).parent_path().string();
    switch (damage) {
        case registry_damage::truncated: {
            std::error_code error;
            auto size = std::filesystem::file_size(path, error);
            return !error && truncate(path.c_str(), static_cast<off_t>(size / 2)) == 0;
        }
        case registry_damage::junk_page: {
            sqlite3* db = nullptr;
            long long root = 0, page_size = 0;
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
                sqlite3_stmt* query = nullptr;
                sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                       "WHERE name = 'registry_values'", -1, &query, nullptr);
                if (sqlite3_step(query) == SQLITE_ROW) {
                    root = sqlite3_column_int64(query, 0);
                    page_size = sqlite3_column_int64(query, 1);
                }
                sqlite3_finalize(query);
            }
            sqlite3_close(db);
            if (root < 2 || page_size <= 0) return false;
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            file.seekp((root - 1) * page_size);
            std::string junk(static_cast<size_t>(page_size), '\0');
            for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 37 + 11);
            file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
            return static_cast<bool>(file);
        }
        case registry_damage::emptied: return truncate(path.c_str(), 0) == 0;
        case registry_damage::folder_in_place: {
            std::error_code error;
            std::filesystem::remove(path, error);
            return std::filesystem::create_directory(path, error);
        }
        case registry_damage::read_only_folder:
            if (geteuid() == 0) return false;
            return chmod(folder.c_str(), 0500) == 0;
    }
    return false;
}

// Gives the registry's folder its permissions back (after a read-only folder).
inline void repair_registry_folder()
{
    chmod(std::filesystem::path(registry_database_path()).parent_path().c_str(), 0700);
}

}  // namespace quillon

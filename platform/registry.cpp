#include "registry.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "codepage.h"
#include "drive_map.h"
#include "handle_table.h"
#include "registry_database.h"
#include "win_error.h"

struct registry_key {
    std::string path;  // full path from the root, as first created ("HKEY_LOCAL_MACHINE\Software\...")
};

namespace quillon {

namespace {

constexpr int DEFAULT_WAIT_MS = 10000;
constexpr char ROOT_PATH[] = "HKEY_LOCAL_MACHINE";
constexpr char DATABASE_NAME[] = "registry.db";
constexpr char COPY_INFIX[] = ".copy-";  // "registry.db.copy-PID": the database being made by process PID

const char* const SCHEMA =
    "CREATE TABLE IF NOT EXISTS registry_keys("
    "  path TEXT PRIMARY KEY COLLATE NOCASE) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS registry_values("
    "  key_path TEXT NOT NULL COLLATE NOCASE,"
    "  name TEXT NOT NULL COLLATE NOCASE,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key_path, name)) WITHOUT ROWID;";

struct connection_state {
    std::mutex mutex;
    sqlite3* db = nullptr;
    pid_t owner = 0;     // the process that opened db (a forked child must not use it)
    std::string folder;  // test override of the database's folder
    // Statements of db not in use now, kept prepared by their text: a process runs the same few
    // many times (a settings load reads every value).
    std::multimap<std::string, sqlite3_stmt*> idle;
    // Forgets the connection, closing it in the process that opened it.
    void close()
    {
        const bool own = db && owner == getpid();
        if (own)
            for (auto& [sql, statement] : idle) sqlite3_finalize(statement);
        idle.clear();
        if (own) sqlite3_close(db);
        db = nullptr;
    }
    // A plug-in's copy of this state goes when its library is unloaded: the connection goes with it.
    ~connection_state() { close(); }
};

connection_state& connection()
{
    static connection_state state;
    return state;
}

// Why this thread's last failed registry call failed.
thread_local std::string t_failure;
// The connection of the registry transaction this thread runs in, or null.
thread_local sqlite3* t_transaction = nullptr;
// The error of the last transaction of this thread that failed and was rolled back, and its
// connection: rolling back resets SQLite's own text ("not an error").
thread_local std::string t_rolled_back_error;
thread_local sqlite3* t_rolled_back_db = nullptr;

void set_failure(const std::string& path, const std::string& reason) { t_failure = path + ": " + reason; }

// How long a write waits for another: QUILLON_REGISTRY_WAIT seconds (fractions allowed), else 10 s.
int wait_ms()
{
    const char* text = std::getenv("QUILLON_REGISTRY_WAIT");
    if (!text || !*text) return DEFAULT_WAIT_MS;
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (*end || !std::isfinite(seconds) || seconds < 0 || seconds > 3600) return DEFAULT_WAIT_MS;
    return static_cast<int>(seconds * 1000);
}

handle_table<registry_key>& open_keys()
{
    static handle_table<registry_key> table;
    return table;
}

std::string database_path_locked(const connection_state& state)
{
    std::string folder = state.folder.empty() ? registry_folder() : state.folder;
    return folder + "/" + DATABASE_NAME;
}

bool exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// The endings of one database's files: the database itself, then SQLite's rollback journal, log
// and shared memory beside it. A copy goes with all of them.
const char* const DATABASE_FILE_SUFFIXES[] = {"", "-journal", "-wal", "-shm"};

// The name a process makes the database under before it is put in place: a file of its own, so
// that a half-made one of a process that was killed is never taken for the registry.
std::string copy_path(const std::string& path, pid_t pid) { return path + COPY_INFIX + std::to_string(pid); }

void remove_copy(const std::string& copy)
{
    for (const char* suffix : DATABASE_FILE_SUFFIXES) unlink((copy + suffix).c_str());
}

// The process id of a copy's file named `entry` (a copy of the database `name`, or one of its
// journal files), or 0 when the name is of no copy.
pid_t copy_owner(const std::string& entry, const std::string& name)
{
    const std::string prefix = name + COPY_INFIX;
    if (entry.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t end = prefix.size();
    while (end < entry.size() && entry[end] >= '0' && entry[end] <= '9') ++end;
    if (end == prefix.size() || end - prefix.size() > 9 || entry[prefix.size()] == '0') return 0;
    const std::string rest = entry.substr(end);
    for (const char* suffix : DATABASE_FILE_SUFFIXES)
        if (rest == suffix) return static_cast<pid_t>(std::stol(entry.substr(prefix.size(), end - prefix.size())));
    return 0;
}

// Removes the copies (and their journals) that processes killed while they made the database at
// `path` left beside it; a copy of a process that still runs stays.
void remove_dead_copies(const std::string& path)
{
    const std::filesystem::path place(path);
    DIR* folder = opendir(place.parent_path().c_str());
    if (!folder) return;
    const std::string name = place.filename().string();
    while (const dirent* entry = readdir(folder)) {
        pid_t owner = copy_owner(entry->d_name, name);
        if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info;
        if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            unlinkat(dirfd(folder), entry->d_name, 0);
    }
    closedir(folder);
}

// SQLite's reason, with the system's when a call of the system failed under it.
std::string open_failure_text(sqlite3* db)
{
    if (!db) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    if (int error = sqlite3_system_errno(db)) text += std::string(": ") + std::strerror(error);
    return text;
}

// Copies the database at its old place into `copy` (consistently, what its log holds included).
// False, with the failure set, when it could not be copied; the old file is left as it was.
bool copy_old_database(const std::string& old_path, const std::string& copy)
{
    sqlite3* old_db = nullptr;
    bool ok = sqlite3_open_v2(old_path.c_str(), &old_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(old_db, wait_ms());
        sql_statement vacuum(old_db, "VACUUM INTO ?1");
        ok = vacuum.ok() && vacuum.bind(1, copy).step() == SQLITE_DONE;
    }
    if (!ok) set_failure(old_path, "the registry could not be moved from here: " + open_failure_text(old_db));
    sqlite3_close(old_db);
    return ok;
}

// Makes `copy` (new, or the old database's copy) a registry database: in WAL mode, which is
// changed while it is this process's alone (changing the mode of a database others use needs
// them all out of it), and with its tables. False, with the failure set for `path`, when not.
bool prepare_copy(const std::string& copy, const std::string& path, const std::string& what)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
              sql_execute(db, "PRAGMA journal_mode=WAL") && sql_execute(db, SCHEMA);
    if (!ok) set_failure(path, what + open_failure_text(db));
    sqlite3_close(db);
    return ok;
}

// Puts the finished `copy` in place at `path`: synced, then linked there, which fails harmlessly
// when another process got there first.
bool place_copy(const std::string& copy, const std::string& path, const std::string& what)
{
    int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    int error = errno;
    if (fd >= 0) close(fd);
    if (ok && link(copy.c_str(), path.c_str()) != 0 && (error = errno) != EEXIST) ok = false;
    if (!ok) set_failure(path, what + std::strerror(error));
    return ok;
}

// Makes the database file at `path` when there is none: a copy of the database at its old place
// when `from_old_place` and one is there (the old file is left as it was), else a new database
// with its tables. Either is made whole under a name of this process and only then put at
// `path`, so that the registry is never a file a killed process left half-made. `alone`: this
// process has the opening turn. False, with the failure set, when it could not be made.
bool make_database(const std::string& path, bool from_old_place, bool alone)
{
    if (exists(path)) return true;
    const std::string old_path = old_registry_database_path();
    const bool moved = from_old_place && exists(old_path);
    const std::string what = moved ? "the registry could not be moved here: " : "the registry could not be made: ";
    const std::string copy = copy_path(path, getpid());
    remove_copy(copy);  // a process of this id before, which is gone: a journal of its must not be applied
    // A log or journal still beside a database that is gone is no part of the new one (without
    // the turn, it may be that of a database another process has just put in place).
    if (alone)
        for (const char* suffix : {"-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
    bool ok = (!moved || copy_old_database(old_path, copy)) && prepare_copy(copy, path, what) &&
              place_copy(copy, path, what);
    remove_copy(copy);
    return ok;
}

// True when the tables are there (read without a write lock, which another process may hold).
bool has_schema(sqlite3* db, bool& present)
{
    sql_statement query(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                            "('registry_keys', 'registry_values')");
    if (!query.ok() || query.step() != SQLITE_ROW) return false;
    present = query.number(0) == 2;
    return true;
}

// An existing database file of 0 bytes: SQLite would take it as a new, empty database, but the
// registry never makes one (a full disk or a bad copy does). False, with the failure set, then.
bool not_emptied(const std::string& path)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 0) return true;
    set_failure(path, "damaged: the file is empty");
    return false;
}

std::string seconds_text(int milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", milliseconds / 1000.0);
    return text;
}

// An exclusive lock on a file of the registry's folder while a process opens the database, waited
// for at most `wait_ms` milliseconds (none when the file cannot be made: the open then goes on as
// it would alone).
class opening_turn {
 public:
    opening_turn(const std::string& folder, int wait_ms)
        : path_(folder + "/opening.lock"), fd_(open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (fd_ < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const bool held_elsewhere = errno == EWOULDBLOCK || errno == EINTR;
            if (!held_elsewhere || std::chrono::steady_clock::now() >= deadline) {
                close(fd_);  // a file that cannot be locked: the open goes on alone
                fd_ = -1;
                busy_ = held_elsewhere;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~opening_turn()
    {
        if (fd_ >= 0) close(fd_);
    }
    opening_turn(const opening_turn&) = delete;
    opening_turn& operator=(const opening_turn&) = delete;

    // This process has the turn.
    bool held() const { return fd_ >= 0; }
    // Another process held the turn for the whole wait.
    bool busy() const { return busy_; }
    const std::string& path() const { return path_; }

 private:
    std::string path_;
    int fd_;
    bool busy_ = false;
};

// Forgets the connection; closes it only in the process that opened it.
void close_locked(connection_state& state) { state.close(); }

bool open_locked(connection_state& state)
{
    if (state.db && state.owner == getpid()) return true;
    state.db = nullptr;
    std::string path = database_path_locked(state);
    std::string folder = std::filesystem::path(path).parent_path().string();
    std::error_code ignored;
    if (state.folder.empty()) {
        // The folder is the user's own; a folder already there keeps the permissions it has.
        std::filesystem::create_directories(quillon_home(), ignored);
        mkdir(folder.c_str(), 0700);
    } else {
        std::filesystem::create_directories(folder, ignored);
    }
    // Processes that open the database at once take turns: making it, and making its tables,
    // needs it alone, and SQLite answers "locked" there without waiting.
    const int wait = wait_ms();
    opening_turn turn(folder, wait);
    if (turn.busy()) {
        set_failure(path, "the registry is busy: another process has held " + turn.path() + " longer than the wait of " +
                              seconds_text(wait) + " s (QUILLON_REGISTRY_WAIT)");
        return false;
    }
    if (!make_database(path, state.folder.empty(), turn.held())) return false;
    remove_dead_copies(path);
    if (!not_emptied(path)) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
        set_failure(path, open_failure_text(db));
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, wait);
    // WAL with NORMAL synchronisation: each commit is atomic and seen at once by every other
    // connection, and readers never wait for a writer; the log is synced at checkpoints rather
    // than at every one of the many small writes a settings save makes. The tables are made only
    // when they are missing, so that opening takes no write lock.
    bool present = false;
    if (!sql_execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") || !has_schema(db, present) ||
        (!present && !sql_transaction(db, [db] { return sql_execute(db, SCHEMA); }))) {
        set_failure(path, sql_error(db));
        sqlite3_close(db);
        return false;
    }
    state.db = db;
    state.owner = getpid();
    return true;
}

// The full path of an open key; nothing for a handle that is not open.
std::optional<std::string> key_path(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE) return std::string(ROOT_PATH);
    std::optional<registry_key> open = open_keys().find(key);
    if (!open) return std::nullopt;
    return open->path;
}

// The paths of the keys from `parent` down to `sub_key`, each a prefix of the next; empty
// components (doubled or outer back-slashes) are skipped.
std::vector<std::string> key_chain(const std::string& parent, std::string_view sub_key)
{
    std::vector<std::string> chain;
    std::string path = parent;
    size_t start = 0;
    while (start <= sub_key.size()) {
        size_t end = sub_key.find('\\', start);
        if (end == std::string_view::npos) end = sub_key.size();
        if (end > start) {
            path += '\\';
            path += sub_key.substr(start, end - start);
            chain.push_back(path);
        }
        start = end + 1;
    }
    return chain;
}

bool key_exists(sqlite3* db, const std::string& path, bool& exists)
{
    sql_statement query(db, "SELECT 1 FROM registry_keys WHERE path = ?1");
    if (!query.ok()) return false;
    int rc = query.bind(1, path).step();
    exists = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

LONG open_key(HKEY key, const std::string& sub_key, HKEY* result, bool create)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::optional<std::string> parent = key_path(key);
    if (!parent) return ERROR_INVALID_HANDLE;
    std::vector<std::string> chain = key_chain(*parent, sub_key);
    if (chain.empty()) {
        *result = open_keys().add(registry_key{*parent});
        return ERROR_SUCCESS;
    }
    bool exists = false;
    bool ok = with_registry_database([&](sqlite3* db) {
        // A key is made with every key above it: one that is there needs no write.
        if (!key_exists(db, chain.back(), exists)) return false;
        if (!create || exists) return true;
        return sql_transaction(db, [&] {
            sql_statement insert(db, "INSERT OR IGNORE INTO registry_keys(path) VALUES (?1)");
            if (!insert.ok()) return false;
            for (const std::string& path : chain) {
                if (insert.bind(1, path).step() != SQLITE_DONE) return false;
            }
            exists = true;
            return true;
        });
    });
    if (!ok) return ERROR_REGISTRY_IO_FAILED;
    if (!exists) return ERROR_FILE_NOT_FOUND;
    *result = open_keys().add(registry_key{chain.back()});
    return ERROR_SUCCESS;
}

}  // namespace

bool with_registry_database(const std::function<bool(sqlite3*)>& work)
{
    if (t_transaction) {
        if (work(t_transaction)) return true;
        set_failure(sqlite3_db_filename(t_transaction, "main"), sql_error(t_transaction));
        return false;
    }
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
    t_rolled_back_db = nullptr;
    if (!open_locked(state)) return false;
    if (work(state.db)) return true;
    set_failure(database_path_locked(state), sql_error(state.db));
    return false;
}

bool registry_transaction(bool write, const std::function<bool()>& work)
{
    if (t_transaction) return work();
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
    t_rolled_back_db = nullptr;
    if (!open_locked(state)) return false;
    if (!sql_execute(state.db, write ? "BEGIN IMMEDIATE" : "BEGIN")) {
        set_failure(database_path_locked(state), sqlite3_errmsg(state.db));
        return false;
    }
    t_transaction = state.db;
    bool ok = work();
    t_transaction = nullptr;
    if (ok && sql_execute(state.db, "COMMIT")) return true;
    if (ok) set_failure(database_path_locked(state), sqlite3_errmsg(state.db));
    sql_execute(state.db, "ROLLBACK");
    return false;
}

std::string registry_failure() { return t_failure; }

std::string old_registry_database_path() { return quillon_home() + "/" + DATABASE_NAME; }

// A statement of the registry's connection runs under its lock, as every use of it does: one kept
// prepared is taken, and given back when it goes.
sql_statement::sql_statement(sqlite3* db, const char* sql) : text_(sql)
{
    connection_state& state = connection();
    const bool registry = db && db == state.db;
    if (registry) {
        auto kept = state.idle.find(text_);
        if (kept != state.idle.end()) {
            statement_ = kept->second;
            state.idle.erase(kept);
            return;
        }
    }
    if (sqlite3_prepare_v3(db, sql, -1, registry ? SQLITE_PREPARE_PERSISTENT : 0, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

sql_statement::~sql_statement()
{
    connection_state& state = connection();
    if (!statement_ || sqlite3_db_handle(statement_) != state.db) {
        sqlite3_finalize(statement_);
        return;
    }
    // Reset as finalising would: a failed step's error stays the connection's.
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    state.idle.emplace(std::move(text_), statement_);
}

sql_statement& sql_statement::bind(int index, std::string_view text)
{
    sqlite3_reset(statement_);
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

sql_statement& sql_statement::bind(int index, long long number)
{
    sqlite3_reset(statement_);
    sqlite3_bind_int64(statement_, index, number);
    return *this;
}

sql_statement& sql_statement::bind_blob(int index, const void* data, size_t size)
{
    sqlite3_reset(statement_);
    // A zero-length blob, never NULL, so an empty value still exists.
    static const char nothing = 0;
    sqlite3_bind_blob64(statement_, index, size ? data : &nothing, size, SQLITE_TRANSIENT);
    return *this;
}

int sql_statement::step() { return sqlite3_step(statement_); }

long long sql_statement::number(int column) const { return sqlite3_column_int64(statement_, column); }

std::string sql_statement::text(int column) const
{
    const void* bytes = sqlite3_column_blob(statement_, column);
    int size = sqlite3_column_bytes(statement_, column);
    if (!bytes || size <= 0) return {};
    return std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

bool sql_execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace {

// Keeps the text of the error that failed a transaction of `db`, for sql_error after the rollback.
void keep_error(sqlite3* db)
{
    t_rolled_back_db = sqlite3_errcode(db) == SQLITE_OK ? nullptr : db;
    if (t_rolled_back_db) t_rolled_back_error = sqlite3_errmsg(db);
}

}  // namespace

std::string sql_error(sqlite3* db)
{
    if (t_rolled_back_db != db) return sqlite3_errmsg(db);
    t_rolled_back_db = nullptr;
    return t_rolled_back_error;
}

bool sql_transaction(sqlite3* db, const std::function<bool()>& work)
{
    // Inside a transaction already (a registry transaction): a part of it that fails whole.
    if (!sqlite3_get_autocommit(db)) {
        if (!sql_execute(db, "SAVEPOINT part")) return false;
        if (work() && sql_execute(db, "RELEASE part")) return true;
        keep_error(db);
        sql_execute(db, "ROLLBACK TO part");
        sql_execute(db, "RELEASE part");
        return false;
    }
    if (!sql_execute(db, "BEGIN IMMEDIATE")) return false;
    if (work() && sql_execute(db, "COMMIT")) return true;
    keep_error(db);
    sql_execute(db, "ROLLBACK");
    return false;
}

void registry_set_folder(const std::string& folder)
{
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
    close_locked(state);
    state.folder = folder;
}

std::string registry_database_path()
{
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
    return database_path_locked(state);
}

void registry_reset()
{
    registry_set_folder("");
    open_keys().clear();
}

}  // namespace quillon

LONG RegOpenKeyA(HKEY key, LPCSTR sub_key, HKEY* result)
{
    return static_cast<LONG>(quillon::open_key(key, sub_key ? sub_key : "", result, false));
}

LONG RegOpenKeyW(HKEY key, LPCWSTR sub_key, HKEY* result)
{
    return static_cast<LONG>(quillon::open_key(key, sub_key ? quillon::utf8_from_utf16(sub_key) : "", result, false));
}

LONG RegCreateKeyW(HKEY key, LPCWSTR sub_key, HKEY* result)
{
    return static_cast<LONG>(quillon::open_key(key, sub_key ? quillon::utf8_from_utf16(sub_key) : "", result, true));
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* data_size)
{
    if (data && !data_size) return ERROR_INVALID_PARAMETER;
    std::optional<std::string> path = quillon::key_path(key);
    if (!path) return ERROR_INVALID_HANDLE;
    bool found = false;
    DWORD stored_type = 0;
    std::string bytes;
    bool ok = quillon::with_registry_database([&](sqlite3* db) {
        quillon::sql_statement query(db, "SELECT type, data FROM registry_values WHERE key_path = ?1 AND name = ?2");
        if (!query.ok()) return false;
        query.bind(1, *path).bind(2, name ? name : "");
        int rc = query.step();
        if (rc == SQLITE_ROW) {
            found = true;
            stored_type = static_cast<DWORD>(query.number(0));
            bytes = query.text(1);
        }
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    });
    if (!ok) return ERROR_REGISTRY_IO_FAILED;
    if (!found) return ERROR_FILE_NOT_FOUND;
    if (type) *type = stored_type;
    DWORD size = static_cast<DWORD>(bytes.size());
    if (!data) {
        if (data_size) *data_size = size;
        return ERROR_SUCCESS;
    }
    if (*data_size < size) {
        *data_size = size;
        return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(data, bytes.data(), size);
    *data_size = size;
    return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD data_size)
{
    if (!data && data_size) return ERROR_INVALID_PARAMETER;
    std::optional<std::string> path = quillon::key_path(key);
    if (!path) return ERROR_INVALID_HANDLE;
    bool ok = quillon::with_registry_database([&](sqlite3* db) {
        // A value that holds these bytes already is left as it is: a write that changes nothing
        // takes no write lock, and leaves nothing for the log to sync when the process ends.
        // (The query is finalised before the write, so that the write's error is the one kept.)
        int found = SQLITE_ERROR;
        {
            quillon::sql_statement same(
                db, "SELECT 1 FROM registry_values WHERE key_path = ?1 AND name = ?2 AND type = ?3 AND data = ?4");
            if (!same.ok()) return false;
            same.bind(1, *path).bind(2, name ? name : "").bind(3, static_cast<long long>(type));
            found = same.bind_blob(4, data, data_size).step();
        }
        if (found == SQLITE_ROW) return true;
        if (found != SQLITE_DONE) return false;
        quillon::sql_statement insert(
            db, "INSERT OR REPLACE INTO registry_values(key_path, name, type, data) VALUES (?1, ?2, ?3, ?4)");
        if (!insert.ok()) return false;
        insert.bind(1, *path).bind(2, name ? name : "").bind(3, static_cast<long long>(type)).bind_blob(4, data, data_size);
        return insert.step() == SQLITE_DONE;
    });
    return ok ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
    return quillon::open_keys().remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

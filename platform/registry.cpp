#include "registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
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
    // A plug-in's copy of this state goes when its library is unloaded: the connection goes with it.
    ~connection_state()
    {
        if (db && owner == getpid()) sqlite3_close(db);
    }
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

// Copies the database at its old place to `path` when there is one there and none at `path`: a
// consistent copy is written under a name of this process, synced, and then linked to `path`,
// which fails harmlessly when another process got there first. The old file is left as it was.
// False, with the failure set, when the old database could not be copied.
bool move_old_database(const std::string& path)
{
    std::string old_path = old_registry_database_path();
    if (exists(path) || !exists(old_path)) return true;
    sqlite3* old_db = nullptr;
    bool ok = sqlite3_open_v2(old_path.c_str(), &old_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    std::string copy = path + ".copy-" + std::to_string(getpid());
    unlink(copy.c_str());
    if (ok) {
        sqlite3_busy_timeout(old_db, wait_ms());
        sql_statement vacuum(old_db, "VACUUM INTO ?1");
        ok = vacuum.ok() && vacuum.bind(1, copy).step() == SQLITE_DONE;
    }
    if (!ok) set_failure(old_path, std::string("the registry could not be moved from here: ") + sqlite3_errmsg(old_db));
    sqlite3_close(old_db);
    // The copy is put in WAL mode while it is this process's alone: changing the mode of a
    // database others use needs them all out of it.
    if (ok) {
        sqlite3* copy_db = nullptr;
        ok = sqlite3_open_v2(copy.c_str(), &copy_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
             sql_execute(copy_db, "PRAGMA journal_mode=WAL");
        if (!ok) set_failure(path, std::string("the registry could not be moved here: ") + sqlite3_errmsg(copy_db));
        sqlite3_close(copy_db);
    }
    if (ok) {
        int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ok = fd >= 0 && fsync(fd) == 0;
        int error = errno;
        if (fd >= 0) close(fd);
        if (ok && link(copy.c_str(), path.c_str()) != 0 && (error = errno) != EEXIST) ok = false;
        if (!ok) set_failure(path, std::string("the registry could not be moved here: ") + std::strerror(error));
    }
    unlink(copy.c_str());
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

// An exclusive lock on a file of the registry's folder while a process opens the database (none
// when the file cannot be made: the open then goes on as it would alone).
class opening_turn {
 public:
    explicit opening_turn(const std::string& folder)
        : fd_(open((folder + "/opening.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~opening_turn()
    {
        if (fd_ >= 0) close(fd_);
    }
    opening_turn(const opening_turn&) = delete;
    opening_turn& operator=(const opening_turn&) = delete;

 private:
    int fd_;
};

// Forgets the connection; closes it only in the process that opened it.
void close_locked(connection_state& state)
{
    if (state.db && state.owner == getpid()) sqlite3_close(state.db);
    state.db = nullptr;
}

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
        if (!move_old_database(path)) return false;
    } else {
        std::filesystem::create_directories(folder, ignored);
    }
    // Processes that open the database at once take turns: turning a new database to WAL and
    // making its tables need it alone, and SQLite answers "locked" there without waiting.
    opening_turn turn(folder);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        set_failure(path, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, wait_ms());
    // WAL with NORMAL synchronisation: each commit is atomic and seen at once by every other
    // connection, and readers never wait for a writer; the log is synced at checkpoints rather
    // than at every one of the many small writes a settings save makes. The tables are made only
    // when they are missing, so that opening takes no write lock.
    bool present = false;
    if (!sql_execute(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;") || !has_schema(db, present) ||
        (!present && !sql_transaction(db, [db] { return sql_execute(db, SCHEMA); }))) {
        set_failure(path, sqlite3_errmsg(db));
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
        if (!create) return key_exists(db, chain.back(), exists);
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
        set_failure(sqlite3_db_filename(t_transaction, "main"), sqlite3_errmsg(t_transaction));
        return false;
    }
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!open_locked(state)) return false;
    if (work(state.db)) return true;
    set_failure(database_path_locked(state), sqlite3_errmsg(state.db));
    return false;
}

bool registry_transaction(bool write, const std::function<bool()>& work)
{
    if (t_transaction) return work();
    connection_state& state = connection();
    std::lock_guard<std::mutex> lock(state.mutex);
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

sql_statement::sql_statement(sqlite3* db, const char* sql)
{
    if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

sql_statement::~sql_statement() { sqlite3_finalize(statement_); }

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

bool sql_transaction(sqlite3* db, const std::function<bool()>& work)
{
    // Inside a transaction already (a registry transaction): a part of it that fails whole.
    if (!sqlite3_get_autocommit(db)) {
        if (!sql_execute(db, "SAVEPOINT part")) return false;
        if (work()) return sql_execute(db, "RELEASE part");
        sql_execute(db, "ROLLBACK TO part");
        sql_execute(db, "RELEASE part");
        return false;
    }
    if (!sql_execute(db, "BEGIN IMMEDIATE")) return false;
    if (work() && sql_execute(db, "COMMIT")) return true;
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

// The database file that the registry and the spooler keep their state in, shared by every
// process of the system; for platform code only.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>

namespace quillon {

// Runs `work` on the process's connection, opened on first use (WAL mode, busy timeout, schema
// created). Threads of the process take turns. False when the database cannot be opened or
// `work` returns false.
bool with_registry_database(const std::function<bool(sqlite3*)>& work);

// One prepared statement, finalised when it goes.
class sql_statement {
 public:
    sql_statement(sqlite3* db, const char* sql);
    ~sql_statement();
    sql_statement(const sql_statement&) = delete;
    sql_statement& operator=(const sql_statement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    sql_statement& bind(int index, std::string_view text);
    sql_statement& bind(int index, long long number);
    sql_statement& bind_blob(int index, const void* data, size_t size);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    long long number(int column) const;
    std::string text(int column) const;  // also a blob's bytes

 private:
    sqlite3_stmt* statement_ = nullptr;
    std::string text_;  // as given, which a statement kept prepared is found by
};

// Runs statements without results; false on any error.
bool sql_execute(sqlite3* db, const char* sql);

// Runs `work` inside one write transaction (taken at once, so writers queue on the busy timeout
// rather than fail half-way); commits when it returns true, else rolls back.
bool sql_transaction(sqlite3* db, const std::function<bool()>& work);

// Why the last call of this thread on `db` failed: SQLite's text, or, after a transaction above
// that failed, the text of the error that failed it (the rollback resets SQLite's own).
std::string sql_error(sqlite3* db);

}  // namespace quillon

/*
 * Keeps a print spooler's state in tables of the registry database: one installed printer with an
 * availability flag, the default printer's name, and an ordered list of forms that starts with the
 * standard paper sizes. Every database call goes through with_spooler, which creates and fills the
 * tables in a transaction the first time the 'installed' marker is missing. Open printer handles
 * exist only in this process's handle table, and spooler_reset empties it. The exported calls
 * check the handle and level first, then query or change the tables. They report through finish,
 * which turns a database failure into ERROR_ACCESS_DENIED and sets the last error.
 */
#include "spooler.h"

#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "handle_table.h"
#include "registry_database.h"
#include "win_error.h"

namespace quillon {

// The record of DocumentPropertiesA's calls (document_properties.cpp) is emptied with the spooler.
void forget_document_properties_calls();

namespace {

// One per successful OpenPrinterA. The name is the spelling stored in spooler_printers, which may
// differ in case from the caller's, because the lookup ignores case.
struct open_printer {
    std::string name;  // as installed
};

// A function-local static, so the table is built on first use.
handle_table<open_printer>& open_printers()
{
    static handle_table<open_printer> table;
    return table;
}

// The longest name AddFormA accepts, not counting the terminator.
constexpr size_t MAX_FORM_NAME = 63;

// Names are compared without case, so "a4" finds "A4", and a second form differing only in case
// breaks UNIQUE. AUTOINCREMENT keeps the insertion order and never reuses the position of a
// deleted row.
const char* const SPOOLER_SCHEMA =
    "CREATE TABLE IF NOT EXISTS spooler_state(item TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS spooler_printers("
    "  name TEXT PRIMARY KEY COLLATE NOCASE, available INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS spooler_forms("
    "  position INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    "  flags INTEGER NOT NULL,"
    "  width INTEGER NOT NULL, height INTEGER NOT NULL,"
    "  area_left INTEGER NOT NULL, area_top INTEGER NOT NULL,"
    "  area_right INTEGER NOT NULL, area_bottom INTEGER NOT NULL);";

struct standard_form {
    const char* name;
    LONG width;   // thousandths of a millimetre
    LONG height;
};

// Rounds to the nearest thousandth of a millimetre for positive values: in(8.5) gives 215900 and
// mm(210) gives 210000.
constexpr LONG mm(double v) { return static_cast<LONG>(v * 1000 + 0.5); }
constexpr LONG in(double v) { return static_cast<LONG>(v * 25400 + 0.5); }

// The standard forms in the spooler's order: the first 47 stand at the positions of the usual
// paper numbers (A4 is 9), so a form's 1-based position is its paper index.
const standard_form STANDARD_FORMS[] = {
    {"Letter", in(8.5), in(11)},
    {"Letter Small", in(8.5), in(11)},
    {"Tabloid", in(11), in(17)},
    {"Ledger", in(17), in(11)},
    {"Legal", in(8.5), in(14)},
    {"Statement", in(5.5), in(8.5)},
    {"Executive", in(7.25), in(10.5)},
    {"A3", mm(297), mm(420)},
    {"A4", mm(210), mm(297)},
    {"A4 Small", mm(210), mm(297)},
    {"A5", mm(148), mm(210)},
    {"B4 (JIS)", mm(257), mm(364)},
    {"B5 (JIS)", mm(182), mm(257)},
    {"Folio", in(8.5), in(13)},
    {"Quarto", mm(215), mm(275)},
    {"10x14", in(10), in(14)},
    {"11x17", in(11), in(17)},
    {"Note", in(8.5), in(11)},
    {"Envelope #9", in(3.875), in(8.875)},
    {"Envelope #10", in(4.125), in(9.5)},
    {"Envelope #11", in(4.5), in(10.375)},
    {"Envelope #12", in(4.75), in(11)},
    {"Envelope #14", in(5), in(11.5)},
    {"C size sheet", in(17), in(22)},
    {"D size sheet", in(22), in(34)},
    {"E size sheet", in(34), in(44)},
    {"Envelope DL", mm(110), mm(220)},
    {"Envelope C5", mm(162), mm(229)},
    {"Envelope C3", mm(324), mm(458)},
    {"Envelope C4", mm(229), mm(324)},
    {"Envelope C6", mm(114), mm(162)},
    {"Envelope C65", mm(114), mm(229)},
    {"Envelope B4", mm(250), mm(353)},
    {"Envelope B5", mm(176), mm(250)},
    {"Envelope B6", mm(176), mm(125)},
    {"Envelope", mm(110), mm(230)},
    {"Envelope Monarch", in(3.875), in(7.5)},
    {"6 3/4 Envelope", in(3.625), in(6.5)},
    {"US Std Fanfold", in(14.875), in(11)},
    {"German Std Fanfold", in(8.5), in(12)},
    {"German Legal Fanfold", in(8.5), in(13)},
    {"B4 (ISO)", mm(250), mm(353)},
    {"Japanese Postcard", mm(100), mm(148)},
    {"9x11", in(9), in(11)},
    {"10x11", in(10), in(11)},
    {"15x11", in(15), in(11)},
    {"Envelope Invite", mm(220), mm(220)},
    {"Letter Extra", in(9.5), in(12)},
    {"Legal Extra", in(9.5), in(15)},
    {"Tabloid Extra", in(11.69), in(18)},
    {"A4 Extra", in(9.27), in(12.69)},
    {"Letter Transverse", in(8.275), in(11)},
    {"A4 Transverse", mm(210), mm(297)},
    {"Letter Extra Transverse", in(9.275), in(12)},
    {"SuperA", mm(227), mm(356)},
    {"SuperB", mm(305), mm(487)},
    {"Letter Plus", in(8.5), in(12.69)},
    {"A4 Plus", mm(210), mm(330)},
    {"A5 Transverse", mm(148), mm(210)},
    {"B5 (JIS) Transverse", mm(182), mm(257)},
    {"A3 Extra", mm(322), mm(445)},
    {"A5 Extra", mm(174), mm(235)},
    {"B5 (ISO) Extra", mm(201), mm(276)},
    {"A2", mm(420), mm(594)},
    {"A3 Transverse", mm(297), mm(420)},
    {"A3 Extra Transverse", mm(322), mm(445)},
};

// Binds width, height and the imageable area's left, top, right and bottom from `first` on.
void bind_geometry(sql_statement& statement, int first, const SIZEL& size, const RECTL& area)
{
    // Parameters first to first+5 take width, height, left, top, right and bottom; the insert
    // starts at 3 and SetFormA's update at 2.
    const LONG values[] = {size.cx, size.cy, area.left, area.top, area.right, area.bottom};
    for (int i = 0; i < 6; ++i) statement.bind(first + i, static_cast<long long>(values[i]));
}

// False when the statement cannot be prepared or does not run to completion, for example when the
// name already exists.
bool insert_form(sqlite3* db, const char* name, DWORD flags, const SIZEL& size, const RECTL& area)
{
    sql_statement insert(db,
                         "INSERT INTO spooler_forms(name, flags, width, height, area_left, area_top, area_right,"
                         " area_bottom) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (!insert.ok()) return false;
    bind_geometry(insert.bind(1, name).bind(2, static_cast<long long>(flags)), 3, size, area);
    return insert.step() == SQLITE_DONE;
}

// Whether the spooler has been installed in this database (its tables may not exist yet).
bool installed(sqlite3* db)
{
    // Before the schema exists the statement fails to prepare, which reads as not installed rather
    // than as an error.
    sql_statement query(db, "SELECT 1 FROM spooler_state WHERE item = 'installed'");
    return query.ok() && query.step() == SQLITE_ROW;
}

// First use of the spooler in this database: the printer, its being the default and the forms.
bool install(sqlite3* db)
{
    // The schema uses IF NOT EXISTS, so running it again is harmless. The marker is checked again
    // because another process may have installed between the caller's check and this transaction.
    if (!sql_execute(db, SPOOLER_SCHEMA)) return false;
    if (installed(db)) return true;  // another process was first
    sql_statement printer(db, "INSERT INTO spooler_printers(name, available) VALUES (?1, 1)");
    sql_statement state(db, "INSERT OR REPLACE INTO spooler_state(item, value) VALUES (?1, ?2)");
    if (!printer.ok() || !state.ok()) return false;
    if (printer.bind(1, QUILLON_PRINTER_NAME).step() != SQLITE_DONE) return false;
    if (state.bind(1, "default_printer").bind(2, QUILLON_PRINTER_NAME).step() != SQLITE_DONE) return false;
    // Built-in forms take their whole sheet as the imageable area.
    for (const standard_form& form : STANDARD_FORMS) {
        if (!insert_form(db, form.name, FORM_BUILTIN, {form.width, form.height}, {0, 0, form.width, form.height}))
            return false;
    }
    // The marker is written last, so installed() turns true only after the printer, the default
    // and every form are in.
    return state.bind(1, "installed").bind(2, "1").step() == SQLITE_DONE;
}

// Runs `work` on the database with the spooler installed; false when either fails.
bool with_spooler(const std::function<bool(sqlite3*)>& work)
{
    return with_registry_database([&](sqlite3* db) {
        // Install runs only when the marker is missing, and inside one transaction.
        if (!installed(db) && !sql_transaction(db, [db] { return install(db); })) return false;
        return work(db);
    });
}

struct form_row {
    DWORD flags = 0;
    std::string name;
    SIZEL size{};
    RECTL area{};
};

// Appends rows in position order; true only when every row was read.
bool read_forms(sqlite3* db, std::vector<form_row>& forms)
{
    sql_statement query(db,
                        "SELECT flags, name, width, height, area_left, area_top, area_right, area_bottom"
                        " FROM spooler_forms ORDER BY position");
    if (!query.ok()) return false;
    int rc;
    while ((rc = query.step()) == SQLITE_ROW) {
        form_row row;
        row.flags = static_cast<DWORD>(query.number(0));
        row.name = query.text(1);
        row.size = {static_cast<LONG>(query.number(2)), static_cast<LONG>(query.number(3))};
        row.area = {static_cast<LONG>(query.number(4)), static_cast<LONG>(query.number(5)),
                    static_cast<LONG>(query.number(6)), static_cast<LONG>(query.number(7))};
        forms.push_back(std::move(row));
    }
    return rc == SQLITE_DONE;
}

// The flags of form `name`; nothing when there is none. False on a database error.
bool find_form(sqlite3* db, const char* name, std::optional<DWORD>& flags)
{
    sql_statement query(db, "SELECT flags FROM spooler_forms WHERE name = ?1");
    if (!query.ok()) return false;
    int rc = query.bind(1, name).step();
    if (rc == SQLITE_ROW) flags = static_cast<DWORD>(query.number(0));
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// ERROR_SUCCESS for an open printer handle and level 1 (the only level of forms); else why not.
DWORD printer_call_error(HANDLE printer, DWORD level = 1)
{
    // The handle is checked before the level, so a bad handle with a bad level reports
    // ERROR_INVALID_HANDLE.
    if (!open_printers().find(printer)) return ERROR_INVALID_HANDLE;
    return level == 1 ? ERROR_SUCCESS : ERROR_INVALID_LEVEL;
}

// Checks a printer handle and a level-1 form record; sets the last error when they are wrong.
bool form_call_ok(HANDLE printer, DWORD level, const void* form)
{
    DWORD error = printer_call_error(printer, level);
    if (error == ERROR_SUCCESS && !form) error = ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS) return true;
    SetLastError(error);
    return false;
}

// Both sides must be positive; the imageable area is not checked.
bool size_ok(const FORM_INFO_1A& form) { return form.Size.cx > 0 && form.Size.cy > 0; }

// Turns a spooler call's outcome into its BOOL result: `error` 0 is success.
BOOL finish(bool database_ok, DWORD error)
{
    // A database failure overrides whatever error was found.
    if (!database_ok) error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

// Runs `change` in one transaction when `name` is a user form (SetFormA, DeleteFormA); the
// spooler call's result.
BOOL change_user_form(const char* name, const std::function<bool(sqlite3*)>& change)
{
    // A missing name gives ERROR_INVALID_FORM_NAME, and a form whose flags are not exactly
    // FORM_USER gives ERROR_ACCESS_DENIED. The lambda returns true in both cases, so the
    // transaction counts as successful and nothing is changed.
    DWORD error = ERROR_SUCCESS;
    bool ok = with_spooler([&](sqlite3* db) {
        return sql_transaction(db, [&] {
            std::optional<DWORD> flags;
            if (!find_form(db, name, flags)) return false;
            if (!flags) error = ERROR_INVALID_FORM_NAME;
            else if (*flags != FORM_USER) error = ERROR_ACCESS_DENIED;
            else return change(db);
            return true;
        });
    });
    return finish(ok, error);
}

}  // namespace

// Empty when the database cannot be read or no default is stored.
std::string default_printer()
{
    std::string name;
    with_spooler([&](sqlite3* db) {
        sql_statement query(db, "SELECT value FROM spooler_state WHERE item = 'default_printer'");
        if (query.ok() && query.step() == SQLITE_ROW) name = query.text(0);
        return true;
    });
    return name;
}

bool spooler_set_printer_available(const std::string& name, bool available)
{
    bool changed = false;
    with_spooler([&](sqlite3* db) {
        sql_statement update(db, "UPDATE spooler_printers SET available = ?2 WHERE name = ?1");
        if (!update.ok()) return false;
        // True only when exactly one row was updated; the name matches without regard to case.
        changed = update.bind(1, name).bind(2, available ? 1LL : 0LL).step() == SQLITE_DONE &&
                  sqlite3_changes(db) == 1;
        return changed;
    });
    return changed;
}

// `name` is left untouched when the handle is unknown.
bool printer_of_handle(HANDLE printer, std::string& name)
{
    std::optional<open_printer> p = open_printers().find(printer);
    if (p) name = p->name;
    return p.has_value();
}

// `paper` is 1-based. Paper 9 reads offset 8, which is "A4" at 210000 × 297000. Built-in forms
// come first and can never be deleted, so their offsets are stable. User forms come after them, so
// a number past the built-ins can name a user form.
bool paper_form(int paper, std::string& name, SIZEL& size)
{
    if (paper <= 0) return false;
    // Only read: a spooler not installed yet holds the standard forms, and a print must not wait
    // for another process's write to install it.
    auto standard = [&] {
        if (static_cast<size_t>(paper) > std::size(STANDARD_FORMS)) return false;
        const standard_form& form = STANDARD_FORMS[paper - 1];
        name = form.name;
        size = {form.width, form.height};
        return true;
    };
    bool found = false, read = false;
    with_registry_database([&](sqlite3* db) {
        if (!installed(db)) return false;
        sql_statement query(db, "SELECT name, width, height FROM spooler_forms ORDER BY position LIMIT 1 OFFSET ?1");
        if (!query.ok()) return false;
        int rc = query.bind(1, static_cast<long long>(paper - 1)).step();
        if (rc == SQLITE_ROW) {
            name = query.text(0);
            size = {static_cast<LONG>(query.number(1)), static_cast<LONG>(query.number(2))};
            found = true;
        }
        read = rc == SQLITE_ROW || rc == SQLITE_DONE;
        return read;
    });
    // A database error or an uninstalled spooler falls back to the standard table; a number past
    // that table is refused.
    return read ? found : standard();
}

// Only this process's memory is cleared; the database tables stay as they are.
void spooler_reset()
{
    open_printers().clear();
    forget_document_properties_calls();
}

}  // namespace quillon

using namespace quillon;

BOOL OpenPrinterA(LPCSTR name, HANDLE* printer, PRINTER_DEFAULTSA*)
{
    // Cleared first, so the caller sees null on every failure.
    if (printer) *printer = nullptr;
    if (!name || !*name || !printer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string installed;
    bool available = false;
    bool ok = with_spooler([&](sqlite3* db) {
        sql_statement query(db, "SELECT name, available FROM spooler_printers WHERE name = ?1");
        if (!query.ok()) return false;
        int rc = query.bind(1, name).step();
        if (rc == SQLITE_ROW) {
            installed = query.text(0);
            available = query.number(1) != 0;
        }
        return rc == SQLITE_ROW || rc == SQLITE_DONE;
    });
    // An unknown name and an unavailable printer both give ERROR_INVALID_PRINTER_NAME.
    if (!ok || !available) {
        SetLastError(ok ? ERROR_INVALID_PRINTER_NAME : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *printer = open_printers().add(open_printer{installed});
    return TRUE;
}

BOOL ClosePrinter(HANDLE printer)
{
    // Fails for a handle that was never opened or is already closed.
    if (!open_printers().remove(printer)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL SetDefaultPrinterA(LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
    }
    DWORD error = ERROR_SUCCESS;
    bool ok = with_spooler([&](sqlite3* db) {
        // The SELECT yields a row only when the printer exists, so an unknown name inserts nothing
        // and sqlite3_changes is 0. The stored value is the installed spelling.
        sql_statement update(db,
                             "INSERT OR REPLACE INTO spooler_state(item, value)"
                             " SELECT 'default_printer', name FROM spooler_printers WHERE name = ?1");
        if (!update.ok() || update.bind(1, name).step() != SQLITE_DONE) return false;
        if (sqlite3_changes(db) != 1) error = ERROR_INVALID_PRINTER_NAME;
        return true;
    });
    return finish(ok, error);
}

BOOL EnumFormsA(HANDLE printer, DWORD level, BYTE* forms, DWORD size, DWORD* needed, DWORD* returned)
{
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *returned = 0;
    if (DWORD error = printer_call_error(printer, level)) return finish(true, error);
    std::vector<form_row> rows;
    // A read failure is reported as ERROR_ACCESS_DENIED by finish.
    if (!with_spooler([&](sqlite3* db) { return read_forms(db, rows); })) return finish(false, ERROR_SUCCESS);
    // Each record plus each name with its terminator: two forms "A4" and "Letter" need 2 ×
    // sizeof(FORM_INFO_1A) + 3 + 7 bytes.
    size_t total = rows.size() * sizeof(FORM_INFO_1A);
    for (const form_row& row : rows) total += row.name.size() + 1;
    *needed = static_cast<DWORD>(total);
    // `needed` is already set, so a caller can retry with a large enough buffer.
    if (!forms || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // The records first, then the names they point at; copied bytewise, as the caller's buffer
    // need not be aligned.
    BYTE* text = forms + rows.size() * sizeof(FORM_INFO_1A);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::memcpy(text, rows[i].name.c_str(), rows[i].name.size() + 1);
        // Each pName points into the caller's own buffer, at the name just copied.
        FORM_INFO_1A record{rows[i].flags, reinterpret_cast<LPSTR>(text), rows[i].size, rows[i].area};
        std::memcpy(forms + i * sizeof(FORM_INFO_1A), &record, sizeof record);
        text += rows[i].name.size() + 1;
    }
    *returned = static_cast<DWORD>(rows.size());
    return TRUE;
}

BOOL AddFormA(HANDLE printer, DWORD level, BYTE* form)
{
    if (!form_call_ok(printer, level, form)) return FALSE;
    FORM_INFO_1A record;
    // Read bytewise, so the caller's buffer need not be aligned.
    std::memcpy(&record, form, sizeof record);
    size_t length = record.pName ? std::strlen(record.pName) : 0;
    // The name must be 1 to 63 characters long and both sides positive.
    if (length == 0 || length > MAX_FORM_NAME || !size_ok(record)) return finish(true, ERROR_INVALID_PARAMETER);
    DWORD error = ERROR_SUCCESS;
    bool ok = with_spooler([&](sqlite3* db) {
        return sql_transaction(db, [&] {
            std::optional<DWORD> flags;
            if (!find_form(db, record.pName, flags)) return false;
            // Any existing form with this name, built-in or user and in any case, gives
            // ERROR_FILE_EXISTS.
            if (flags) {
                error = ERROR_FILE_EXISTS;
                return true;
            }
            return insert_form(db, record.pName, FORM_USER, record.Size, record.ImageableArea);
        });
    });
    return finish(ok, error);
}

BOOL SetFormA(HANDLE printer, LPCSTR name, DWORD level, BYTE* form)
{
    if (!form_call_ok(printer, level, form)) return FALSE;
    FORM_INFO_1A record;
    std::memcpy(&record, form, sizeof record);
    // A null name gives ERROR_INVALID_FORM_NAME, and a bad size ERROR_INVALID_PARAMETER. The form
    // is found by `name`, and the record's own pName is ignored.
    if (!name || !size_ok(record)) return finish(true, name ? ERROR_INVALID_PARAMETER : ERROR_INVALID_FORM_NAME);
    return change_user_form(name, [&](sqlite3* db) {
        sql_statement update(db,
                             "UPDATE spooler_forms SET width = ?2, height = ?3, area_left = ?4, area_top = ?5,"
                             " area_right = ?6, area_bottom = ?7 WHERE name = ?1");
        if (!update.ok()) return false;
        // Only the geometry changes; the name, flags and position stay the same.
        bind_geometry(update.bind(1, name), 2, record.Size, record.ImageableArea);
        return update.step() == SQLITE_DONE;
    });
}

BOOL DeleteFormA(HANDLE printer, LPCSTR name)
{
    // Uses the default level 1, so only the handle is checked.
    if (DWORD error = printer_call_error(printer)) return finish(true, error);
    if (!name) return finish(true, ERROR_INVALID_FORM_NAME);
    return change_user_form(name, [&](sqlite3* db) {
        sql_statement remove(db, "DELETE FROM spooler_forms WHERE name = ?1");
        return remove.ok() && remove.bind(1, name).step() == SQLITE_DONE;
    });
}

// The registry: keys holding REG_DWORD and REG_SZ values, kept in one SQLite database file
// ($QUILLON_HOME/.registry/registry.db) that every process of the system shares.
//
// Key paths and value names compare without regard to ASCII case; value bytes are kept exactly
// as written. Every write is its own transaction, so a value one process sets is seen whole by
// the next read of another (last writer wins). Reads never wait for a writer, and neither does a
// write that changes nothing (a value set to the type and bytes it holds, a key created that is
// there): it writes nothing. A write waits for another one for QUILLON_REGISTRY_WAIT seconds
// (default 10) and then fails.
#pragma once

#include <functional>
#include <string>

#include "win_types.h"

struct registry_key;
typedef registry_key* HKEY;

// The one predefined root key; it needs no opening and RegCloseKey leaves it open.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

constexpr DWORD REG_SZ = 1;     // text, its bytes as written (normally with the NUL)
constexpr DWORD REG_DWORD = 4;  // 4 bytes, little-endian

// The database cannot be opened, read or written (damaged, unreadable, or busy for longer than
// the wait); registry_failure() says why.
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;

// Opens an existing key below `key` ("A\B\C"; empty or null opens `key` itself again).
// ERROR_SUCCESS with a new handle in *result, else ERROR_FILE_NOT_FOUND for a missing key,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER or ERROR_REGISTRY_IO_FAILED (*result null).
LONG RegOpenKeyA(HKEY key, LPCSTR sub_key, HKEY* result);
LONG RegOpenKeyW(HKEY key, LPCWSTR sub_key, HKEY* result);

// Opens a key, creating it and every missing key above it first.
LONG RegCreateKeyW(HKEY key, LPCWSTR sub_key, HKEY* result);

// Reads value `name` (null or empty: the key's unnamed value). *type (when given) gets its type.
// data null: *data_size gets the size in bytes. data given: *data_size is the buffer's size; a
// value that fits is copied and *data_size becomes its size; a longer one gives ERROR_MORE_DATA
// with the size needed in *data_size and the buffer untouched. ERROR_FILE_NOT_FOUND when there
// is no such value. `reserved` is ignored.
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* data_size);

// Writes value `name` with `type` and exactly `data_size` bytes of `data`.
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD data_size);

// Releases a handle. ERROR_INVALID_HANDLE for one that is not open.
LONG RegCloseKey(HKEY key);

namespace quillon {

// Why the last registry call of this thread that failed with ERROR_REGISTRY_IO_FAILED failed:
// the database file and the reason ("/home/u/.local/share/quillon/.registry/registry.db: database
// is locked").
std::string registry_failure();

// Runs `work` with every registry call this thread makes in it inside one transaction of the
// database: a write transaction (others wait for it, and it sees and changes the key as one) or
// a read transaction (one consistent view, no lock that keeps a writer out). Commits when `work`
// returns true. False when the transaction could not be begun or committed (registry_failure()
// says why) or `work` returned false. Inside another such call, `work` simply runs.
bool registry_transaction(bool write, const std::function<bool()>& work);

// The database's place before it had a folder of its own: $QUILLON_HOME/registry.db. A database
// found there is copied once into the registry's folder by the first process that opens the
// registry, and left where it was.
std::string old_registry_database_path();

// Test seam: the database becomes `folder`/registry.db (an empty folder: back to
// $QUILLON_HOME/.registry). Closes the open connection.
void registry_set_folder(const std::string& folder);

// The database file in use.
std::string registry_database_path();

// Test reset: closes the connection, forgets the folder set above and every open key handle.
void registry_reset();

}  // namespace quillon

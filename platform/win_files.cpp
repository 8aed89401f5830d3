/*
 * Windows file calls over the host filesystem. Each call maps its Windows-form path to a host path
 * through the drive map, makes the POSIX call and turns a failing errno into a last-error code.
 * FindFirstFileA fills its result from one stat at once; its handle carries no state and is given
 * back with FindClose. GetTempPathA and GetSystemDirectoryA share one size rule: when the buffer
 * is short they return the size needed, terminator included, and otherwise the length copied
 * without it.
 */
#include "win_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "codepage.h"
#include "drive_map.h"
#include "handle_table.h"
#include "win_error.h"

namespace {

// A search handle carries nothing: its one lookup is done when it is made.
struct file_search {};

// A function-local static, so the table is built on first use with no dependence on the order
// files are initialised in.
quillon::handle_table<file_search>& searches() {
  static quillon::handle_table<file_search> table;
  return table;
}

// The host path of a Windows-form path; on failure sets the last error and gives nothing.
std::optional<std::string> mapped_or_fail(const char* path) {
  // A null or empty path gives ERROR_INVALID_PARAMETER, and a path with no host mapping gives
  // ERROR_PATH_NOT_FOUND.
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  std::optional<std::string> host = quillon::host_path(path);
  if (!host) SetLastError(ERROR_PATH_NOT_FOUND);
  return host;
}

}  // namespace

DWORD GetTempPathA(DWORD size, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  // The folder always ends in a slash: "/tmp" becomes "/tmp/", so needed is 6.
  if (dir.back() != '/') dir += '/';
  DWORD needed = static_cast<DWORD>(dir.size() + 1);
  // With "/tmp/", a short or missing buffer gets 6 back (terminator counted), and a large enough
  // one gets 5.
  if (!buffer || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return needed;
  }
  std::memcpy(buffer, dir.c_str(), needed);
  return needed - 1;
}

std::string quillon::temporary_folder() {
  const DWORD size = GetTempPathA(0, nullptr);
  std::string folder(size, '\0');
  // The first call gives the size with its terminator; the string is then cut to the copied
  // length, which drops the terminator.
  folder.resize(GetTempPathA(size, folder.data()));
  return folder;
}

BOOL DeleteFileA(const char* path) {
  std::optional<std::string> host = mapped_or_fail(path);
  if (!host) return FALSE;
  struct stat st{};
  // lstat does not follow a link, so a symlink to a folder is unlinked itself, while a real folder
  // gets ERROR_ACCESS_DENIED.
  if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host->c_str()) != 0) {
    SetLastError(quillon::last_error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES*) {
  std::optional<std::string> host = mapped_or_fail(path);
  if (!host) return FALSE;
  if (mkdir(host->c_str(), 0777) != 0) {
    // On mkdir, ENOENT means a missing parent folder, so it becomes ERROR_PATH_NOT_FOUND rather
    // than file-not-found.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : quillon::last_error_from_errno(errno));
    return FALSE;
  }
  return TRUE;
}

UINT GetSystemDirectoryA(char* buffer, UINT size) {
  static const char system_directory[] = "C:\\Windows\\System32";
  std::optional<std::string> host = quillon::host_path(system_directory);
  if (!host) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  std::error_code ignored;
  // The folder is created on the host at each call so callers can put files in it; a failure here
  // is ignored.
  std::filesystem::create_directories(*host, ignored);
  if (!buffer || size < sizeof system_directory) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    // sizeof counts the terminator: 20 for the 19 characters, returned when short, and 19 after a
    // copy.
    return sizeof system_directory;
  }
  std::memcpy(buffer, system_directory, sizeof system_directory);
  return sizeof system_directory - 1;
}

HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* found) {
  if (!found) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::optional<std::string> host = mapped_or_fail(path);
  if (!host) return INVALID_HANDLE_VALUE;
  struct stat st{};
  if (stat(host->c_str(), &st) != 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : quillon::last_error_from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::memset(found, 0, sizeof *found);
  if (S_ISDIR(st.st_mode)) {
    found->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // A file counts as read-only when this process may not write it; a folder gets only the
    // directory attribute and no size.
    found->dwFileAttributes =
        access(host->c_str(), W_OK) == 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    std::uint64_t bytes = static_cast<std::uint64_t>(st.st_size);
    // The 64-bit size is split into two DWORDs: 0x140000000 bytes gives high 1 and low 0x40000000.
    found->nFileSizeHigh = static_cast<DWORD>(bytes >> 32);
    found->nFileSizeLow = static_cast<DWORD>(bytes & 0xFFFFFFFFu);
  }
  std::filesystem::path entry = std::filesystem::path(*host).lexically_normal();
  if (entry.filename().empty()) entry = entry.parent_path();  // "a/b/" names b
  std::string name = entry.filename().string();
  name = quillon::utf8_to_ansi(name).value_or(name);  // the name in the code page when it holds it
  // At most MAX_PATH - 1 bytes are copied; the memset above leaves the last byte zero, so a long
  // name is cut but still terminated.
  std::strncpy(found->cFileName, name.c_str(), MAX_PATH - 1);
  return searches().add(file_search{});
}

BOOL FindClose(HANDLE search) {
  if (!searches().remove(search)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace quillon {

std::FILE* open_file(std::string_view path, const char* mode) {
  std::optional<std::string> host = host_path(path);
  if (!host) {
    // errno is set to ENOENT so a path with no mapping looks to callers like a missing file.
    errno = ENOENT;
    return nullptr;
  }
  return std::fopen(host->c_str(), mode);
}

}  // namespace quillon

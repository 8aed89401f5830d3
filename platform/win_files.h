// Temporary folder and the file calls of the system: deletion, folders, existence, the system
// directory and opening a file. Paths are Windows-form paths taken through the drive map
// (drive_map.h); host paths ("/...") pass unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "win_types.h"

// Copies the temporary folder ($TMPDIR, else /tmp) with a trailing '/' into `buffer`.
// Returns the length copied without the terminating NUL; when `size` is too small
// (or `buffer` is null) copies nothing and returns the size needed, NUL included.
DWORD GetTempPathA(DWORD size, char* buffer);

// Removes a file (never a folder). TRUE on success; FALSE with the last-error code set.
BOOL DeleteFileA(const char* path);

// Security attributes are accepted and never read.
struct SECURITY_ATTRIBUTES;

// Creates one folder. FALSE with ERROR_ALREADY_EXISTS when something of that name exists,
// ERROR_PATH_NOT_FOUND when its parent is missing or the drive is not mapped.
BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES* security);

// Copies the system directory, "C:\Windows\System32", into `buffer` (its host folder is created
// when missing, as that folder always exists on a Windows system). Returns the length copied
// without the NUL, or, when `size` is too small, the size needed with the NUL; 0 on failure.
UINT GetSystemDirectoryA(char* buffer, UINT size);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// What a search finds about one entry.
struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;  // FILE_ATTRIBUTE_*
    DWORD nFileSizeHigh;     // size in bytes, high and low 32 bits
    DWORD nFileSizeLow;
    CHAR cFileName[MAX_PATH];  // the entry's own name (no folder)
};

// Looks the path up (taken literally: '*' and '?' are ordinary characters here). A search handle
// for FindClose and the entry's data, or INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND or
// ERROR_PATH_NOT_FOUND.
HANDLE FindFirstFileA(const char* path, WIN32_FIND_DATAA* found);
// Ends a search. FALSE with ERROR_INVALID_HANDLE for anything but a live search handle.
BOOL FindClose(HANDLE search);

namespace quillon {

// The temporary folder as GetTempPathA gives it, with its trailing '/'.
std::string temporary_folder();

// fopen of a path through the drive map. Null with errno ENOENT for an unmapped drive.
std::FILE* open_file(std::string_view path, const char* mode);

}  // namespace quillon

// Temporary folder and file deletion.
#pragma once

#include "win_types.h"

// Copies the temporary folder ($TMPDIR, else /tmp) with a trailing '/' into `buffer`.
// Returns the length copied without the terminating NUL; when `size` is too small
// (or `buffer` is null) copies nothing and returns the size needed, NUL included.
DWORD GetTempPathA(DWORD size, char* buffer);

// Removes a file (never a folder). TRUE on success; FALSE with the last-error code set.
BOOL DeleteFileA(const char* path);

/*
 * Keeps the last-error code per thread, so one thread's failure never overwrites another's, and
 * maps POSIX errno values onto those codes.
 */
#include "win_error.h"

#include <cerrno>

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD code) { last_error = code; }

namespace quillon {

DWORD last_error_from_errno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL:
    case EFAULT: return ERROR_INVALID_PARAMETER;
    // Any errno not listed above becomes ERROR_ACCESS_DENIED.
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace quillon

// A full disk for a test: a small tmpfs mounted over a folder in a mount namespace of the test
// process's own, so that it is gone with the process; programs the test starts see it too.
#pragma once

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quillon {

// Mounts a tmpfs of `bytes` over the existing folder `folder` (empty and read-only with
// `read_only`): false, with `why`, when this process may not (not root, or no mount namespaces
// here).
inline bool mount_small_disk(const std::string& folder, size_t bytes, std::string& why, bool read_only = false)
{
    static bool own_namespace = false;
    if (!own_namespace) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return false;
        }
        own_namespace = true;
    }
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", read_only ? MS_RDONLY : 0, options.c_str()) != 0) {
        why = "cannot mount a tmpfs on " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace quillon

// Test support: a folder that even root cannot write to, as a read-only shared folder is to its
// users: a small tmpfs of its own, filled by the test, then mounted again read-only. It is
// unmounted when the scope ends. Header only.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace quillon {

class read_only_folder {
 public:
    // Mounts an empty tmpfs at `path` (made when missing); error() says why when it cannot be.
    explicit read_only_folder(const std::string& path) : path_(path) {
        std::error_code ignored;
        std::filesystem::create_directories(path_, ignored);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0;
        if (!mounted_) error_ = std::string("cannot mount a tmpfs at ") + path_ + ": " + std::strerror(errno);
    }
    ~read_only_folder() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    read_only_folder(const read_only_folder&) = delete;
    read_only_folder& operator=(const read_only_folder&) = delete;

    // Makes the filled folder read-only; false (with error()) when it cannot be.
    bool seal() {
        if (!mounted_) return false;
        if (::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0) return true;
        error_ = std::string("cannot make ") + path_ + " read-only: " + std::strerror(errno);
        return false;
    }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

 private:
    std::string path_;
    std::string error_;
    bool mounted_ = false;
};

}  // namespace quillon

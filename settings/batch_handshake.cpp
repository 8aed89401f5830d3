#include "batch_handshake.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/drive_map.h"
#include "platform/win_error.h"
#include "settings_store.h"

namespace quillon {

std::string batch_lock_path() { return quillon_home() + "/batch.lock"; }

batch_lock::result batch_lock::try_take()
{
    if (fd_ >= 0) return result::taken;
    int fd = open(batch_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return result::failed;
    int rc;
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return error == EWOULDBLOCK ? result::busy : result::failed;
    }
    fd_ = fd;
    return result::taken;
}

batch_lock::result batch_lock::take(const std::function<void()>& on_busy, const std::function<bool()>& give_up,
                                    std::chrono::milliseconds poll)
{
    result r = try_take();
    if (r != result::busy) return r;
    if (on_busy) on_busy();
    for (;;) {
        if (give_up && give_up()) return result::stopped;
        std::this_thread::sleep_for(poll);
        r = try_take();
        if (r != result::busy) return r;
    }
}

void batch_lock::release()
{
    if (fd_ < 0) return;
    close(fd_);  // drops the lock
    fd_ = -1;
}

bool DropStaleBatchFlag(PrinterSettings& settings)
{
    if (settings.Batch_flag != 1) return false;
    batch_lock lock;
    if (lock.try_take() != batch_lock::result::taken) return false;
    settings.Batch_flag = 0;
    SettingsKey key;
    if (key.get()) WriteDwordSetting(key.get(), "Batch_flag", 0);
    return true;
}

bool WriteBatchOutputFile(std::string_view path)
{
    SettingsKey key;
    return key.get() && WriteStringSetting(key.get(), "Batch_OutputFile", path) == 1;
}

std::string ReadBatchOutputFile()
{
    char path[1024] = "";
    SettingsKey key;
    if (!key.get() || ReadStringSetting(key.get(), "Batch_OutputFile", path) != 1) return {};
    return path;
}

}  // namespace quillon

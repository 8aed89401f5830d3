/*
 * Keeps batch runs apart across processes with an exclusive flock on batch.lock in the quillon
 * home. The lock is held for as long as fd_ stays open. A batch's random token and output path
 * live in the settings store. A job finds a token in its environment and is credited to the batch
 * only while some process holds the lock and the stored token matches.
 */
#include "batch_handshake.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/drive_map.h"
#include "platform/win_error.h"
#include "settings_store.h"

namespace quillon {

std::string batch_lock_path() { return quillon_home() + "/batch.lock"; }

batch_lock::result batch_lock::try_take()
{
    // If this object already holds the lock, it reports taken without opening the file again.
    if (fd_ >= 0) return result::taken;
    int fd = open(batch_lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return result::failed;
    int rc;
    // The non-blocking flock is retried while a signal interrupts it.
    while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (rc != 0) {
        // errno is saved across close, so the caller still sees flock's error.
        int error = errno;
        close(fd);
        errno = error;
        // EWOULDBLOCK means another holder has the lock; any other error is a failure.
        return error == EWOULDBLOCK ? result::busy : result::failed;
    }
    fd_ = fd;
    return result::taken;
}

// on_busy runs once, at the first busy result. After that, give_up is checked before each sleep of
// poll, and the loop stops on the first result that is not busy.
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

bool batch_running()
{
    batch_lock probe;
    return probe.try_take() == batch_lock::result::busy;
}

std::string new_batch_token()
{
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so the loop keeps filling the buffer. A
    // failure or a zero return gives an empty token.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string token;
    // Sixteen bytes become 32 lowercase hex digits, high nibble first.
    for (unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

bool WriteBatchToken(std::string_view token)
{
    SettingsKey key(true);
    return key.get() && WriteStringSetting(key.get(), "Batch_Token", token) == 1;
}

std::string ReadBatchToken()
{
    // The 64-character buffer holds a 32-digit token with room to spare.
    char token[64] = "";
    SettingsKey key;
    if (!key.get() || ReadStringSetting(key.get(), "Batch_Token", token) != 1) return {};
    return token;
}

job_owner OwnerOfJob()
{
    const char* token = std::getenv(BATCH_TOKEN_VARIABLE);
    // An unset or empty variable marks a job started by the user.
    if (!token || !*token) return job_owner::user;
    // The stored token counts only while its batch holds the lock: a killed batch leaves its own.
    if (!batch_running()) return job_owner::ended_batch;
    return ReadBatchToken() == token ? job_owner::batch : job_owner::ended_batch;
}

bool batch_sheet_process()
{
    const char* mark = std::getenv(BATCH_SHEET_VARIABLE);
    // Only the exact value "1" marks a batch sheet process.
    return mark && std::string_view(mark) == "1";
}

void mark_batch_sheet_process()
{
    if (!batch_sheet_process()) setenv(BATCH_SHEET_VARIABLE, "1", 1);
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

// The batch handshake beyond Batch_SaveFile, Batch_flag and Batch_PrintStart: the batch lock that
// says a batch lives, and the output file the rendering plug-in chose for a batch document.
//
// A batch (the control panel's worker, its Setting sheet, quillon-batch) holds an exclusive lock
// on "batch.lock" in the system's folder from before it sets Batch_flag to 1 until after it set it
// back to 0. So one batch runs at a time per system folder, and a Batch_flag of 1 that no process
// holds the lock for is what a killed batch left: the plug-ins take it as 0 and clear it.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

struct PrinterSettings;

namespace quillon {

// The lock file: "batch.lock" in the system's folder ($QUILLON_HOME).
std::string batch_lock_path();

// The batch lock as one holder holds it. The lock goes with the process: a killed holder's lock
// is free at once. Programs the holder starts do not inherit it.
class batch_lock {
 public:
    enum class result {
        taken,     // this holder has the lock
        busy,      // another batch holds it
        stopped,   // the wait was given up
        failed,    // the lock file could not be opened (errno set)
    };

    batch_lock() = default;
    ~batch_lock() { release(); }
    batch_lock(const batch_lock&) = delete;
    batch_lock& operator=(const batch_lock&) = delete;

    // Takes the lock without waiting.
    result try_take();
    // Takes the lock, waiting while another batch holds it: `on_busy` is called once when it has
    // to wait, and the wait is given up when `give_up` says so (asked every `poll`).
    result take(const std::function<void()>& on_busy, const std::function<bool()>& give_up,
                std::chrono::milliseconds poll = std::chrono::milliseconds(50));
    bool held() const { return fd_ >= 0; }
    void release();

 private:
    int fd_ = -1;  // the open lock file while the lock is held
};

// A Batch_flag of 1 in `settings` that no live batch holds the lock for becomes 0, in `settings`
// and in the registry (written while holding the lock, so that no batch starting meanwhile loses
// its flag). True when the flag was dropped. A lock file that cannot be opened keeps the flag.
bool DropStaleBatchFlag(PrinterSettings& settings);

// "Batch_OutputFile": the path the plug-in chose for the batch document it prints (Windows form),
// written once the name is decided; the batch empties it before each document. True when written.
bool WriteBatchOutputFile(std::string_view path);
// The value; empty when it is missing or cannot be read.
std::string ReadBatchOutputFile();

}  // namespace quillon

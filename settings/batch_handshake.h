// The batch handshake beyond Batch_SaveFile, Batch_flag and Batch_PrintStart: the batch lock that
// says a batch lives, the token that marks the print program a batch starts as the batch's, the
// output file the rendering plug-in chose for a batch document, and the mark of the control
// panel's own settings sheet.
//
// A batch (the control panel's worker, quillon-batch) holds an exclusive lock on "batch.lock" in
// the system's folder for as long as it runs; one batch runs at a time per system folder. For
// each document it stores a new unguessable token as "Batch_Token" with the document's output
// and hands the same token to the print program it starts, in that program's environment
// (QUILLON_BATCH_TOKEN). A print job is the batch's only when it carries the token of the batch
// that holds the lock now: every other print of the user (from another terminal, another session,
// while a batch is stopped or its program hangs) prints as the user's settings say, and a job that
// carries the token of a batch that is gone writes nothing.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace quillon {

// The environment variable that carries a batch's token to the print program it starts.
constexpr char BATCH_TOKEN_VARIABLE[] = "QUILLON_BATCH_TOKEN";
// The environment variable ("1") of the control panel's process: its document sheet edits the
// batch's settings, so the settings plug-in shows its batch output page there. It sends no print
// to a batch.
constexpr char BATCH_SHEET_VARIABLE[] = "QUILLON_BATCH_SHEET";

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

// Another process holds the batch lock: a batch runs. (The lock is taken and given back at once
// when it is free.)
bool batch_running();

// A new token: 32 hexadecimal digits from the system's random source.
std::string new_batch_token();

// "Batch_Token": the token of the batch document being printed ("" between documents). True when
// written.
bool WriteBatchToken(std::string_view token);
// The value; empty when it is missing or cannot be read.
std::string ReadBatchToken();

// Whose the print job of this process is.
enum class job_owner {
    user,        // it carries no batch token: it prints as the user's settings say
    batch,       // it carries the token of the batch that holds the batch lock now
    ended_batch, // it carries a token no running batch stored: its batch is gone, nothing is written
};
job_owner OwnerOfJob();

// What a job of an ended batch is told.
constexpr char ENDED_BATCH_TEXT[] = "the batch that started this print is no longer running";

// This process's document sheet is the control panel's (BATCH_SHEET_VARIABLE is "1").
bool batch_sheet_process();
// Marks this process's document sheet as the control panel's; nothing when it is marked already.
// Changes the environment: call it before other threads run.
void mark_batch_sheet_process();

// "Batch_OutputFile": the path the plug-in chose for the batch document it prints (Windows form),
// written once the name is decided; the batch empties it before each document. True when written.
bool WriteBatchOutputFile(std::string_view path);
// The value; empty when it is missing or cannot be read.
std::string ReadBatchOutputFile();

}  // namespace quillon

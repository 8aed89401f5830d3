// The batch worker: a thread that prints the documents of a batch one at a time with the program
// the shell's "print" verb starts, handing each output path to the rendering plug-in and waiting
// for it through the registry handshake (batch_settings.h). It holds the batch lock
// (settings/batch_handshake.h) for the whole batch: a second batch, of this process or another,
// waits for it. It never touches the windows: the user-interface thread starts it, asks whether
// it runs, and may ask it to stop; everything the two threads share is atomic or behind a lock.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch_paths.h"
#include "batch_settings.h"
#include "platform/win_types.h"

namespace quillon::panel {

// What became of one document.
enum class batch_outcome {
    printed,           // the plug-in ended its job
    not_started,       // the shell could not start the document's printing
    timed_out,         // the plug-in did not end the job in time; given up (the program stopped)
    failed,            // the print program failed or ended without ending the job (its message is the reason)
    refused,           // no safe output path, or one too long for the handshake: not printed
    handshake_failed,  // the handshake values could not be written: not printed
    stopped,           // not printed: the batch was stopped before it
};

// The outcome's name for logs and the batch tool ("printed", "timed out", ...).
const char* outcome_name(batch_outcome outcome);

struct batch_result {
    std::string document;
    std::string output;  // the PDF path: the one the plug-in chose, else the one handed over (empty: none)
    batch_outcome outcome;
    std::string reason = {};  // why it was not printed, when something said so (the print program's message)
};

// Prints one document: in one write of the registry `output` (made a PDF path) into
// Batch_SaveFile, Batch_OutputFile emptied, a new token into Batch_Token, Batch_flag and
// Batch_PrintStart to 1; the print program of the shell's "print" verb started on `document` with
// the token in its environment, and watched until it ends (well, and with Batch_PrintStart 0), at
// most `wait.timeout`; then Batch_flag back to 0 and the token emptied. The output is the name the
// plug-in chose when it said one. Whatever happens, the handshake values are left at 0: a document
// the program cannot start, that ends without the handshake or that takes too long (the program is
// stopped: SIGTERM, and SIGKILL when it has not ended after a grace period) is given up with
// Batch_PrintStart cleared. The caller holds the batch lock.
batch_result PrintBatchDocument(HWND owner, const std::string& document, const std::string& output,
                                const print_wait& wait);

// Stops every batch of this process at once: the document being printed is given up (its print
// program stopped as at the time-out, and waited for) and the rest are reported stopped. Only
// stores a flag: safe in a handler of the signals that end the process, which may then end it once
// the batch has stopped.
void stop_batches_now();
// stop_batches_now was called.
bool batches_stopped_now();

class batch_worker {
 public:
    // `owner`: the window handed to the shell (the main form).
    explicit batch_worker(HWND owner = nullptr) : owner_(owner) {}
    // Stops after the current document and waits for the thread.
    ~batch_worker();
    batch_worker(const batch_worker&) = delete;
    batch_worker& operator=(const batch_worker&) = delete;

    // The window handed to the shell from the next batch on.
    void set_owner(HWND owner) { owner_ = owner; }
    // How each document is waited for (the time-out of the environment by default).
    void set_wait(const print_wait& wait);
    // Called on the worker's thread when a batch has to wait for another batch to end.
    void set_busy_notice(std::function<void()> notice);
    // Called on the worker's thread with each document's outcome as soon as it is known.
    void set_result_notice(std::function<void(const batch_result&)> notice);

    // Starts a thread printing `jobs` in order, unless a batch runs: then false and nothing
    // changes. The worker counts as converting from this call on (a second start right after
    // is refused).
    bool start(std::vector<batch_job> jobs);
    // A batch runs (the `Converting` byte of the main form).
    bool converting() const { return converting_.load(std::memory_order_acquire); }
    // The running batch ends after its current document; the rest are reported stopped.
    void request_stop() { stop_.store(true, std::memory_order_release); }
    // Waits until the last batch started has ended.
    void wait();
    // The outcomes of the last batch so far, in order.
    std::vector<batch_result> results() const;

 private:
    void run(std::vector<batch_job> jobs, print_wait wait);  // BatchPrintThread
    void record(batch_result result);

    HWND owner_;  // written before a batch starts, read by its thread
    std::atomic<bool> converting_{false};
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;  // guards results_, wait_, busy_notice_ and result_notice_
    std::vector<batch_result> results_;
    std::function<void()> busy_notice_;
    std::function<void(const batch_result&)> result_notice_;
    print_wait wait_{std::chrono::milliseconds(1000), BatchTimeoutFromEnvironment()};
    std::thread thread_;  // used by the user-interface thread only
};

}  // namespace quillon::panel

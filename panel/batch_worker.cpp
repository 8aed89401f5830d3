#include "batch_worker.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/process_launch.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/win_error.h"
#include "settings/batch_handshake.h"
#include "settings/settings_store.h"

namespace quillon::panel {

namespace {

// How often the running print program is looked at.
constexpr std::chrono::milliseconds PROGRAM_LOOK{10};

// Why the print verb could not start a program for a document.
std::string start_failure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return "the document does not exist";
    case ERROR_PATH_NOT_FOUND: return "the document's drive or folder does not exist";
    case ERROR_NO_ASSOCIATION: return "no print program was found";
    }
    return "the print program could not be started";
}

// The print program's own word on why it ended: the last line it wrote, else its exit status.
std::string message_of(const quillon::watched_program& program)
{
    std::string output = program.output();
    size_t end = output.find_last_not_of(" \t\r\n");
    if (end != std::string::npos) {
        size_t start = output.find_last_of('\n', end);
        start = start == std::string::npos ? 0 : start + 1;
        return output.substr(start, end + 1 - start);
    }
    int status = program.status();
    if (status > 128) return "the print program was ended by signal " + std::to_string(status - 128);
    return "the print program ended with status " + std::to_string(status) + " and printed nothing";
}

// Starts the print program on `document`, carrying the document's `token`, and watches it:
// printed when it ends well with the job ended (Batch_PrintStart 0), failed when it ends
// otherwise, timed out (and stopped) when it still runs at the time-out. `reason` gets why a
// document was not printed.
batch_outcome run_print_program(const std::string& document, const std::string& token, const print_wait& wait,
                                std::string& reason)
{
    std::vector<std::string> argv;
    DWORD error = quillon::print_verb_argv(document.c_str(), argv);
    if (error != ERROR_SUCCESS) {
        reason = start_failure(error);
        return batch_outcome::not_started;
    }
    // Only the program started here is the batch's; it shows no sheet of the panel's.
    const std::vector<std::string> environment{std::string(quillon::BATCH_TOKEN_VARIABLE) + "=" + token,
                                               quillon::BATCH_SHEET_VARIABLE};
    quillon::watched_program program;
    if (!program.start(argv, "", environment)) {
        reason = argv[0] + ": " + std::strerror(errno);
        return batch_outcome::not_started;
    }
    auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    while (!program.ended()) {
        if (batches_stopped_now()) {
            // The batch itself is being stopped: its program does not go on without it.
            program.stop(wait.grace);
            reason = "the batch was stopped while it printed";
            return batch_outcome::stopped;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // A job that hangs is not left to write later into another document's output. SIGTERM
            // first: the program's own handler removes what it was writing.
            program.stop(wait.grace);
            return ReadBatchPrintStart() == 0 ? batch_outcome::printed : batch_outcome::timed_out;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(PROGRAM_LOOK, deadline - now));
    }
    // A program that says it failed is believed even when the plug-in ended its job (a file it
    // could not write, say).
    if (program.status() == 0 && ReadBatchPrintStart() == 0) return batch_outcome::printed;
    reason = message_of(program);
    return batch_outcome::failed;
}

// Set by stop_batches_now, perhaps in a signal handler.
std::atomic<bool> stopped_now{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// " (after waiting 10 s)" for a wait of a second or more, else nothing.
std::string waited_text(std::chrono::steady_clock::duration waited)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    return seconds >= 1 ? " (after waiting " + std::to_string(seconds) + " s)" : std::string();
}

}  // namespace

void stop_batches_now() { stopped_now.store(true); }

bool batches_stopped_now() { return stopped_now.load(); }

const char* outcome_name(batch_outcome outcome)
{
    switch (outcome) {
    case batch_outcome::printed: return "printed";
    case batch_outcome::not_started: return "not started";
    case batch_outcome::timed_out: return "timed out";
    case batch_outcome::failed: return "failed";
    case batch_outcome::refused: return "refused";
    case batch_outcome::handshake_failed: return "handshake failed";
    case batch_outcome::stopped: return "stopped";
    }
    return "?";
}

batch_result PrintBatchDocument(HWND, const std::string& document, const std::string& output,
                                const print_wait& wait)
{
    batch_result result{document, "", batch_outcome::refused};
    if (output.empty() || pdf_path_of(output).size() > BATCH_PATH_LIMIT) return result;
    result.outcome = batch_outcome::handshake_failed;
    const std::string token = quillon::new_batch_token();
    if (token.empty()) {
        result.reason = std::string("not printed: no token for its print program: ") + std::strerror(errno);
        return result;
    }
    // The document's values as one: a print program never sees this output with another token, and
    // no name from an earlier document may pass for this one's.
    auto asked = std::chrono::steady_clock::now();
    bool handed = quillon::registry_transaction(true, [&] {
        return SetBatchSaveFileAsPdf(output) && quillon::WriteBatchOutputFile("") && quillon::WriteBatchToken(token) &&
               SetBatchFlag(1) && SetBatchPrintStart();
    });
    if (!handed) {
        result.reason = "not printed: its output could not be handed to the printer: the registry " +
                        quillon::registry_failure() + waited_text(std::chrono::steady_clock::now() - asked);
        return result;
    }
    result.output = pdf_path_of(output);
    result.outcome = run_print_program(document, token, wait, result.reason);
    // Nothing is left waiting: the next document starts clean.
    if (result.outcome != batch_outcome::printed) ClearBatchPrintStart();
    // The plug-in says which name it took (a numbered one, say).
    std::string chosen = quillon::ReadBatchOutputFile();
    if (!chosen.empty()) result.output = chosen;
    // A program of this document that still runs somehow takes no later document's output.
    quillon::registry_transaction(true, [] { return SetBatchFlag(0) && quillon::WriteBatchToken(""); });
    return result;
}

batch_worker::~batch_worker()
{
    request_stop();
    wait();
}

void batch_worker::set_wait(const print_wait& wait)
{
    std::lock_guard<std::mutex> guard(lock_);
    wait_ = wait;
}

void batch_worker::set_busy_notice(std::function<void()> notice)
{
    std::lock_guard<std::mutex> guard(lock_);
    busy_notice_ = std::move(notice);
}

bool batch_worker::start(std::vector<batch_job> jobs)
{
    bool idle = false;
    if (!converting_.compare_exchange_strong(idle, true, std::memory_order_acq_rel)) return false;
    // The last batch's thread has done its work; it only has to be joined.
    if (thread_.joinable()) thread_.join();
    stop_.store(false, std::memory_order_release);
    print_wait wait;
    {
        std::lock_guard<std::mutex> guard(lock_);
        results_.clear();
        wait = wait_;
    }
    thread_ = std::thread(&batch_worker::run, this, std::move(jobs), wait);
    return true;
}

void batch_worker::wait()
{
    if (thread_.joinable()) thread_.join();
}

std::vector<batch_result> batch_worker::results() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return results_;
}

void batch_worker::set_result_notice(std::function<void(const batch_result&)> notice)
{
    std::lock_guard<std::mutex> guard(lock_);
    result_notice_ = std::move(notice);
}

void batch_worker::record(batch_result result)
{
    std::function<void(const batch_result&)> notice;
    {
        std::lock_guard<std::mutex> guard(lock_);
        results_.push_back(result);
        notice = result_notice_;
    }
    if (notice) notice(result);
}

void batch_worker::run(std::vector<batch_job> jobs, print_wait wait)
{
    std::function<void()> notice;
    {
        std::lock_guard<std::mutex> guard(lock_);
        notice = busy_notice_;
    }
    // One batch at a time: another one's handshake values are not to be touched while it runs.
    quillon::batch_lock lock;
    quillon::batch_lock::result taken =
        lock.take(notice, [this] { return stop_.load(std::memory_order_acquire) || batches_stopped_now(); });
    std::string why;
    if (taken == quillon::batch_lock::result::failed)
        why = "the batch lock " + quillon::batch_lock_path() + " could not be taken: " + std::strerror(errno);
    // No token a killed batch left passes for this batch's while it starts.
    if (taken == quillon::batch_lock::result::taken) quillon::WriteBatchToken("");
    for (const batch_job& job : jobs) {
        if (stop_.load(std::memory_order_acquire) || batches_stopped_now() ||
            taken == quillon::batch_lock::result::stopped) {
            record({job.document, "", batch_outcome::stopped});
        } else if (taken != quillon::batch_lock::result::taken) {
            record({job.document, "", batch_outcome::handshake_failed, why});
        } else if (!job.refusal.empty()) {
            record({job.document, "", batch_outcome::refused, job.refusal});
        } else {
            record(PrintBatchDocument(owner_, job.document, job.output, wait));
        }
    }
    lock.release();
    converting_.store(false, std::memory_order_release);
}

}  // namespace quillon::panel

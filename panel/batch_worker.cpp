#include "batch_worker.h"

#include "platform/shell.h"
#include "render/settings_store.h"

namespace quillon::panel {

const char* outcome_name(batch_outcome outcome)
{
    switch (outcome) {
    case batch_outcome::printed: return "printed";
    case batch_outcome::not_started: return "not started";
    case batch_outcome::timed_out: return "timed out";
    case batch_outcome::refused: return "refused";
    case batch_outcome::handshake_failed: return "handshake failed";
    case batch_outcome::stopped: return "stopped";
    }
    return "?";
}

batch_outcome PrintBatchDocument(HWND owner, const std::string& document, const std::string& output,
                                 const print_wait& wait)
{
    if (output.empty() || pdf_path_of(output).size() > BATCH_PATH_LIMIT) return batch_outcome::refused;
    if (!SetBatchSaveFileAsPdf(output)) return batch_outcome::handshake_failed;
    if (!SetBatchFlag(1) || !SetBatchPrintStart()) {
        ClearBatchPrintStart();
        SetBatchFlag(0);
        return batch_outcome::handshake_failed;
    }
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NO_CONSOLE | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpVerb = "print";
    info.lpFile = document.c_str();
    info.nShow = SW_MINIMIZE;
    batch_outcome outcome = batch_outcome::printed;
    if (!ShellExecuteExA(&info))
        outcome = batch_outcome::not_started;
    else if (!WaitForPrintDone(wait))
        outcome = batch_outcome::timed_out;
    // Nothing is left waiting: the next document, or the next job printed by hand, starts clean.
    if (outcome != batch_outcome::printed) ClearBatchPrintStart();
    SetBatchFlag(0);
    return outcome;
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

void batch_worker::record(batch_result result)
{
    std::lock_guard<std::mutex> guard(lock_);
    results_.push_back(std::move(result));
}

void batch_worker::run(std::vector<batch_job> jobs, print_wait wait)
{
    for (const batch_job& job : jobs) {
        if (stop_.load(std::memory_order_acquire)) {
            record({job.document, "", batch_outcome::stopped});
            continue;
        }
        batch_outcome outcome = PrintBatchDocument(owner_, job.document, job.output, wait);
        bool handed_over = outcome != batch_outcome::refused && outcome != batch_outcome::handshake_failed;
        record({job.document, handed_over ? pdf_path_of(job.output) : std::string(), outcome});
    }
    converting_.store(false, std::memory_order_release);
}

}  // namespace quillon::panel

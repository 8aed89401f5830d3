// quillon-batch: the control panel's batch without its window. Every file of a folder is printed
// by the panel's batch worker, one after the other, into one PDF each in an output folder, and
// the tool says what became of each and where its PDF is.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "batch_paths.h"
#include "batch_settings.h"
#include "batch_worker.h"
#include "platform/drive_map.h"
#include "platform/spooler.h"
#include "settings_store.h"

namespace {

const char usage[] =
    "usage: quillon-batch FOLDER OUT\n"
    "Prints every file of FOLDER (not its sub-folders), in name order, to the Quillon Printer as the\n"
    "control panel does: each through the shell's \"print\" verb (quillon-print beside this program,\n"
    "or $QUILLON_PRINT_PROGRAM), its PDF named after it in the folder OUT.\n"
    "QUILLON_BATCH_TIMEOUT: seconds one document may take before it is given up (default 300); its\n"
    "print program is then stopped (SIGTERM, and SIGKILL 5 s later). Stopped itself (SIGTERM, SIGINT,\n"
    "SIGHUP), the batch stops its print program the same way, and the rest are not printed.\n"
    "Each document's line is printed as soon as it ends, the total at the end. A file whose path\n"
    "holds a backslash is not printed. Only the print programs the batch starts print into its\n"
    "PDFs; any other print goes where the printer's own settings say.\n"
    "One batch runs at a time: a second one waits for the first to end.\n"
    "Exit status: 0 when every document became a PDF, 1 when one did not, 2 for a usage error.\n";

namespace fs = std::filesystem;

// The PDF is whole: it ends with its end-of-file marker. (The plug-in releases the batch once the
// file is closed, and its program has ended.)
bool complete(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size < 8) return false;
    char tail[16] = {};
    std::streamoff take = std::min<std::streamoff>(size, sizeof tail - 1);
    in.seekg(size - take);
    in.read(tail, take);
    return std::strstr(tail, "%%EOF") != nullptr;
}

// Why a document did not become a PDF, for the report.
std::string why_not(const quillon::panel::batch_result& r)
{
    using quillon::panel::batch_outcome;
    if (r.outcome == batch_outcome::printed) return "printed, but no whole PDF appeared";
    // A failed print program's own message says it best, and so does a handshake's failure.
    if ((r.outcome == batch_outcome::failed || r.outcome == batch_outcome::handshake_failed) && !r.reason.empty())
        return r.reason;
    std::string why = quillon::panel::outcome_name(r.outcome);
    return r.reason.empty() ? why : why + ": " + r.reason;
}

// The signal that asked the batch to stop (0: none).
std::atomic<int> stopping_signal{0};

// SIGTERM, SIGINT and SIGHUP stop the batch: its print program is stopped with it (SIGTERM first,
// so that it removes what it was writing) instead of printing on without it; the process then ends
// by the same signal.
extern "C" void stop_batch(int signal_number)
{
    stopping_signal.store(signal_number);
    quillon::panel::stop_batches_now();
}

void stop_batch_on_signals()
{
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(s, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction handler {};
        handler.sa_handler = stop_batch;
        sigemptyset(&handler.sa_mask);
        ::sigaction(s, &handler, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    // The batch and the printer meet in the printer's settings: without them no document prints.
    if (PrinterSettings settings; !LoadSettings(settings)) {
        std::fprintf(stderr, "quillon-batch: %s\n", SettingsFailure().c_str());
        return 1;
    }
    std::error_code error;
    fs::path folder = fs::absolute(argv[1], error);
    fs::path out = fs::absolute(argv[2], error).lexically_normal();
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "quillon-batch: %s is not a folder\n", argv[1]);
        return 2;
    }
    // The printer takes its outputs as Windows-form paths only.
    if (std::string why = quillon::no_windows_form_reason(out.string()); !why.empty()) {
        std::fprintf(stderr,
                     "quillon-batch: %s cannot be the output folder: the printer takes Windows-form paths only, "
                     "and this path %s\n", argv[2], why.c_str());
        return 2;
    }
    fs::create_directories(out, error);
    if (!fs::is_directory(out, error)) {
        std::fprintf(stderr, "quillon-batch: cannot make the folder %s\n", argv[2]);
        return 2;
    }

    std::vector<std::string> documents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error)) documents.push_back(entry.path().string());
    std::sort(documents.begin(), documents.end());
    if (documents.empty()) {
        std::fprintf(stderr, "quillon-batch: %s holds no files\n", argv[1]);
        return 1;
    }

    // The panel's road: the printer made the default, the outputs into the folder, kept apart.
    SetDefaultPrinterA(quillon::QUILLON_PRINTER_NAME);
    std::string out_folder = quillon::windows_path(out.string());
    std::vector<quillon::panel::batch_job> jobs;
    for (const std::string& document : documents) {
        quillon::panel::batch_job job = quillon::panel::chosen_document(document);
        if (job.refusal.empty())
            job.output = quillon::panel::output_for(quillon::panel::SAVE_MODE_FOLDER, out_folder, job.document);
        jobs.push_back(std::move(job));
    }
    quillon::panel::keep_outputs_apart(jobs, quillon::panel::printer_naming_of(ReadBatchSaveMode(), ReadBatchSaveExist()));

    // Each document's line as soon as it is known: a long batch shows how far it is.
    int failed = 0;
    quillon::panel::batch_worker worker;
    worker.set_busy_notice(
        [] { std::fputs("quillon-batch: another batch is running; waiting for it to end\n", stderr); });
    worker.set_result_notice([&failed](const quillon::panel::batch_result& r) {
        std::string document = quillon::host_path(r.document).value_or(r.document);
        std::optional<std::string> pdf = quillon::host_path(r.output);
        bool printed = r.outcome == quillon::panel::batch_outcome::printed && pdf && complete(*pdf);
        if (printed) {
            std::printf("%s -> %s\n", document.c_str(), pdf->c_str());
        } else {
            ++failed;
            std::printf("%s: not converted (%s)\n", document.c_str(), why_not(r).c_str());
        }
        std::fflush(stdout);
    });
    stop_batch_on_signals();
    worker.start(jobs);
    worker.wait();

    std::printf("quillon-batch: %d of %zu documents converted into %s\n", int(documents.size()) - failed,
                documents.size(), out.c_str());
    if (int signal_number = stopping_signal.load()) {
        std::fflush(stdout);
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
    return failed ? 1 : 0;
}

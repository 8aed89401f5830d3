// quillon-batch: the control panel's batch without its window. Every file of a folder is printed
// by the panel's batch worker, one after the other, into one PDF each in an output folder, and
// the tool says what became of each and where its PDF is.
#include <algorithm>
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
    "QUILLON_BATCH_TIMEOUT: seconds one document may take before it is given up (default 300).\n"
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
    // A failed print program's own message says it best.
    if (r.outcome == batch_outcome::failed && !r.reason.empty()) return r.reason;
    std::string why = quillon::panel::outcome_name(r.outcome);
    return r.reason.empty() ? why : why + ": " + r.reason;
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
    fs::path out = fs::absolute(argv[2], error);
    if (!fs::is_directory(folder, error)) {
        std::fprintf(stderr, "quillon-batch: %s is not a folder\n", argv[1]);
        return 2;
    }
    fs::create_directories(out, error);
    if (!fs::is_directory(out, error)) {
        std::fprintf(stderr, "quillon-batch: cannot make the folder %s\n", argv[2]);
        return 2;
    }

    std::vector<std::string> documents;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error)) documents.push_back(quillon::windows_path(entry.path().string()));
    std::sort(documents.begin(), documents.end());
    if (documents.empty()) {
        std::fprintf(stderr, "quillon-batch: %s holds no files\n", argv[1]);
        return 1;
    }

    // The panel's road: the printer made the default, the outputs into the folder, kept apart.
    SetDefaultPrinterA(quillon::QUILLON_PRINTER_NAME);
    std::string out_folder = quillon::windows_path(out.string());
    std::vector<quillon::panel::batch_job> jobs;
    for (const std::string& document : documents)
        jobs.push_back({quillon::panel::output_for(quillon::panel::SAVE_MODE_FOLDER, out_folder, document), document});
    quillon::panel::keep_outputs_apart(jobs, quillon::panel::printer_overwrites(ReadBatchSaveMode(), ReadBatchSaveExist()));

    quillon::panel::batch_worker worker;
    worker.set_busy_notice(
        [] { std::fputs("quillon-batch: another batch is running; waiting for it to end\n", stderr); });
    worker.start(jobs);
    worker.wait();

    int failed = 0;
    for (const quillon::panel::batch_result& r : worker.results()) {
        std::string document = quillon::host_path(r.document).value_or(r.document);
        std::optional<std::string> pdf = quillon::host_path(r.output);
        bool printed = r.outcome == quillon::panel::batch_outcome::printed && pdf && complete(*pdf);
        if (printed) {
            std::printf("%s -> %s\n", document.c_str(), pdf->c_str());
        } else {
            ++failed;
            std::printf("%s: not converted (%s)\n", document.c_str(), why_not(r).c_str());
        }
    }
    std::printf("quillon-batch: %d of %zu documents converted into %s\n", int(documents.size()) - failed,
                documents.size(), out.c_str());
    return failed ? 1 : 0;
}

// bench-split: splits linked files of 500, 1,000, 2,000 and 4,000 pages, every page into a file of
// its own, and prints the median wall time of each split and its time per page. The files are laid
// out as typesetting programs lay out theirs: objects in object streams, every page with links to
// named destinations of one name tree. What a source holds is read once for all its pieces, so
// the time per page should stay flat as the pages grow.
//   bench-split [RUNS]   (default 5 runs of each)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "commands/existing_file.h"
#include "commands/pdf_fixtures.h"
#include "commands/split_merge.h"
#include "pdf_document.h"

namespace {

bool make_input(const std::string& path, int pages) {
    quillon::fixture_options options;
    options.kind = quillon::xref_kind::stream;
    options.object_streams = true;
    options.objects_per_stream = 100;
    std::string bytes = quillon::build_pdf(quillon::linked_page_bodies(pages), options);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// One timed split of `input`, each page into a file of its own under `folder`; seconds, or a
// negative on failure.
double timed_split(const std::string& input, const std::string& folder, int pages) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    auto start = std::chrono::steady_clock::now();
    pdf_document* doc = open_document_for_split(input.c_str());
    if (!doc) return -1;
    std::string prefix = folder + "/page";
    set_split_settings(doc, 1, 1, nullptr, prefix.c_str());
    int written = close_split_merge_document(doc);
    auto end = std::chrono::steady_clock::now();
    return written == pages ? std::chrono::duration<double>(end - start).count() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: bench-split [RUNS]  (RUNS from 1 to 1000, default 5)\n");
        return 2;
    }
    const std::string folder = quillon::bench::make_work_folder("bench-split");
    if (folder.empty()) return 1;
    const int sizes[] = {500, 1000, 2000, 4000};
    bool ok = true;
    for (int pages : sizes) {
        std::string input = folder + "/in" + std::to_string(pages) + ".pdf";
        if (!make_input(input, pages)) {
            std::fprintf(stderr, "bench-split: cannot write %s\n", input.c_str());
            ok = false;
            break;
        }
        std::vector<double> times;
        for (int r = 0; r < runs && ok; ++r) {
            double t = timed_split(input, folder + "/out", pages);
            if (t < 0) {
                std::fprintf(stderr, "bench-split: splitting the %d-page file failed: %s\n", pages,
                             last_existing_error().c_str());
                ok = false;
            }
            times.push_back(t);
        }
        if (!ok) break;
        double t = quillon::bench::median(times);
        std::printf("split a linked %4d-page file into pages:  median %8.1f ms, %.3f ms per page (%d runs)\n", pages,
                    t * 1000, t * 1000 / pages, runs);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}

// bench-append: appending 10 pages to a 1,000-page file against appending them to a 10-page
// file. Makes both inputs itself, times each append (open, 10 pages, close) on a fresh copy,
// and prints the median wall time of each and their ratio. An append walks the old page tree
// once, to refuse one that loops or miscounts, and reads nothing else of the old pages: its cost
// grows with the old pages by that walk alone, a few microseconds a page.
//   bench-append [RUNS]   (default 15 runs of each)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/existing_file.h"
#include "fonts/font_table.h"
#include "objects.h"
#include "pages.h"
#include "pdf_document.h"
#include "text_state.h"

namespace {

// Pages of a little text each.
void add_text_pages(pdf_document* doc, int pages, const char* label) {
    int font = find_font(doc, "Helvetica", "winansi", 0);
    for (int p = 1; p <= pages; ++p) {
        begin_page(doc, 612, 792);
        set_font(doc, font, 12);
        set_text_position(doc, 72, 720);
        show_text(doc, (std::string(label) + " " + std::to_string(p)).c_str());
        end_page(doc);
    }
}

bool make_input(const std::string& path, int pages) {
    pdf_document* doc = open_document_file(path.c_str());
    if (!doc) return false;
    add_text_pages(doc, pages, "Existing page");
    close_document(doc);
    bool ok = !doc->output.broken;
    delete_document(doc);
    return ok;
}

// One timed append of 10 pages to a fresh copy of `input`; seconds, or a negative on failure.
double timed_append(const std::string& input, const std::string& work) {
    std::filesystem::copy_file(input, work, std::filesystem::copy_options::overwrite_existing);
    auto start = std::chrono::steady_clock::now();
    pdf_document* doc = document_update_file(work.c_str());
    if (!doc) return -1;
    add_text_pages(doc, 10, "Appended page");
    close_document(doc);
    bool ok = !doc->output.broken;
    delete_document(doc);
    auto end = std::chrono::steady_clock::now();
    return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1 || runs > 10000) {
        std::fprintf(stderr, "usage: bench-append [RUNS]  (RUNS from 1 to 10000, default 15)\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-append.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("bench-append: cannot make a work folder");
        return 1;
    }
    std::string folder = pattern;
    const int sizes[] = {10, 1000};
    std::vector<double> times[2];
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) ok = make_input(folder + "/in" + std::to_string(sizes[i]) + ".pdf", sizes[i]);
    // Interleaved, so that both see the same machine.
    for (int r = 0; r < runs && ok; ++r) {
        for (int i = 0; i < 2 && ok; ++i) {
            std::string input = folder + "/in" + std::to_string(sizes[i]) + ".pdf";
            double t = timed_append(input, folder + "/work.pdf");
            if (t < 0) {
                std::fprintf(stderr, "bench-append: appending to the %d-page file failed: %s\n", sizes[i],
                             last_existing_error().c_str());
                ok = false;
            }
            times[i].push_back(t);
        }
    }
    std::filesystem::remove_all(folder);
    if (!ok) return 1;
    double small = median(times[0]), large = median(times[1]);
    std::printf("append 10 pages to a 10-page file:    median %.3f ms (%d runs)\n", small * 1000, runs);
    std::printf("append 10 pages to a 1000-page file:  median %.3f ms (%d runs)\n", large * 1000, runs);
    std::printf("ratio (1000-page / 10-page): %.2f\n", large / small);
    return 0;
}

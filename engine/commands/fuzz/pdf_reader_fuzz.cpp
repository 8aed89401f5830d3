// Fuzz target: any bytes as an existing PDF file. Opened for an update (a page is appended and
// the update written) and as a split or merge source (every page copied into a new document in
// memory); nothing may crash, hang, overrun or allocate without bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/copied_catalog.h"
#include "commands/existing_file.h"
#include "commands/page_copier.h"
#include "pages.h"
#include "pdf_document.h"

namespace {

// The input as a file of its own, rewritten for each run.
const std::string& input_path() {
    static const std::string path = [] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/pdf_reader_fuzz." + std::to_string(::getpid()) + ".pdf";
    }();
    return path;
}

bool write_input(const std::uint8_t* data, std::size_t size) {
    FILE* f = std::fopen(input_path().c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_input(data, size)) return 0;
    const char* path = input_path().c_str();

    if (pdf_document* doc = document_update_file(path)) {
        doc->fixed_identifier_set = true;
        doc->open_page = 2;  // looks an old page up in the tree
        doc->open_action = 1;
        begin_page(doc, 100, 100);
        end_page(doc);
        close_document(doc);
        delete_document(doc);
    }

    // The file may have grown by the update; read as a source it is copied whole.
    if (pdf_document* source = document_append_to_file(path, nullptr, 0)) {
        pdf_document* output = new_document();
        if (output && open_output_file(output, nullptr) == 1) {
            output->fixed_identifier_set = true;
            page_copier copier(output, *existing_source_of(source));
            std::vector<int> pages;
            int count = static_cast<int>(existing_source_of(source)->pages.size());
            for (int p = count; p >= 1 && pages.size() < 64; --p) pages.push_back(p);
            // With what the pages need of the catalog: form fields, layers, labels.
            copied_catalog catalog;
            copier.copy_pages(pages, &catalog);
            output->catalog_entries = catalog.entries();
            close_document(output);
            get_output_buffer(output, nullptr);
        }
        delete_document(output);
        delete_document(source);
    }
    std::remove(path);
    return 0;
}

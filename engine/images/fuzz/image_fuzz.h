// What the image-file fuzz targets share: the input as a file, read by one reader into an
// in-memory document, placed on a page, and asked its size and resolution.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image_files.h"
#include "image_readers.h"
#include "image_table.h"
#include "pages.h"
#include "pdf_document.h"

namespace quillon {

// The input written to a file of this process's own, named with `suffix`.
inline std::string fuzz_input_file(const uint8_t* data, size_t size, const char* suffix) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillon-fuzz-" + std::to_string(getpid()) + suffix;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

// Opens the file with the reader of `kind` under `options`, places what it took, and closes the
// document in memory.
inline void fuzz_image_reader(const std::string& path, const char* kind, const char* options, int page,
                              int compatibility_level = 14) {
    pdf_document* doc = new_document();
    if (!doc) return;
    doc->compatibility_level = compatibility_level;
    if (open_output_file(doc, nullptr) == 1) {
        const int slot = open_image_file(doc, kind, path.c_str(), options, page);
        if (slot >= 0) {
            const image_slot& s = doc->images.images.slots[slot];
            if (begin_page(doc, s.width, s.height) == 1) {
                place_image(doc, slot, 0, 0, 1);
                end_page(doc);
            }
            close_image(doc, slot);
        }
        close_document(doc);
    }
    get_output_buffer(doc, nullptr);
    delete_document(doc);
}

}  // namespace quillon

// Placing image files and image data by document handle, opening image files into slots, the
// command layer's questions about image files, and the outside converter.
#include "image_files.h"


#include <cstdio>
#include <cstring>
#include <exception>
#include <strings.h>

#include "graphics_state.h"
#include "image_readers.h"
#include "image_table.h"
#include "module.h"
#include "outlines.h"
#include "pages.h"
#include "parameters.h"
#include "pdf_document.h"
#include "win_files.h"

namespace {

struct reader_entry {
    const char* word;
    int (*load)(pdf_document*, int, const char*, const char*, int);
};
// By kind number - 1.
constexpr reader_entry READERS[] = {
    {"tiff", load_tiff_image},
    {"jpeg", load_jpeg_image},
    {"gif", load_gif_image},
    {"png", load_png_image},
};

// Deletes the converted file when it goes out of scope, whichever road the placement took.
struct converted_file {
    std::string path;  // empty: nothing was converted
    ~converted_file() {
        if (!path.empty()) DeleteFileA(path.c_str());
    }
};

bool exceeds_page_limit(double width, double height) {
    return width >= IMAGE_PAGE_LIMIT || height >= IMAGE_PAGE_LIMIT;
}

// Whether the image file (page `page` of a TIFF file) is too large for a page of its own while
// no page is open, asked before it is opened: a refused image leaves nothing in the file.
bool refused_by_page_limit(pdf_document* doc, const std::string& path, int kind, int page) {
    if (doc->commands.command_page_open) return false;
    int width = 0, height = 0;
    if (get_image_file_size(doc, path.c_str(), kind, page, &width, &height) != 1) return false;
    return exceeds_page_limit(width, height);
}

// Steps shared by both placements once the image is open: a page of the image's size when none
// is open, the image drawn into the box, the slot closed, and the page ended when it was opened
// for the image. 1 placed, 0 not placed, -1 too large for a page of its own.
int place_open_image(pdf_document* doc, int slot, bool limit_size) {
    command_state& c = doc->commands;
    const double w = get_image_dimension(doc, 1, slot);
    const double h = get_image_dimension(doc, 2, slot);
    if (!c.command_page_open) {
        if (limit_size && exceeds_page_limit(w, h)) {
            close_image(doc, slot);
            return -1;
        }
        if (!begin_page_api(doc, w, h)) {
            close_image(doc, slot);
            return 0;
        }
        c.command_page_open = 1;
        c.page_opened_for_image = PAGE_OPENED_FOR_IMAGE;
        c.command_page_width = static_cast<int>(w);
        c.command_page_height = static_cast<int>(h);
    }

    const command_image_box& box = c.image_box;
    const double sx = box.width != 0 ? box.width / w : 1;
    const double sy = box.height != 0 ? box.height / h : 1;
    const double box_height = box.height != 0 ? box.height : c.command_page_height;
    save_graphics_state(doc);
    scale(doc, sx, sy);
    // In real numbers: a box at either end of the int range lies far off the page, never wraps.
    const double bottom = static_cast<double>(c.command_page_height) - box.y - box_height;
    place_image(doc, slot, box.x / sx, bottom / sy, 1);
    restore_graphics_state(doc);
    close_image(doc, slot);

    if (!c.keep_page_open && c.page_opened_for_image == PAGE_OPENED_FOR_IMAGE) {
        if (!c.pending_bookmark.empty()) {
            add_bookmark_len(doc, c.pending_bookmark.data(), c.pending_bookmark.size(), 0, 1);
            c.pending_bookmark.clear();
        }
        end_page_api(doc);
        c.command_page_open = 0;
        c.page_opened_for_image = PAGE_OPENED_BY_NONE;
        c.image_box = command_image_box{};
    }
    return 1;
}

// Every page of a TIFF file (or the pages the command layer chose), each placed as above.
int place_tiff_pages(pdf_document* doc, const std::string& path) {
    struct loop {
        pdf_document* doc;
        explicit loop(pdf_document* d) : doc(d) { begin_tiff_page_loop(doc); }
        ~loop() { end_tiff_page_loop(doc); }
    } file_kept_open(doc);
    command_state& c = doc->commands;
    const bool counted = c.tiff_page_count > 0 && c.tiff_first_page >= 1;
    int page = counted ? c.tiff_first_page : 1;
    for (;;) {
        if (refused_by_page_limit(doc, path, IMAGE_KIND_TIFF, page)) return -1;
        const int slot = open_image_file_page(doc, IMAGE_KIND_TIFF, path.c_str(), page);
        if (slot < 0) return page == 1 ? 0 : 1;  // past the first page: the file has no more
        const int placed = place_open_image(doc, slot, true);
        if (placed != 1) return placed;
        ++page;
        if (counted && page - c.tiff_first_page >= c.tiff_page_count) {
            c.tiff_first_page = 1;
            c.tiff_page_count = 0;
            return 1;
        }
    }
}

// The image signatures, by the kind they mark.
struct signature {
    const char* bytes;
    size_t length;
    int kind;
};
constexpr signature SIGNATURES[] = {
    {"MM", 2, IMAGE_KIND_TIFF}, {"II", 2, IMAGE_KIND_TIFF}, {"\xFF\xD8", 2, IMAGE_KIND_JPEG},
    {"GIF", 3, IMAGE_KIND_GIF}, {"\x89PNG", 4, IMAGE_KIND_PNG},
};

}  // namespace

int image_file_signature(const char* path) {
    const file_ptr file = open_regular_file(path);
    if (!file) return -1;
    unsigned char head[10];
    const size_t n = std::fread(head, 1, sizeof head, file.get());
    if (n < sizeof head) return -1;
    for (const signature& s : SIGNATURES)
        if (std::memcmp(head, s.bytes, s.length) == 0) return s.kind;
    return IMAGE_KIND_NONE;
}

// Opening ----------------------------------------------------------------------------------------

int open_image_file(pdf_document* doc, const char* kind, const char* path, const char* options, int page) {
    if (!document_ok(doc)) return -1;
    // Outside a document and its pages there is no file for the image's object: refused.
    if (!check_scope(doc, SCOPE_DOCUMENT | SCOPE_PAGE, "open_image_file")) return -1;
    const reader_entry* reader = nullptr;
    for (const reader_entry& r : READERS)
        if (kind && strcasecmp(kind, r.word) == 0) reader = &r;
    if (!reader) {
        report_error(doc, ERROR_VALUE, "open_image_file: unknown kind %s", kind ? kind : "(none)");
        return -1;
    }
    if (!path || !*path) {
        report_error(doc, ERROR_VALUE, "open_image_file: no path");
        return -1;
    }
    const int slot = find_free_image_slot(doc);
    if (slot < 0) return -1;
    reset_image_slot(doc, slot);
    int result = -1;
    try {
        result = reader->load(doc, slot, path, options, page);
    } catch (const std::exception& e) {
        // No memory for the picture: refused like any other picture the reader cannot take.
        report_error(doc, ERROR_MEMORY, "%s: %s", path, e.what());
        result = -1;
    }
    if (result < 0) reset_image_slot(doc, slot);
    return result;
}

int open_image_file_by_number(pdf_document* doc, int kind, const char* path) {
    if (!document_ok(doc)) return -1;
    if (kind < IMAGE_KIND_TIFF || kind > IMAGE_KIND_PNG) return -1;
    const char* options = doc->commands.mask_switch ? "ignoremask" : nullptr;
    return open_image_file(doc, READERS[kind - 1].word, path, options, 0);
}

int open_image_file_page(pdf_document* doc, int kind, const char* path, int page) {
    if (!document_ok(doc)) return -1;
    if (kind < IMAGE_KIND_TIFF || kind > IMAGE_KIND_PNG) return -1;
    if (kind == IMAGE_KIND_TIFF) return open_image_file(doc, "tiff", path, "page", page);
    return open_image_file(doc, READERS[kind - 1].word, path, nullptr, 0);
}

// Questions -------------------------------------------------------------------------------------

int get_image_file_size(pdf_document* doc, const char* path, int kind, int page, int* width, int* height) {
    switch (kind) {
        case IMAGE_KIND_TIFF: return get_tiff_size(doc, path, page, width, height);
        case IMAGE_KIND_JPEG: return get_jpeg_size(doc, path, width, height);
        case IMAGE_KIND_PNG: return get_png_size(doc, path, width, height);
        default: return -1;
    }
}

int get_image_file_resolution(pdf_document* doc, const char* path, int kind, int page, int* x, int* y) {
    switch (kind) {
        case IMAGE_KIND_TIFF: return get_tiff_resolution(doc, path, page, x, y);
        case IMAGE_KIND_JPEG: return get_jpeg_resolution(doc, path, x, y);
        case IMAGE_KIND_PNG: return get_png_resolution(doc, path, x, y);
        default: return -1;
    }
}

// The converter ---------------------------------------------------------------------------------

std::string make_module_path(const char* file_name) {
    char program[4096];
    const DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
    std::string path = (n > 0 && n < sizeof program) ? std::string(program, n) : std::string();
    const size_t cut = path.find_last_of("/\\");
    path.resize(cut == std::string::npos ? 0 : cut + 1);
    return path + (file_name ? file_name : "");
}

int convert_image_with_library(pdf_document* doc, std::string& path) {
    if (!document_ok(doc)) return 0;
    std::string output, why;
    if (!convert_picture_file(path, output, why)) {
        report_error(doc, ERROR_IO, "%s: %s", path.c_str(), why.c_str());
        return 0;
    }
    path = output;
    return 1;
}

// Placing ---------------------------------------------------------------------------------------

namespace {

// The kind of the file the image road reads for `file`: the file itself when its kind is read
// directly, else the converter's output, whose path `file` then holds and `converted` deletes.
// -1 when neither can be read.
int readable_kind(pdf_document* doc, std::string& file, converted_file& converted) {
    const int kind = image_file_signature(file.c_str());
    if (kind < 0) return -1;
    if (kind == IMAGE_KIND_TIFF || kind == IMAGE_KIND_JPEG || kind == IMAGE_KIND_PNG) return kind;
    if (!convert_image_with_library(doc, file)) return -1;
    converted.path = file;
    return image_file_signature(file.c_str());
}

int place_file(pdf_document* doc, const char* path) {
    std::string file = path;
    converted_file converted;
    const int kind = readable_kind(doc, file, converted);
    if (kind < 0) return 0;
    if (kind == IMAGE_KIND_TIFF) return place_tiff_pages(doc, file);
    if (kind == IMAGE_KIND_NONE) return 0;
    if (refused_by_page_limit(doc, file, kind, 0)) return -1;
    const int slot = open_image_file_by_number(doc, kind, file.c_str());
    if (slot < 0) return 0;
    return place_open_image(doc, slot, true);
}

}  // namespace

int place_image_file(document_handle handle, const char* path) {
    pdf_document* doc = document_from_handle(handle);
    if (!path || !*path || !document_ok(doc)) return 0;
    try {
        return place_file(doc, path);
    } catch (const std::exception& e) {
        report_error(doc, ERROR_MEMORY, "%s: %s", path, e.what());
        return 0;
    }
}

int measure_image_file(pdf_document* doc, const char* path, int* width, int* height) {
    if (!document_ok(doc) || !path || !*path || !width || !height) return -1;
    try {
        std::string file = path;
        converted_file converted;
        const int kind = readable_kind(doc, file, converted);
        if (kind < 0) return -1;
        return get_image_file_size(doc, file.c_str(), kind, 1, width, height) == 1 ? 1 : -1;
    } catch (const std::exception& e) {
        report_error(doc, ERROR_MEMORY, "%s: %s", path, e.what());
        return -1;
    }
}

int place_image_data(document_handle handle, const void* data, int width, int height, int bits_per_pixel) {
    pdf_document* doc = document_from_handle(handle);
    if (!document_ok(doc)) return 0;
    int components, bits;
    switch (bits_per_pixel) {
        case 1: components = 1, bits = 1; break;
        case 8: components = 1, bits = 8; break;
        case 24: components = 3, bits = 8; break;
        default: return 0;
    }
    if (width <= 0 || height <= 0) return 0;
    const size_t length = static_cast<size_t>(height) * ((static_cast<size_t>(width) * bits_per_pixel + 7) / 8);
    const int slot = open_image_data(doc, "raw", "memory", data, length, width, height, components, bits, nullptr);
    if (slot < 0) return 0;
    return place_open_image(doc, slot, false) == 1 ? 1 : 0;
}

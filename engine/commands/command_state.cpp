/*
 * Resets the command layer's fields to the values of a freshly built command_state, and maps an
 * image file's signature to the image kinds this layer places.
 */
#include "command_state.h"

#include "images/image_files.h"
#include "pdf_document.h"

// The defaults are copied from a default-built record. When keep_page is nonzero, the page size,
// the open flags and the pending bookmark survive, and fields outside both groups are never
// touched.
void reset_command_state(pdf_document* doc, int keep_page) {
    if (!document_ok(doc)) return;
    command_state& c = doc->commands;
    const command_state fresh;
    c.tiff_first_page = fresh.tiff_first_page;
    c.tiff_page_count = fresh.tiff_page_count;
    c.font_size = fresh.font_size;
    c.font_name = fresh.font_name;
    c.encoding_name = fresh.encoding_name;
    c.text_origin_x = fresh.text_origin_x;
    c.text_origin_y = fresh.text_origin_y;
    c.option_107 = fresh.option_107;
    c.option_108_a = fresh.option_108_a;
    c.option_108_b = fresh.option_108_b;
    c.image_box = fresh.image_box;
    if (keep_page != 0) return;
    c.command_page_width = fresh.command_page_width;
    c.command_page_height = fresh.command_page_height;
    c.command_page_open = fresh.command_page_open;
    c.keep_page_open = fresh.keep_page_open;
    c.page_opened_for_image = fresh.page_opened_for_image;
    c.pending_bookmark.clear();
}

int detect_image_kind(const char* path) {
    const int kind = image_file_signature(path);
    // GIF and any negative signature result both become IMAGE_KIND_NONE, and the other kinds pass
    // through unchanged.
    return kind == IMAGE_KIND_GIF || kind < 0 ? IMAGE_KIND_NONE : kind;
}

#include "command_state.h"

#include <cstdio>
#include <cstring>

#include "pdf_document.h"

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
    if (!path || !*path) return IMAGE_KIND_NONE;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return IMAGE_KIND_NONE;
    unsigned char head[10];
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n < sizeof head) return IMAGE_KIND_NONE;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) return IMAGE_KIND_TIFF;
    if (head[0] == 0xFF && head[1] == 0xD8) return IMAGE_KIND_JPEG;
    if (std::memcmp(head, "\x89PNG", 4) == 0) return IMAGE_KIND_PNG;
    return IMAGE_KIND_NONE;
}

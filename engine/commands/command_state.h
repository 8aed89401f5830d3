// The command layer's words in the document record (pages, image boxes, TIFF pages, text
// measures), their reset, and telling image files apart by their first bytes.
#pragma once

#include <cstdint>
#include <string>

struct pdf_document;

constexpr int COMMAND_FONT_NAME_MAX = 63;     // bytes of font_name and encoding_name
constexpr int PENDING_BOOKMARK_MAX = 255;     // bytes of pending_bookmark
constexpr int COMPRESSION_NAME_MAX = 31;      // bytes of each compression name

// Where and how large placed images are drawn, in points (code 104).
struct command_image_box {
    int32_t x = 0;       // page's left edge to the image's left edge
    int32_t y = 0;       // page's top edge down to the image's top edge
    int32_t width = 0;   // 0: the image's own width
    int32_t height = 0;  // 0: the image's own height
};

// Who opened the open page (page_opened_for_image).
enum { PAGE_OPENED_BY_NONE = 0, PAGE_OPENED_FOR_IMAGE = 1, PAGE_OPENED_BY_COMMAND = 2 };

struct command_state {
    // First group: reset by every reset_command_state.
    int tiff_first_page = 1;          // first TIFF page that image placements use (1-based)
    int tiff_page_count = 0;          // TIFF pages to place; 0 = all from the first
    int font_size = 16;               // default size of the text measures
    std::string font_name = "Times-Roman";  // default font of the text measures (at most 63 bytes)
    std::string encoding_name = "host";     // encoding keyword the text measures load fonts with
    int text_origin_x = 64;           // text position on a new page: from the left edge, points
    int text_origin_y = 64;           // ... and down from the top edge, points
    int option_107 = 0;               // stored by code 107; nothing reads it
    int option_108_a = 0;             // stored by code 108; nothing reads it
    int option_108_b = 0;
    command_image_box image_box;      // position and size of placed images

    // Second group: reset only when the page is not kept.
    int command_page_width = 594;     // size of the open page, whole points
    int command_page_height = 792;
    int command_page_open = 0;        // 1 while a page opened through this layer is open
    int keep_page_open = 0;           // 1: a page opened for an image is left open
    int page_opened_for_image = PAGE_OPENED_BY_NONE;  // who opened the open page
    std::string pending_bookmark;     // bookmark of the open page, added when it ends (at most 255 bytes)

    // Not touched by the reset (start at 0 or empty with the record).
    std::string compression_names[3];  // code 123: 1-bit, grey and colour images (at most 31 bytes each)
    int option_126 = 0;
    int option_127 = 0;
    int option_128 = 0;
    int mask_switch = 0;              // one-shot switch of code 112; the image writer clears it
};

// Sets the first group always and the second group when `keep_page` is 0.
void reset_command_state(pdf_document* doc, int keep_page);

// Image-file kind numbers.
enum { IMAGE_KIND_NONE = 0, IMAGE_KIND_TIFF = 1, IMAGE_KIND_JPEG = 2, IMAGE_KIND_GIF = 3, IMAGE_KIND_PNG = 4 };

// The kind of the file at `path` from its first 10 bytes: 1 TIFF ("II" or "MM"), 2 JPEG (FF D8),
// 4 PNG (89 "PNG"); 0 for anything else (GIF included), a file shorter than 10 bytes or one that
// cannot be opened.
int detect_image_kind(const char* path);

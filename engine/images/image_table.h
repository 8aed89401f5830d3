// Image slots and XObject rows of a document, image XObjects and placing them on a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct pdf_document;
struct data_source;

// Filter kinds of an image slot; IMAGE_FILTER_NAMES holds their names (entry 0 is "").
enum {
    IMAGE_FILTER_NONE = 0,
    IMAGE_FILTER_LZW = 1,
    IMAGE_FILTER_RUN_LENGTH = 2,
    IMAGE_FILTER_CCITT = 3,
    IMAGE_FILTER_DCT = 4,
    IMAGE_FILTER_FLATE = 5,
};
extern const char* const IMAGE_FILTER_NAMES[6];

// Colour spaces of an image slot (the names are colorspace_names of the colour code).
enum {
    IMAGE_GRAY = 0,
    IMAGE_RGB = 1,
    IMAGE_CMYK = 2,
    IMAGE_CAL_GRAY = 3,
    IMAGE_CAL_RGB = 4,
    IMAGE_LAB = 5,
    IMAGE_INDEXED = 6,
    IMAGE_PATTERN = 7,
    IMAGE_SEPARATION = 8,
    IMAGE_MASK = 9,
};

// xobject_entry flags
enum { XOBJECT_IN_USE = 1, XOBJECT_ON_PAGE = 2 };
enum { XOBJECT_KIND_IMAGE = 1 };

constexpr int IMAGE_TABLE_INITIAL = 128;
constexpr int XOBJECT_TABLE_INITIAL = 128;

// One opened image. Its XObject is written when it is opened; the data are not kept.
struct image_slot {
    float width = 0;                // pixels
    float height = 0;               // pixels (of the strip being written, while strips are written)
    int bits = 0;                   // bits per component
    int components = 0;             // 1, 3 or 4
    int filter = IMAGE_FILTER_NONE;
    int colorspace = IMAGE_GRAY;
    int invert = 0;                 // write a /Decode array that swaps 0 and 1
    int color_key = 0;              // write a colour-key /Mask of `key`
    uint8_t key[4] = {};            // key colour: grey or palette index; R G B; C M Y K
    int predictor = 1;              // 1 none, 2 TIFF, 15 PNG predictors
    int palette_count = 0;          // palette entries
    std::vector<uint8_t> palette;   // palette_count x (R, G, B)
    float resolution_x = 0;         // dots per inch; negative: aspect ratio only; 0: unknown
    float resolution_y = 0;
    int in_use = 0;
    std::string decode_parameters;  // copied into /DecodeParms as it stands (pre-encoded data)
    int strip_count = 1;            // XObjects the image is written as, one per strip
    int rows_per_strip = 1;
    int palette_id = -1;            // object holding the palette of an Indexed image
    int pre_encoded = 0;            // the source delivers data already in the filter's form
    int xobject_row = 0;            // row of the (first) XObject written for this slot
    std::vector<uint8_t> mask_rows; // an explicit mask instead of the colour key: 1 bit a pixel,
                                    // rows padded to a byte, 1 where the image is not painted
    int mask_id = -1;               // object holding that mask
    std::vector<uint8_t> soft_mask; // a soft mask in place of any other: an opacity byte a pixel
                                    // (255 opaque), rows of `width` bytes (a one-strip image only)
    int soft_mask_id = -1;          // object holding the soft mask
    int orientation = 1;            // how the stored rows show: 1 as stored (top row first, left to
                                    // right), 2-4 mirrored or turned half, 5-8 turned a quarter (TIFF codes)
    std::string name;               // the file the image came from; empty for data
    data_source* source = nullptr;  // delivers the data while the XObject is written (not owned)
};

struct image_slot_table {
    std::vector<image_slot> slots;  // size() is the capacity
};

// One written XObject.
struct xobject_entry {
    int32_t object_id = 0;  // engine id (the number written is id + the object-number base)
    int32_t flags = 0;      // XOBJECT_IN_USE, XOBJECT_ON_PAGE
    int32_t kind = 0;       // XOBJECT_KIND_IMAGE
};

struct xobject_table {
    std::vector<xobject_entry> rows;  // size() is the capacity
    int count = 0;                    // rows in use; rows are never reused within a document
};

// The image state a document holds.
struct image_table {
    image_slot_table images;
    xobject_table xobjects;
    bool tiff_loop = false;                    // a page loop places a TIFF file's pages one by one
    std::shared_ptr<void> tiff_pages;          // that loop's file, kept open from page to page
};

// Whether an image stored in `orientation` shows with its width and height swapped (5 to 8).
inline bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }
// The sides of the image as it shows on the page, in pixels.
inline float shown_width(const image_slot& s) { return orientation_swaps_sides(s.orientation) ? s.height : s.width; }
inline float shown_height(const image_slot& s) { return orientation_swaps_sides(s.orientation) ? s.width : s.height; }

// Hooks the core calls: at document open and close (frees the slots, resets the rows).
void reset_image_tables(pdf_document* doc);
// The page's /XObject resource (called while the page's resources are written).
void write_page_xobjects(pdf_document* doc);

void init_image_table(pdf_document* doc);
void free_image_table(pdf_document* doc);
void grow_image_table(pdf_document* doc);
void reset_image_slot(pdf_document* doc, int index);
void clear_image_slot(pdf_document* doc, int index);
// The lowest free slot, growing the table when none is free; -1 when no document.
int find_free_image_slot(pdf_document* doc);
// The slot of a live image, or none (not reported).
image_slot* image_in_use(pdf_document* doc, int index);
// Frees the slot; its XObject stays in the file and in the XObject table.
void close_image(pdf_document* doc, int index);

void init_xobject_table(pdf_document* doc);
void free_xobject_table(pdf_document* doc);
// A new row of `kind`; with object id 0 a new object is begun (begin_object) for it.
int add_xobject(pdf_document* doc, int kind, int object_id);

// Opens an image from data: kind "raw" with source "memory" (the only pair this system uses).
// Returns the image handle or -1.
int open_image_data(pdf_document* doc, const char* kind, const char* source, const void* data, size_t length,
                    int width, int height, int components, int bits, const char* parameters);
// Writes the slot's XObject now; `first` 1 for the first (or only) XObject of a slot, 0 for a
// later strip of the same image.
void write_image_xobject(pdf_document* doc, int index, int first);
// Draws image `index` with its lower left corner at (x, y), one pixel = `scale` units, shown
// as its orientation says (the box is shown_width x shown_height pixels).
void place_image(pdf_document* doc, int index, double x, double y, double scale);

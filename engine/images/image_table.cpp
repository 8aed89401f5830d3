// Image slots and XObject rows, image XObjects written when an image is opened, and placing
// them on a page.
#include "image_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colors.h"
#include "graphics_state.h"
#include "objects.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "text_state.h"

const char* const IMAGE_FILTER_NAMES[6] = {"", "LZWDecode", "RunLengthDecode", "CCITTFaxDecode", "DCTDecode",
                                           "FlateDecode"};

namespace {

// Image slots may be opened only with a document or a page open, and placed only on a page, in a
// pattern or in a template; these masks go to check_scope.
constexpr int OPEN_SCOPES = SCOPE_DOCUMENT | SCOPE_PAGE;
constexpr int PLACE_SCOPES = SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE;

// The index is tested before the unsigned comparison so that a negative index cannot wrap round to
// a large size_t and pass.
bool valid_index(const pdf_document* doc, int index) {
    return index >= 0 && static_cast<size_t>(index) < doc->images.images.slots.size();
}

// "stream" and its line end: CR LF, as a lone CR is not a valid end of the keyword's line.
void begin_stream_data(pdf_document* doc) { write_string(doc, " stream\r\n"); }

// Ends a stream whose data began at `start` and writes its length object `length_id`.
void end_stream_data(pdf_document* doc, long start, int length_id) {
    // The length counts only the bytes written since `start`, before the closing keyword, so the
    // line end written just after the data stays out of it. The length object is written after the
    // stream object ends because its value is known only then.
    const long length = output_position(doc) - start;
    write_string(doc, "\rendstream ");
    write_string(doc, "endobj ");
    begin_object(doc, length_id);
    write_formatted(doc, "%ld ", length);
    write_string(doc, "endobj ");
}

// Each key component is written as a range whose low and high ends are the same value, so exactly
// one colour is masked out. For example, an RGB key of 10,20,30 gives /Mask[10 10 20 20 30 30].
void write_mask(pdf_document* doc, const image_slot& s) {
    const uint8_t* k = s.key;
    switch (s.colorspace) {
        case IMAGE_GRAY:
        case IMAGE_INDEXED:
            write_formatted(doc, "/Mask[%d %d] ", k[0], k[0]);
            break;
        case IMAGE_RGB:
            write_formatted(doc, "/Mask[%d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2]);
            break;
        case IMAGE_CMYK:
            write_formatted(doc, "/Mask[%d %d %d %d %d %d %d %d] ", k[0], k[0], k[1], k[1], k[2], k[2], k[3], k[3]);
            break;
        default:
            report_error(doc, ERROR_VALUE, "colour key not supported in colour space %d", s.colorspace);
            break;
    }
}

// The slot's own decode text comes first. Predictor entries are added only when the predictor
// differs from 1, the PDF default of no prediction. BitsPerComponent is left out at 8 and Colors
// at one component, since both are the defaults.
void write_decode_parameters(pdf_document* doc, const image_slot& s) {
    write_string(doc, "/DecodeParms[<<");
    write_string(doc, s.decode_parameters.c_str());
    if ((s.filter == IMAGE_FILTER_FLATE || s.filter == IMAGE_FILTER_LZW) && s.predictor != 1) {
        write_formatted(doc, "/Predictor %d", s.predictor);
        write_formatted(doc, "/Columns %d", static_cast<int>(s.width));
        if (s.bits != 8) write_formatted(doc, "/BitsPerComponent %d", s.bits);
        switch (s.colorspace) {
            case IMAGE_RGB: write_string(doc, "/Colors 3"); break;
            case IMAGE_CMYK: write_string(doc, "/Colors 4"); break;
            case IMAGE_GRAY:
            case IMAGE_INDEXED:
            case IMAGE_MASK: break;
            default: report_error(doc, ERROR_VALUE, "predictor in colour space %d", s.colorspace); break;
        }
    }
    // For CCITT data, Columns is written only when the width is not 1728, the filter's default
    // width, while Rows is always given.
    if (s.filter == IMAGE_FILTER_CCITT) {
        if (static_cast<int>(s.width) != 1728) write_formatted(doc, "/Columns %d", static_cast<int>(s.width));
        write_formatted(doc, "/Rows %d", static_cast<int>(s.height));
    }
    write_string(doc, ">>] ");
}

// Object `id` as a stream of `length` bytes (Flate-compressed when the document compresses);
// `entries` open its dictionary.
void write_data_object(pdf_document* doc, int id, const std::string& entries, const uint8_t* data, size_t length) {
    // The stream's length is an indirect object, written once the copy has ended, because
    // compression makes the size unknown in advance.
    begin_object(doc, id);
    write_string(doc, " <<");
    write_string(doc, entries.c_str());
    if (doc->compression_level != 0) write_string(doc, "/Filter[/FlateDecode] ");
    const int length_id = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length_id));
    write_string(doc, ">> ");
    begin_stream_data(doc);
    const long start = output_position(doc);
    data_source source = make_memory_source(data, length);
    copy_source_compressed(doc, &source, id, 0);
    end_stream_data(doc, start, length_id);
}

// The palette of an Indexed image as its own stream object.
void write_palette_object(pdf_document* doc, const image_slot& s) {
    // The palette always holds entry count x 3 bytes, whatever its reader filled.
    std::vector<uint8_t> bytes(static_cast<size_t>(s.palette_count) * 3, 0);
    // Copying the smaller of the two sizes zero-pads a short palette and cuts a long one, so the
    // stream always has exactly palette_count entries.
    std::memcpy(bytes.data(), s.palette.data(), std::min(bytes.size(), s.palette.size()));
    write_data_object(doc, s.palette_id, "", bytes.data(), bytes.size());
}

// The explicit mask of an image as an image mask of its own.
void write_mask_object(pdf_document* doc, const image_slot& s) {
    // Image masks take one bit per pixel, so mask_rows are expected to be packed rows of the
    // slot's width.
    const std::string entries = "/Width " + std::to_string(static_cast<int>(s.width)) + " /Height " +
                                std::to_string(static_cast<int>(s.height)) +
                                " /BitsPerComponent 1 /Subtype /Image /Type /XObject /ImageMask true ";
    write_data_object(doc, s.mask_id, entries, s.mask_rows.data(), s.mask_rows.size());
}

// The opacities of an image as its soft mask, a grey image of its own.
void write_soft_mask_object(pdf_document* doc, const image_slot& s) {
    const std::string entries = "/Width " + std::to_string(static_cast<int>(s.width)) + " /Height " +
                                std::to_string(static_cast<int>(s.height)) +
                                " /BitsPerComponent 8 /Subtype /Image /Type /XObject /ColorSpace/DeviceGray ";
    write_data_object(doc, s.soft_mask_id, entries, s.soft_mask.data(), s.soft_mask.size());
}

}  // namespace

// Tables ---------------------------------------------------------------------------------------

void init_image_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // Every slot starts empty; in_use is 0 in a value-initialised slot, so find_free_image_slot
    // can hand out any of them.
    doc->images.images.slots.assign(IMAGE_TABLE_INITIAL, image_slot{});
}

void free_image_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    std::vector<image_slot>& slots = doc->images.images.slots;
    // Only slots in use are cleared one by one before the storage itself is released.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].in_use) clear_image_slot(doc, static_cast<int>(i));
    slots.clear();
    slots.shrink_to_fit();
}

void grow_image_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    std::vector<image_slot>& slots = doc->images.images.slots;
    // Doubling keeps growth amortised; an empty table grows straight to the initial size.
    slots.resize(std::max<size_t>(IMAGE_TABLE_INITIAL, slots.size() * 2));
}

void reset_image_slot(pdf_document* doc, int index) {
    if (!document_ok(doc) || !valid_index(doc, index)) return;
    // Overwriting with a fresh slot drops every field, including any palette, masks and the in_use
    // mark.
    doc->images.images.slots[index] = image_slot{};
}

void clear_image_slot(pdf_document* doc, int index) {
    if (!document_ok(doc) || !valid_index(doc, index)) return;
    doc->images.images.slots[index].decode_parameters.clear();
    reset_image_slot(doc, index);
}

// Free slots are reused first. When none is left the table grows, and the first new slot is
// returned; when the table did not grow, the result is -1.
int find_free_image_slot(pdf_document* doc) {
    if (!document_ok(doc)) return -1;
    std::vector<image_slot>& slots = doc->images.images.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots[i].in_use) return static_cast<int>(i);
    const size_t first_new = slots.size();
    grow_image_table(doc);
    // `slots` is a reference, so it sees the size after grow_image_table resized the vector.
    return first_new < slots.size() ? static_cast<int>(first_new) : -1;
}

image_slot* image_in_use(pdf_document* doc, int index) {
    if (!document_ok(doc) || !valid_index(doc, index)) return nullptr;
    image_slot& s = doc->images.images.slots[index];
    return s.in_use ? &s : nullptr;
}

void close_image(pdf_document* doc, int index) {
    if (!document_ok(doc)) return;
    check_scope(doc, OPEN_SCOPES, "close_image");
    // An index that is out of range and a slot that is not in use are reported alike.
    if (!image_in_use(doc, index)) {
        report_error(doc, ERROR_VALUE, "close_image: no image %d", index);
        return;
    }
    clear_image_slot(doc, index);
}

void init_xobject_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    xobject_table& t = doc->images.xobjects;
    // The rows keep their storage across documents; only the count and every row's flags are
    // reset.
    if (t.rows.empty()) t.rows.resize(XOBJECT_TABLE_INITIAL);
    t.count = 0;
    for (xobject_entry& row : t.rows) row.flags = 0;
}

void free_xobject_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->images.xobjects = xobject_table{};
}

int add_xobject(pdf_document* doc, int kind, int object_id) {
    if (!document_ok(doc)) return -1;
    xobject_table& t = doc->images.xobjects;
    // The table doubles when full. An empty table grows to XOBJECT_TABLE_INITIAL.
    if (static_cast<size_t>(t.count) >= t.rows.size()) t.rows.resize(std::max<size_t>(XOBJECT_TABLE_INITIAL, t.rows.size() * 2));
    // With an id of 0, a new object is begun here, so whatever the caller writes next lands in
    // that object's body.
    if (object_id == 0) object_id = begin_object(doc, 0);
    // The row index is the count before the increment, so rows are handed out in order 0, 1, 2 and
    // so on.
    const int row = t.count++;
    t.rows[row] = xobject_entry{object_id, XOBJECT_IN_USE, kind};
    return row;
}

void reset_image_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    free_image_table(doc);
    init_image_table(doc);
    init_xobject_table(doc);
    image_table& images = doc->images;
    images.tiff_loop = false;
    images.tiff_pages.reset();
}

// Each row marked as used on the current page is named /I<row> in the page's resources, and its
// mark is then cleared so that the next page lists only what it draws itself. When nothing is
// marked, no /XObject entry is written at all.
void write_page_xobjects(pdf_document* doc) {
    if (!document_ok(doc)) return;
    xobject_table& t = doc->images.xobjects;
    bool any = false;
    for (int r = 0; r < t.count; ++r) {
        xobject_entry& row = t.rows[r];
        if (!(row.flags & XOBJECT_ON_PAGE)) continue;
        if (!any) {
            write_string(doc, "/XObject ");
            write_string(doc, " <<");
            any = true;
        }
        write_formatted(doc, "/I%d %ld 0 R ", r, object_number(doc, row.object_id));
        row.flags &= ~XOBJECT_ON_PAGE;
    }
    if (any) write_string(doc, ">> ");
}

// Opening and writing ----------------------------------------------------------------------------

int open_image_data(pdf_document* doc, const char* kind, const char* source, const void* data, size_t length,
                    int width, int height, int components, int bits, const char* parameters) {
    if (!document_ok(doc)) return -1;
    // Outside a document and its pages there is no file for the image's object: refused.
    if (!check_scope(doc, OPEN_SCOPES, "open_image_data")) return -1;
    if (!kind || !*kind || !source || !*source) {
        report_error(doc, ERROR_VALUE, "open_image_data: no kind or source");
        return -1;
    }
    // Only raw samples from memory are accepted; every other kind or source is refused before a
    // slot is taken.
    if (std::strcmp(kind, "raw") != 0 || std::strcmp(source, "memory") != 0) {
        report_error(doc, ERROR_VALUE, "open_image_data: kind %s from %s is not supported", kind, source);
        return -1;
    }
    if (parameters && *parameters) {
        report_error(doc, ERROR_VALUE, "open_image_data: raw data take no parameters");
        return -1;
    }
    if (!data) {
        report_error(doc, ERROR_VALUE, "open_image_data: no data");
        return -1;
    }
    if (width <= 0 || height <= 0) {
        report_error(doc, ERROR_VALUE, "open_image_data: size %d x %d", width, height);
        return -1;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
        report_error(doc, ERROR_VALUE, "open_image_data: %d bits per component", bits);
        return -1;
    }
    int colorspace;
    switch (components) {
        case 1: colorspace = IMAGE_GRAY; break;
        case 3: colorspace = IMAGE_RGB; break;
        case 4: colorspace = IMAGE_CMYK; break;
        default:
            // Data of another count would be read as grey of the wrong size: refused.
            report_error(doc, ERROR_VALUE, "open_image_data: %d components", components);
            return -1;
    }
    // Rows are padded to whole bytes. For example, width 10 with 3 components at 1 bit gives 30
    // bits, and (30 + 7) / 8 = 4 bytes a row; with height 5 that is 20 bytes expected. The 64-bit
    // arithmetic keeps large sizes from overflowing.
    const uint64_t row_bytes = (static_cast<uint64_t>(width) * components * bits + 7) / 8;
    const uint64_t expected = row_bytes * static_cast<uint64_t>(height);
    if (expected != length) {
        report_error(doc, ERROR_VALUE, "open_image_data: %zu bytes of data, %llu expected", length,
                     static_cast<unsigned long long>(expected));
        // Short data would leave the rest of the picture undefined: refused. Longer data are written.
        if (length < expected) return -1;
    }

    const int index = find_free_image_slot(doc);
    if (index < 0) return -1;
    image_slot& s = doc->images.images.slots[index];
    // The slot is cleared here because a free slot found by index could still hold fields from an
    // earlier image.
    s = image_slot{};
    s.filter = IMAGE_FILTER_NONE;
    s.colorspace = colorspace;
    if (doc->commands.mask_switch) s.color_key = 1;  // key colour 0: black, or palette index 0
    s.width = static_cast<float>(width);
    s.height = static_cast<float>(height);
    s.bits = bits;
    s.components = components;
    s.in_use = 1;
    // The memory source lives on this stack frame, so the slot's pointer to it is cleared once the
    // XObject has been written.
    data_source memory = make_memory_source(data, length);
    s.source = &memory;
    write_image_xobject(doc, index, 1);
    doc->images.images.slots[index].source = nullptr;
    return index;
}

void write_image_xobject(pdf_document* doc, int index, int first) {
    if (!document_ok(doc) || !valid_index(doc, index)) return;
    // An image object cannot be written in the middle of the page's content stream, so the stream
    // is closed here and opened again at the end.
    const bool page_open = current_scope(doc) == SCOPE_PAGE;
    if (page_open) end_content_stream(doc);

    image_slot& s = doc->images.images.slots[index];
    const int row = add_xobject(doc, XOBJECT_KIND_IMAGE, 0);
    s.xobject_row = row;
    const int id = doc->images.xobjects.rows[row].object_id;

    write_string(doc, " <<");
    write_formatted(doc, "/Width %d ", static_cast<int>(s.width));
    write_formatted(doc, "/Height %d ", static_cast<int>(s.height));
    write_formatted(doc, "/BitsPerComponent %d ", s.bits);
    write_string(doc, "/Subtype /Image ");
    write_string(doc, "/Type /XObject ");
    // Only one kind of mask is written: a soft mask is chosen over an explicit mask, and an
    // explicit mask over a colour key. When `first` is 0, the object ids from the earlier writing
    // are reused and no new mask or palette objects are made.
    if (!s.soft_mask.empty()) {
        if (first) s.soft_mask_id = allocate_object_id(doc);
        write_formatted(doc, "/SMask %ld 0 R ", object_number(doc, s.soft_mask_id));
    } else if (!s.mask_rows.empty()) {
        if (first) s.mask_id = allocate_object_id(doc);
        write_formatted(doc, "/Mask %ld 0 R ", object_number(doc, s.mask_id));
    } else if (s.color_key) {
        write_mask(doc, s);
    }

    if (s.colorspace == IMAGE_INDEXED) {
        if (s.components != 1) report_error(doc, ERROR_VALUE, "Indexed image with %d components", s.components);
        if (first) s.palette_id = allocate_object_id(doc);
        write_string(doc, "/ColorSpace[/Indexed/DeviceRGB ");
        // The Indexed colour space takes the highest index, which is one less than the entry
        // count, so 256 entries give 255.
        write_formatted(doc, "%d %ld 0 R] ", s.palette_count - 1, object_number(doc, s.palette_id));
    } else if (s.colorspace == IMAGE_MASK) {
        write_string(doc, "/ImageMask true ");
    } else if (s.colorspace >= 0 && s.colorspace < 10) {
        write_formatted(doc, "/ColorSpace/%s ", colorspace_names[s.colorspace]);
    }

    const int length_id = allocate_object_id(doc);
    write_formatted(doc, "/Length %ld 0 R ", object_number(doc, length_id));
    // Data that are not already encoded are compressed whenever the document compresses, whatever
    // filter the slot held before.
    if (!s.pre_encoded && doc->compression_level != 0) s.filter = IMAGE_FILTER_FLATE;
    if (s.filter > 0 && s.filter < 6) write_formatted(doc, "/Filter[/%s] ", IMAGE_FILTER_NAMES[s.filter]);
    if (s.pre_encoded) write_decode_parameters(doc, s);
    // A Decode array of [1 0] for each component flips every sample's range, which inverts the
    // picture.
    if (s.invert) {
        write_string(doc, "/Decode[1 0");
        for (int c = 1; c < s.components; ++c) write_string(doc, " 1 0");
        write_string(doc, "] ");
    }
    write_string(doc, ">> ");
    begin_stream_data(doc);
    const long start = output_position(doc);
    if (s.source) {
        if (s.pre_encoded)
            copy_source_to_output(doc, s.source, id, 0);
        else
            copy_source_compressed(doc, s.source, id, 0);
    }
    end_stream_data(doc, start, length_id);

    // The palette and mask objects are written only after the image's stream has ended, because
    // objects cannot be nested; they use the ids the image's dictionary already refers to.
    if (s.colorspace == IMAGE_INDEXED && first) write_palette_object(doc, s);
    if (!s.soft_mask.empty() && first)
        write_soft_mask_object(doc, s);
    else if (!s.mask_rows.empty() && first)
        write_mask_object(doc, s);

    if (page_open) begin_content_stream(doc);
    if (doc->flush_bits & FLUSH_OBJECTS) flush_output(doc);
    // The colour-key switch applies to a single image only, so it is turned off after every image
    // is written.
    doc->commands.mask_switch = 0;
}

namespace {

// Draws the stored picture's strips, stacked from its top row down, in the box of width x
// height pixels at (x, y).
void draw_strips(pdf_document* doc, int index, const image_slot& s, double x, double y, double scale) {
    page_state& page = doc->page;
    const int height = static_cast<int>(s.height);
    // A single strip, or no strip height, means the whole picture is one XObject.
    const int rows_per_strip = (s.strip_count == 1 || s.rows_per_strip <= 0) ? height : s.rows_per_strip;
    xobject_table& t = doc->images.xobjects;
    int row = s.xobject_row;
    // Strip i uses XObject row xobject_row + i, so the rows of one image must be consecutive. For
    // example, height 100 with 32 rows a strip gives strips of 32, 32, 32 and 4 rows at done = 0,
    // 32, 64 and 96.
    for (int done = 0; done < height; done += rows_per_strip, ++row) {
        if (row < 0 || row >= t.count) {
            report_error(doc, ERROR_RUNTIME, "place_image: image %d has no XObject row %d", index, row);
            return;
        }
        const int rows = done + rows_per_strip > height ? height - done : rows_per_strip;
        const int level = page.graphics_level;
        save_graphics_state(doc);
        // save_graphics_state leaves the level unchanged when the state stack is full, so an equal
        // level means nothing was saved and nothing should be drawn.
        if (page.graphics_level == level) return;  // no room to save the state: nothing drawn
        // Strips are stacked from the top down. With height 100 and 32 rows a strip, the first
        // strip's bottom is at 100 - 0 - 32 = 68 rows and the last strip's is at 100 - 96 - 4 = 0.
        concat_matrix(doc, scale * s.width, 0, 0, scale * rows, x, scale * (height - done - rows) + y);
        write_formatted(doc, "/I%d Do ", row);
        t.rows[row].flags |= XOBJECT_ON_PAGE;
        restore_graphics_state(doc);
    }
}

// The matrix that shows a stored picture of w x h units as its orientation says, in the box
// from the origin: mirrored, turned, or both. Orientation 1 needs none.
struct orientation_matrix {
    double a, b, c, d, e, f;
};
// w and h are the scaled stored size. For orientations 5 to 8 rows and columns swap, so the box is
// h wide and w tall. For example, case 6 maps stored (x, y) to (y, w - x).
orientation_matrix shown_matrix(int orientation, double w, double h) {
    switch (orientation) {
        case 2: return {-1, 0, 0, 1, w, 0};   // top row at the top, first column at the right
        // With w = 200 and h = 100, the stored origin goes to (200, 100), which turns the picture
        // by half a turn inside the same box.
        case 3: return {-1, 0, 0, -1, w, h};  // top row at the bottom, first column at the right
        case 4: return {1, 0, 0, -1, 0, h};   // top row at the bottom, first column at the left
        case 5: return {0, -1, -1, 0, h, w};  // top row at the left, first column at the top
        case 6: return {0, -1, 1, 0, 0, w};   // top row at the right, first column at the top
        case 7: return {0, 1, 1, 0, 0, 0};    // top row at the right, first column at the bottom
        case 8: return {0, 1, -1, 0, h, 0};   // top row at the left, first column at the bottom
        default: return {1, 0, 0, 1, 0, 0};
    }
}

}  // namespace

void place_image(pdf_document* doc, int index, double x, double y, double scale) {
    if (!document_ok(doc)) return;
    image_slot* s = image_in_use(doc, index);
    if (!s) {
        report_error(doc, ERROR_VALUE, "place_image: no image %d", index);
        return;
    }
    check_scope(doc, PLACE_SCOPES, "place_image");
    // A scale this close to zero is reported, but the picture is still placed.
    if (std::fabs(scale) < 0.000015) report_error(doc, ERROR_VALUE, "place_image: scale %g", scale);

    page_state& page = doc->page;
    // The page's procedure sets are recorded from the image's colour space, which matters for
    // older viewers.
    switch (s->colorspace) {
        case IMAGE_GRAY:
        case IMAGE_MASK: page.procset_flags |= PROCSET_IMAGE_B; break;
        case IMAGE_RGB:
        case IMAGE_CMYK: page.procset_flags |= PROCSET_IMAGE_C; break;
        case IMAGE_INDEXED: page.procset_flags |= PROCSET_IMAGE_C | PROCSET_IMAGE_I; break;
        default: report_error(doc, ERROR_VALUE, "place_image: colour space %d", s->colorspace); break;
    }
    // Images cannot be drawn inside a text object, so any open text object is ended first, and a
    // content stream is begun if the page has none yet.
    end_text(doc);
    if (page.content_state == CONTENT_NONE) begin_content_stream(doc);

    // A picture with no rows draws nothing, though the content stream has already been begun.
    if (static_cast<int>(s->height) <= 0) return;
    if (s->orientation <= 1 || s->orientation > 8) {
        draw_strips(doc, index, *s, x, y, scale);
        return;
    }
    // A picture stored mirrored or turned: its strips are drawn in the stored picture's own
    // space, which one matrix shows upright in the box.
    const int level = page.graphics_level;
    save_graphics_state(doc);
    if (page.graphics_level == level) return;
    const orientation_matrix m = shown_matrix(s->orientation, scale * s->width, scale * s->height);
    // The box's position (x, y) is added to the orientation's translation, and the strips are then
    // drawn from the origin in the stored picture's own space.
    concat_matrix(doc, m.a, m.b, m.c, m.d, m.e + x, m.f + y);
    draw_strips(doc, index, *s, 0, 0, scale);
    restore_graphics_state(doc);
}

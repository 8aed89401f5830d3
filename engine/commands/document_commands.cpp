// Documents by handle: opening, options set and read back by code, closing; standard font
// numbers and the text measures.
#include "document_commands.h"

#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "existing_file.h"
#include "fonts/font_table.h"
#include "graphics_state.h"
#include "images/image_files.h"
#include "info.h"
#include "objects.h"
#include "outlines.h"
#include "pages.h"
#include "pdf_document.h"
#include "security.h"
#include "split_merge.h"
#include "text_state.h"

namespace {

// A standard font's command number and its name; the hundreds digit picks the family.
struct base_font {
    int number;
    const char* name;
};
constexpr base_font BASE_FONTS[] = {
    {100, "Times-Roman"}, {101, "Times-Bold"},       {102, "Times-Italic"},          {103, "Times-BoldItalic"},
    {200, "Courier"},     {201, "Courier-Bold"},     {202, "Courier-Oblique"},       {203, "Courier-BoldOblique"},
    {300, "Helvetica"},   {301, "Helvetica-Bold"},   {302, "Helvetica-Oblique"},     {303, "Helvetica-BoldOblique"},
    {400, "Symbol"},      {500, "ZapfDingbats"},
};
constexpr const char* DEFAULT_MEASURE_FONT = "Times-Roman";

// The named page sizes of code 109, by a = b from 1: width and height in points.
constexpr int NAMED_PAGE_SIZES[6][2] = {{842, 1190}, {594, 792}, {421, 595}, {501, 709}, {612, 792}, {612, 1008}};
// Limits for a page size given directly as width and height in points; each side must fall within
// them.
constexpr int PAGE_SIDE_MIN = 10;     // free page sides of code 109, points
constexpr int PAGE_SIDE_MAX = 14399;

bool empty(const char* text) { return text == nullptr || *text == '\0'; }

// Out words are as wide as a pointer and can hold values that do not fit in int.
bool fits_int(intptr_t value) { return value >= INT_MIN && value <= INT_MAX; }

// Keeps a value within int: values below INT_MIN become INT_MIN and values above INT_MAX become
// INT_MAX.
int clamp_to_int(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

// The leading decimal number of `text` (0 when there is none or no text), held within int.
int decimal_value(const char* text) { return empty(text) ? 0 : clamp_to_int(std::strtoll(text, nullptr, 10)); }

// Null for a handle with no document, or for one whose document fails document_ok.
pdf_document* live_document(document_handle handle) {
    pdf_document* doc = document_from_handle(handle);
    return document_ok(doc) ? doc : nullptr;
}

// An empty slot is a null pointer in document_table.
bool has_free_slot() {
    return std::find(std::begin(document_table), std::end(document_table), nullptr) != std::end(document_table);
}

// Kind 1 gives level 13, kind 3 gives 15, and any other kind gives 14.
int level_of_version_kind(int kind) { return kind == 1 ? 13 : (kind == 3 ? 15 : 14); }

// Whether a document may be opened at `path`: a path no open document has, and a free handle
// (checked first, so that a full table never creates or truncates a file).
bool may_open(const char* path) { return !empty(path) && is_path_free(path) && has_free_slot(); }

// Frees a document that is not to be written: a new file is removed, an update cut back, a merge
// output's temporary file removed; a split source is not split.
void discard_document(pdf_document* doc) {
    if (doc->write_mode == WRITE_MODE_SOURCE || doc->write_mode == WRITE_MODE_MERGE) {
        split_merge_settings& s = doc->split_merge;
        // The split flag, inputs, log path and progress procedure are cleared before the close, so
        // it has nothing left to process or report.
        s.split_enabled = 0;
        s.merge_inputs.clear();
        s.log_path.clear();
        s.progress = nullptr;
        close_split_merge_document(doc);
        return;
    }
    delete_document(doc);
}

document_handle register_opened(pdf_document* doc) {
    if (!doc) return 0;
    const document_handle handle = register_document(doc);
    // When the table is full, the opened document is discarded, so nothing is left that no handle
    // reaches.
    if (handle == 0) {
        discard_document(doc);
        return 0;
    }
    // Every newly registered document starts from the default command state, page fields included.
    reset_command_state(doc, 0);
    return handle;
}

// Writes `value` through an out word that carries a pointer to int, when it is above the guard.
void write_out(intptr_t word, int value) {
    // A word at or below the guard holds no pointer and is skipped. memcpy writes the int without
    // assuming the address is aligned.
    if (static_cast<uintptr_t>(word) <= OUT_WORD_GUARD) return;
    std::memcpy(reinterpret_cast<void*>(word), &value, sizeof value);
}

// Ends the open page, its pending bookmark first.
void end_open_page(pdf_document* doc) {
    command_state& c = doc->commands;
    const int scope = current_scope(doc);
    // Only an open page, or a path on one, has anything to end.
    if (scope != SCOPE_PAGE && scope != SCOPE_PATH) return;
    if (scope == SCOPE_PATH) {
        report_error(doc, ERROR_RUNTIME, "a path was left unpainted when the page ended");
        abandon_path(doc);
    }
    if (!c.pending_bookmark.empty()) {
        // The pending bookmark is added while the page is still open, then cleared so it is not
        // added again.
        add_bookmark_len(doc, c.pending_bookmark.data(), c.pending_bookmark.size(), 0, 1);
        c.pending_bookmark.clear();
    }
    end_page_api(doc);
    c.command_page_open = 0;
    c.page_opened_for_image = PAGE_OPENED_BY_NONE;
}

// Set codes ------------------------------------------------------------------------------------

int set_tiff_pages(command_state& c, int first, int count) {
    // (0, 0) restores the defaults of first page 1 and count 0; any other pair needs both values
    // above zero.
    if (first == 0 && count == 0) {
        c.tiff_first_page = 1;
        c.tiff_page_count = 0;
        return 1;
    }
    if (first <= 0 || count <= 0) return 0;
    c.tiff_first_page = first;
    c.tiff_page_count = count;
    return 1;
}

int set_security_option(pdf_document* doc, int a, int b, const char* owner, const char* user) {
    // A file opened for update cannot change its security.
    if (doc->write_mode == WRITE_MODE_UPDATE) return 0;
    // All arguments empty turns encryption off, but only at document scope; the result stays 0
    // while encryption remains on.
    if (a == 0 && b == 0 && empty(owner) && empty(user)) {
        if (current_scope(doc) != SCOPE_DOCUMENT) return 0;
        set_security(doc, 0, 64, 16, nullptr, nullptr);
        return encryption_on(doc) ? 0 : 1;  // objects already encrypted keep it on
    }
    // a = 5 or 40 gives a key length of 5 bytes; any other a gives 16.
    const int key_length = (a == 5 || a == 40) ? 5 : 16;
    int permissions = 0;
    // Each bit of b adds its own set of permission bits; b & 4 adds four bits at once.
    if (b & 1) permissions = add_permission_bit(add_permission_bit(permissions, 3), 12);
    if (b & 2) permissions = add_permission_bit(add_permission_bit(permissions, 5), 10);
    if (b & 4) {
        for (int bit : {4, 6, 9, 11}) permissions = add_permission_bit(permissions, bit);
    }
    // Each password is cut to at most 32 bytes; a null password becomes empty.
    const std::string owner_text(owner ? owner : "", owner ? strnlen(owner, 32) : 0);
    const std::string user_text(user ? user : "", user ? strnlen(user, 32) : 0);
    // Refused (0) where a file cannot be encrypted: not a new file, or objects written already.
    return set_security(doc, 1, permissions, key_length, owner_text.c_str(), user_text.c_str());
}

int set_measure_font(command_state& c, int a, int b, const char* name) {
    const char* chosen = DEFAULT_MEASURE_FONT;
    // a = 1 takes the given name, refusing names longer than COMMAND_FONT_NAME_MAX, and falls back
    // to the default when the name is empty. a = 2 or 3 keep the default. Any other a is looked up
    // as a base font number, and an unknown number also gives the default.
    if (a == 1) {
        if (!empty(name)) {
            if (strnlen(name, COMMAND_FONT_NAME_MAX + 1) > static_cast<size_t>(COMMAND_FONT_NAME_MAX)) return 0;
            chosen = name;
        }
    } else if (a != 2 && a != 3) {
        const char* base = base_font_name(a);
        if (base) chosen = base;
    }
    c.font_name = chosen;
    // A size of zero or less leaves the current size unchanged.
    if (b > 0) c.font_size = b;
    return 1;
}

int set_page_option(pdf_document* doc, int a, int b, const char* s2) {
    command_state& c = doc->commands;
    // a = 0 needs b = 0; it ends any open page and restores the command state while keeping the
    // page size.
    if (a == 0) {
        if (b != 0) return 0;
        end_open_page(doc);
        reset_command_state(doc, 1);
        c.command_page_open = 0;
        c.page_opened_for_image = PAGE_OPENED_BY_NONE;
        return 1;
    }
    int width = a, height = b;
    // Codes 1 to 6 choose a named size and need b to equal a, so a = b = 2 gives 594 by 792.
    if (a >= 1 && a <= 6) {
        if (b != a) return 0;
        width = NAMED_PAGE_SIZES[a - 1][0];
        height = NAMED_PAGE_SIZES[a - 1][1];
    } else if (a < PAGE_SIDE_MIN || a > PAGE_SIDE_MAX || b < PAGE_SIDE_MIN || b > PAGE_SIDE_MAX) {
        return 0;
    }
    if (doc->write_mode == WRITE_MODE_SOURCE) return 0;  // a source is read, never written
    end_open_page(doc);
    // On failure the previous page has already been ended, and no new page is marked open.
    if (!begin_page_api(doc, width, height)) return 0;
    c.command_page_open = 1;
    c.page_opened_for_image = PAGE_OPENED_BY_COMMAND;
    c.command_page_width = width;
    c.command_page_height = height;
    // The reset comes after the page fields are set, because keep flag 1 preserves them.
    reset_command_state(doc, 1);
    if (s2 == nullptr || strcasecmp(s2, "NoTextPos") != 0)
        set_text_position(doc, c.text_origin_x, height - c.text_origin_y);
    return 1;
}

int set_bookmark_option(pdf_document* doc, const char* text) {
    // Bookmarks are written into new files only.
    if (empty(text) || doc->write_mode != WRITE_MODE_NEW) return 0;
    // Stores at most PENDING_BOOKMARK_MAX bytes, replacing any bookmark still waiting;
    // end_open_page adds it.
    doc->commands.pending_bookmark.assign(text, strnlen(text, PENDING_BOOKMARK_MAX));
    return 1;
}

int set_viewer_option(pdf_document* doc, int a, int b) {
    // The last set bit of each group wins.
    constexpr int PAGE_MODE_BITS[] = {0x1, 0x2, 0x4, 0x8};
    constexpr int OPEN_ACTION_BITS[] = {0x40, 0x80, 0x100, 0x200};
    constexpr int VIEWER_FLAG_BITS = 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000;
    for (int i = 0; i < 4; ++i) {
        // Bits are tested in ascending order, so a = 0x5 sets page_mode to 3.
        if (a & PAGE_MODE_BITS[i]) doc->page_mode = i + 1;
        if (a & OPEN_ACTION_BITS[i]) doc->open_action = i + 1;
    }
    // Or-ed in, so that a flag given twice stays that flag.
    doc->viewer_flags |= a & VIEWER_FLAG_BITS;
    // A page of zero or less opens on page 1.
    doc->open_page = b > 0 ? b : 1;
    return 1;
}

int rotation_of(int degrees) {
    // Degrees are rounded to the nearest quarter turn within 0 to 315; values outside these bands,
    // negatives included, give 0.
    if (degrees >= 46 && degrees <= 135) return 90;
    if (degrees >= 136 && degrees <= 225) return 180;
    if (degrees >= 226 && degrees <= 315) return 270;
    return 0;
}

int set_compression_option(command_state& c, int image_class, const char* name) {
    // A class outside 1 to 3 is accepted with no effect.
    if (image_class < 1 || image_class > 3) return 1;
    if (empty(name)) return 0;
    static const char* const ONE_BIT[] = {"lzw", "zip", "g3", "g4"};
    static const char* const MANY_BITS[] = {"lzw", "zip", "packbits", "jpeg", "jpg"};
    // Class 1 takes the one-bit list; classes 2 and 3 share the other list.
    const auto begin = image_class == 1 ? std::begin(ONE_BIT) : std::begin(MANY_BITS);
    const auto end = image_class == 1 ? std::end(ONE_BIT) : std::end(MANY_BITS);
    const auto found = std::find_if(begin, end, [&](const char* word) { return strcasecmp(word, name) == 0; });
    if (found == end) return 0;
    // The name is matched without regard to case and stored in the table's spelling, with jpg
    // stored as jpeg.
    c.compression_names[image_class - 1] = std::strcmp(*found, "jpg") == 0 ? "jpeg" : *found;
    return 1;
}

int set_compatibility_option(pdf_document* doc, int a) {
    // a = 1, 2 or 3 sets level 13, 14 or 15; any other value is ignored and still returns 1.
    if (a >= 1 && a <= 3) doc->compatibility_level = 12 + a;
    return 1;
}

// Get codes ------------------------------------------------------------------------------------

int image_page_count(pdf_document* doc, const char* path) {
    const int kind = detect_image_kind(path);
    if (kind == IMAGE_KIND_NONE) return 0;
    // Non-TIFF images count as one page; a negative TIFF count gives 0.
    if (kind != IMAGE_KIND_TIFF) return 1;
    return std::max(0, count_tiff_pages(doc, path));
}

// Codes 202 to 205: size (202, 203) or resolution (204, 205) of frame `frame_text` of an image file.
int image_question(pdf_document* doc, int code, intptr_t out1, intptr_t out2, const char* path,
                   const char* frame_text) {
    const int kind = detect_image_kind(path);
    if (kind == IMAGE_KIND_NONE) return 0;
    const int frame = decimal_value(frame_text);
    // A frame text with no number gives frame 0, and a negative frame is refused.
    if (frame < 0) return 0;
    int x = 0, y = 0;
    // Codes up to QUERY_IMAGE_HEIGHT ask for the size and the rest ask for the resolution; both
    // values go to the out words, and the return picks x or y.
    const int found = code <= QUERY_IMAGE_HEIGHT ? get_image_file_size(doc, path, kind, frame, &x, &y)
                                                 : get_image_file_resolution(doc, path, kind, frame, &x, &y);
    if (found != 1) return 0;
    write_out(out1, x);
    write_out(out2, y);
    return (code == QUERY_IMAGE_SIZE || code == QUERY_IMAGE_RESOLUTION) ? x : y;
}

int compression_question(const command_state& c, intptr_t image_class, const char* destination) {
    if (image_class < 1 || image_class > 3) return 0;
    if (destination) {
        const std::string& name = c.compression_names[image_class - 1];
        // At most COMPRESSION_NAME_BUFFER - 1 bytes are copied, followed by a terminating zero.
        const size_t n = std::min(name.size(), COMPRESSION_NAME_BUFFER - 1);
        char* out = const_cast<char*>(destination);  // the caller's buffer for this code
        std::memcpy(out, name.data(), n);
        out[n] = '\0';
    }
    return image_class == 3 && destination ? 1 : 0;
}

struct text_measure {
    int width = 0;
    int height = 0;
};

// Both measures of `text`; false when there is nothing to measure.
bool measure_text_lines(pdf_document* doc, int font_number, int size, const char* text, text_measure& out) {
    // A size of 0 takes the state's size and a font number of 0 takes the state's font name; an
    // unknown number or an unfound font gives false.
    if (!document_ok(doc) || size < 0 || empty(text)) return false;
    const command_state& c = doc->commands;
    if (size == 0) size = c.font_size;
    const char* name = c.font_name.c_str();
    if (font_number != 0) {
        name = base_font_name(font_number);
        if (!name) return false;
    }
    const int font = find_font(doc, name, c.encoding_name.c_str(), 0);
    if (font < 0) return false;
    double widest = 0;
    long long lines = 0;
    // Lines are split at each newline and empty lines still count; counting stops at
    // MEASURE_MAX_LINES.
    for (const char* line = text; lines < MEASURE_MAX_LINES;) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? static_cast<size_t>(end - line) : std::strlen(line);
        ++lines;
        if (length > 0) widest = std::max(widest, string_width_len(doc, line, length, font, size));
        if (!end) break;
        line = end + 1;
    }
    out.width = widest >= INT_MAX ? INT_MAX : static_cast<int>(widest);
    // One line is as tall as the size, while several lines take size + 4 each: size 12 with 3
    // lines gives 48.
    out.height = clamp_to_int(lines == 1 ? size : lines * (static_cast<long long>(size) + 4));
    return true;
}

int measure_question(pdf_document* doc, int code, intptr_t font_number, intptr_t size, const char* text) {
    // Here the out words carry the font number and the size, so both must fit in int.
    if (!fits_int(font_number) || !fits_int(size)) return 0;
    return code == QUERY_TEXT_WIDTH ? measure_text_width(doc, static_cast<int>(font_number), static_cast<int>(size), text)
                                    : measure_text_height(doc, static_cast<int>(font_number), static_cast<int>(size), text);
}

}  // namespace

// Opening ----------------------------------------------------------------------------------------

document_handle open_new_document(const char* path, int version_kind) {
    if (!may_open(path)) return 0;
    return register_opened(open_document_file_at_level(path, level_of_version_kind(version_kind)));
}

document_handle open_document_for_append(const char* path, int* result) {
    // The result is set to failed before any check, so every early return reports failure.
    if (result) *result = EXISTING_FAILED;
    if (!may_open(path)) return 0;
    return register_opened(document_update_file(path, result));
}

document_handle open_split_source(const char* path, int* result) {
    if (result) *result = EXISTING_FAILED;
    if (!may_open(path)) return 0;
    return register_opened(open_document_for_split(path, result));
}

document_handle open_merge_output(const char* path, int version_kind) {
    if (!may_open(path)) return 0;
    return register_opened(open_document_for_merge(path, version_kind));
}

int is_path_free(const char* path) {
    if (empty(path)) return 0;
    for (pdf_document* doc : document_table) {
        if (!document_ok(doc)) continue;
        // Paths are compared without regard to case; a merge output is compared by its target
        // path, not its own path.
        const std::string& taken = doc->write_mode == WRITE_MODE_MERGE ? doc->split_merge.merge_target : doc->path;
        if (strcasecmp(taken.c_str(), path) == 0) return 0;
    }
    return 1;
}

// Setting and getting ----------------------------------------------------------------------------

int set_document_info(document_handle handle, const char* title, const char* subject, const char* author,
                      const char* keywords, const char* creator) {
    pdf_document* doc = live_document(handle);
    if (!doc) return 0;
    const struct {
        const char* key;
        const char* text;
    } entries[] = {{"Title", title}, {"Subject", subject}, {"Author", author}, {"Keywords", keywords}, {"Creator", creator}};
    // Empty or null texts leave their info entries unchanged.
    for (const auto& e : entries)
        if (!empty(e.text)) set_info_entry_len(doc, e.key, e.text, std::strlen(e.text));
    return 1;
}

int set_document_option(document_handle handle, int code, intptr_t a_word, intptr_t b_word, const char* s1,
                        const char* s2) {
    pdf_document* doc = live_document(handle);
    if (!doc || code < OPTION_FIRST || code > OPTION_LAST) return 0;
    // The progress option is handled before the int check, because its words carry a procedure and
    // its data.
    if (code == OPTION_PROGRESS) {
        return set_split_merge_progress(doc, reinterpret_cast<split_progress_proc>(a_word),
                                        reinterpret_cast<void*>(b_word));
    }
    if (!fits_int(a_word) || !fits_int(b_word)) return 0;
    const int a = static_cast<int>(a_word), b = static_cast<int>(b_word);
    command_state& c = doc->commands;
    switch (code) {
        case OPTION_TIFF_PAGES: return set_tiff_pages(c, a, b);
        // The image box takes a and b from the words and its other two values from the decimal
        // texts.
        case OPTION_IMAGE_BOX: c.image_box = {a, b, decimal_value(s1), decimal_value(s2)}; return 1;
        case OPTION_SECURITY: return set_security_option(doc, a, b, s1, s2);
        case OPTION_MEASURE_FONT: return set_measure_font(c, a, b, s1);
        case OPTION_107: c.option_107 = a; return 1;
        case OPTION_108:
            // A negative value leaves that half of option 108 unchanged.
            if (a >= 0) c.option_108_a = a;
            if (b >= 0) c.option_108_b = b;
            return 1;
        case OPTION_PAGE: return set_page_option(doc, a, b, s2);
        case OPTION_BOOKMARK: return set_bookmark_option(doc, s1);
        case OPTION_PRODUCER:
            if (!empty(s1)) set_info_producer_len(doc, s1, std::strlen(s1));
            return 0;
        case OPTION_IGNORE_MASK:
            // The mask switch accepts only values from 0 to 100.
            if (a < 0 || a > 100) return 0;
            c.mask_switch = a;
            return 1;
        case OPTION_VIEWER: return set_viewer_option(doc, a, b);
        case OPTION_ROTATION: doc->page.rotation = rotation_of(a); return 1;
        case OPTION_COMPRESSION: return set_compression_option(c, a, s1);
        case OPTION_CLEAR_COMPRESSION:
            for (std::string& name : c.compression_names) name.clear();
            return 1;
        case OPTION_COMPATIBILITY: return set_compatibility_option(doc, a);
        case OPTION_126: c.option_126 = a >= 1 ? 1 : 0; return 1;
        case OPTION_127: c.option_127 = a >= 1 ? 1 : 0; return 1;
        case OPTION_128: c.option_128 = a; return 0;
        case OPTION_SPLIT: return set_split_settings(doc, a, b, s1, s2);
        case OPTION_LOG: return set_split_merge_log(doc, s1);
        case OPTION_MERGE_LIST: return set_merge_list(doc, a, b, s1, s2);
        case OPTION_STORED_TEXTS: return set_split_merge_texts(doc, s1, s2);
        default: return 0;
    }
}

int get_document_option(document_handle handle, int code, intptr_t out1, intptr_t out2, const char* s1,
                        const char* s2) {
    pdf_document* doc = live_document(handle);
    if (!doc) return 0;
    const command_state& c = doc->commands;
    switch (code) {
        case QUERY_IMAGE_PAGES: return image_page_count(doc, s1);
        case QUERY_IMAGE_SIZE:
        case QUERY_IMAGE_HEIGHT:
        case QUERY_IMAGE_RESOLUTION:
        case QUERY_IMAGE_RESOLUTION_Y: return image_question(doc, code, out1, out2, s1, s2);
        // Pages already in an existing file plus pages added since it was opened.
        case QUERY_PAGE_COUNT: return doc->existing.existing_page_count + doc->objects.page_count;
        case QUERY_PAGE_SIZE:
            write_out(out1, c.command_page_width);
            write_out(out2, c.command_page_height);
            // Both sides are written to the out words; s1 equal to "height" returns the height,
            // and anything else returns the width.
            return (s1 && strcasecmp(s1, "height") == 0) ? c.command_page_height : c.command_page_width;
        case QUERY_COMPRESSION: return compression_question(c, out1, s1);
        case QUERY_126:
        case QUERY_127:
        case QUERY_128: {
            const int value = code == QUERY_126 ? c.option_126 : (code == QUERY_127 ? c.option_127 : c.option_128);
            write_out(out1, value);
            return value;
        }
        case QUERY_TIFF_PAGES:
            write_out(out1, c.tiff_first_page);
            write_out(out2, c.tiff_page_count);
            return 1;
        case QUERY_TEXT_WIDTH:
        case QUERY_TEXT_HEIGHT: return measure_question(doc, code, out1, out2, s1);
        default: return 0;
    }
}

// Closing ----------------------------------------------------------------------------------------

int close_document_handle(document_handle handle) {
    pdf_document* doc = live_document(handle);
    if (!doc) return 0;
    // Released first: whatever the close calls back (a progress procedure) finds the handle closed.
    release_handle(handle);
    end_open_page(doc);
    // Split sources and merge outputs are closed by their own path, which also frees them.
    if (doc->write_mode == WRITE_MODE_SOURCE || doc->write_mode == WRITE_MODE_MERGE)
        return close_split_merge_document(doc);
    // The state is reset, page fields included, before the document is closed; the close's result
    // is returned.
    reset_command_state(doc, 0);
    const int whole = close_document(doc);
    delete_document(doc);
    return whole;
}

int discard_document_handle(document_handle handle) {
    pdf_document* doc = live_document(handle);
    if (!doc) return 0;
    release_handle(handle);
    discard_document(doc);
    return 1;
}

// Fonts, permissions, measures -------------------------------------------------------------------

const char* base_font_name(int number) {
    // Searches the table in order; null for a number that is not listed.
    for (const base_font& f : BASE_FONTS)
        if (f.number == number) return f.name;
    return nullptr;
}

// Matched without regard to case; 0 for an empty or unknown name.
int base_font_number(const char* name) {
    if (empty(name)) return 0;
    for (const base_font& f : BASE_FONTS)
        if (strcasecmp(f.name, name) == 0) return f.number;
    return 0;
}

int add_permission_bit(int permissions, int n) {
    if (n < 1 || n > 32) return permissions;
    // Adds 2^(n-1) in unsigned arithmetic, so n = 3 adds 4 and n = 32 sets the top bit without
    // signed overflow.
    return static_cast<int>(static_cast<uint32_t>(permissions) + (uint32_t{1} << (n - 1)));
}

int measure_text_width(pdf_document* doc, int font_number, int size, const char* text) {
    text_measure m;
    return measure_text_lines(doc, font_number, size, text, m) ? m.width : 0;
}

int measure_text_height(pdf_document* doc, int font_number, int size, const char* text) {
    text_measure m;
    return measure_text_lines(doc, font_number, size, text, m) ? m.height : 0;
}

namespace quillon {
void close_all_document_handles() {
    std::vector<pdf_document*> open;
    // One document can fill several slots, so each is collected once and every slot is cleared
    // before any document is discarded.
    for (pdf_document*& slot : document_table) {
        if (slot && std::find(open.begin(), open.end(), slot) == open.end()) open.push_back(slot);
        slot = nullptr;
    }
    for (pdf_document* doc : open)
        if (document_ok(doc)) discard_document(doc);
}
}  // namespace quillon

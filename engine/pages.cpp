// Pages: begin and end, the page object with its boxes, rotation and transition, the resources
// object, and reading dictionary entries out of objects taken from other files.
#include "pages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "object_text.h"
#include "pdf_document.h"

namespace {

// Writes key, the object number the document gives for id, and " 0 R ".
void write_reference(pdf_document* doc, const char* key, int id) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%ld 0 R ", key, object_number(doc, id));
    write_string(doc, text);
}

// Largest number the real-number writer writes as itself.
constexpr double LARGEST_WRITTEN = 2147483647.0;

// Finite values within ±2147483647 are written unchanged. format_real clamps anything larger.
bool writable(double value) { return std::isfinite(value) && std::fabs(value) <= LARGEST_WRITTEN; }

// A number as a reader finds it in the file.
double as_written(pdf_document* doc, double value) {
    // Passes the value through format_real and back, so comparisons see the value after rounding
    // to floatdigits. With 4 digits, 0.00001 comes back as 0.
    char text[32];
    format_real(doc, text, value);
    return std::strtod(text, nullptr);
}

// A box with all four corners zero counts as unset, which is what begin_page resets every box to.
bool box_present(const page_box& b) { return b.llx != 0 || b.lly != 0 || b.urx != 0 || b.ury != 0; }

void write_box(pdf_document* doc, const char* name, const page_box& b) {
    if (!box_present(b)) return;
    // Width and height are judged on the written values. At 4 digits, llx 10 and urx 10.00001 both
    // come out as 10, so the box has no width and is reported instead of written.
    if (!writable(b.llx) || !writable(b.lly) || !writable(b.urx) || !writable(b.ury) ||
        !(as_written(doc, b.urx) - as_written(doc, b.llx) > 0) || !(as_written(doc, b.ury) - as_written(doc, b.lly) > 0)) {
        // A box with no area as written is one no reader can use: left out.
        report_error(doc, ERROR_VALUE,
                     "%s [%g %g %g %g] left out: its upper corner is not above and right of its lower corner as written",
                     name, b.llx, b.lly, b.urx, b.ury);
        return;
    }
    write_char(doc, '/');
    write_string(doc, name);
    write_char(doc, '[');
    write_real(doc, b.llx);
    write_char(doc, ' ');
    write_real(doc, b.lly);
    write_char(doc, ' ');
    write_real(doc, b.urx);
    write_char(doc, ' ');
    write_real(doc, b.ury);
    write_string(doc, "] ");
}

struct transition_name {
    const char* name;   // as set
    const char* style;  // as written after /S
};
// set_transition stores the index of the matched name, and write_page_transition indexes this
// table with it, so the order of entries is what both rely on. The first entry has no style and is
// never written.
constexpr transition_name TRANSITIONS[] = {
    {"none", nullptr},   {"split", "Split"},       {"blinds", "Blinds"},   {"box", "Box"},
    {"wipe", "Wipe"},    {"dissolve", "Dissolve"}, {"glitter", "Glitter"}, {"replace", "R"},
};

// Copies `value` into out[out_size]; false (out "") when it does not fit.
int copy_value(pdf_document* doc, std::string_view value, char* out, size_t out_size) {
    // The value needs room for its terminator as well: a 5-byte value needs out_size of at least
    // 6.
    if (value.size() + 1 > out_size) {
        report_error(doc, ERROR_VALUE, "dictionary value of %zu bytes does not fit a buffer of %zu", value.size(),
                     out_size);
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, value.data(), value.size());
    out[value.size()] = '\0';
    return 1;
}

}  // namespace

// Refuses sizes that are out of range or that round to zero or below. At 4 digits, 0.00001 would
// be written as 0.
bool page_size_ok(pdf_document* doc, double size, const char* what) {
    if (!document_ok(doc)) return false;
    if (writable(size) && as_written(doc, size) > 0) return true;
    report_error(doc, ERROR_VALUE, "%s %g refused: it would be written as zero or less, or not as itself", what, size);
    return false;
}

// Only the range is checked here: zero and negative coordinates pass.
bool page_coordinate_ok(pdf_document* doc, double value, const char* what) {
    if (!document_ok(doc)) return false;
    if (writable(value)) return true;
    report_error(doc, ERROR_VALUE, "%s %g refused: it cannot be written as itself", what, value);
    return false;
}

int begin_page(pdf_document* doc, double width, double height) {
    if (!document_ok(doc)) return 0;
    if (current_scope(doc) != SCOPE_DOCUMENT) {
        // A page inside a page (or with no file open) would leave the first one unfinished.
        check_scope(doc, SCOPE_DOCUMENT, "begin_page");
        report_error(doc, ERROR_RUNTIME, "begin_page: refused outside the document scope");
        return 0;
    }
    // Both sizes are checked before any page state changes, so a refused page leaves the document
    // as it was.
    if (!page_size_ok(doc, width, "page width") || !page_size_ok(doc, height, "page height")) return 0;
    // From level 13 the wider range only warns. Below it the narrower range is reported as
    // ERROR_RUNTIME, but the page still begins in both cases.
    if (doc->compatibility_level >= 13) {
        if (width < 3 || width > 14400 || height < 3 || height > 14400)
            report_error(doc, ERROR_WARNING, "page size %g x %g outside 3..14400", width, height);
    } else if (width < 72 || width > 3240 || height < 72 || height > 3240) {
        report_error(doc, ERROR_RUNTIME, "page size %g x %g outside 72..3240", width, height);
    }

    object_tables& t = doc->objects;
    int number = t.page_count + 1;
    while (static_cast<size_t>(number) + 1 >= t.page_ids.size()) grow_page_table(doc);
    // An id already in the table is kept, and a new id is allocated only for an empty slot.
    if (t.page_ids[number] <= 0) t.page_ids[number] = allocate_object_id(doc);
    t.page_count = number;

    page_state& p = doc->page;
    p.page_number = number;
    p.width = width;
    p.height = height;
    // Page state is reset here, but rotation and transition settings are not touched, so they
    // carry over from earlier pages unless changed.
    p.thumbnail_id = -1;
    p.content_ids.clear();
    p.content_count = 0;
    p.content_state = CONTENT_NONE;
    p.procset_flags = 0;
    p.graphics_level = 0;
    p.resources_id = 0;
    p.crop_box = p.bleed_box = p.trim_box = p.art_box = page_box{};
    set_scope(doc, SCOPE_PAGE);

    release_page_annotations(doc);
    reset_text_state(doc, false);
    reset_graphics_state(doc);
    reset_colors(doc, false);
    // The page's result is whatever opening its first content stream returns.
    return begin_content_stream(doc);
}

int begin_page_api(pdf_document* doc, double width, double height) { return begin_page(doc, width, height); }

void end_page(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // A path left unpainted is dropped (nothing is written for it), so that the page still ends.
    if (current_scope(doc) == SCOPE_PATH) {
        report_error(doc, ERROR_RUNTIME, "end_page: a path was left unpainted");
        // After the path is dropped the scope is checked again, so the page can still close.
        abandon_path(doc);
    }
    if (current_scope(doc) != SCOPE_PAGE) {
        check_scope(doc, SCOPE_PAGE, "end_page");
        report_error(doc, ERROR_RUNTIME, "end_page: no page is open here");
        return;
    }
    page_state& p = doc->page;
    // Unbalanced saved states are reported, but the page is still finished.
    if (p.graphics_level > 0) report_error(doc, ERROR_RUNTIME, "page ended with %d saved graphics states open", p.graphics_level);

    reset_text_state(doc, false);
    reset_colors(doc, false);
    // The content stream ends before the page object is written, whose /Contents lists
    // p.content_ids.
    end_content_stream(doc);

    int page_id = doc->objects.page_ids[p.page_number];
    begin_object(doc, page_id);
    write_string(doc, " <<");
    write_reference(doc, "/Parent ", page_parent_node_id(doc));
    write_string(doc, "/MediaBox[0 0 ");
    write_real(doc, p.width);
    write_char(doc, ' ');
    write_real(doc, p.height);
    write_string(doc, "] ");
    write_box(doc, "CropBox", p.crop_box);
    write_box(doc, "BleedBox", p.bleed_box);
    write_box(doc, "TrimBox", p.trim_box);
    write_box(doc, "ArtBox", p.art_box);
    write_string(doc, "/Type /Page ");
    // Only 90, 180 and 270 are written, and any other value, 0 included, gives no /Rotate entry.
    switch (p.rotation) {
        case 90: write_string(doc, "/Rotate 90 "); break;
        case 180: write_string(doc, "/Rotate 180 "); break;
        case 270: write_string(doc, "/Rotate 270 "); break;
        default: break;
    }
    // /Dur is written only for a positive duration.
    if (p.transition_duration > 0) {
        write_string(doc, "/Dur ");
        write_real(doc, p.transition_duration);
        write_char(doc, ' ');
    }
    write_page_transition(doc);
    write_string(doc, "/Contents[");
    for (int id : p.content_ids) {
        char text[32];
        std::snprintf(text, sizeof text, "%ld 0 R ", object_number(doc, id));
        write_string(doc, text);
    }
    write_string(doc, "] ");
    // The resources object gets its id only now, and is written after the page object and its
    // annotation objects.
    p.resources_id = allocate_object_id(doc);
    write_reference(doc, "/Resources ", p.resources_id);
    if (p.thumbnail_id > 0) write_reference(doc, "/Thumb ", p.thumbnail_id);
    write_page_annotations_array(doc);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    write_page_annotation_objects(doc);

    begin_object(doc, p.resources_id);
    write_string(doc, " <<");
    write_page_xobjects(doc);
    write_procset(doc);
    write_page_colorspaces_patterns(doc);
    write_page_fonts(doc);
    write_string(doc, ">> ");
    write_string(doc, "endobj ");

    // Annotations are released only after both the page object and its annotation objects have
    // been written.
    release_page_annotations(doc);
    set_scope(doc, SCOPE_DOCUMENT);
    if (doc->flush_bits & FLUSH_PAGE) flush_output(doc);
}

void end_page_api(pdf_document* doc) { end_page(doc); }

void write_procset(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_string(doc, "/ProcSet[/PDF ");
    int flags = doc->page.procset_flags;
    // The names follow each other directly, and each leading slash separates them.
    if (flags & PROCSET_IMAGE_B) write_string(doc, "/ImageB");
    if (flags & PROCSET_IMAGE_C) write_string(doc, "/ImageC");
    if (flags & PROCSET_IMAGE_I) write_string(doc, "/ImageI");
    if (flags & PROCSET_TEXT) write_string(doc, "/Text");
    write_string(doc, "] ");
}

int set_transition(pdf_document* doc, const char* name) {
    if (!document_ok(doc)) return 1;
    // A null or empty name clears the transition and counts as success.
    if (!name || !*name) {
        doc->page.transition_kind = TRANSITION_NONE;
        return 0;
    }
    for (int kind = 0; kind < static_cast<int>(std::size(TRANSITIONS)); ++kind) {
        // Matching is exact and case-sensitive. An unknown name returns 1 and leaves the current
        // transition unchanged.
        if (std::strcmp(name, TRANSITIONS[kind].name) == 0) {
            doc->page.transition_kind = kind;
            return 0;
        }
    }
    return 1;
}

void set_transition_duration(pdf_document* doc, double seconds) {
    if (!document_ok(doc)) return;
    doc->page.transition_duration = seconds;
}

void write_page_transition(pdf_document* doc) {
    if (!document_ok(doc)) return;
    int kind = doc->page.transition_kind;
    // The none kind, and any kind outside the table's range, writes nothing.
    if (kind <= TRANSITION_NONE || kind > TRANSITION_REPLACE) return;
    write_string(doc, "/Trans");
    write_string(doc, " <<");
    write_string(doc, "/S/");
    write_string(doc, TRANSITIONS[kind].style);
    write_string(doc, ">> ");
}

void init_transition(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->page.transition_kind = TRANSITION_NONE;
    doc->page.transition_duration = 0;
}

bool read_existing_object_body(pdf_document* doc, int number, size_t limit, std::string& body) {
    body.clear();
    if (!document_ok(doc)) return false;
    const object_tables& t = doc->objects;
    // Only numbers that have an entry in the existing file's offset table can be read, and a
    // negative offset marks an absent object.
    if (number <= 0 || static_cast<size_t>(number) >= t.existing_offsets.size()) return false;
    long offset = t.existing_offsets[number];
    if (offset < 0 || !doc->seek || !doc->read) return false;
    if (doc->seek(doc, offset) != 1) return false;
    // Read until "endobj" is in, but never more than the header, the limit and the keyword.
    std::string text;
    // The 64 bytes beyond the limit leave room for the object header and the endobj keyword.
    const size_t most = limit + 64;
    char chunk[4096];
    size_t end = std::string::npos;
    while (text.size() < most) {
        size_t want = std::min(sizeof chunk, most - text.size());
        size_t got = doc->read(doc, chunk, want);
        // A read that returns nothing, or more than was asked for, ends the loop.
        if (got == 0 || got > want) break;
        // The search restarts 6 bytes back, so an "endobj" split across two reads is still found.
        size_t scan_from = text.size() >= 6 ? text.size() - 6 : 0;
        text.append(chunk, got);
        size_t e = find_endobj(std::string_view(text).substr(scan_from));
        // A result that points past the text means endobj is not in yet.
        if (scan_from + e < text.size()) {
            end = scan_from + e;
            break;
        }
    }
    if (end == std::string::npos) return false;
    int found_number = 0, generation = 0;
    // The object found at the offset must carry the number asked for.
    if (!parse_object_header(text, found_number, generation) || found_number != number) return false;
    size_t start = text.find("obj") + 3;
    while (start < end && is_pdf_white_space(text[start])) ++start;
    while (end > start && is_pdf_white_space(text[end - 1])) --end;
    // A body longer than the limit is refused rather than cut, and body stays empty.
    if (end - start > limit) return false;
    body.assign(text, start, end - start);
    return true;
}

int get_dictionary_entry(pdf_document* doc, const char* text, char* out, size_t out_size, const char* key) {
    if (!document_ok(doc)) return 0;
    if (!out || out_size == 0) return 0;
    out[0] = '\0';
    if (!text || !key || !*key) return 0;
    std::string_view s(text);  // the copies we are handed end in NUL
    // The search for the key stops at endobj, if the text has one.
    size_t limit = find_endobj(s);
    size_t at = find_pdf_key(s, key, 0, limit);
    if (at == std::string_view::npos) return 0;
    size_t value = at + std::strlen(key);
    while (value < limit && is_pdf_white_space(s[value])) ++value;
    if (value >= limit) return 0;
    size_t end = pdf_value_end(s.substr(0, limit), value);
    if (end == std::string_view::npos) {
        report_error(doc, ERROR_VALUE, "value of %s does not end within its object", key);
        return 0;
    }
    char first = s[value];
    // Strings, arrays, names, dictionaries and anything that does not start with a digit, a minus
    // sign included, are copied as they stand.
    if (first == '<' || first == '[' || first == '(' || first == '/' || !std::isdigit(static_cast<unsigned char>(first)))
        return copy_value(doc, s.substr(value, end - value), out, out_size);
    std::string_view token = s.substr(value, end - value);
    // A token that starts with a digit but does not end in R is a plain number.
    if (token.empty() || token.back() != 'R') return copy_value(doc, token, out, out_size);  // a plain number
    // An indirect reference: the referenced object's body, from the existing file.
    int number = 0;
    // Only the leading digits are read, so the token "12 0 R" gives object 12. Past 100000000
    // another digit could overflow, so the lookup is given up and 0 returned.
    for (char c : token) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (number > 100000000) return 0;
        number = number * 10 + (c - '0');
    }
    std::string body;
    // The body may be at most out_size - 1 bytes long, so that copy_value can fit it with its
    // terminator.
    if (!read_existing_object_body(doc, number, out_size - 1, body)) {
        report_error(doc, ERROR_VALUE, "object %d named by %s cannot be read", number, key);
        return 0;
    }
    return copy_value(doc, body, out, out_size);
}

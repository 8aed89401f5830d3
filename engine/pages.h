// Pages, boxes, rotation, transitions and the page's resources.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct pdf_document;

struct page_box {
    double llx = 0, lly = 0, urx = 0, ury = 0;  // all four 0 = box absent
};

// Content state of the open page.
enum { CONTENT_NONE = 0, CONTENT_OPEN = 1, CONTENT_PATH = 2, CONTENT_TEXT = 3 };

// ProcSet flags of the open page.
enum { PROCSET_IMAGE_B = 1, PROCSET_IMAGE_C = 2, PROCSET_IMAGE_I = 4, PROCSET_TEXT = 8 };

// Transition kinds.
enum {
    TRANSITION_NONE = 0, TRANSITION_SPLIT, TRANSITION_BLINDS, TRANSITION_BOX, TRANSITION_WIPE,
    TRANSITION_DISSOLVE, TRANSITION_GLITTER, TRANSITION_REPLACE,
};

// The page being written.
struct page_state {
    int page_number = 0;
    double width = 0, height = 0;
    page_box crop_box, bleed_box, trim_box, art_box;
    std::vector<int> content_ids;  // content streams of the page, in order
    int content_count = 0;
    int content_state = CONTENT_NONE;  // CONTENT_NONE = no stream open
    int length_id = 0;             // length object of the open stream
    long stream_start = 0;         // output position of the open stream's first data byte
    int procset_flags = 0;
    int thumbnail_id = -1;         // -1 = none
    int resources_id = 0;
    int graphics_level = 0;
    // Document-level page settings, kept across pages (cleared when a file is opened).
    int transition_kind = TRANSITION_NONE;
    double transition_duration = 0;  // seconds; 0 = none
    int rotation = 0;                // 0, 90, 180 or 270 (set by the command layer)
};

// The one check of every page side and box size (begin_page, the "pagewidth" and "pageheight"
// parameters, the boxes): false, reported (code 9) naming `what`, when `size` would be written as
// zero or less, or is NaN, infinite or beyond the largest number the file's numbers hold.
bool page_size_ok(pdf_document* doc, double size, const char* what);
// A box corner: false (reported) when NaN, infinite or beyond the largest number written.
bool page_coordinate_ok(pdf_document* doc, double value, const char* what);

// Begins a page of width x height points; returns the content-stream count (1), 0 when refused
// (no document, wrong scope, a side that page_size_ok refuses).
int begin_page(pdf_document* doc, double width, double height);
int begin_page_api(pdf_document* doc, double width, double height);
// Ends the page: page object, annotation objects, resources object.
void end_page(pdf_document* doc);
void end_page_api(pdf_document* doc);
// The /ProcSet entry of the resources.
void write_procset(pdf_document* doc);
// Transition for the following pages: none/empty, "none", "split", "blinds", "box", "wipe",
// "dissolve", "glitter", "replace" give 0; any other name keeps the kind and gives 1.
int set_transition(pdf_document* doc, const char* name);
void set_transition_duration(pdf_document* doc, double seconds);
void write_page_transition(pdf_document* doc);
void init_transition(pdf_document* doc);

// Copies the value of `key` (e.g. "/Resources") out of an object's text (NUL-terminated; the
// search stops at "endobj") into `out`, at most `out_size` bytes with the terminator.
// Dictionaries, arrays and strings are copied whole; an indirect reference "n g R" is resolved
// through the existing file (the referenced object's body). Returns 1 when found and copied,
// 0 when absent, unbalanced, unresolvable or too long for `out` (then `out` is "").
int get_dictionary_entry(pdf_document* doc, const char* text, char* out, size_t out_size, const char* key);

// The text of object `number` of the existing file, between "obj" and "endobj", trimmed, read
// through the document's read procedures; at most `limit` bytes. False when it cannot be read.
bool read_existing_object_body(pdf_document* doc, int number, size_t limit, std::string& body);

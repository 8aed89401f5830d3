// The document command layer: documents opened by path into handles, options set and read back
// by numeric code, documents closed by handle; the standard font numbers and the text measures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "command_state.h"
#include "document_handles.h"

struct pdf_document;

// Codes of set_document_option (101 to 176) and get_document_option (201 to 251).
enum document_option_code : int {
    OPTION_FIRST = 101,
    OPTION_TIFF_PAGES = 101,      // a first page, b count (0, 0: all)
    OPTION_IMAGE_BOX = 104,       // a x, b y, s1 width, s2 height
    OPTION_SECURITY = 105,        // a key bits, b permission flags, s1 owner, s2 user password
    OPTION_MEASURE_FONT = 106,    // a font kind or number, b size, s1 font name
    OPTION_107 = 107,
    OPTION_108 = 108,
    OPTION_PAGE = 109,            // a, b page size (0, 0: end the page), s2 "NoTextPos"
    OPTION_BOOKMARK = 110,        // s1 bookmark of the open page
    OPTION_PRODUCER = 111,        // s1 producer text
    OPTION_IGNORE_MASK = 112,     // a 0..100
    OPTION_VIEWER = 121,          // a page mode, open action and viewer flags, b open page
    OPTION_ROTATION = 122,        // a degrees
    OPTION_COMPRESSION = 123,     // a image class 1..3, s1 compression name
    OPTION_CLEAR_COMPRESSION = 124,
    OPTION_COMPATIBILITY = 125,   // a 1 PDF 1.3, 2 PDF 1.4, 3 PDF 1.5
    OPTION_126 = 126,
    OPTION_127 = 127,
    OPTION_128 = 128,
    OPTION_SPLIT = 170,           // a, b split kind, s1 ranges, s2 prefix
    OPTION_PROGRESS = 171,        // a procedure (split_progress_proc), b its context
    OPTION_LOG = 172,             // s1 log file
    OPTION_MERGE_LIST = 175,      // a 1: remove input b; else add input s1 with ranges s2
    OPTION_STORED_TEXTS = 176,    // s1, s2 kept texts
    OPTION_LAST = 176,

    QUERY_FIRST = 201,
    QUERY_IMAGE_PAGES = 201,      // s1 image file
    QUERY_IMAGE_SIZE = 202,       // s1 image file, s2 frame; out1 width, out2 height; result width
    QUERY_IMAGE_HEIGHT = 203,     // as 202; result height
    QUERY_IMAGE_RESOLUTION = 204, // as 202 for the resolution; result horizontal
    QUERY_IMAGE_RESOLUTION_Y = 205,  // as 204; result vertical
    QUERY_PAGE_COUNT = 206,
    QUERY_PAGE_SIZE = 209,        // out1 width, out2 height; s1 "height": result the height
    QUERY_COMPRESSION = 210,      // out1 image class, s1 destination
    QUERY_126 = 212,              // out1
    QUERY_127 = 213,              // out1
    QUERY_128 = 214,              // out1
    QUERY_TIFF_PAGES = 215,       // out1 first page, out2 count
    QUERY_TEXT_WIDTH = 250,       // out1 font number, out2 size, s1 text
    QUERY_TEXT_HEIGHT = 251,      // as 250
    QUERY_LAST = 251,
};

// Out words of the get codes are written only when they are above this value (taken as unsigned):
// 0 or a small number means the value is not wanted.
constexpr uintptr_t OUT_WORD_GUARD = 1000;
// Code 210 writes its name, NUL included, into a caller's buffer of at least this many bytes.
constexpr size_t COMPRESSION_NAME_BUFFER = COMPRESSION_NAME_MAX + 1;
// Lines the text measures take at most.
constexpr int MEASURE_MAX_LINES = 1024;

// Opens a new file at `path`: version kind 1 PDF 1.3, 3 PDF 1.5, anything else PDF 1.4. The
// handle, or 0 when the path is missing, empty or open already (letter case aside), the table is
// full (nothing is created then) or the file cannot be created.
document_handle open_new_document(const char* path, int version_kind);
// Opens the PDF file at `path` to append new pages to it as an incremental update. The handle or
// 0 as above; `result` (optional) receives the reader's EXISTING_* code (EXISTING_FAILED when the
// reader was not reached).
document_handle open_document_for_append(const char* path, int* result = nullptr);
// Opens the PDF file at `path` as a split source (codes 170 to 176; split when closed). The handle
// or 0; `result` as above.
document_handle open_split_source(const char* path, int* result = nullptr);
// Opens a merge output at `path` (codes 171 to 176; merged when closed), version kind as for a new
// file. The handle or 0.
document_handle open_merge_output(const char* path, int version_kind);

// Sets each non-empty text as the information entry of its key. 1, or 0 for a bad handle.
int set_document_info(document_handle handle, const char* title, const char* subject, const char* author,
                      const char* keywords, const char* creator);
// Sets an option by code (see the README for the table). 1 done, 0 refused, a bad handle or a
// code outside 101 to 176; code 175 gives the new count of inputs when it adds one. `a` and `b`
// are numbers (outside the range of int: refused), except for code 171, where `a` is the
// procedure and `b` its context.
int set_document_option(document_handle handle, int code, intptr_t a, intptr_t b, const char* s1, const char* s2);
// Reads a value by code; 0 for a bad handle or an unknown code. `out1` and `out2` are pointers to
// int, written only when above OUT_WORD_GUARD; codes 210, 250 and 251 take them as numbers. Code
// 210 writes into `s1`, which must then be a writable buffer of COMPRESSION_NAME_BUFFER bytes.
int get_document_option(document_handle handle, int code, intptr_t out1, intptr_t out2, const char* s1,
                        const char* s2);
// Ends the open page (with its pending bookmark), finishes the document's file (a split source is
// split, a merge output merged) and frees the handle. What the close gave: 1 a whole file (for a
// split, the number of files written), 0 nothing written or a bad handle, negative a failed split.
int close_document_handle(document_handle handle);
// Frees the handle and writes nothing: a new file is not made, an update leaves the existing file
// as it was (a job that was given up). 1, or 0 for a bad handle.
int discard_document_handle(document_handle handle);

// 1 when no open document has `path` (letter case aside; a merge output by its target), else 0.
int is_path_free(const char* path);

// Standard font numbers: 100 Times-Roman ... 500 ZapfDingbats. The name of a number, or none.
const char* base_font_name(int number);
// The number of a standard font name (letter case aside), 0 when none.
int base_font_number(const char* name);
// `permissions` with permission bit n (from 1) added: + 2^(n-1). Other n leave it.
int add_permission_bit(int permissions, int n);

// Width of the widest line of `text` (lines end at line feeds, at most MEASURE_MAX_LINES taken),
// in whole points. Font number 0: the document's measure font, else a standard font number; size
// 0: the measure size. 0 for a negative size, an unknown font or an empty text.
int measure_text_width(pdf_document* doc, int font_number, int size, const char* text);
// Height of `text`: the size for one line, else lines x (size + 4). 0 as above.
int measure_text_height(pdf_document* doc, int font_number, int size, const char* text);

namespace quillon {
// Test reset: closes every document still open by handle (nothing written) and empties the table.
void close_all_document_handles();
}

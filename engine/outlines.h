// Outlines (bookmarks).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct pdf_document;

// Destination kinds of a bookmark (the parameter "bookmarkdest").
enum { FIT_RETAIN, FIT_PAGE, FIT_WIDTH, FIT_HEIGHT, FIT_BBOX };

struct outline_entry {
    int id = 0;              // object id
    int prev = 0, next = 0;  // object ids of the siblings (0 = none)
    int parent = 0;          // index of the parent entry (0 = root)
    int first_child = 0, last_child = 0;  // indexes (0 = none)
    std::string title;       // text string bytes without the terminator
    int count = 0;           // visible entries below this one
    int open = 0;            // 1 shown open
    int destination_kind = FIT_RETAIN;
    int page = 0;            // page number the bookmark points to
};

struct outline_table {
    int count = 0;                       // bookmarks: entries 1..count
    std::vector<outline_entry> entries;  // entry 0 is the root; empty until the first bookmark
};

void reset_outline_tables(pdf_document* doc);
// Adds a bookmark to the current page under `parent` (0 = top level); returns its index, or 0
// when it is refused (no text, a parent that does not exist, no page open). The text is a text
// string (text_strings.h): without a length, UTF-16BE when it begins with FE FF (ended by the
// unit 00 00), else 8-bit text ended by a NUL. The _len form takes its length in bytes, for
// 8-bit text that may begin with FE FF.
int add_bookmark(pdf_document* doc, const char* text, int parent, int open);
int add_bookmark_len(pdf_document* doc, const char* text, size_t length, int parent, int open);
// Writes the catalog's /Outlines entry when there are outlines.
void write_outlines_reference(pdf_document* doc);
// The root and every entry, at close.
void write_outline_objects(pdf_document* doc);
void write_outline_entry(pdf_document* doc, int index);

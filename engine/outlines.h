// Outlines (bookmarks).
#pragma once

struct pdf_document;

struct outline_table {
    int count = 0;
};

void reset_outline_tables(pdf_document* doc);
// Writes the catalog's /Outlines entry when there are outlines.
void write_outlines_reference(pdf_document* doc);
void write_outline_objects(pdf_document* doc);

// Colours, colour spaces and patterns.
#pragma once

struct pdf_document;

struct color_state {
    int level = 0;
};

void reset_color_tables(pdf_document* doc);
void write_all_colorspaces(pdf_document* doc);
void write_page_colorspaces_patterns(pdf_document* doc);
void reset_colors(pdf_document* doc, bool write);

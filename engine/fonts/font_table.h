// The document's font table.
#pragma once

struct pdf_document;

struct font_table {
    int count = 0;
};

void reset_font_tables(pdf_document* doc);
void write_all_fonts(pdf_document* doc);
void write_page_fonts(pdf_document* doc);

// Image and XObject tables.
#pragma once

struct pdf_document;

struct image_table {
    int count = 0;
};

void reset_image_tables(pdf_document* doc);
void write_page_xobjects(pdf_document* doc);

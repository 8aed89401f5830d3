// Document information dictionary.
#pragma once

struct pdf_document;

struct info_state {
    int info_id = 0;  // 0 = not yet allocated
};

void reset_info_tables(pdf_document* doc);
void write_info_object(pdf_document* doc);

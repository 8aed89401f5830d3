// Text state and text objects.
#pragma once

struct pdf_document;

struct text_state {
    int level = 0;
};

void reset_text_state(pdf_document* doc, bool write);
void end_text_object(pdf_document* doc);

// Graphics state stack and path operators.
#pragma once

struct pdf_document;

struct graphics_state_stack {
    int level = 0;
    bool inherit = true;  // inherit-graphics-state, on at creation
};

void reset_graphics_state(pdf_document* doc);

// Settings and state values by keyword.
#pragma once

#include <cstddef>

struct pdf_document;

void set_parameter(pdf_document* doc, const char* keyword, const char* value);
// The same with the value's length in bytes: a text-string value ("base") given as UTF-16 needs it.
void set_parameter_len(pdf_document* doc, const char* keyword, const char* value, size_t length);
void set_value(pdf_document* doc, const char* keyword, double value);
double get_value(pdf_document* doc, const char* keyword, double modifier);
// which 1: "imagewidth", 2: "imageheight" of image `handle`; any other which gives -1.
double get_image_dimension(pdf_document* doc, int which, int handle);
// Reports a level below `lowest_level` or a value not above 0; returns the value either way.
double check_box_value(pdf_document* doc, const char* keyword, double value, int lowest_level);

// Settings and state values by keyword.
#pragma once

#include <cstddef>

struct pdf_document;

void set_parameter(pdf_document* doc, const char* keyword, const char* value);
// A text-string value ("base") given without a length is UTF-16BE when it begins with FE FF
// (ended by the unit 00 00), else 8-bit text ended by a NUL. The _len form takes the value's
// length in bytes, for 8-bit text that may begin with FE FF.
void set_parameter_len(pdf_document* doc, const char* keyword, const char* value, size_t length);
void set_value(pdf_document* doc, const char* keyword, double value);
double get_value(pdf_document* doc, const char* keyword, double modifier);
// which 1: "imagewidth", 2: "imageheight" of image `handle`; any other which gives -1.
double get_image_dimension(pdf_document* doc, int which, int handle);
// Reports a level below `lowest_level` or a value not above 0; returns the value either way.
double check_box_value(pdf_document* doc, const char* keyword, double value, int lowest_level);

// Settings and state values by keyword.
#pragma once

#include <string>
#include <vector>

struct pdf_document;

// A font resource given by keyword ("FontAFM", "FontPFM", "FontOutline", "Encoding"): name=file.
struct resource_setting {
    std::string category;
    std::string name;
    std::string file;
    bool use_prefix = true;   // false when given as name==file
};

// What the keywords store beyond the document record's own fields.
struct parameter_state {
    std::string resource_file;               // "resourcefile"
    bool resource_file_set = false;
    std::vector<resource_setting> resources; // in the order given, for the font resource lookup
};

void set_parameter(pdf_document* doc, const char* keyword, const char* value);
void set_value(pdf_document* doc, const char* keyword, double value);
double get_value(pdf_document* doc, const char* keyword, double modifier);
// which 1: "imagewidth", 2: "imageheight" of image `handle`; any other which gives -1.
double get_image_dimension(pdf_document* doc, int which, int handle);
// Reports a level below `lowest_level` or a value not above 0; returns the value either way.
double check_box_value(pdf_document* doc, const char* keyword, double value, int lowest_level);

// Colours, colour spaces and patterns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "graphics_state.h"

struct pdf_document;

enum colorspace_kind {
    CS_DEVICE_GRAY = 0,
    CS_DEVICE_RGB = 1,
    CS_DEVICE_CMYK = 2,
    CS_CAL_GRAY = 3,
    CS_CAL_RGB = 4,
    CS_LAB = 5,
    CS_INDEXED = 6,
    CS_PATTERN = 7,
    CS_SEPARATION = 8,
    CS_INVALID = 9,
};

// Names of the colour-space kinds, indexed by kind.
extern const char* const colorspace_names[10];

// One colour: gray uses c[0]; RGB c[0..2]; CMYK c[0..3]; Separation c[0] = tint, c[1] = space index;
// Pattern c[0] = pattern index.
struct color_value {
    int kind = CS_DEVICE_GRAY;
    double c[4] = {0, 0, 0, 0};
    // An uncoloured pattern painted over this colour (index), or -1. Any later colour is then written.
    int pattern = -1;
};

// One level of the colour state: fill and stroke.
struct color_level {
    color_value fill;
    color_value stroke;
};

struct colorspace_entry {
    int object_id = 0;
    bool used_on_page = false;
    std::string name;        // Separation only: the text string's bytes
    int kind = CS_SEPARATION;
    color_value base;        // alternate (Separation) or underlying (Pattern) colour
};

struct pattern_entry {
    int object_id = -1;
    int painting_type = 1;   // 1 coloured, 2 uncoloured
    int attribute = 0;
    bool used_on_page = false;
};

// Where a pattern being defined writes its stream.
struct pattern_definition {
    int index = -1;
    int length_id = 0;
    int resources_id = 0;
    long stream_start = 0;
};

struct color_state {
    color_level levels[GRAPHICS_LEVELS];
    std::vector<colorspace_entry> colorspaces;  // capacity starts at 4 and doubles
    std::vector<pattern_entry> patterns;
    pattern_definition open_pattern;
};

// Hooks called by the core.
void reset_color_tables(pdf_document* doc);
void write_all_colorspaces(pdf_document* doc);
void write_page_colorspaces_patterns(pdf_document* doc);
void reset_colors(pdf_document* doc, bool write);

// Public colour entry: target "fill", "stroke" or "both"; space "gray", "rgb", "cmyk", "spot", "pattern".
void set_color(pdf_document* doc, const char* target, const char* space, double c1, double c2, double c3,
               double c4);
void set_fill_rgb(pdf_document* doc, double r, double g, double b);
void set_stroke_rgb(pdf_document* doc, double r, double g, double b);
void set_fill_stroke_rgb(pdf_document* doc, double r, double g, double b);

// Per-space setters (target as above).
void set_gray_color(pdf_document* doc, const char* target, double gray);
void set_rgb_color(pdf_document* doc, const char* target, double r, double g, double b);
void set_cmyk_color(pdf_document* doc, const char* target, double c, double m, double y, double k);
void set_spot_color(pdf_document* doc, const char* target, int space_index, double tint);
void set_pattern_color(pdf_document* doc, const char* target, int pattern_index);

// A new colour space of `kind` (7 Pattern or 8 Separation, with `name`, a text string) over the
// current fill colour; the row index, or -1 when refused. Without a length the name is UTF-16BE
// when it begins with FE FF (ended by the unit 00 00), else 8-bit text ended by a NUL; the _len
// form takes its length in bytes, for 8-bit text that may begin with FE FF.
int add_colorspace(pdf_document* doc, int kind, const char* name);
int add_colorspace_len(pdf_document* doc, int kind, const char* name, size_t length);

// Tiling patterns: defined in document scope between begin_pattern and end_pattern, whose content
// operators paint one cell. painting_type 1 coloured, 2 uncoloured. Returns the pattern index or -1.
int begin_pattern(pdf_document* doc, double width, double height, double xstep, double ystep,
                  int painting_type);
void end_pattern(pdf_document* doc);

void init_colorspace_table(pdf_document* doc);
void free_colorspace_table(pdf_document* doc);
void init_pattern_table(pdf_document* doc);
void free_pattern_table(pdf_document* doc);
void write_page_colorspaces(pdf_document* doc);
void write_page_patterns(pdf_document* doc);
void write_colorspaces(pdf_document* doc);
// The current fill (which = 1) or stroke (0) colour as bare operands, no trailing blank.
void write_color_operands(pdf_document* doc, int which);

color_level& current_colors(pdf_document* doc);

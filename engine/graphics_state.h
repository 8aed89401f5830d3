// Graphics state stack and path operators.
#pragma once

#include <climits>
#include <cmath>

struct pdf_document;

// A number truncated toward zero, as the index and mode arguments take it; NaN and values beyond
// the int range give INT_MIN, which no index or mode accepts.
inline int truncate_to_int(double v) {
    return std::isfinite(v) && v > INT_MIN && v < INT_MAX ? static_cast<int>(v) : INT_MIN;
}

// Levels of the state stack shared by the graphics, text and colour states.
constexpr int GRAPHICS_LEVELS = 10;

// One level of the graphics state.
struct graphics_state {
    double ctm[6] = {1, 0, 0, 1, 0, 0};
    double x = 0, y = 0;              // current point
    double start_x = 0, start_y = 0;  // start of the current subpath
    double line_width = 1;
    int line_cap = 0;
    int line_join = 0;
    double miter_limit = 10;
    double flatness = -1;             // -1: no flatness written on this page
    int dash = 0;                     // 1 while a non-solid dash is in force
};

enum { FILL_RULE_WINDING = 0, FILL_RULE_EVENODD = 1 };

// The current level (0..9) is the page's graphics level; the text and colour levels follow it.
struct graphics_state_stack {
    bool inherit = true;              // inherit-graphics-state, on at creation
    int fill_rule = FILL_RULE_WINDING;
    graphics_state levels[GRAPHICS_LEVELS];
};

// Hook: at page start.
void reset_graphics_state(pdf_document* doc);

// The current level of the state stack (0..9), and that level of the graphics state.
int current_level(const pdf_document* doc);
graphics_state& current_graphics(pdf_document* doc);

// CTM := m x CTM (the PDF rule), tracked only.
void multiply_matrix(const double m[6], double ctm[6]);
void concat_matrix(pdf_document* doc, double a, double b, double c, double d, double e, double f);
void translate(pdf_document* doc, double tx, double ty);
void scale(pdf_document* doc, double sx, double sy);
void rotate(pdf_document* doc, double degrees);

void save_graphics_state(pdf_document* doc);
void restore_graphics_state(pdf_document* doc);

void set_line_width(pdf_document* doc, double width);
void set_line_cap(pdf_document* doc, int cap);
void set_line_join(pdf_document* doc, int join);
void set_miter_limit(pdf_document* doc, double limit);
void set_flatness(pdf_document* doc, double flatness);
void set_dash(pdf_document* doc, double on, double off);
void set_default_graphics_state(pdf_document* doc);

void move_to(pdf_document* doc, double x, double y);
void add_rectangle(pdf_document* doc, double x, double y, double width, double height);
void line_to(pdf_document* doc, double x, double y);
void curve_to(pdf_document* doc, double x1, double y1, double x2, double y2, double x3, double y3);
void close_path(pdf_document* doc);
void stroke_path(pdf_document* doc);
void fill_path(pdf_document* doc);
void fill_stroke_path(pdf_document* doc);

// Internal: enter and leave the path scope.
void begin_path(pdf_document* doc);
void end_path(pdf_document* doc);
// Drops a path left unpainted (no output): at page start and end.
void abandon_path(pdf_document* doc);
// Restores every saved state still open in the open content (writes "Q " each), so q and Q balance.
void restore_open_levels(pdf_document* doc);
// True while a path is being built.
bool in_path(const pdf_document* doc);

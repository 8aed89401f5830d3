// Text state and text objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vector>

#include "fonts/font_table.h"
#include "graphics_state.h"

struct pdf_document;

// One level of the text state.
struct text_level {
    double char_spacing = 0;   // Tc
    double word_spacing = 0;   // Tw
    double scaling = 1;        // horizontal scaling as a factor
    double leading = 0;        // TL
    int font = -1;             // font index, -1 = none
    double size = 0;
    double matrix[6] = {1, 0, 0, 1, 0, 0};      // text matrix; e, f = text position
    int rendering = 0;         // Tr 0..7
    double rise = 0;           // Ts
    double line_matrix[6] = {1, 0, 0, 1, 0, 0}; // start of the current line
    double written_char_spacing = 0;  // the Tc the content has in force (a glyph run sets its own)
};

// A number as put_real wrote it, kept to be written again.
struct written_number {
    bool set = false;              // holds a number: one below 32768, whose writing reports nothing
    uint8_t length = 0;            // bytes of text
    int digits = 0;                // the document's floatdigits it was written at
    double value = 0;
    char text[24] = {};
};

// What a glyph of a run does before its code: starts a run (a Tm of its own), moves by a TJ
// adjustment, or follows the glyph before it.
enum class glyph_move : uint8_t { START, ADJUST, FOLLOW };

// A glyph shown by show_chars_at (a blank is none), and the blanks before it.
struct run_glyph {
    size_t index;       // of the character
    double place;       // its x as written
    font_code code;
    size_t blanks = 0;  // blanks between it and the glyph before
    glyph_move move = glyph_move::START;
    bool with_blanks = false;  // its blanks are shown before it, in the run's string
    double adjustment = 0;     // for ADJUST: the TJ number
};

struct text_state {
    text_level levels[GRAPHICS_LEVELS];
    bool spacing_written = false;  // TL (and non-zero Tw, Tc) written for the current values
    double line_x_written = 0;     // x of the line matrix the open text object has in the file (Tm sets it)
    bool underline = false;
    bool overline = false;
    bool strikeout = false;
    // Numbers of placed characters as they were written, to be written again: the characters
    // of a line share their y, the lines of a page the x of their columns, and the runs of a
    // page their adjustments.
    written_number glyph_y;        // the last y
    written_number glyph_x[256];   // x values and adjustments, by a hash of the value
    std::vector<run_glyph> run_glyphs;  // show_chars_at's glyphs, kept for the next call's
};

// What the text operators and the parameters read of a font of the table.
struct font_metrics_view {
    bool cmap = false;             // a CMap font: measured as 0, never decorated
    const int* widths = nullptr;   // 256 advance widths in 1/1000 of the size; none = not known
    int underline_position = -100;
    int underline_thickness = 50;
    int cap_height = 700;
    int ascender = 800;
    int descender = -200;
};
// The metrics of font `font` (an index of the table).
font_metrics_view font_metrics(pdf_document* doc, int font);

// Hooks called by the core.
void reset_text_state(pdf_document* doc, bool write);
void end_text_object(pdf_document* doc);

text_level& current_text(pdf_document* doc);

// State setters (also reached through set_value).
void set_char_spacing(pdf_document* doc, double spacing);
void set_word_spacing(pdf_document* doc, double spacing);
void set_horizontal_scaling(pdf_document* doc, double percent);
void set_leading(pdf_document* doc, double leading);
void set_text_rendering(pdf_document* doc, int mode);
void set_text_rise(pdf_document* doc, double rise);

void set_font(pdf_document* doc, int font, double size);
void set_text_position(pdf_document* doc, double x, double y);
void show_text(pdf_document* doc, const char* text);
void show_text_len(pdf_document* doc, const char* text, size_t length);
void continue_text(pdf_document* doc, const char* text);
void continue_text_len(pdf_document* doc, const char* text, size_t length);
void show_char_at(pdf_document* doc, unsigned int character, double x, double y);
// Shows `count` characters on the baseline y, character i at x[i], each where show_char_at would
// place it (U+0020 is skipped the same way): a run of glyphs that the font's advances bring to
// their places, with one character spacing for the run and TJ adjustments where the steps differ,
// is one string after one Tm; a glyph nothing else brings to its place gets a Tm of its own.
// Leaves the character spacing the caller set in the text state (the content's own is written
// again before other text needs it).
void show_chars_at(pdf_document* doc, const uint16_t* characters, const double* x, size_t count, double y);
double string_width(pdf_document* doc, const char* text, int font, double size);
double string_width_len(pdf_document* doc, const char* text, size_t length, int font, double size);
int get_current_font(pdf_document* doc);
double get_current_font_size(pdf_document* doc);

// Internal.
void begin_text(pdf_document* doc, bool with_matrix);
void end_text(pdf_document* doc);
double measure_text(pdf_document* doc, const char* text, size_t length, int font, double size);

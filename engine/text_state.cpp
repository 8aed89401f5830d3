// Text state, text objects and the text operators.
#include "text_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "fonts/font_table.h"
#include "output_stream.h"
#include "pdf_document.h"
#include "text_strings.h"

namespace {

constexpr int CONTENT_SCOPES = SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE;

bool font_index_ok(const pdf_document* doc, int font) { return font >= 0 && font < doc->fonts.count; }

void mark_font_used(pdf_document* doc, int font) { doc->fonts.rows[static_cast<size_t>(font)].used_on_page = 1; }

bool is_identity(const double m[6]) {
    return m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1 && m[4] == 0 && m[5] == 0;
}

bool in_document_scope(const pdf_document* doc) { return current_scope(doc) == SCOPE_DOCUMENT; }

// Text operators write into content only; document scope, where allowed, stores only.
enum scope_result { REFUSED, STORE_ONLY, WRITE };
scope_result text_scope(pdf_document* doc, const char* op, bool document_allowed) {
    if (document_allowed && in_document_scope(doc)) return STORE_ONLY;
    return check_scope(doc, CONTENT_SCOPES, op) ? WRITE : REFUSED;
}

void write_pending_spacing(pdf_document* doc, bool newline) {
    text_state& t = doc->text;
    if (t.spacing_written) return;
    text_level& s = current_text(doc);
    write_op(doc, newline ? "TL\n" : "TL ", {s.leading});
    if (s.word_spacing != 0) write_op(doc, newline ? "Tw\n" : "Tw ", {s.word_spacing});
    // A glyph run may have left a spacing of its own in force.
    if (s.char_spacing != 0 || s.written_char_spacing != 0)
        write_op(doc, newline ? "Tc\n" : "Tc ", {s.char_spacing});
    s.written_char_spacing = s.char_spacing;
    t.spacing_written = true;
}

// The string operand of a show: the bytes as they are, or, in a font embedded as an
// Identity-H subset, the subset's codes of the text's characters.
void write_shown_string(pdf_document* doc, int font, const char* text, size_t length) {
    if (!write_font_text(doc, font, text, length)) write_literal_string(doc, text, length);
}

// `value` by put_real's rule into `p`, which has room for 24 bytes; the text kept in `kept` is
// written again when it is the same number at the same digits. Returns the end.
char* put_number_again(pdf_document* doc, written_number& kept, double value, char* p) {
    if (!(kept.set && kept.digits == doc->floatdigits && std::memcmp(&kept.value, &value, sizeof value) == 0)) {
        kept.length = static_cast<uint8_t>(put_real(doc, kept.text, value) - kept.text);
        kept.value = value;
        kept.digits = doc->floatdigits;
        kept.set = std::fabs(value) < 32768;  // a number out of range or NaN is reported each time
    }
    std::memcpy(p, kept.text, sizeof kept.text);  // the whole field: one fixed copy
    return p + kept.length;
}

// `value` by put_real's rule into `p` (room for 24 bytes), its text kept among the numbers of
// placed characters to be written again; returns the end.
char* put_kept_number(pdf_document* doc, double value, char* p) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return put_number_again(doc, doc->text.glyph_x[(bits * 0x9E3779B97F4A7C15u) >> 56], value, p);
}

// The text matrix of a character placed by itself, "a b c d x y Tm ", into `p` (room for
// GLYPH_MATRIX_ROOM bytes); returns the end.
constexpr size_t GLYPH_MATRIX_ROOM = 6 * 32 + 8;
char* put_glyph_matrix(pdf_document* doc, const text_level& s, char* p) {
    text_state& t = doc->text;
    const double* m = s.matrix;
    if (m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1) {
        std::memcpy(p, "1 0 0 1 ", 8);  // as put_real writes them (a -0 too)
        p += 8;
    } else {
        p = put_op(doc, p, "", 0, {m[0], m[1], m[2], m[3]});
    }
    p = put_kept_number(doc, m[4], p);
    *p++ = ' ';
    p = put_number_again(doc, t.glyph_y, m[5], p);
    std::memcpy(p, " Tm ", 4);
    return p + 4;
}

// A character placed by its own matrix, most of the text a page prints: within an open text
// object with its spacing written and in a font that shows it as one byte, the matrix, the
// string and the show go out in one piece, as begin_text, write_text_char and "Tj" write them.
// False, with nothing written, in any other case.
bool show_byte_char_at(pdf_document* doc, const text_level& s, uint16_t ch) {
    text_state& t = doc->text;
    if (doc->page.content_state != CONTENT_TEXT || !t.spacing_written) return false;
    // Put straight into the page's compressed input where it is open, else together here.
    constexpr size_t GLYPH_ROOM = GLYPH_MATRIX_ROOM + 16;
    char local[GLYPH_ROOM];
    char* const room = output_room(doc, GLYPH_ROOM);
    char* const text = room ? room : local;
    char* p = put_font_byte_char(doc, s.font, ch, put_glyph_matrix(doc, s, text));
    if (!p) return false;
    std::memcpy(p, "Tj\n", 3);
    if (room)
        output_put(doc, p + 3);
    else
        write_bytes(doc, text, static_cast<size_t>(p + 3 - text));
    doc->text.line_x_written = s.matrix[4];  // Tm sets the line matrix too
    return true;
}

enum decoration { UNDERLINE, OVERLINE, STRIKEOUT };

void draw_decoration(pdf_document* doc, const char* text, size_t length, double x, double y, decoration kind) {
    const text_level& s = current_text(doc);
    const font_metrics_view f = font_metrics(doc, s.font);
    if (f.cmap) return;
    const double w = measure_text(doc, text, length, s.font, s.size);
    if (w == 0) return;
    if (current_level(doc) >= GRAPHICS_LEVELS - 1) {
        report_error(doc, ERROR_RUNTIME, "text decoration: no level left to save the state");
        return;
    }
    const double m = std::max(std::fabs(s.matrix[0]), std::fabs(s.matrix[3]));
    const double h = s.scaling;
    const double size = s.size;
    const double width = std::fabs(f.underline_thickness * h * size * m * 0.001);
    const double offset = std::fabs(h) * (f.underline_position * size * 0.001 + s.rise) * m;
    double line_y = y + offset;
    if (kind == OVERLINE) line_y = y + size * f.ascender * 0.001 - offset;
    if (kind == STRIKEOUT) line_y = y + size * f.ascender * 0.001 * 0.5 + offset;
    save_graphics_state(doc);
    set_line_width(doc, width);
    set_line_cap(doc, 0);
    set_dash(doc, 0, 0);
    move_to(doc, x, line_y);
    line_to(doc, x + w, line_y);
    stroke_path(doc);
    restore_graphics_state(doc);
}

void draw_decorations(pdf_document* doc, const char* text, size_t length) {
    const text_level& s = current_text(doc);
    const double x = s.matrix[4], y = s.matrix[5];
    if (doc->text.underline) draw_decoration(doc, text, length, x, y, UNDERLINE);
    if (doc->text.overline) draw_decoration(doc, text, length, x, y, OVERLINE);
    if (doc->text.strikeout) draw_decoration(doc, text, length, x, y, STRIKEOUT);
}

// Steps shared by the show operations after the string is written.
void after_show(pdf_document* doc, const char* text, size_t length) {
    text_level& s = current_text(doc);
    if (s.rendering > 3) end_text(doc);
    s.matrix[4] += measure_text(doc, text, length, s.font, s.size);
}

}  // namespace

font_metrics_view font_metrics(pdf_document* doc, int font) {
    font_metrics_view v;
    if (!document_ok(doc) || !font_index_ok(doc, font)) return v;
    const font_entry& row = doc->fonts.rows[static_cast<size_t>(font)];
    v.cmap = row.encoding == FONT_ENCODING_CMAP;
    v.widths = row.widths;
    v.underline_position = row.underline_position;
    v.underline_thickness = row.underline_thickness;
    v.cap_height = row.cap_height;
    v.ascender = row.ascender;
    v.descender = row.descender;
    return v;
}

text_level& current_text(pdf_document* doc) { return doc->text.levels[current_level(doc)]; }

void begin_text(pdf_document* doc, bool with_matrix) {
    if (!document_ok(doc)) return;
    text_level& s = current_text(doc);
    if (doc->page.content_state != CONTENT_TEXT) {
        doc->page.procset_flags |= PROCSET_TEXT;
        doc->page.content_state = CONTENT_TEXT;
        doc->text.spacing_written = false;
        write_string(doc, "BT ");
        graphics_state& g = current_graphics(doc);
        g.x = g.y = 0;
        doc->text.line_x_written = 0;
        // A new text object starts at the identity: a moved matrix must be set again.
        if (!is_identity(s.matrix)) with_matrix = true;
    }
    if (with_matrix) {
        write_op(doc, "Tm ", {s.matrix[0], s.matrix[1], s.matrix[2], s.matrix[3], s.matrix[4], s.matrix[5]});
        doc->text.line_x_written = s.matrix[4];  // Tm sets the line matrix too
    }
}

void end_text(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (doc->page.content_state != CONTENT_TEXT) return;
    write_string(doc, "ET ");
    doc->page.content_state = CONTENT_OPEN;
}

void end_text_object(pdf_document* doc) {
    if (!document_ok(doc)) return;
    end_text(doc);
}

void reset_text_state(pdf_document* doc, bool /*write*/) {
    if (!document_ok(doc)) return;
    // A path left unpainted does not outlive its page, and neither do saved states left open.
    abandon_path(doc);
    restore_open_levels(doc);
    current_text(doc) = text_level{};
    doc->text.spacing_written = false;
    doc->text.underline = doc->text.overline = doc->text.strikeout = false;
}

void set_char_spacing(pdf_document* doc, double spacing) {
    if (!document_ok(doc)) return;
    const scope_result r = text_scope(doc, "set_char_spacing", true);
    if (r == REFUSED) return;
    if (r == WRITE && spacing == 0) {
        begin_text(doc, false);
        write_formatted(doc, "%f Tc ", spacing);
        current_text(doc).written_char_spacing = 0;
    }
    current_text(doc).char_spacing = spacing;
    doc->text.spacing_written = false;
}

void set_word_spacing(pdf_document* doc, double spacing) {
    if (!document_ok(doc)) return;
    const scope_result r = text_scope(doc, "set_word_spacing", true);
    if (r == REFUSED) return;
    if (r == WRITE && spacing == 0) {
        begin_text(doc, false);
        write_formatted(doc, "%f Tw ", spacing);
    }
    current_text(doc).word_spacing = spacing;
    doc->text.spacing_written = false;
}

void set_horizontal_scaling(pdf_document* doc, double percent) {
    if (!document_ok(doc)) return;
    const scope_result r = text_scope(doc, "set_horizontal_scaling", true);
    if (r == REFUSED) return;
    if (percent == 0) {
        report_error(doc, ERROR_VALUE, "set_horizontal_scaling: 0");
        return;
    }
    text_level& s = current_text(doc);
    if (percent == s.scaling * 100) return;
    if (r == WRITE) {
        begin_text(doc, false);
        write_formatted(doc, "%f Tz ", percent);
    }
    s.scaling = percent * 0.01;
}

void set_leading(pdf_document* doc, double leading) {
    if (!document_ok(doc)) return;
    if (text_scope(doc, "set_leading", true) == REFUSED) return;
    text_level& s = current_text(doc);
    if (s.leading == leading) return;
    s.leading = leading;
    doc->text.spacing_written = false;
}

void set_text_rendering(pdf_document* doc, int mode) {
    if (!document_ok(doc)) return;
    const scope_result r = text_scope(doc, "set_text_rendering", true);
    if (r == REFUSED) return;
    if (mode < 0 || mode > 7) {
        report_error(doc, ERROR_VALUE, "set_text_rendering: mode %d", mode);
        return;
    }
    text_level& s = current_text(doc);
    if (s.rendering == mode) return;
    if (r == WRITE) {
        begin_text(doc, false);
        write_formatted(doc, "%d Tr ", mode);
    }
    s.rendering = mode;
}

void set_text_rise(pdf_document* doc, double rise) {
    if (!document_ok(doc)) return;
    const scope_result r = text_scope(doc, "set_text_rise", true);
    if (r == REFUSED) return;
    text_level& s = current_text(doc);
    if (s.rise == rise) return;
    if (r == WRITE) {
        begin_text(doc, false);
        write_formatted(doc, "%f Ts ", rise);
    }
    s.rise = rise;
}

void set_font(pdf_document* doc, int font, double size) {
    if (!document_ok(doc)) return;
    if (text_scope(doc, "set_font", false) == REFUSED) return;
    if (!font_index_ok(doc, font)) {
        // A missing font (-1) or an index beyond the table is never used.
        report_error(doc, ERROR_VALUE, "set_font: no font %d", font);
        return;
    }
    if (size == 0) report_error(doc, ERROR_VALUE, "set_font: size 0");
    mark_font_used(doc, font);
    text_level& s = current_text(doc);
    s.font = font;
    s.size = size;
    begin_text(doc, false);
    write_string(doc, "/F");
    write_int(doc, font);
    write_char(doc, ' ');
    write_op(doc, "Tf ", {size});
    set_leading(doc, size);
}

void set_text_position(pdf_document* doc, double x, double y) {
    if (!document_ok(doc)) return;
    if (text_scope(doc, "set_text_position", false) == REFUSED) return;
    text_level& s = current_text(doc);
    s.matrix[4] = s.line_matrix[4] = x;
    s.matrix[5] = s.line_matrix[5] = y;
    begin_text(doc, true);
}

void show_text(pdf_document* doc, const char* text) { show_text_len(doc, text, 0); }

void show_text_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    if (text_scope(doc, "show_text", false) == REFUSED) return;
    const text_level& s = current_text(doc);
    if (!font_index_ok(doc, s.font)) {
        report_error(doc, ERROR_RUNTIME, "show_text: no font set");
        return;
    }
    if (text == nullptr) return;
    if (length == 0) length = std::strlen(text);
    if (length == 0) return;
    draw_decorations(doc, text, length);
    begin_text(doc, doc->page.content_state != CONTENT_TEXT);
    write_pending_spacing(doc, false);
    write_shown_string(doc, s.font, text, length);
    write_string(doc, "Tj ");
    after_show(doc, text, length);
}

void continue_text(pdf_document* doc, const char* text) { continue_text_len(doc, text, 0); }

void continue_text_len(pdf_document* doc, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    if (text_scope(doc, "continue_text", false) == REFUSED) return;
    text_level& s = current_text(doc);
    if (!font_index_ok(doc, s.font)) {
        report_error(doc, ERROR_RUNTIME, "continue_text: no font set");
        return;
    }
    if (text == nullptr) text = "";
    if (length == 0) length = std::strlen(text);
    s.matrix[4] = s.line_matrix[4];
    s.matrix[5] -= s.leading;
    draw_decorations(doc, text, length);
    // "'" starts the line where the file's line matrix is: only when that is the engine's line start.
    if (doc->page.content_state == CONTENT_TEXT && doc->text.line_x_written == s.line_matrix[4]) {
        write_pending_spacing(doc, false);
        write_shown_string(doc, s.font, text, length);
        write_string(doc, "'\n");
    } else {
        begin_text(doc, true);
        write_pending_spacing(doc, false);
        write_shown_string(doc, s.font, text, length);
        write_string(doc, "Tj ");
    }
    after_show(doc, text, length);
}

void show_char_at(pdf_document* doc, unsigned int character, double x, double y) {
    if (!document_ok(doc)) return;
    if (character == 0x20) return;
    if (text_scope(doc, "show_char_at", false) == REFUSED) return;
    text_level& s = current_text(doc);
    if (!font_index_ok(doc, s.font)) return;
    s.matrix[4] = s.line_matrix[4] = x;
    s.matrix[5] = s.line_matrix[5] = y;
    if (!show_byte_char_at(doc, s, static_cast<uint16_t>(character))) {
        begin_text(doc, true);
        write_pending_spacing(doc, true);
        write_text_char(doc, static_cast<uint16_t>(character));
        write_string(doc, "Tj\n");
    }
    if (s.rendering > 3) end_text(doc);
}

namespace {

// The text state's numbers as a reader reads them from the content, for placing glyphs the way
// it does: text space moves by (w × 0.001 × size + Tc) × Th after a glyph of width w, and by
// −n × 0.001 × size × Th for a TJ number n.
struct run_metrics {
    uint32_t scale = 1000;  // of the numbers written: 10 to the digits
    double size = 0;        // Tf's size as written
    double scaling = 1;     // Th
    double spacing = 0;     // the run's Tc as written
    double unit = 0;        // points a TJ number of 1 moves: 0.001 × size × Th
    double tolerance = 0;   // points a glyph may stand from its own place: a twentieth of the last digit
    int blank_width = -1;   // the advance of a blank shown in a run's string; -1: blanks are not shown
};

// Whether the text state lets glyphs be placed by the font's advances: a show mode that is no
// clip (a clip is made per glyph as before), an upright matrix, no word spacing and a size and
// scaling that are written as the numbers they are.
bool runs_possible(pdf_document* doc, const text_level& s, run_metrics& m) {
    if (s.rendering > 3 || s.word_spacing != 0) return false;
    if (!(s.matrix[0] == 1 && s.matrix[1] == 0 && s.matrix[2] == 0 && s.matrix[3] == 1)) return false;
    if (!(std::fabs(s.size) < 32768) || !(std::fabs(s.scaling * 100) < 32768)) return false;
    m.scale = real_scale(doc);
    m.size = real_as_written(s.size, m.scale);
    m.scaling = real_as_written(s.scaling * 100, m.scale) * 0.01;
    m.unit = 0.001 * m.size * m.scaling;
    m.tolerance = 0.05 / m.scale;
    return m.unit != 0;
}

// The character spacing that the most steps between neighbouring glyphs ask for (the one of a
// majority when there is one), as written; `fallback` when no two glyphs are neighbours. Only
// spacings of at most a tenth of the size count: such a one stands for the printer's rounding of
// the font's advances to its device units, and a larger one would change how text readers join
// the glyphs into words and lines.
double run_spacing(std::span<const run_glyph> glyphs, const run_metrics& m, double fallback) {
    const double limit = 0.1 * std::fabs(m.size), inverse_scaling = 1 / m.scaling;
    double candidate = std::fabs(fallback) <= limit ? fallback : 0;
    size_t votes = 0;
    for (size_t k = 0; k + 1 < glyphs.size(); ++k) {
        const run_glyph& g = glyphs[k];
        if (glyphs[k + 1].index != g.index + 1 || g.code.width < 0) continue;
        const double step = glyphs[k + 1].place - g.place;
        const double spacing = real_as_written(step * inverse_scaling - g.code.width * 0.001 * m.size, m.scale);
        if (!(std::fabs(spacing) <= limit)) continue;
        if (votes == 0) {
            candidate = spacing;
            votes = 1;
        } else if (spacing == candidate) {
            ++votes;
        } else {
            --votes;
        }
    }
    return candidate;
}

// How each glyph gets to its place, in order: the advance of the glyph before (and of the blanks
// between them) where it brings it there within the tolerance, else a TJ adjustment where that
// brings it within, else a run of its own. Text readers join glyphs into words otherwise where
// they share a string than where each has its own matrix in two cases, which therefore keep a run
// of their own: a glyph whose width (as readers take it) reaches past the next glyph's place by
// more than a tenth of the size, and the glyph after it; and in a font of hexadecimal codes (CJK
// and CMap fonts), a glyph that only an adjustment would bring to its place.
void plan_runs(std::span<run_glyph> glyphs, const run_metrics& m, bool adjustable) {
    const double overlap_limit = 0.1 * std::fabs(m.size * m.scaling);
    bool predicted = false, alone = false;
    double at = 0;  // where the reader puts the next glyph of the run
    for (size_t k = 0; k < glyphs.size(); ++k) {
        run_glyph& g = glyphs[k];
        const double advance = g.code.width * 0.001 * m.size * m.scaling;
        const bool overlaps = g.code.width >= 0 && k + 1 < glyphs.size() &&
                              g.place + advance - glyphs[k + 1].place > overlap_limit;
        if (predicted && !alone && !overlaps) {
            const double off = at - g.place;
            const double blanks = m.blank_width < 0 ? 0
                                  : static_cast<double>(g.blanks) * (m.blank_width * 0.001 * m.size + m.spacing) * m.scaling;
            if (std::fabs(off) <= m.tolerance) {
                g.move = glyph_move::FOLLOW;
            } else if (blanks != 0 && std::fabs(off + blanks) <= m.tolerance) {
                g.move = glyph_move::FOLLOW;
                g.with_blanks = true;
                at += blanks;
            } else if (adjustable && std::fabs(off / m.unit) < 32768) {
                const double n = real_as_written(off / m.unit, m.scale);
                if (std::fabs(at - n * m.unit - g.place) <= m.tolerance) {
                    g.move = glyph_move::ADJUST;
                    g.adjustment = n;
                    at -= n * m.unit;
                }
            }
        }
        if (g.move == glyph_move::START) at = g.place;
        alone = overlaps;
        predicted = g.code.width >= 0;
        if (predicted) at += advance + m.spacing * m.scaling;
    }
}

// A run's content collected before it is written.
class run_output {
public:
    explicit run_output(pdf_document* doc) : doc_(doc) {}
    // Room for `n` bytes (at most the buffer's size).
    char* room(size_t n) {
        if (used_ + n > sizeof buffer_) flush();
        return buffer_ + used_;
    }
    void put(const char* end) { used_ = static_cast<size_t>(end - buffer_); }
    void flush() {
        if (used_ > 0) write_bytes(doc_, buffer_, used_);
        used_ = 0;
    }

private:
    pdf_document* doc_;
    char buffer_[4096];
    size_t used_ = 0;
};

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// A code's bytes inside a string of its kind into `p` (room for 16 bytes); returns the end.
char* put_code(const font_code& code, bool hex, char* p) {
    for (size_t k = 0; k < code.length; ++k) {
        const unsigned char b = code.bytes[k];
        if (hex) {
            *p++ = HEX_DIGITS[b >> 4];
            *p++ = HEX_DIGITS[b & 15];
        } else if (b == 10 || b == 13) {
            *p++ = '\\';
            *p++ = b == 10 ? 'n' : 'r';
        } else {
            if (b == '(' || b == ')' || b == '\\') *p++ = '\\';
            *p++ = static_cast<char>(b);
        }
    }
    return p;
}

}  // namespace

void show_chars_at(pdf_document* doc, const uint16_t* characters, const double* x, size_t count, double y) {
    if (!document_ok(doc) || characters == nullptr || x == nullptr || count == 0) return;
    if (count == 1) {
        show_char_at(doc, characters[0], x[0], y);
        return;
    }
    if (text_scope(doc, "show_chars_at", false) == REFUSED) return;
    text_level& s = current_text(doc);
    if (!font_index_ok(doc, s.font)) return;
    run_metrics m;
    bool placeable = runs_possible(doc, s, m) && std::fabs(y) < 32768;
    for (size_t i = 0; i < count && placeable; ++i) placeable = std::fabs(x[i]) < 32768;
    if (!placeable) {
        for (size_t i = 0; i < count; ++i) show_char_at(doc, characters[i], x[i], y);
        return;
    }

    // The glyphs, filled in place in the document's vector (grown, never shrunk).
    std::vector<run_glyph>& kept = doc->text.run_glyphs;
    if (kept.size() < count) kept.resize(count);
    const font_entry& row = doc->fonts.rows[static_cast<size_t>(s.font)];
    size_t shown = 0, blanks = 0;
    for (size_t i = 0; i < count; ++i) {
        if (characters[i] == 0x20) {
            ++blanks;
            continue;
        }
        run_glyph& g = kept[shown++];
        g.index = i;
        g.place = real_as_written(x[i], m.scale);
        g.blanks = blanks;
        g.move = glyph_move::START;
        g.with_blanks = false;
        if (!ascii_char_code(row, characters[i], g.code)) font_char_code(doc, s.font, characters[i], g.code);
        blanks = 0;
    }
    const std::span<run_glyph> glyphs(kept.data(), shown);
    // A blank in the string moves the glyphs after it as a blank does (no word spacing is set) and
    // shows nothing: where it is its own code in a font that is not symbolic.
    font_code blank;
    if (!(row.flags & 4) && ascii_char_code(row, 0x20, blank)) m.blank_width = blank.width;
    if (glyphs.empty()) return;
    const bool hex = font_shows_hex(doc, s.font);
    m.spacing = run_spacing(glyphs, m, s.written_char_spacing);
    plan_runs(glyphs, m, !hex);

    // The text object, opened at the first glyph's place.
    s.matrix[4] = s.line_matrix[4] = x[glyphs[0].index];
    s.matrix[5] = s.line_matrix[5] = y;
    const bool opened = doc->page.content_state != CONTENT_TEXT;
    if (opened) begin_text(doc, true);
    run_output out(doc);
    // The spacing matters only to glyphs that follow others in a string.
    const bool joined = std::any_of(glyphs.begin(), glyphs.end(), [](const run_glyph& g) { return g.move != glyph_move::START; });
    if (joined && m.spacing != s.written_char_spacing) {
        out.put(put_op(doc, out.room(32), "Tc ", 3, {m.spacing}));
        s.written_char_spacing = m.spacing;
        if (m.spacing != s.char_spacing) doc->text.spacing_written = false;
    }
    const char open = hex ? '<' : '(', close = hex ? '>' : ')';
    for (size_t k = 0; k < glyphs.size();) {
        // One run: the glyphs up to the next that starts one.
        size_t end = k + 1;
        bool adjusted = false;
        for (; end < glyphs.size() && glyphs[end].move != glyph_move::START; ++end)
            adjusted = adjusted || glyphs[end].move == glyph_move::ADJUST;
        s.matrix[4] = s.line_matrix[4] = x[glyphs[k].index];
        char* p = out.room(GLYPH_MATRIX_ROOM + 2);
        if (!(opened && k == 0)) p = put_glyph_matrix(doc, s, p);
        if (adjusted) *p++ = '[';
        *p++ = open;
        out.put(p);
        for (size_t g = k; g < end; ++g) {
            p = out.room(48);
            if (glyphs[g].move == glyph_move::ADJUST) {
                *p++ = close;
                p = put_kept_number(doc, glyphs[g].adjustment, p);
                *p++ = open;
            }
            for (size_t b = glyphs[g].with_blanks ? glyphs[g].blanks : 0; b > 0; --b) {
                out.put(p);
                p = out.room(48);
                *p++ = ' ';
            }
            out.put(put_code(glyphs[g].code, hex, p));
        }
        p = out.room(8);
        *p++ = close;
        if (adjusted) *p++ = ']';
        std::memcpy(p, adjusted ? "TJ\n" : "Tj\n", 3);
        out.put(p + 3);
        k = end;
    }
    out.flush();
    doc->text.line_x_written = s.matrix[4];  // the last Tm set the line matrix too
}

double measure_text(pdf_document* doc, const char* text, size_t length, int font, double size) {
    if (!document_ok(doc) || text == nullptr || !font_index_ok(doc, font)) return 0;
    if (length == 0) length = std::strlen(text);
    const font_metrics_view f = font_metrics(doc, font);
    if (f.cmap || f.widths == nullptr) return 0;
    const text_level& s = current_text(doc);
    long units = 0;
    size_t chars = 0;
    if (font_text_width(doc, font, text, length, units, chars)) {
        // Shown as the subset's codes of its characters, not as the bytes given.
        const double spacing = s.char_spacing * static_cast<double>(chars);
        return (static_cast<double>(units) * size * 0.001 + spacing) * s.scaling * s.matrix[0];
    }
    if (s.char_spacing == 0 && s.word_spacing == 0) {
        // No spacing to add per character: the widths are summed whole and scaled once.
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
        long units[4] = {};
        size_t i = 0;
        for (; i + 4 <= length; i += 4) {
            units[0] += f.widths[bytes[i]];
            units[1] += f.widths[bytes[i + 1]];
            units[2] += f.widths[bytes[i + 2]];
            units[3] += f.widths[bytes[i + 3]];
        }
        for (; i < length; ++i) units[0] += f.widths[bytes[i]];
        return static_cast<double>(units[0] + units[1] + units[2] + units[3]) * size * 0.001 * s.scaling * s.matrix[0];
    }
    double sum = 0;
    for (size_t i = 0; i < length; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        sum += f.widths[byte] * size * 0.001 + s.char_spacing;
        if (byte == 32) sum += s.word_spacing;
    }
    return sum * s.scaling * s.matrix[0];
}

double string_width(pdf_document* doc, const char* text, int font, double size) {
    return string_width_len(doc, text, 0, font, size);
}

double string_width_len(pdf_document* doc, const char* text, size_t length, int font, double size) {
    if (!document_ok(doc)) return 0;
    if (!check_scope(doc, 0x3E, "string_width")) return 0;
    if (text == nullptr || text[0] == '\0') return 0;
    if (!font_index_ok(doc, font)) {
        report_error(doc, ERROR_VALUE, "string_width: no font %d", font);
        return 0;
    }
    if (size == 0) report_error(doc, ERROR_VALUE, "string_width: size 0");
    return measure_text(doc, text, length, font, size);
}

int get_current_font(pdf_document* doc) {
    if (!document_ok(doc)) return -1;
    if (doc->fonts.count == 0) report_error(doc, ERROR_VALUE, "get_current_font: no fonts");
    const int font = current_text(doc).font;
    if (font < 0) report_error(doc, ERROR_VALUE, "get_current_font: no font set");
    return font;
}

double get_current_font_size(pdf_document* doc) {
    if (!document_ok(doc)) return 0;
    if (doc->fonts.count == 0) report_error(doc, ERROR_VALUE, "get_current_font_size: no fonts");
    if (current_text(doc).font < 0) report_error(doc, ERROR_VALUE, "get_current_font_size: no font set");
    return current_text(doc).size;
}

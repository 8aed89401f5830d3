// Graphics state stack, line attributes and path operators.
#include "graphics_state.h"

#include <cmath>

#include "colors.h"
#include "pdf_document.h"
#include "text_state.h"

namespace {

// Content operators are accepted only in these scopes; PATH_START_SCOPES also admits an open path,
// so move_to and add_rectangle can start another subpath inside a path that is already being
// built.
constexpr int CONTENT_SCOPES = SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE;
constexpr int PATH_START_SCOPES = CONTENT_SCOPES | SCOPE_PATH;

// Path segments and painting need an open path; outside one nothing is written.
bool require_path(pdf_document* doc, const char* op) {
    // Returns true while a path is open; otherwise it reports a runtime error naming the operator
    // and returns false, so the caller writes nothing.
    if (in_path(doc)) return true;
    report_error(doc, ERROR_RUNTIME, "%s: no path is open", op);
    return false;
}

}  // namespace

// Clamps the page's graphics level to 0..GRAPHICS_LEVELS-1, so an out-of-range value never indexes
// outside the level arrays: -3 gives 0 and 12 gives 9.
int current_level(const pdf_document* doc) {
    const int level = doc->page.graphics_level;
    return level < 0 ? 0 : level >= GRAPHICS_LEVELS ? GRAPHICS_LEVELS - 1 : level;
}

graphics_state& current_graphics(pdf_document* doc) { return doc->graphics.levels[current_level(doc)]; }

bool in_path(const pdf_document* doc) { return current_scope(doc) == SCOPE_PATH; }

// Multiplies the affine matrices as 3x3 matrices with an implied third column of 0 0 1, giving m x
// ctm. All six results are held in locals before any is stored, because ctm is both input and
// output. For example, m = 1 0 0 1 10 20 on the identity gives e = 10 and f = 20.
void multiply_matrix(const double m[6], double ctm[6]) {
    const double a = m[0] * ctm[0] + m[1] * ctm[2];
    const double b = m[0] * ctm[1] + m[1] * ctm[3];
    const double c = m[2] * ctm[0] + m[3] * ctm[2];
    const double d = m[2] * ctm[1] + m[3] * ctm[3];
    const double e = m[4] * ctm[0] + m[5] * ctm[2] + ctm[4];
    const double f = m[4] * ctm[1] + m[5] * ctm[3] + ctm[5];
    ctm[0] = a, ctm[1] = b, ctm[2] = c, ctm[3] = d, ctm[4] = e, ctm[5] = f;
}

void concat_matrix(pdf_document* doc, double a, double b, double c, double d, double e, double f) {
    if (!document_ok(doc)) return;
    // The identity matrix changes nothing, so nothing is written and any open text object stays
    // open.
    if (a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0) return;
    // Any open text object is ended before cm is written, because cm is not allowed inside
    // BT...ET.
    end_text(doc);
    // The operator is written first, and the tracked CTM is then updated to match.
    write_op(doc, "cm ", {a, b, c, d, e, f});
    const double m[6] = {a, b, c, d, e, f};
    multiply_matrix(m, current_graphics(doc).ctm);
}

void translate(pdf_document* doc, double tx, double ty) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "translate")) return;
    // A zero offset is a no-op, so it writes nothing.
    if (tx == 0 && ty == 0) return;
    concat_matrix(doc, 1, 0, 0, 1, tx, ty);
}

void scale(pdf_document* doc, double sx, double sy) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "scale")) return;
    if (sx == 0 || sy == 0) {
        // A zero factor would make the matrix singular: refused.
        report_error(doc, ERROR_VALUE, "scale: factor 0");
        return;
    }
    // Unit factors are a no-op, so they write nothing.
    if (sx == 1 && sy == 1) return;
    concat_matrix(doc, sx, 0, 0, sy, 0, 0);
}

void rotate(pdf_document* doc, double degrees) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "rotate")) return;
    if (degrees == 0) return;
    // Converts degrees to radians (the factor is pi/180). For 90 degrees this gives cos 0 and sin
    // 1, so the matrix is 0 1 -1 0 0 0.
    const double r = degrees * 0.017453292519943295;
    concat_matrix(doc, std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
}

// Copies the current level of the graphics, text and colour states into the next level and then
// raises the page level. Later changes therefore touch only the copy, and restore only has to step
// back down. Level 8 is the last one that can save, so at most nine q are ever open.
void save_graphics_state(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "save_graphics_state")) return;
    graphics_state_stack& g = doc->graphics;
    const int level = current_level(doc);
    if (level >= GRAPHICS_LEVELS - 1) {
        // No room for another level: nothing is written, so q and Q stay balanced.
        report_error(doc, ERROR_RUNTIME, "save_graphics_state: too many saved states");
        return;
    }
    // q is not allowed inside a text object, so any open text object is ended first.
    end_text(doc);
    write_string(doc, "q ");
    g.levels[level + 1] = g.levels[level];
    doc->text.levels[level + 1] = doc->text.levels[level];
    doc->colors.levels[level + 1] = doc->colors.levels[level];
    doc->page.graphics_level = level + 1;
}

// Nothing is copied back on restore: the lower level still holds the values it had before the
// save. A setter called after restore therefore compares against those values.
void restore_graphics_state(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "restore_graphics_state")) return;
    const int level = current_level(doc);
    // At level 0 nothing is written, so no Q goes out without a matching q.
    if (level <= 0) {
        report_error(doc, ERROR_RUNTIME, "restore_graphics_state: no saved state");
        return;
    }
    end_text(doc);
    write_string(doc, "Q ");
    doc->page.graphics_level = level - 1;
}

void set_line_width(pdf_document* doc, double width) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_line_width")) return;
    // The negated test also rejects NaN; a width of zero or below is ignored without a report.
    if (!(width > 0)) return;
    graphics_state& s = current_graphics(doc);
    // Values are tracked per level, and an unchanged value writes nothing.
    if (s.line_width == width) return;
    s.line_width = width;
    write_op(doc, "w ", {width});
}

void set_line_cap(pdf_document* doc, int cap) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_line_cap")) return;
    // Only caps 0, 1 and 2 are written; any other value is ignored without a report.
    if (cap < 0 || cap > 2) return;
    graphics_state& s = current_graphics(doc);
    if (s.line_cap == cap) return;
    s.line_cap = cap;
    write_formatted(doc, "%d J ", cap);
}

void set_line_join(pdf_document* doc, int join) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_line_join")) return;
    // Only joins 0, 1 and 2 are accepted.
    if (join < 0 || join > 2) return;
    graphics_state& s = current_graphics(doc);
    if (s.line_join == join) return;
    s.line_join = join;
    write_formatted(doc, "%d j ", join);
}

void set_miter_limit(pdf_document* doc, double limit) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_miter_limit")) return;
    // Limits below 1, and NaN, are ignored.
    if (!(limit >= 1)) return;
    graphics_state& s = current_graphics(doc);
    if (s.miter_limit == limit) return;
    s.miter_limit = limit;
    write_op(doc, "M ", {limit});
}

void set_flatness(pdf_document* doc, double flatness) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_flatness")) return;
    // The accepted range is 0..100. Because the tracked value starts at -1, the first accepted
    // flatness on a page always differs and is always written.
    if (!(flatness >= 0 && flatness <= 100)) return;
    graphics_state& s = current_graphics(doc);
    if (s.flatness == flatness) return;
    s.flatness = flatness;
    write_op(doc, "i ", {flatness});
}

void set_dash(pdf_document* doc, double on, double off) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, CONTENT_SCOPES, "set_dash")) return;
    if (!(on >= 0 && off >= 0)) return;
    graphics_state& s = current_graphics(doc);
    // A non-zero pair is written on every call without comparing it to the previous dash. An
    // all-zero pair writes the solid dash only while a dash is in force, so repeated zero calls
    // write nothing.
    if (on != 0 || off != 0) {
        write_formatted(doc, "[%f %f] 0 d ", on, off);
        s.dash = 1;
    } else if (s.dash) {
        write_string(doc, "[] 0 d ");
        s.dash = 0;
    }
}

// Each setter writes only the attributes that differ from their defaults. Flatness is reset to 1
// only if some flatness was written on this page, because -1 means none was.
void set_default_graphics_state(pdf_document* doc) {
    if (!document_ok(doc)) return;
    set_color(doc, "both", "gray", 0, 0, 0, 0);
    set_line_width(doc, 1);
    set_line_cap(doc, 0);
    set_line_join(doc, 0);
    set_miter_limit(doc, 10);
    set_dash(doc, 0, 0);
    if (current_graphics(doc).flatness != -1) set_flatness(doc, 1);
}

void reset_graphics_state(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // Any unpainted path is dropped without output before the state is reset.
    abandon_path(doc);
    // Only the current level's fields and the fill rule are reset, and nothing is written.
    graphics_state& s = current_graphics(doc);
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) s.ctm[i] = identity[i];
    s.x = s.y = 0;
    s.line_width = 1;
    s.line_cap = 0;
    s.line_join = 0;
    s.miter_limit = 10;
    s.flatness = -1;
    s.dash = 0;
    doc->graphics.fill_rule = FILL_RULE_WINDING;
}

void begin_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // An already open path is kept, so successive move_to and add_rectangle calls add subpaths to
    // the same path.
    if (in_path(doc)) return;
    end_text(doc);
    // If push_scope fails, the content state is left unchanged; callers check in_path afterwards.
    if (!push_scope(doc, SCOPE_PATH)) return;
    doc->page.content_state = CONTENT_PATH;
}

void end_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // The content state goes back to open even when no path was open, before the error is
    // reported.
    doc->page.content_state = CONTENT_OPEN;
    // Only a path entry is ever popped: the base entry stays.
    if (in_path(doc) && doc->scope_depth > 0)
        pop_scope(doc);
    else
        report_error(doc, ERROR_RUNTIME, "end_path: no path is open");
    // After painting, the current point is cleared to the origin.
    graphics_state& s = current_graphics(doc);
    s.x = s.y = 0;
}

void abandon_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    bool dropped = false;
    // Pops every path entry on top of the scope stack without writing anything. The content state
    // is reset only when something was actually dropped.
    while (doc->scope_depth > 0 && current_scope(doc) == SCOPE_PATH) {
        pop_scope(doc);
        dropped = true;
    }
    if (dropped && doc->page.content_state == CONTENT_PATH) doc->page.content_state = CONTENT_OPEN;
}

void restore_open_levels(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // With no content open there is nothing to balance.
    if (doc->page.content_state == CONTENT_NONE) return;
    end_text(doc);
    // Writes one Q for each open level, using the raw page level, until that level is 0.
    while (doc->page.graphics_level > 0) {
        write_string(doc, "Q ");
        --doc->page.graphics_level;
    }
}

void move_to(pdf_document* doc, double x, double y) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, PATH_START_SCOPES, "move_to")) return;
    begin_path(doc);
    // begin_path may have failed to push the scope; nothing is written then.
    if (!in_path(doc)) return;
    graphics_state& s = current_graphics(doc);
    // The subpath start is recorded so that close_path can return the current point to it.
    s.x = s.start_x = x;
    s.y = s.start_y = y;
    write_op(doc, "m ", {x, y});
}

void add_rectangle(pdf_document* doc, double x, double y, double width, double height) {
    if (!document_ok(doc)) return;
    if (!check_scope(doc, PATH_START_SCOPES, "add_rectangle")) return;
    begin_path(doc);
    if (!in_path(doc)) return;
    graphics_state& s = current_graphics(doc);
    s.x = s.start_x = x;
    s.y = s.start_y = y;
    write_op(doc, "re ", {x, y, width, height});
}

void line_to(pdf_document* doc, double x, double y) {
    if (!document_ok(doc)) return;
    // Segments are written only while a path is open.
    if (!require_path(doc, "line_to")) return;
    write_op(doc, "l ", {x, y});
    graphics_state& s = current_graphics(doc);
    s.x = x;
    s.y = y;
}

void curve_to(pdf_document* doc, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!document_ok(doc)) return;
    if (!require_path(doc, "curve_to")) return;
    // When the second control point equals the end point, the shorter y form, which takes the
    // first control point and the end point, is written. For example, 5 6 7 8 7 8 becomes 5 6 7 8
    // y.
    if (x2 == x3 && y2 == y3)
        write_op(doc, "y ", {x1, y1, x3, y3});
    else
        write_op(doc, "c ", {x1, y1, x2, y2, x3, y3});
    graphics_state& s = current_graphics(doc);
    s.x = x3;
    s.y = y3;
}

void close_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (!require_path(doc, "close_path")) return;
    write_string(doc, "h ");
    graphics_state& s = current_graphics(doc);
    // h closes the subpath, and the current point returns to where the subpath began.
    s.x = s.start_x;
    s.y = s.start_y;
}

void stroke_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (!require_path(doc, "stroke_path")) return;
    write_string(doc, "S ");
    // end_path pops the path scope after the paint operator.
    end_path(doc);
}

void fill_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    if (!require_path(doc, "fill_path")) return;
    // An unknown fill rule writes no operator and reports a value error, but the path is still
    // ended.
    switch (doc->graphics.fill_rule) {
    case FILL_RULE_WINDING: write_string(doc, "f "); break;
    case FILL_RULE_EVENODD: write_string(doc, "f* "); break;
    default: report_error(doc, ERROR_VALUE, "fill_path: bad fill rule %d", doc->graphics.fill_rule); break;
    }
    end_path(doc);
}

void fill_stroke_path(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // Unlike the other painting calls, this one returns without a report when no path is open.
    if (!in_path(doc)) return;
    switch (doc->graphics.fill_rule) {
    case FILL_RULE_WINDING: write_string(doc, "B "); break;
    case FILL_RULE_EVENODD: write_string(doc, "B* "); break;
    default: report_error(doc, ERROR_VALUE, "fill_stroke_path: bad fill rule %d", doc->graphics.fill_rule); break;
    }
    end_path(doc);
}

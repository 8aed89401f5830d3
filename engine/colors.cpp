// Fill and stroke colours, the colour-space and pattern tables and their resources.
#include "colors.h"

#include <cstring>

#include "pdf_document.h"
#include "text_state.h"
#include "text_strings.h"

// Indexed by a colour-space kind value, as `write_colorspaces` does for the alternate colour of an
// uncoloured pattern space.
const char* const colorspace_names[10] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "CalGray", "CalRGB",
                                          "Lab",        "Indexed",   "Pattern",    "Separation", "Invalid_CS"};

namespace {

// The scopes in which colour operators can be written into a content stream.
constexpr int CONTENT_SCOPES = SCOPE_PAGE | SCOPE_PATTERN | SCOPE_TEMPLATE;
// Colour setters may also run at document level, where the colour is stored without writing
// anything.
constexpr int COLOR_SCOPES = SCOPE_DOCUMENT | CONTENT_SCOPES;
constexpr double COMPONENT_MAX = 1.000015;  // a component computed slightly above 1 still passes

// Bit flags, so "both" is `SIDE_FILL | SIDE_STROKE` and one call can update both sides.
enum { SIDE_FILL = 1, SIDE_STROKE = 2 };

// NaN fails both comparisons and is out of range.
bool in_range(double v) { return v >= 0 && v <= COMPONENT_MAX; }

// Sides named by a target word; 0 for an empty or unknown word.
int target_sides(const char* target) {
    if (target == nullptr) return 0;
    if (std::strcmp(target, "fill") == 0) return SIDE_FILL;
    if (std::strcmp(target, "stroke") == 0) return SIDE_STROKE;
    if (std::strcmp(target, "both") == 0) return SIDE_FILL | SIDE_STROKE;
    return 0;
}

// How many entries of `color_value::c` are meaningful for a kind; `same_color` compares only
// those. Any other kind counts 0, so two such values compare equal.
int components_of(int kind) {
    switch (kind) {
    case CS_DEVICE_GRAY: return 1;
    case CS_DEVICE_RGB: return 3;
    case CS_DEVICE_CMYK: return 4;
    case CS_SEPARATION: return 2;  // tint, space index
    case CS_PATTERN: return 1;     // pattern index
    default: return 0;
    }
}

bool same_color(const color_value& a, const color_value& b) {
    // A side painted with an uncoloured pattern never compares equal, so the next colour set on
    // that side is written even if its components match.
    if (a.pattern >= 0 || b.pattern >= 0) return false;
    if (a.kind != b.kind) return false;
    for (int i = 0; i < components_of(a.kind); ++i)
        if (a.c[i] != b.c[i]) return false;
    return true;
}

// Colour operators are written into content only; in document scope the colour is only stored.
bool writing(pdf_document* doc) { return current_scope(doc) != SCOPE_DOCUMENT; }

// Scope test of the colour setters: a content scope writes, document scope stores only,
// anything else (no file open, inside a path) is refused.
bool color_scope(pdf_document* doc, int allowed, const char* op) {
    // In document scope this passes even when `allowed` leaves document scope out. That is why
    // `set_fill_rgb` and the others store a colour there rather than refusing it.
    if (check_scope(doc, allowed, op)) return true;
    return current_scope(doc) == SCOPE_DOCUMENT;
}

void write_side(pdf_document* doc, const color_value& v, bool fill) {
    switch (v.kind) {
    case CS_DEVICE_GRAY: write_op(doc, fill ? "g " : "G ", {v.c[0]}); break;
    case CS_DEVICE_RGB: write_op(doc, fill ? "rg " : "RG ", {v.c[0], v.c[1], v.c[2]}); break;
    case CS_DEVICE_CMYK: write_op(doc, fill ? "k " : "K ", {v.c[0], v.c[1], v.c[2], v.c[3]}); break;
    case CS_SEPARATION:
        // The tint is applied through the resource name `/CS<index>`, where the index is the
        // colour-space table row carried in `c[1]`.
        write_formatted(doc, fill ? "/CS%d cs %f scn " : "/CS%d CS %f SCN ", static_cast<int>(v.c[1]), v.c[0]);
        break;
    default: break;
    }
}

// The writing rule of the gray, RGB, CMYK and spot setters.
void apply_color(pdf_document* doc, int sides, const color_value& v) {
    // Each graphics level keeps its own fill and stroke, so what counts as "unchanged" is judged
    // against the current level.
    color_level& level = current_colors(doc);
    if (sides & SIDE_FILL) {
        // An operator is written only when the new colour differs from the stored one, so setting
        // the same colour twice writes once. A target word of 0 sides changes nothing and reports
        // nothing.
        if (!same_color(level.fill, v)) {
            if (writing(doc)) write_side(doc, v, true);
            level.fill = v;
        }
    }
    if (sides & SIDE_STROKE) {
        if (!same_color(level.stroke, v)) {
            if (writing(doc)) write_side(doc, v, false);
            level.stroke = v;
        }
    }
}

// Adds a colour-space row and returns its index, which content names as `/CS<index>`. The object
// id is allocated now, but the object itself is written later by `write_colorspaces`. The row
// starts marked as used, so the next resource dictionary lists it.
int add_colorspace_over(pdf_document* doc, int kind, const std::string& name, const color_value& base) {
    if (kind != CS_PATTERN && kind != CS_SEPARATION) {
        report_error(doc, ERROR_SYSTEM, "add_colorspace: kind %d", kind);
        return -1;
    }
    if (kind == CS_SEPARATION && text_string_utf8(name).empty()) {
        report_error(doc, ERROR_VALUE, "add_colorspace: empty name");
        return -1;
    }
    if (kind == CS_SEPARATION && base.kind != CS_DEVICE_GRAY && base.kind != CS_DEVICE_RGB &&
        base.kind != CS_DEVICE_CMYK) {
        report_error(doc, ERROR_VALUE, "add_colorspace: alternate colour must be gray, RGB or CMYK");
        return -1;
    }
    std::vector<colorspace_entry>& table = doc->colors.colorspaces;
    // Grows capacity by doubling ahead of `push_back`. The init functions reserve 4, so there is a
    // non-zero capacity to double.
    if (table.size() == table.capacity()) table.reserve(table.capacity() * 2);
    colorspace_entry row;
    row.object_id = allocate_object_id(doc);
    row.kind = kind;
    // A pattern space keeps no name; only a separation needs one.
    if (kind == CS_SEPARATION) row.name = name;
    row.base = base;
    // The base is stored as a plain colour, without any pattern of its own.
    row.base.pattern = -1;
    row.used_on_page = true;
    table.push_back(std::move(row));
    return static_cast<int>(table.size()) - 1;
}

void write_pattern_side(pdf_document* doc, int index, bool fill) {
    pattern_entry& p = doc->colors.patterns[index];
    color_level& level = current_colors(doc);
    color_value& side = fill ? level.fill : level.stroke;
    // A coloured pattern carries its own colours: the side becomes kind `CS_PATTERN` with the
    // pattern index in `c[0]`.
    if (p.painting_type == 1) {
        if (writing(doc)) write_formatted(doc, fill ? "/Pattern cs /P%d scn " : "/Pattern CS /P%d SCN ", index);
        side = color_value{};
        side.kind = CS_PATTERN;
        side.c[0] = index;
        return;
    }
    // Uncoloured: the pattern is painted in the side's current colour.
    if (side.kind != CS_DEVICE_GRAY && side.kind != CS_DEVICE_RGB && side.kind != CS_DEVICE_CMYK) {
        report_error(doc, ERROR_VALUE, "set_pattern_color: an uncoloured pattern needs a gray, RGB or CMYK colour");
        return;
    }
    // In document scope an uncoloured pattern leaves the side unchanged.
    if (!writing(doc)) return;
    // Every call in a content scope adds a new `/Pattern` space over the current colour. For
    // example, an RGB fill gives a row written as `[/Pattern/DeviceRGB]`, followed by `/CS<n> cs`,
    // the colour's operands and `/P<index> scn`.
    const int cs = add_colorspace_over(doc, CS_PATTERN, std::string(), side);
    if (cs < 0) return;
    write_formatted(doc, fill ? "/CS%d cs " : "/CS%d CS ", cs);
    write_color_operands(doc, fill ? 1 : 0);
    write_formatted(doc, fill ? "/P%d scn " : "/P%d SCN ", index);
    // The side keeps its device colour but is marked with the pattern, which makes `same_color`
    // report a change next time.
    side.pattern = index;
}

// Writes a resource dictionary of every row marked used, then clears each mark. Each page or
// pattern cell therefore lists the rows used since the previous dictionary. The key is written
// only once a row is found, so no dictionary is written when nothing was used.
void write_resource_entries(pdf_document* doc, const char* key, const char* prefix, bool colorspaces) {
    bool any = false;
    auto write_row = [&](int index, int id) {
        if (!any) {
            write_string(doc, key);
            write_string(doc, " <<");
            any = true;
        }
        write_formatted(doc, "/%s%d %ld 0 R ", prefix, index, object_number(doc, id));
    };
    if (colorspaces) {
        std::vector<colorspace_entry>& table = doc->colors.colorspaces;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].used_on_page) {
                write_row(static_cast<int>(i), table[i].object_id);
                table[i].used_on_page = false;
            }
    } else {
        std::vector<pattern_entry>& table = doc->colors.patterns;
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].used_on_page) {
                // A pattern row without an object id is skipped, but its mark is still cleared.
                if (table[i].object_id > 0) write_row(static_cast<int>(i), table[i].object_id);
                table[i].used_on_page = false;
            }
    }
    if (any) write_string(doc, ">> ");
}

}  // namespace

// The colour state of the current graphics level, shared by every setter here.
color_level& current_colors(pdf_document* doc) { return doc->colors.levels[current_level(doc)]; }

void set_gray_color(pdf_document* doc, const char* target, double gray) {
    if (!document_ok(doc)) return;
    if (!in_range(gray)) {
        report_error(doc, ERROR_VALUE, "gray value out of range");
        return;
    }
    color_value v;
    v.kind = CS_DEVICE_GRAY;
    v.c[0] = gray;
    apply_color(doc, target_sides(target), v);
}

void set_rgb_color(pdf_document* doc, const char* target, double r, double g, double b) {
    if (!document_ok(doc)) return;
    if (!in_range(r) || !in_range(g) || !in_range(b)) {
        report_error(doc, ERROR_VALUE, "RGB value out of range");
        return;
    }
    // Equal components are stored and written as gray: RGB (0.4, 0.4, 0.4) becomes `0.4 g` for a
    // fill.
    if (r == g && g == b) {
        set_gray_color(doc, target, r);
        return;
    }
    color_value v;
    v.kind = CS_DEVICE_RGB;
    v.c[0] = r, v.c[1] = g, v.c[2] = b;
    apply_color(doc, target_sides(target), v);
}

void set_cmyk_color(pdf_document* doc, const char* target, double c, double m, double y, double k) {
    if (!document_ok(doc)) return;
    // A component outside 0..1 stops the call without setting any colour.
    if (!in_range(c) || !in_range(m) || !in_range(y) || !in_range(k)) return;
    color_value v;
    v.kind = CS_DEVICE_CMYK;
    v.c[0] = c, v.c[1] = m, v.c[2] = y, v.c[3] = k;
    apply_color(doc, target_sides(target), v);
}

void set_spot_color(pdf_document* doc, const char* target, int space_index, double tint) {
    if (!document_ok(doc)) return;
    std::vector<colorspace_entry>& table = doc->colors.colorspaces;
    // The index must name a separation row; a pattern space at that index is refused.
    if (space_index < 0 || space_index >= static_cast<int>(table.size()) ||
        table[space_index].kind != CS_SEPARATION) {
        report_error(doc, ERROR_VALUE, "set_spot_color: no spot colour %d", space_index);
        return;
    }
    if (!in_range(tint)) {
        report_error(doc, ERROR_VALUE, "set_spot_color: tint out of range");
        return;
    }
    color_value v;
    v.kind = CS_SEPARATION;
    v.c[0] = tint;
    v.c[1] = space_index;
    apply_color(doc, target_sides(target), v);
    // Marks the spot colour space for the current resource dictionary.
    table[space_index].used_on_page = true;
}

void set_pattern_color(pdf_document* doc, const char* target, int pattern_index) {
    if (!document_ok(doc)) return;
    const int sides = target_sides(target);
    // Unlike the other setters, an unknown target word is reported here.
    if (sides == 0) {
        report_error(doc, ERROR_VALUE, "set_pattern_color: bad target");
        return;
    }
    std::vector<pattern_entry>& table = doc->colors.patterns;
    if (pattern_index < 0 || pattern_index >= static_cast<int>(table.size())) {
        report_error(doc, ERROR_VALUE, "set_pattern_color: no pattern %d", pattern_index);
        return;
    }
    // The pattern whose cell is being defined cannot be selected inside that cell.
    if (pattern_index == doc->colors.open_pattern.index) {
        report_error(doc, ERROR_VALUE, "set_pattern_color: a pattern cannot paint itself");
        return;
    }
    if (sides & SIDE_FILL) write_pattern_side(doc, pattern_index, true);
    if (sides & SIDE_STROKE) write_pattern_side(doc, pattern_index, false);
    // Marks the pattern for the current resource dictionary.
    table[pattern_index].used_on_page = true;
}

void set_color(pdf_document* doc, const char* target, const char* space, double c1, double c2, double c3,
               double c4) {
    if (!document_ok(doc)) return;
    if (!color_scope(doc, COLOR_SCOPES, "set_color")) return;
    if (target_sides(target) == 0) {
        report_error(doc, ERROR_VALUE, "set_color: bad target");
        return;
    }
    // A null or empty space word is reported before any dispatch.
    if (space == nullptr || space[0] == '\0') {
        report_error(doc, ERROR_VALUE, "set_color: empty colour space");
        return;
    }
    // The components are read by the chosen space: gray uses `c1`; rgb uses `c1` to `c3`; cmyk
    // uses all four; spot takes the table index from `c1` through `truncate_to_int` and the tint
    // from `c2`; pattern takes the index from `c1`.
    if (std::strcmp(space, "gray") == 0)
        set_gray_color(doc, target, c1);
    else if (std::strcmp(space, "rgb") == 0)
        set_rgb_color(doc, target, c1, c2, c3);
    else if (std::strcmp(space, "cmyk") == 0)
        set_cmyk_color(doc, target, c1, c2, c3, c4);
    else if (std::strcmp(space, "spot") == 0)
        set_spot_color(doc, target, truncate_to_int(c1), c2);
    else if (std::strcmp(space, "pattern") == 0)
        set_pattern_color(doc, target, truncate_to_int(c1));
    else
        report_error(doc, ERROR_VALUE, "set_color: unknown colour space %s", space);
}

void set_fill_rgb(pdf_document* doc, double r, double g, double b) {
    // In document scope `color_scope` lets the call through, so the colour is stored for the next
    // content without being written.
    if (!document_ok(doc) || !color_scope(doc, CONTENT_SCOPES, "set_fill_rgb")) return;
    set_rgb_color(doc, "fill", r, g, b);
}

void set_stroke_rgb(pdf_document* doc, double r, double g, double b) {
    if (!document_ok(doc) || !color_scope(doc, CONTENT_SCOPES, "set_stroke_rgb")) return;
    set_rgb_color(doc, "stroke", r, g, b);
}

void set_fill_stroke_rgb(pdf_document* doc, double r, double g, double b) {
    if (!document_ok(doc) || !color_scope(doc, CONTENT_SCOPES, "set_fill_stroke_rgb")) return;
    set_rgb_color(doc, "both", r, g, b);
}

int add_colorspace(pdf_document* doc, int kind, const char* name) {
    return add_colorspace_len(doc, kind, name, TEXT_UNTIL_NUL);
}

int add_colorspace_len(pdf_document* doc, int kind, const char* name, size_t length) {
    if (!document_ok(doc)) return -1;
    // The alternate colour of a separation is the current fill colour when the space is made.
    // Changing the fill afterwards does not change the space.
    return add_colorspace_over(doc, kind, text_string_bytes(doc, name, length), current_colors(doc).fill);
}

void write_color_operands(pdf_document* doc, int which) {
    if (!document_ok(doc)) return;
    // `which` 1 selects the fill and anything else the stroke. Only the operands are written,
    // without an operator or trailing blank.
    const color_value& v = which == 1 ? current_colors(doc).fill : current_colors(doc).stroke;
    switch (v.kind) {
    case CS_DEVICE_GRAY:
    case CS_SEPARATION: write_formatted(doc, "%f", v.c[0]); break;
    case CS_DEVICE_RGB: write_formatted(doc, "%f %f %f", v.c[0], v.c[1], v.c[2]); break;
    case CS_DEVICE_CMYK: write_formatted(doc, "%f %f %f %f", v.c[0], v.c[1], v.c[2], v.c[3]); break;
    default: report_error(doc, ERROR_VALUE, "write_color_operands: kind %d", v.kind); break;
    }
}

void init_colorspace_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->colors.colorspaces.clear();
    doc->colors.colorspaces.shrink_to_fit();
    // Starts with capacity 4, which the doubling in `add_colorspace_over` relies on to grow.
    doc->colors.colorspaces.reserve(4);
}

void free_colorspace_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->colors.colorspaces.clear();
    doc->colors.colorspaces.shrink_to_fit();
}

void init_pattern_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->colors.patterns.clear();
    doc->colors.patterns.shrink_to_fit();
    doc->colors.patterns.reserve(4);
    doc->colors.open_pattern = pattern_definition{};
}

void free_pattern_table(pdf_document* doc) {
    if (!document_ok(doc)) return;
    doc->colors.patterns.clear();
    doc->colors.patterns.shrink_to_fit();
}

void reset_color_tables(pdf_document* doc) {
    if (!document_ok(doc)) return;
    init_colorspace_table(doc);
    init_pattern_table(doc);
    // Also resets the current level's colours, so a new document starts with no colour set.
    current_colors(doc) = color_level{};
}

// The flag is not used; the current level's colours are reset without writing anything.
void reset_colors(pdf_document* doc, bool /*write*/) {
    if (!document_ok(doc)) return;
    current_colors(doc) = color_level{};
}

void write_page_colorspaces(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_resource_entries(doc, "/ColorSpace", "CS", true);
}

void write_page_patterns(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_resource_entries(doc, "/Pattern", "P", false);
}

void write_page_colorspaces_patterns(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_page_colorspaces(doc);
    write_page_patterns(doc);
}

void write_colorspaces(pdf_document* doc) {
    if (!document_ok(doc)) return;
    std::vector<colorspace_entry>& table = doc->colors.colorspaces;
    // Writes one object per row, under the id allocated when the row was added. Every row added
    // during the document therefore appears once.
    for (size_t i = 0; i < table.size(); ++i) {
        const colorspace_entry& row = table[i];
        begin_object(doc, row.object_id);
        const color_value& b = row.base;
        if (row.kind == CS_PATTERN && b.kind >= CS_DEVICE_GRAY && b.kind <= CS_DEVICE_CMYK) {
            write_formatted(doc, "[/Pattern/%s] ", colorspace_names[b.kind]);
        } else if (row.kind == CS_SEPARATION) {
            write_string(doc, "[/Separation/");
            // A name holds no NUL byte: a UTF-16 name is written as the UTF-8 of its text.
            const std::string name = text_string_utf8(row.name);
            write_name_escaped(doc, name.data(), name.size());
            write_string(doc, " ");
            // Tint 0 is no ink (white); tint 1 is the alternate colour.
            switch (b.kind) {
            case CS_DEVICE_GRAY:
                write_string(doc, "/DeviceGray<< /Range[0 1] /C0[1] ");
                write_formatted(doc, "/C1[%f] ", b.c[0]);
                break;
            case CS_DEVICE_RGB:
                write_string(doc, "/DeviceRGB<< /Range[0 1 0 1 0 1] /C0[1 1 1] ");
                write_formatted(doc, "/C1[%f %f %f] ", b.c[0], b.c[1], b.c[2]);
                break;
            default:
                write_string(doc, "/DeviceCMYK<< /Range[0 1 0 1 0 1 0 1] /C0[0 0 0 0] ");
                write_formatted(doc, "/C1[%f %f %f %f] ", b.c[0], b.c[1], b.c[2], b.c[3]);
                break;
            }
            write_string(doc, "/FunctionType 2 /Domain[0 1] /N 1 >> ] ");
        } else {
            report_error(doc, ERROR_VALUE, "write_colorspaces: row %zu of kind %d", i, row.kind);
            // Keeps the object readable.
            write_string(doc, "/DeviceGray ");
        }
        write_string(doc, "endobj ");
    }
}

void write_all_colorspaces(pdf_document* doc) {
    if (!document_ok(doc)) return;
    write_colorspaces(doc);
}

// Opens the definition of a tiling pattern at document level and returns its index, which content
// names as `/P<index>`. The pattern dictionary is written at once, with its resources and length
// as references to ids allocated now. The content that follows, until `end_pattern`, forms the
// compressed stream. Since document scope is required, definitions cannot nest.
int begin_pattern(pdf_document* doc, double width, double height, double xstep, double ystep, int painting_type) {
    if (!document_ok(doc)) return -1;
    if (!check_scope(doc, SCOPE_DOCUMENT, "begin_pattern")) return -1;
    if (!(width > 0 && height > 0 && xstep > 0 && ystep > 0)) {
        report_error(doc, ERROR_VALUE, "begin_pattern: sizes must be above 0");
        return -1;
    }
    if (painting_type != 1 && painting_type != 2) {
        report_error(doc, ERROR_VALUE, "begin_pattern: painting type %d", painting_type);
        return -1;
    }
    color_state& cs = doc->colors;
    if (cs.patterns.size() == cs.patterns.capacity()) cs.patterns.reserve(cs.patterns.capacity() * 2);
    pattern_entry row;
    row.painting_type = painting_type;
    cs.patterns.push_back(row);
    pattern_definition& def = cs.open_pattern;
    def.index = static_cast<int>(cs.patterns.size()) - 1;
    // `begin_object` with 0 hands out a new id, which becomes the pattern row's object id.
    const int id = begin_object(doc, 0);
    cs.patterns[def.index].object_id = id;
    def.resources_id = allocate_object_id(doc);
    def.length_id = allocate_object_id(doc);
    write_formatted(doc, " <</Type/Pattern/PatternType 1/PaintType %d/TilingType 1", painting_type);
    write_formatted(doc, "/BBox[0 0 %f %f]/XStep %f/YStep %f", width, height, xstep, ystep);
    write_formatted(doc, "/Resources %ld 0 R/Length %ld 0 R ", object_number(doc, def.resources_id), object_number(doc, def.length_id));
    if (doc->compression_level != 0) write_string(doc, "/Filter /FlateDecode ");
    write_string(doc, ">>  stream\r\n");
    begin_compression(doc, id, 0);
    def.stream_start = output_position(doc);
    set_scope(doc, SCOPE_PATTERN);
    // The cell's content starts at level 0 with reset graphics, text and colour state, so nothing
    // from the page carries into the cell.
    doc->page.graphics_level = 0;
    reset_graphics_state(doc);
    reset_text_state(doc, false);
    reset_colors(doc, false);
    doc->page.content_state = CONTENT_OPEN;
    return def.index;
}

void end_pattern(pdf_document* doc) {
    if (!document_ok(doc)) return;
    // A path still open in the cell is abandoned before the scope test.
    abandon_path(doc);
    if (!check_scope(doc, SCOPE_PATTERN, "end_pattern")) return;
    // Saved states left open inside the cell are closed here, so q and Q stay balanced.
    restore_open_levels(doc);
    end_compression(doc);
    pattern_definition& def = doc->colors.open_pattern;
    // Measured after `end_compression`, so the length counts the bytes actually in the stream.
    const long length = output_position(doc) - def.stream_start;
    write_string(doc, "\rendstream endobj ");
    // Fills in the two objects whose references `begin_pattern` wrote into the pattern dictionary.
    begin_object(doc, def.length_id);
    write_formatted(doc, "%ld endobj ", length);
    begin_object(doc, def.resources_id);
    write_string(doc, " <</ProcSet[/PDF/Text] ");
    write_page_xobjects(doc);  // images drawn in the cell
    // Lists the colour spaces and patterns marked while the cell was drawn, and clears those
    // marks.
    write_page_colorspaces_patterns(doc);
    write_page_fonts(doc);
    write_string(doc, ">> endobj ");
    // Clearing the definition lets `set_pattern_color` select this pattern again.
    def = pattern_definition{};
    set_scope(doc, SCOPE_DOCUMENT);
    doc->page.content_state = CONTENT_NONE;
    // Graphics, text and colour state are reset again, so what the cell set does not leak into
    // later content.
    reset_graphics_state(doc);
    reset_text_state(doc, false);
    reset_colors(doc, false);
}

// set_parameter, set_value and get_value: settings and state values by keyword.
#include "parameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "colors.h"
#include "graphics_state.h"
#include "objects.h"
#include "parameter_table.h"
#include "pdf_document.h"
#include "text_state.h"
#include "text_strings.h"

namespace {

// Exact, case-sensitive comparison used for every keyword and value match below; both pointers
// must be non-null.
bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Booleans: true exactly when the text is "true".
bool boolean(const char* value) { return is(value, "true"); }

// Index of `value` in `words` (ended by none), or -1.
int word_index(const char* value, const char* const* words) {
    // The list's null entry ends the scan, so a value matching no word gives -1, which callers
    // report.
    for (int i = 0; words[i]; ++i)
        if (is(value, words[i])) return i;
    return -1;
}

// Order fixes the codes stored for openaction and bookmarkdest: "retain" is 0, "fitwidth" 2,
// "fitbbox" 4.
const char* const FIT_WORDS[] = {"retain", "fitpage", "fitwidth", "fitheight", "fitbbox", nullptr};
// openmode stores the index plus one, so "none" becomes 1 and "fullscreen" 4.
const char* const OPEN_MODE_WORDS[] = {"none", "bookmarks", "thumbnails", "fullscreen", nullptr};

// Common entry steps: the row of a keyword allowed in the current scope, or -1 (reported).
int entry_row(pdf_document* doc, const char* keyword, bool get) {
    // Null and empty keywords are refused before lookup, so they are reported as empty rather than
    // unknown.
    if (keyword == nullptr || keyword[0] == '\0') {
        report_error(doc, ERROR_VALUE, "empty parameter keyword");
        return -1;
    }
    const int row = find_parameter(keyword);
    if (row < 0) {
        report_error(doc, ERROR_VALUE, "unknown parameter %s", keyword);
        return -1;
    }
    const parameter_entry& e = parameter_table[row];
    // get_value passes get as true and is checked against get_scopes, the setters against
    // set_scopes; a refused scope leaves the caller with nothing done.
    if (!check_scope(doc, get ? e.get_scopes : e.set_scopes, keyword)) return -1;
    return row;
}

void unsupported(pdf_document* doc, const char* keyword, const char* call) {
    report_error(doc, ERROR_VALUE, "%s: parameter %s is not supported here", call, keyword);
}

// Maps a page-box keyword such as "TrimBox.urx" to its box, points corner at the named coordinate
// and gives the lowest compatibility level for that box: 12 for CropBox, 13 for the other three.
// Returns nullptr, writing nothing, when the keyword names no box or no known corner.
page_box* box_of(pdf_document* doc, const char* keyword, double** corner, int* lowest_level) {
    static const struct {
        const char* name;
        int level;
    } boxes[] = {{"CropBox.", 12}, {"BleedBox.", 13}, {"TrimBox.", 13}, {"ArtBox.", 13}};
    page_box* targets[] = {&doc->page.crop_box, &doc->page.bleed_box, &doc->page.trim_box, &doc->page.art_box};
    for (int i = 0; i < 4; ++i) {
        const size_t n = std::strlen(boxes[i].name);
        // The prefix is compared with its dot; "CropBox.llx" matches at n = 8 and which becomes
        // "llx".
        if (std::strncmp(keyword, boxes[i].name, n) != 0) continue;
        const char* which = keyword + n;
        page_box* box = targets[i];
        if (is(which, "llx")) *corner = &box->llx;
        else if (is(which, "lly")) *corner = &box->lly;
        else if (is(which, "urx")) *corner = &box->urx;
        else if (is(which, "ury")) *corner = &box->ury;
        else return nullptr;
        *lowest_level = boxes[i].level;
        return box;
    }
    return nullptr;
}

// Each byte of letters is a switch index, cast to uint8_t so bytes above 127 index 128..255 rather
// than going negative; debug stores 1 and nodebug 0.
void set_debug_switches(pdf_document* doc, const char* letters, uint8_t on) {
    for (const char* p = letters; *p; ++p) {
        doc->switches[static_cast<uint8_t>(*p)] = on;
        // Only switching u on triggers the flush; turning it off writes nothing.
        if (on && *p == 'u') {
            // Hands everything written so far to the file, when there is one.
            flush_output(doc);
            if (doc->output_file) std::fflush(doc->output_file);
        }
    }
}

// Splits "name=file" at the first '=' and registers file under name in category. "Times=times.pfm"
// gives file times.pfm with the document's prefix; "Courier==/opt/courier.pfb" gives
// /opt/courier.pfb with no prefix. Without '=' nothing is added.
void add_font_resource(pdf_document* doc, const char* category, const char* value) {
    const char* eq = std::strchr(value, '=');
    if (eq == nullptr) {
        report_error(doc, ERROR_VALUE, "%s: %s has no \"=\"", category, value);
        return;
    }
    const std::string name(value, eq - value);
    const char* file = eq + 1;
    const char* prefix = doc->prefix.c_str();
    if (*file == '=') {
        // name==file: the file as given, without the document's prefix.
        ++file;
        prefix = nullptr;
    }
    add_resource(doc, category, name.c_str(), file, prefix);
}

// Values in [0, 10) take truncate_to_int's result; anything else is reported and clamped: 12 gives
// 9, -3 gives 0, and NaN, which fails value >= 0, also gives 0.
void set_compression(pdf_document* doc, double value) {
    int level = truncate_to_int(value);
    if (!(value >= 0 && value < 10)) {
        report_error(doc, ERROR_VALUE, "compress: level %g outside 0..9", value);
        level = value < 0 || std::isnan(value) ? 0 : 9;
    }
    // An unchanged level returns before touching the content stream, so repeating a setting never
    // splits the page's content.
    if (level == doc->compression_level) return;
    // Only the page scope with an open stream splits it; in any other scope, a path under way
    // included, only the stored level changes.
    if (current_scope(doc) == SCOPE_PAGE && doc->page.content_state != CONTENT_NONE) {
        // The open content stream is finished at its own level; the next one takes the new level.
        end_content_stream(doc);
        doc->compression_level = level;
        begin_content_stream(doc);
    } else {
        doc->compression_level = level;
    }
}

}  // namespace

// Does nothing when the document is not usable. The level is shown as PDF 1.(lowest_level - 10),
// so 13 reads "PDF 1.3"; a null keyword is printed as "box". Zero, negatives and NaN all fail
// value > 0.
double check_box_value(pdf_document* doc, const char* keyword, double value, int lowest_level) {
    if (!document_ok(doc)) return value;
    if (doc->compatibility_level < lowest_level)
        report_error(doc, ERROR_VALUE, "%s needs PDF 1.%d", keyword ? keyword : "box", lowest_level - 10);
    if (!(value > 0)) report_error(doc, ERROR_VALUE, "%s: %g is not above 0", keyword ? keyword : "box", value);
    return value;
}

void set_parameter(pdf_document* doc, const char* keyword, const char* value) {
    set_parameter_len(doc, keyword, value, TEXT_UNTIL_NUL);
}

void set_parameter_len(pdf_document* doc, const char* keyword, const char* text, size_t length) {
    if (!document_ok(doc)) return;
    const int row = entry_row(doc, keyword, false);
    if (row < 0) return;
    // The empty check comes before the PARAM_SET_TEXT check, so a keyword set_parameter does not
    // handle, given an empty value, is reported as empty.
    if (text == nullptr || text_string_length(text, length) == 0) {
        report_error(doc, ERROR_VALUE, "set_parameter %s: empty value", keyword);
        return;
    }
    // The value's bytes; the keywords other than "base" read it as 8-bit text.
    const std::string bytes = text_string_bytes(doc, text, length);
    // value points into bytes and is valid only for the rest of this call; the branches that keep
    // it assign it to a std::string, which copies it.
    const char* value = bytes.c_str();
    if (!(parameter_table[row].handled & PARAM_SET_TEXT)) {
        unsupported(doc, keyword, "set_parameter");
        return;
    }
    if (is(keyword, "flush")) {
        // A binding other than C++ is reported, but the flush value is still applied.
        if (!doc->binding.empty() && doc->binding != "C++")
            report_error(doc, ERROR_VALUE, "flush: set for binding %s", doc->binding.c_str());
        // none clears all three bits; each other value ORs in its bit, so page then content leaves
        // both set.
        if (is(value, "none")) doc->flush_bits &= ~(FLUSH_PAGE | FLUSH_OBJECTS | FLUSH_FULL);
        else if (is(value, "page")) doc->flush_bits |= FLUSH_PAGE;
        else if (is(value, "content")) doc->flush_bits |= FLUSH_OBJECTS;
        else if (is(value, "heavy")) doc->flush_bits |= FLUSH_FULL;
        else report_error(doc, ERROR_VALUE, "flush: unknown value %s", value);
    } else if (is(keyword, "resourcefile")) {
        // A second resourcefile is reported yet still replaces the first, as the assignment
        // follows unconditionally.
        if (!doc->fonts.resource_file.empty()) report_error(doc, ERROR_VALUE, "resourcefile given twice");
        doc->fonts.resource_file = value;
    } else if (is(keyword, "debug")) {
        set_debug_switches(doc, value, 1);
    } else if (is(keyword, "nodebug")) {
        set_debug_switches(doc, value, 0);
    } else if (is(keyword, "compatibility")) {
        if (is(value, "1.2")) doc->compatibility_level = 12;
        else if (is(value, "1.3")) doc->compatibility_level = 13;
        else if (is(value, "1.4")) doc->compatibility_level = 14;
        else report_error(doc, ERROR_VALUE, "compatibility: unknown level %s", value);
    } else if (is(keyword, "prefix")) {
        if (!doc->prefix.empty()) report_error(doc, ERROR_VALUE, "prefix given twice");
        doc->prefix = value;
    } else if (is(keyword, "warning")) {
        // boolean maps only "true" to 1; any other text, such as "yes", stores 0 without a report.
        doc->switches[uint8_t('w')] = boolean(value);
    } else if (is(keyword, "binding")) {
        // Only the first binding is kept; later ones are ignored without a report.
        if (doc->binding.empty()) doc->binding = value;
    } else if (is(keyword, "inerror")) {
        // The value text is not read; any non-empty value switches to the error scope.
        set_scope(doc, SCOPE_ERROR);
    } else if (is(keyword, "FontAFM") || is(keyword, "FontPFM") || is(keyword, "FontOutline") ||
               is(keyword, "Encoding")) {
        add_font_resource(doc, keyword, value);
    } else if (is(keyword, "underline")) {
        doc->text.underline = boolean(value);
    } else if (is(keyword, "overline")) {
        doc->text.overline = boolean(value);
    } else if (is(keyword, "strikeout")) {
        doc->text.strikeout = boolean(value);
    } else if (is(keyword, "nativeunicode")) {
        if (is(value, "true") || is(value, "false"))
            report_error(doc, ERROR_WARNING, "nativeunicode has no effect");
        else
            report_error(doc, ERROR_VALUE, "nativeunicode: bad value %s", value);
    } else if (is(keyword, "fontwarning")) {
        doc->switches[uint8_t('F')] = boolean(value);
    } else if (is(keyword, "fillrule")) {
        if (is(value, "winding")) doc->graphics.fill_rule = FILL_RULE_WINDING;
        else if (is(value, "evenodd")) doc->graphics.fill_rule = FILL_RULE_EVENODD;
        else report_error(doc, ERROR_VALUE, "fillrule: unknown value %s", value);
    } else if (is(keyword, "imagewarning")) {
        doc->switches[uint8_t('i')] = boolean(value);
    } else if (is(keyword, "inheritgstate")) {
        doc->graphics.inherit = boolean(value);
    } else if (is(keyword, "passthrough")) {
        // Inverted: passthrough "true" clears switch P, any other text sets it.
        doc->switches[uint8_t('P')] = !boolean(value);
    } else if (is(keyword, "openaction") || is(keyword, "bookmarkdest")) {
        const int fit = word_index(value, FIT_WORDS);
        if (fit < 0) report_error(doc, ERROR_VALUE, "%s: unknown value %s", keyword, value);
        else if (is(keyword, "openaction")) doc->open_action = fit;
        else doc->bookmark_destination = fit;
    } else if (is(keyword, "openmode")) {
        const int mode = word_index(value, OPEN_MODE_WORDS);
        if (mode < 0) report_error(doc, ERROR_VALUE, "openmode: unknown value %s", value);
        else doc->page_mode = mode + 1;
    } else if (is(keyword, "transition")) {
        if (set_transition(doc, value) != 0) report_error(doc, ERROR_VALUE, "transition: unknown %s", value);
    } else if (is(keyword, "base")) {
        // Keeps the bytes as text_string_bytes returned them, without the cut at the first zero
        // byte that value's C string would make.
        doc->base_uri = bytes;
    }
}

void set_value(pdf_document* doc, const char* keyword, double value) {
    if (!document_ok(doc)) return;
    const int row = entry_row(doc, keyword, false);
    if (row < 0) return;
    // Checked after the scope, so a keyword in a wrong scope is reported as a scope problem rather
    // than as unsupported.
    if (!(parameter_table[row].handled & PARAM_SET_NUMBER)) {
        unsupported(doc, keyword, "set_value");
        return;
    }
    double* corner = nullptr;
    // Defaults for box_of, which writes corner and lowest_level only when the keyword names a
    // page-box corner.
    int lowest_level = 12;
    if (is(keyword, "compress")) {
        set_compression(doc, value);
    } else if (is(keyword, "floatdigits")) {
        const int digits = truncate_to_int(value);
        // Accepts [3, 7) and stores truncate_to_int's result, so 6.9 gives 6; 7 and 2 are reported
        // and the old value stays.
        if (value >= 3 && value < 7) doc->floatdigits = digits;
        else report_error(doc, ERROR_VALUE, "floatdigits: %g outside 3..6", value);
    } else if (is(keyword, "pagewidth") || is(keyword, "pageheight")) {
        // page_size_ok can end the call; the two range checks below only report and never return,
        // so the value is assigned after them.
        if (!page_size_ok(doc, value, keyword)) return;
        // Levels above 12 get a warning outside 3..14400; level 12 gets a runtime error outside
        // the narrower 72..3240.
        if (doc->compatibility_level > 12 && (value < 3 || value > 14400))
            report_error(doc, ERROR_WARNING, "%s %g outside 3..14400", keyword, value);
        if (doc->compatibility_level == 12 && (value < 72 || value > 3240))
            report_error(doc, ERROR_RUNTIME, "%s %g outside 72..3240", keyword, value);
        check_box_value(doc, keyword, value, 12);
        (is(keyword, "pagewidth") ? doc->page.width : doc->page.height) = value;
    } else if (box_of(doc, keyword, &corner, &lowest_level) != nullptr) {
        // A valid coordinate is stored after check_box_value compares the level with the box's
        // own: a BleedBox value at level 12 is reported, since BleedBox needs 13.
        if (!page_coordinate_ok(doc, value, keyword)) return;
        *corner = check_box_value(doc, keyword, value, lowest_level);
    } else if (is(keyword, "leading")) {
        set_leading(doc, value);
    } else if (is(keyword, "textrise")) {
        set_text_rise(doc, value);
    } else if (is(keyword, "horizscaling")) {
        set_horizontal_scaling(doc, value);
    } else if (is(keyword, "textrendering")) {
        // The number is truncated before use: 3.7 selects rendering 3.
        set_text_rendering(doc, truncate_to_int(value));
    } else if (is(keyword, "charspacing")) {
        set_char_spacing(doc, value);
    } else if (is(keyword, "wordspacing")) {
        set_word_spacing(doc, value);
    } else if (is(keyword, "duration")) {
        set_transition_duration(doc, value);
    }
}

double get_value(pdf_document* doc, const char* keyword, double modifier) {
    // These three answer 0 before any document check, so they work even with a null document.
    if (keyword && (is(keyword, "major") || is(keyword, "minor") || is(keyword, "revision"))) return 0;
    if (!document_ok(doc)) return 0;
    const int row = entry_row(doc, keyword, true);
    if (row < 0) return 0;
    const parameter_entry& e = parameter_table[row];
    // Truncated once; rows with no_modifier 0 use it as a font index or an image handle.
    const int index = truncate_to_int(modifier);
    // A non-zero modifier where none is taken is reported, but the value is still answered below.
    if (e.no_modifier && index != 0) report_error(doc, ERROR_VALUE, "get_value %s takes no modifier", keyword);
    if (!(e.handled & PARAM_GET)) {
        unsupported(doc, keyword, "get_value");
        return 0;
    }
    const text_level& t = current_text(doc);
    // textx and texty are the translation entries of the text matrix.
    if (is(keyword, "textx")) return t.matrix[4];
    if (is(keyword, "texty")) return t.matrix[5];
    if (is(keyword, "font")) return get_current_font(doc);
    if (is(keyword, "fontsize")) return get_current_font_size(doc);
    if (is(keyword, "leading")) return t.leading;
    if (is(keyword, "textrise")) return t.rise;
    // Scaling is held as a fraction of one: a stored 0.8 is returned as 80.
    if (is(keyword, "horizscaling")) return t.scaling * 100;
    if (is(keyword, "textrendering")) return t.rendering;
    if (is(keyword, "charspacing")) return t.char_spacing;
    if (is(keyword, "wordspacing")) return t.word_spacing;
    if (is(keyword, "currentx")) return current_graphics(doc).x;
    if (is(keyword, "currenty")) return current_graphics(doc).y;
    if (is(keyword, "capheight") || is(keyword, "ascender") || is(keyword, "descender")) {
        // The index must name a loaded font, 0 through fonts.count - 1.
        if (index < 0 || index >= doc->fonts.count) {
            report_error(doc, ERROR_VALUE, "%s: no font %d", keyword, index);
            return 0;
        }
        const font_metrics_view f = font_metrics(doc, index);
        // Metrics are held in thousandths; a cap height of 718 is returned as 0.718.
        if (is(keyword, "capheight")) return f.cap_height * 0.001;
        if (is(keyword, "ascender")) return f.ascender * 0.001;
        return f.descender * 0.001;
    }
    if (is(keyword, "imagewidth") || is(keyword, "imageheight") || is(keyword, "resx") || is(keyword, "resy")) {
        const image_slot* image = image_in_use(doc, index);
        if (!image) {
            report_error(doc, ERROR_VALUE, "%s: no image %d", keyword, index);
            return 0;
        }
        if (is(keyword, "imagewidth")) return shown_width(*image);
        if (is(keyword, "imageheight")) return shown_height(*image);
        if (is(keyword, "resx")) return image->resolution_x;
        return image->resolution_y;
    }
    return 0;
}

// handle passes through get_value's double modifier and is truncated back to the same int.
double get_image_dimension(pdf_document* doc, int which, int handle) {
    if (which == 1) return get_value(doc, "imagewidth", handle);
    if (which == 2) return get_value(doc, "imageheight", handle);
    return -1;
}

/*
 * Exercises set_parameter, set_value and get_value on documents that document_in brings into a
 * chosen scope, judging each call by the document fields it changes and the reports it leaves. A
 * table-driven test calls each keyword once in an accepted scope and, where one exists, once in a
 * refused scope, expecting a scope report and no effect. Further tests cover unknown, unsupported
 * and empty input, font resource prefixes, flush bits, range clamping, modifiers, the u debug
 * switch and compression changes, the last checked on written files by validation, raw bytes and
 * rendering.
 */
#include "parameters.h"

#include <gtest/gtest.h>

#include <functional>

#include "content_testing.h"
#include "fonts/font_table.h"
#include "parameter_table.h"
#include "pdf_check.h"
#include "security.h"
#include "text_state.h"

using namespace content_testing;

namespace {

// An in-memory document brought into `scope` (object, document, page or path).
pdf_document* document_in(int scope) {
    pdf_document* doc = new_document();
    doc->compression_level = 0;
    if (scope == SCOPE_OBJECT) return doc;
    // nullptr opens in-memory output, which release drains.
    open_output_file(doc, nullptr);
    if (scope == SCOPE_DOCUMENT) return doc;
    begin_page(doc, 100, 100);
    // A started path puts the document in path scope on top of the page.
    if (scope == SCOPE_PATH) move_to(doc, 1, 1);
    return doc;
}

void release(pdf_document* doc) {
    size_t n = 0;
    // Fetches the in-memory output before the document is deleted; the length is not checked.
    get_output_buffer(doc, &n);
    delete_document(doc);
}

// The file a font resource names, "" when there is none.
std::string resource_of(pdf_document* doc, const char* category, const char* name) {
    const char* file = find_resource(doc, category, name, 0);
    return file ? file : "";
}

// A scope mismatch is reported without a code.
bool scope_reported(pdf_document* doc) { return has_report(doc, 0); }

// One row of the scope test; effect is judged after the call, so a refused call must leave the
// field it checks unchanged.
struct keyword_case {
    const char* keyword;
    char call;         // 't' set_parameter, 'n' set_value, 'g' get_value
    const char* text;  // set_parameter value
    double number;     // set_value value, get_value modifier
    int allowed;       // a scope the keyword is accepted in
    int refused;       // a scope it is refused in, 0 for none
    std::function<bool(pdf_document*, double)> effect;  // true when the call took effect (got: get_value's answer)
};

double call(pdf_document* doc, const keyword_case& c) {
    switch (c.call) {
    case 't': set_parameter(doc, c.keyword, c.text); return 0;
    case 'n': set_value(doc, c.keyword, c.number); return 0;
    // Any other letter, 'g' in the tables, goes to get_value, whose answer is handed to effect.
    default: return get_value(doc, c.keyword, c.number);
    }
}

TEST(Parameters, EachKeywordInAndOutOfItsScopes) {
    const int D = SCOPE_DOCUMENT, P = SCOPE_PAGE, O = SCOPE_OBJECT, X = SCOPE_PATH;
    // Rows with refused 0 are allowed in all four scopes document_in builds and run once. The
    // inheritgstate row passes "yes" to show that text other than "true" reads as false with no
    // report; the major row expects get_value's early 0.
    const keyword_case cases[] = {
        {"compress", 'n', "", 3, X, 0, [](pdf_document* d, double) { return d->compression_level == 3; }},
        {"flush", 't', "heavy", 0, O, 0, [](pdf_document* d, double) { return (d->flush_bits & FLUSH_FULL) != 0; }},
        {"resourcefile", 't', "fonts.upr", 0, D, 0,
         [](pdf_document* d, double) { return d->fonts.resource_file == "fonts.upr"; }},
        {"debug", 't', "hx", 0, P, 0, [](pdf_document* d, double) { return d->switches['h'] && d->switches['x']; }},
        {"nodebug", 't', "F", 0, D, 0, [](pdf_document* d, double) { return d->switches['F'] == 0; }},
        {"compatibility", 't', "1.3", 0, O, D, [](pdf_document* d, double) { return d->compatibility_level == 13; }},
        {"prefix", 't', "/opt/fonts", 0, D, 0, [](pdf_document* d, double) { return d->prefix == "/opt/fonts"; }},
        {"warning", 't', "false", 0, D, 0, [](pdf_document* d, double) { return d->switches['w'] == 0; }},
        {"binding", 't', "C++", 0, D, 0, [](pdf_document* d, double) { return d->binding == "C++"; }},
        {"inerror", 't', "yes", 0, P, 0, [](pdf_document* d, double) { return current_scope(d) == SCOPE_ERROR; }},
        {"floatdigits", 'n', "", 5, D, 0, [](pdf_document* d, double) { return d->floatdigits == 5; }},
        {"major", 'g', "", 0, O, 0, [](pdf_document*, double got) { return got == 0; }},
        {"pagewidth", 'n', "", 300, P, D, [](pdf_document* d, double) { return d->page.width == 300; }},
        {"pageheight", 'n', "", 400, P, X, [](pdf_document* d, double) { return d->page.height == 400; }},
        {"CropBox.llx", 'n', "", 5, P, D, [](pdf_document* d, double) { return d->page.crop_box.llx == 5; }},
        {"BleedBox.ury", 'n', "", 50, P, D, [](pdf_document* d, double) { return d->page.bleed_box.ury == 50; }},
        {"TrimBox.urx", 'n', "", 60, P, D, [](pdf_document* d, double) { return d->page.trim_box.urx == 60; }},
        {"ArtBox.lly", 'n', "", 7, P, D, [](pdf_document* d, double) { return d->page.art_box.lly == 7; }},
        {"FontAFM", 't', "Helv==/x/h.afm", 0, D, 0,
         [](pdf_document* d, double) { return resource_of(d, "FontAFM", "Helv") == "/x/h.afm"; }},
        {"Encoding", 't', "cp=cp1250.enc", 0, O, 0,
         [](pdf_document* d, double) { return resource_of(d, "Encoding", "cp") == "cp1250.enc"; }},
        {"textx", 'g', "", 0, P, D, [](pdf_document* d, double got) { return d->reports.empty() && got == 0; }},
        {"leading", 'n', "", 14, P, D, [](pdf_document* d, double) { return current_text(d).leading == 14; }},
        {"textrise", 'n', "", 2, P, X, [](pdf_document* d, double) { return current_text(d).rise == 2; }},
        {"horizscaling", 'n', "", 80, D, O,
         [](pdf_document* d, double) { return current_text(d).scaling == 80 * 0.01; }},
        {"textrendering", 'n', "", 3.7, P, D, [](pdf_document* d, double) { return current_text(d).rendering == 3; }},
        {"charspacing", 'n', "", 1.5, D, X, [](pdf_document* d, double) { return current_text(d).char_spacing == 1.5; }},
        {"wordspacing", 'n', "", 4, P, O, [](pdf_document* d, double) { return current_text(d).word_spacing == 4; }},
        {"underline", 't', "true", 0, P, D, [](pdf_document* d, double) { return d->text.underline; }},
        {"overline", 't', "true", 0, P, D, [](pdf_document* d, double) { return d->text.overline; }},
        {"strikeout", 't', "true", 0, P, D, [](pdf_document* d, double) { return d->text.strikeout; }},
        {"fontwarning", 't', "true", 0, P, 0,
         [](pdf_document* d, double) { return font_warning(d); }},
        {"currentx", 'g', "", 0, P, D, [](pdf_document* d, double got) { return d->reports.empty() && got == 0; }},
        {"fillrule", 't', "evenodd", 0, P, D, [](pdf_document* d, double) { return d->graphics.fill_rule == 1; }},
        {"imagewarning", 't', "true", 0, D, 0, [](pdf_document* d, double) { return d->switches['i'] == 1; }},
        {"inheritgstate", 't', "yes", 0, D, 0,
         [](pdf_document* d, double) { return !d->graphics.inherit && d->reports.empty(); }},
        {"passthrough", 't', "true", 0, D, 0, [](pdf_document* d, double) { return d->switches['P'] == 0; }},
        {"openaction", 't', "fitwidth", 0, D, O, [](pdf_document* d, double) { return d->open_action == 2; }},
        {"openmode", 't', "fullscreen", 0, P, O, [](pdf_document* d, double) { return d->page_mode == 4; }},
        {"bookmarkdest", 't', "fitbbox", 0, D, X, [](pdf_document* d, double) { return d->bookmark_destination == 4; }},
        {"transition", 't', "wipe", 0, D, 0, [](pdf_document* d, double) { return d->page.transition_kind == 4; }},
        {"duration", 'n', "", 2.5, D, 0, [](pdf_document* d, double) { return d->page.transition_duration == 2.5; }},
        {"base", 't', "http://example.com/", 0, D, O,
         [](pdf_document* d, double) { return d->base_uri == "http://example.com/"; }},
    };
    for (const keyword_case& c : cases) {
        SCOPED_TRACE(c.keyword);
        // A fresh document per case, since calls such as inerror or compatibility change state a
        // later case would see.
        pdf_document* doc = document_in(c.allowed);
        // Reports left by building the scope are cleared so only the call's own reports count.
        doc->reports.clear();
        const double got = call(doc, c);
        // The accepted call must leave no scope report.
        EXPECT_FALSE(scope_reported(doc));
        EXPECT_TRUE(c.effect(doc, got));
        release(doc);
        if (c.refused == 0) continue;
        doc = document_in(c.refused);
        doc->reports.clear();
        const double refused_got = call(doc, c);
        EXPECT_TRUE(scope_reported(doc));
        // For the get rows the report alone makes effect false, since those lambdas demand no
        // reports.
        EXPECT_FALSE(c.effect(doc, refused_got));
        release(doc);
    }
}

// All cases run in page scope, where every keyword listed is allowed, so each failure comes from
// the keyword or value: "" is empty, "Compress" and "nosuch" unknown, version and fontname have no
// handled bits, leading is not a set_parameter keyword, and the rest carry empty or unknown
// values.
TEST(Parameters, UnknownUnsupportedAndEmptyAreReported) {
    pdf_document* doc = document_in(SCOPE_PAGE);
    struct bad {
        const char* keyword;
        char call;
        const char* text;
    };
    const bad cases[] = {
        {"", 't', "x"},        {"Compress", 'n', ""},   {"nosuch", 'g', ""},     {"version", 't', "1"},
        {"version", 'g', ""},  {"fontname", 'g', ""},   {"leading", 't', "1"},   {"flush", 't', ""},
        {"flush", 't', "all"}, {"fillrule", 't', "odd"}, {"openmode", 't', "x"}, {"nativeunicode", 't', "maybe"},
        {"FontPFM", 't', "no-equal-sign"},
    };
    for (const bad& b : cases) {
        SCOPED_TRACE(b.keyword);
        doc->reports.clear();
        // effect is unused here, so it stays empty.
        const keyword_case c{b.keyword, b.call, b.text, 0, 0, 0, nullptr};
        // Every refused call returns 0; for the setters call returns 0 itself.
        EXPECT_EQ(call(doc, c), 0);
        EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    }
    // The refused "odd" left the fill rule at its starting value.
    EXPECT_EQ(doc->graphics.fill_rule, 0);
    // The FontPFM value without '=' registered nothing.
    EXPECT_TRUE(doc->fonts.resources.empty());
    doc->reports.clear();
    // An accepted nativeunicode value warns without a value error.
    set_parameter(doc, "nativeunicode", "false");
    EXPECT_TRUE(has_report(doc, ERROR_WARNING));
    EXPECT_FALSE(has_report(doc, ERROR_VALUE));
    release(doc);
}

TEST(Parameters, FontResourcesTakeThePrefixUnlessJoinedByTwoEqualSigns) {
    pdf_document* doc = document_in(SCOPE_DOCUMENT);
    // Set before the resources, because add_font_resource reads the prefix at each call.
    set_parameter(doc, "prefix", "/fonts");
    set_parameter(doc, "FontPFM", "Times=times.pfm");
    // The doubled '=' drops the prefix, so the absolute path is kept as given.
    set_parameter(doc, "FontOutline", "Courier==/opt/courier.pfb");
    EXPECT_EQ(resource_of(doc, "FontPFM", "Times"), "fonts/times.pfm");
    EXPECT_EQ(resource_of(doc, "FontOutline", "Courier"), "/opt/courier.pfb");
    doc->reports.clear();
    set_parameter(doc, "prefix", "/other");  // a second prefix is reported and replaces the first
    EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    EXPECT_EQ(doc->prefix, "/other");
    release(doc);
}

TEST(Parameters, FlushBitsAddUpAndNoneClearsThem) {
    pdf_document* doc = document_in(SCOPE_DOCUMENT);
    set_parameter(doc, "flush", "none");
    EXPECT_EQ(doc->flush_bits, 0);
    set_parameter(doc, "flush", "page");
    set_parameter(doc, "flush", "content");
    // Each value ORs its bit in, so the second set keeps the first.
    EXPECT_EQ(doc->flush_bits, FLUSH_PAGE | FLUSH_OBJECTS);
    set_parameter(doc, "flush", "none");
    EXPECT_EQ(doc->flush_bits, 0);
    release(doc);
}

TEST(Parameters, NumbersOutsideTheirRange) {
    pdf_document* doc = document_in(SCOPE_DOCUMENT);
    // 7 and 2 lie outside [3, 7), so the test expects floatdigits to keep 4.
    set_value(doc, "floatdigits", 7);
    set_value(doc, "floatdigits", 2);
    EXPECT_EQ(doc->floatdigits, 4);
    // 12 is out of range and not negative, so it is clamped to 9; -3 below clamps to 0.
    set_value(doc, "compress", 12);
    EXPECT_EQ(doc->compression_level, 9);
    set_value(doc, "compress", -3);
    EXPECT_EQ(doc->compression_level, 0);
    EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    // which 3 is neither width nor height, so -1 comes back without calling get_value.
    EXPECT_EQ(get_image_dimension(doc, 3, 0), -1);
    doc->reports.clear();
    EXPECT_EQ(get_image_dimension(doc, 1, 0), 0);  // no such image
    EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    // minor is answered before the document check, so a null document is allowed.
    EXPECT_EQ(get_value(nullptr, "minor", 0), 0);
    release(doc);
}

TEST(Parameters, ModifiersAreCheckedAndValuesStillAnswered) {
    pdf_document* doc = document_in(SCOPE_PAGE);
    // The first font found gets handle 0.
    ASSERT_EQ(find_font(doc, "Helvetica", "winansi", 0), 0);
    set_font(doc, 0, 11);
    doc->reports.clear();
    // fontsize takes no modifier: 2 is reported, yet the size 11 is still returned.
    EXPECT_EQ(get_value(doc, "fontsize", 2), 11);
    EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    EXPECT_EQ(get_value(doc, "font", 0), 0);
    set_text_position(doc, 12, 34);
    EXPECT_EQ(get_value(doc, "textx", 0), 12);
    EXPECT_EQ(get_value(doc, "texty", 0), 34);
    set_value(doc, "horizscaling", 90);
    // Near-equality because 90 passes through a stored fraction and back.
    EXPECT_DOUBLE_EQ(get_value(doc, "horizscaling", 0), 90);
    doc->reports.clear();
    EXPECT_EQ(get_value(doc, "ascender", 3), 0);  // beyond the font table
    EXPECT_TRUE(has_report(doc, ERROR_VALUE));
    end_text(doc);
    move_to(doc, 5, 6);
    line_to(doc, 7, 8);
    stroke_path(doc);
    // add_rectangle leaves a path open, so the query below runs in path scope, outside currentx's
    // masks.
    add_rectangle(doc, 9, 10, 1, 1);
    EXPECT_EQ(get_value(doc, "currentx", 0), 0);  // asked inside a path: refused
    // fill_path ends the open path before release.
    fill_path(doc);
    release(doc);
}

TEST(Parameters, DebugFlushOfAFileAndOfNone) {
    pdf_document* doc = document_in(SCOPE_PAGE);
    set_parameter(doc, "debug", "u");  // in memory: nothing to flush into
    EXPECT_EQ(doc->switches['u'], 1);
    release(doc);
    const std::string path = quillon::test_output_path("content/debug_flush.pdf");
    doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    // Switching u on in a file-backed document pushes what was written so far into the file on
    // disk.
    set_parameter(doc, "debug", "u");
    EXPECT_GT(quillon::read_file(doc->output_replacement.path()).size(), 0u);  // the file being written
    begin_page(doc, 50, 50);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    // The document is still finished normally afterwards and must validate with one page.
    quillon::expect_valid_pdf(path, 1);
}

TEST(Parameters, CompressionChangesAtTheNextContentStream) {
    const std::string path = quillon::test_output_path("content/compress_change.pdf");
    // The test relies on a new document's level differing from 0, so that the first set_value
    // below opens a second stream.
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    begin_page(doc, 100, 100);
    set_fill_rgb(doc, 1, 0, 0);
    add_rectangle(doc, 0, 0, 50, 50);
    fill_path(doc);
    // Setting 0 inside the page ends the first content stream and starts a second.
    set_value(doc, "compress", 0);
    EXPECT_EQ(doc->page.content_count, 2);
    // Where the uncompressed stream's bytes begin; the check below expects the blue rectangle's
    // operators to be written there verbatim.
    const long uncompressed_from = output_position(doc);
    set_fill_rgb(doc, 0, 0, 1);
    add_rectangle(doc, 50, 50, 50, 50);
    fill_path(doc);
    set_value(doc, "compress", 0);  // unchanged: the stream stays
    EXPECT_EQ(doc->page.content_count, 2);
    // 15 is clamped to 9, which differs from 0, so a third stream is started.
    set_value(doc, "compress", 15);
    EXPECT_EQ(doc->page.content_count, 3);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    const std::string file = quillon::read_file(path);
    EXPECT_EQ(file.find("0 0 1 rg 50 50 50 50 re f "), static_cast<size_t>(uncompressed_from));
    // Both rectangles must render in their colours, so the split streams still form one page.
    const image img = render(path, 36);
    EXPECT_TRUE(near(img.at_point(25, 25, 36), 255, 0, 0));
    EXPECT_TRUE(near(img.at_point(75, 75, 36), 0, 0, 255));
}

TEST(Parameters, CompressionZeroKeepsAnEncryptedFileEncrypted) {
    const std::string path = quillon::test_output_path("content/compress_encrypted.pdf");
    pdf_document* doc = new_document();
    ASSERT_EQ(open_output_file(doc, path.c_str()), 1);
    // Security is turned on before any content is written.
    ASSERT_EQ(set_security(doc, 1, -4, 16, "owner", ""), 1);
    // In document scope this only stores the level; the page's first stream begins at 0.
    set_value(doc, "compress", 0);
    begin_page(doc, 100, 100);
    set_fill_rgb(doc, 1, 0, 0);
    add_rectangle(doc, 0, 0, 50, 50);
    fill_path(doc);
    // 6 and then 0 split the page into three streams, two of them at level 0.
    set_value(doc, "compress", 6);
    set_fill_rgb(doc, 0, 0, 1);
    add_rectangle(doc, 50, 50, 50, 50);
    fill_path(doc);
    set_value(doc, "compress", 0);
    set_fill_rgb(doc, 0, 1, 0);
    add_rectangle(doc, 50, 0, 50, 50);
    fill_path(doc);
    EXPECT_EQ(doc->page.content_count, 3);
    end_page(doc);
    close_document(doc);
    delete_document(doc);
    quillon::expect_valid_pdf(path, 1);
    const std::string file = quillon::read_file(path);
    // Neither operator may appear as plain text, so the level-0 streams are still encrypted.
    EXPECT_EQ(file.find(" rg "), std::string::npos);
    EXPECT_EQ(file.find(" re f"), std::string::npos);
    const image img = render(path, 36);
    // All three colours must render, so decryption works across the split streams.
    EXPECT_TRUE(near(img.at_point(25, 25, 36), 255, 0, 0));
    EXPECT_TRUE(near(img.at_point(75, 75, 36), 0, 0, 255));
    EXPECT_TRUE(near(img.at_point(75, 25, 36), 0, 255, 0));
}

}  // namespace

/*
 * Checks how text output becomes PDF content: detecting web and mail addresses in text and
 * building their link targets, naming and sizing fonts, and drawing glyph runs through DrvTextOut
 * onto pages, whose words, links and fonts are read back from the written file. Text helpers are
 * called directly with byte strings, and the QUILLON_CODEPAGE environment variable chooses how
 * bytes are read. Page tests share one pattern: set fields of ProcessSettings, open a page, draw
 * runs built by run_of with the fixed Courier metrics, finish the page and inspect the PDF. The
 * iconv_open defined here counts conversions so a test can tell whether a face name was converted
 * again.
 */
#include "text_capture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/test_home.h"
#include "render_testing.h"
#include "text_testing.h"

// Conversions the program has opened: this test program stands in for the C library's
// iconv_open, which the code page functions call for each conversion.
int conversions_opened = 0;
// A definition with C linkage in the test program itself is found before the C library's, so each
// iconv_open call the code under test makes lands here and is counted, then is passed on
// unchanged.
extern "C" iconv_t iconv_open(const char* to, const char* from)
{
    using open_function = iconv_t (*)(const char*, const char*);
    // RTLD_NEXT skips this definition and finds the next one in search order, the library's;
    // calling iconv_open by name here would recurse. The static local makes the lookup happen only
    // on the first call.
    static const open_function real = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, "iconv_open"));
    // The count rises before forwarding, so an open that fails is counted too.
    ++conversions_opened;
    return real(to, from);
}

namespace {

using quillon::font_description;
using quillon::font_object;
using quillon::render_home;
using quillon::string_object;
using quillon::test_page;

// ---------------------------------------------------------------- link patterns

TEST(TextCapture, LinkPatterns)
{
    const std::string long_url = "http://" + std::string(505, 'a') + ".b.c";  // 514 characters
    const std::string longest = "http://" + std::string(500, 'a') + ".b.c";   // 511
    // A case with an empty target must make DetectLink return 0; any other case must return 1 and
    // write exactly that target.
    const struct {
        std::string text;
        const char* target;  // "" for no link
    } cases[] = {
        {"Visit www.example.com today", "http://www.example.com"},
        {"http://example.com", ""},  // one '.' after "http://"
        {"www.example.com", "http://www.example.com"},
        {"https://docs.example.org/a?b=1", "https://docs.example.org/a?b=1"},
        {"ftp://files.example.net", "ftp://files.example.net"},
        {"mail me at a@bc.de", "mailto:a@bc.de"},
        {"x@y.z", "mailto:x@y.z"},  // "@y.z": exactly four characters
        {"x@yz", ""},               // no '.' after the '@'
        {"x@y.z.", ""},             // ends in '.'
        {"@y.org", ""},             // no local part
        {"mailto:ann@example.org", "mailto:ann@example.org"},
        {"example.comx", ""},  // ".com" followed by a letter, and only the first ".com" counts
        {"see name.org", "http://www.name.org"},
        {"site.co.uk", "http://www.site.co.uk"},
        {".com", ""},  // no name before the suffix
        {"www.example.com.", ""},
        {"href=\"http://a.b.c/d\">", "http://a.b.c/d"},
        {"www.name", ""},  // one '.'
        // Punctuation around an address is no part of it.
        {"www.example.com,", "http://www.example.com"},
        {"(see www.example.com)", "http://www.example.com"},
        {"<ann@example.com>", "mailto:ann@example.com"},
        {"\"www.example.com\";", "http://www.example.com"},
        {"['http://a.b.c/d']!", "http://a.b.c/d"},
        {"{ann@example.org}:", "mailto:ann@example.org"},
        {"name.org?", "http://www.name.org"},
        {"(http://a.example.org/Name_(bar))", "http://a.example.org/Name_(bar)"},
        {"(www.example.com).", ""},  // the sentence ends with the address
        {"", ""},
        {longest, longest.c_str()},
        {long_url, ""},  // the target would not fit
    };
    for (const auto& c : cases) {
        // Only the first 60 characters go into the trace, so the two very long cases do not flood
        // the failure output.
        SCOPED_TRACE(c.text.substr(0, 60));
        char target[LINK_TARGET_SIZE];
        // Filling the buffer with 'x' beforehand makes EXPECT_STREQ fail if DetectLink leaves out
        // the terminator or writes only part of the target.
        std::memset(target, 'x', sizeof target);
        const int found = DetectLink(c.text.c_str(), target);
        EXPECT_EQ(found, *c.target ? 1 : 0);
        // What DetectLink leaves in the buffer when it finds nothing is not checked.
        if (found) {
            EXPECT_STREQ(target, c.target);
        }
    }
    char target[LINK_TARGET_SIZE];
    // A null text is accepted and gives no link.
    EXPECT_EQ(DetectLink(nullptr, target), 0);
}

// Punctuation around an address is known by its character, whatever its bytes in the code page
// and however many: a byte that is a closing guillemet in one code page is a letter in another.
TEST(TextCapture, PunctuationIsKnownByItsCharacter)
{
    // The same bytes are tried under several code pages: the rows for 1252, 1251 and 874 differ
    // only in QUILLON_CODEPAGE, and only under 874 does the trailing byte stay in the target.
    const struct {
        const char* code_page;
        const char* text;
        const char* target;  // "" for no link
    } cases[] = {
        {"1252", "\xABhttp://www.example.com/fr\xBB", "http://www.example.com/fr"},   // « »
        {"1251", "\xABhttp://www.example.com/fr\xBB", "http://www.example.com/fr"},
        {"874", "\xABhttp://www.example.com/fr\xBB", "http://www.example.com/fr\xBB"},  // Thai letters
        {"1252", "\x93http://www.example.com/q\x94,", "http://www.example.com/q"},     // “ ”
        {"1252", "\x84www.example.com\x93", "http://www.example.com"},               // „ “
        {"1252", "\x91" "ann@example.org\x92", "mailto:ann@example.org"},             // ‘ ’
        {"1252", "www.example.com\x85", "http://www.example.com"},                   // …
        {"1252", "\xBFwww.example.com?", "http://www.example.com"},                  // ¿ ?
        {"936", "\xA1\xB0http://www.example.com/q\xA1\xB1", "http://www.example.com/q"},  // “ ” in two bytes
        {"932", "\x81\x67http://www.example.com/q\x81\x68", "http://www.example.com/q"},
        {"936", "www.example.com\xA1\xAD", "http://www.example.com"},               // …
        // A markdown link: the ")" closes no "(" of the address.
        {"1252", "docs](http://www.example.com/docs)", "http://www.example.com/docs"},
        {"1252", "docs](http://www.example.com/a_(b))", "http://www.example.com/a_(b)"},
        {"1252", "site](example.org)", "http://www.example.org"},
        {"1252", "write](ann@example.org)", "mailto:ann@example.org"},
        {"1252", "[mail](mailto:ann@example.org).", ""},  // the sentence ends with it
        {"1252", "docs](http://www.example.com/docs.)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " " + c.text);
        // Declared inside the loop, so each case sets its code page on a fresh environment object.
        quillon::scoped_environment env;
        env.set("QUILLON_CODEPAGE", c.code_page);
        char target[LINK_TARGET_SIZE];
        // The text goes to DetectLink as raw bytes, read in the code page just set.
        const int found = DetectLink(c.text, target);
        EXPECT_EQ(found, *c.target ? 1 : 0);
        if (found) {
            EXPECT_STREQ(target, c.target);
        }
    }
}

TEST(TextCapture, FindWordTriesTheFirstOccurrenceOnly)
{
    // Traced: with 1 as the third argument, ".com" at index 1 counts because a blank follows it.
    // In "a.comb" the first ".com" is followed by a letter and the later ".com" is not tried,
    // giving -1, while with 0 the same first occurrence is accepted.
    EXPECT_EQ(FindWord("a.com b.com", ".com", 1), 1);
    EXPECT_EQ(FindWord("a.comb b.com", ".com", 1), -1);
    EXPECT_EQ(FindWord("a.comb b.com", ".com", 0), 1);
    // A word that does not occur gives -1.
    EXPECT_EQ(FindWord("a.com", ".net", 0), -1);
}

TEST(TextCapture, CopyLinkTargetAppendsToThePrefix)
{
    // The buffer already holds the prefix; CopyLinkTarget appends after it rather than
    // overwriting.
    char out[LINK_TARGET_SIZE] = "mailto:";
    EXPECT_EQ(CopyLinkTarget("write to ann@x.org now", 12, out, 2), 1);
    EXPECT_STREQ(out, "mailto:ann@x.org");
    std::strcpy(out, "http://www.");
    EXPECT_EQ(CopyLinkTarget("\"name.org", 5, out, 1), 1);
    EXPECT_STREQ(out, "http://www.name");
    std::strcpy(out, "keep");
    // Position 7 lies past the two-character text: the call returns 0 and leaves the buffer as it
    // was.
    EXPECT_EQ(CopyLinkTarget("ab", 7, out, 0), 0) << "a position past the text";
    EXPECT_STREQ(out, "keep");
}

// ---------------------------------------------------------------- fonts

font_description face(const std::u16string& family, FLONG type = FO_TYPE_TRUETYPE)
{
    // Only family and type are set; every other field keeps the value font_description gives it by
    // default.
    font_description d;
    d.family = family;
    d.type = type;
    return d;
}

TEST(TextCapture, FaceNamesCarryTheSimulatedStyles)
{
    // Each row gives a face, the simulated styles, and the expected name, or null for the case
    // where the name is too long and gets cut.
    const struct {
        std::u16string face;
        FLONG simulations;
        const char* name;
    } cases[] = {
        {u"Arial", 0, "Arial"},
        {u"Arial", FO_SIM_BOLD | FO_SIM_ITALIC, "Arial,BoldItalic"},
        {u"Arial", FO_SIM_ITALIC, "Arial,Italic"},
        {u"Arial Bold", FO_SIM_BOLD, "Arial Bold,Bold"},  // the words are looked for in lower case
        {u"Courier bold", FO_SIM_BOLD | FO_SIM_ITALIC, "Courier bold,Italic"},
        {u"Times italic", FO_SIM_ITALIC | FO_SIM_BOLD, "Times italic,Bold"},
        {u"Times bold", FO_SIM_BOLD, "Times bold"},
        {u"Caf\u00E9", 0, "Caf\xE9"},  // the ANSI code page
        {std::u16string(70, u'W'), FO_SIM_BOLD, nullptr},
    };
    for (const auto& c : cases) {
        // The simulation flags are carried in the font type along with FO_TYPE_TRUETYPE, which is
        // where GetFontFaceName reads them.
        font_object font(face(c.face, FO_TYPE_TRUETYPE | c.simulations));
        char name[FONT_FACE_SIZE];
        // Pre-filled with 'x' so a missing terminator shows up as a wrong name.
        std::memset(name, 'x', sizeof name);
        GetFontFaceName(&font, name);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            // The 70-character face comes back as exactly 63 'W's, so the cut name also gets no
            // ",Bold" suffix.
            EXPECT_EQ(std::string(name), std::string(63, 'W')) << "kept to 63 characters";
        }
    }
    // A font whose metrics are missing gets an empty name rather than its family.
    font_description no_metrics = face(u"Arial");
    no_metrics.has_metrics = false;
    font_object font(no_metrics);
    char name[FONT_FACE_SIZE];
    GetFontFaceName(&font, name);
    EXPECT_STREQ(name, "");
}

// A text call names its font by the face's ANSI name: a face is converted once, not on every
// call; another face or another code page is converted afresh.
TEST(TextCapture, AFaceNameIsConvertedOnce)
{
    font_object cafe(face(u"Caf\u00E9 Sans")), courier(face(u"Courier New"));
    char name[FONT_FACE_SIZE];
    // Courier is converted first so that the count taken next covers only the conversions for the
    // other face.
    GetFontFaceName(&courier, name);
    const int before = conversions_opened;
    // A hundred calls for the same face may open at most one conversion, which is what the bound
    // two lines below checks.
    for (int i = 0; i < 100; ++i) GetFontFaceName(&cafe, name);
    EXPECT_STREQ(name, "Caf\xE9 Sans");
    EXPECT_LE(conversions_opened - before, 1);
    // Switching back to the face converted earlier still gives its own name, not the name from the
    // last call.
    GetFontFaceName(&courier, name);
    EXPECT_STREQ(name, "Courier New");
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", "1251");
    // Under 1251 the Cyrillic letter has a byte and the accented e does not, so the e becomes '?';
    // under 1252 it is the other way round. The same font object gives both results, so a change
    // of code page is noticed.
    font_object cyrillic(face(u"\u0416 Caf\u00E9"));
    GetFontFaceName(&cyrillic, name);
    EXPECT_STREQ(name, "\xC6 Caf?");
    env.set("QUILLON_CODEPAGE", "1252");
    GetFontFaceName(&cyrillic, name);
    EXPECT_STREQ(name, "? Caf\xE9");
}

TEST(TextCapture, SizeAndStretchFromTheFontsTransform)
{
    // Each row gives a transform, the font type, the em size in font units, and the expected size
    // in device units and horizontal stretch.
    const struct {
        const char* what;
        XFORML xform;
        FLONG type;
        FWORD units;
        double size;    // device units
        double factor;  // horizontal stretch
    } cases[] = {
        {"50 units upright", {50.f / 2048, 0, 0, 50.f / 2048, 0, 0}, FO_TYPE_TRUETYPE, 2048, 50, 1},
        {"twice as wide", {100.f / 2048, 0, 0, 50.f / 2048, 0, 0}, FO_TYPE_TRUETYPE, 2048, 50, 2},
        {"turned 90 degrees", {0, -50.f / 2048, 50.f / 2048, 0, 0, 0}, FO_TYPE_TRUETYPE, 2048, 50, 1},
        // (566, 566) in 28.4: the length 800.44 rounds up to 801 sixteenths.
        {"turned 45 degrees", {0.7071f * 50 / 2048, -0.7071f * 50 / 2048, 0.7071f * 50 / 2048, 0.7071f * 50 / 2048, 0, 0},
         FO_TYPE_TRUETYPE, 2048, 801 / 16.0, 1},
        {"a device font's em is 1000", {0.012f, 0, 0, 0.012f, 0, 0}, FO_TYPE_DEVICE, 2048, 12, 1},
        {"fractions in sixteenths", {10.5f / 1000, 0, 0, 10.5f / 1000, 0, 0}, FO_TYPE_TRUETYPE, 1000, 10.5, 1},
    };
    // Traced for the first row: a scale of 50/2048 on a 2048-unit em gives 50 device units. For
    // the device font the em is taken as 1000 whatever units_per_em says, so 0.012 gives 12. 10.5
    // is exactly 168 sixteenths, so no rounding shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        font_description d = face(u"Arial", c.type);
        d.units_per_em = c.units;
        d.xform = c.xform;
        font_object font(d);
        // Starts at 1 so that a result of 1 matches, and the stretched row checks that GetFontSize
        // writes the factor itself.
        double factor = 1;
        EXPECT_DOUBLE_EQ(GetFontSize(&font, &factor), c.size);
        EXPECT_NEAR(factor, c.factor, 1e-6);
    }
    // Both rows lack one thing: without metrics, or without a transform, the size is -1.
    for (bool metrics : {false, true}) {
        font_description d = face(u"Arial");
        d.has_metrics = metrics;
        d.has_xform = !metrics;
        font_object font(d);
        double factor = 1;
        EXPECT_EQ(GetFontSize(&font, &factor), -1.0);
    }
}

// IsEmbeddedFont compares against the first FontEmbed names of FontEmbedList, as whole names and
// case-sensitive.
TEST(TextCapture, EmbeddedFontsMatchWholeListedNames)
{
    render_home home("text_capture/embedded");
    PrinterSettings& s = ProcessSettings();
    s.FontEmbedList = {FontFaceName{"Arial"}, FontFaceName{"Times New Roman"}, FontFaceName{"Courier New"}};
    // With the count at 2, "Courier New" is in the list but not matched.
    s.FontEmbed = 2;  // the third name is past the count
    EXPECT_TRUE(IsEmbeddedFont("Arial"));
    EXPECT_TRUE(IsEmbeddedFont("Times New Roman"));
    EXPECT_FALSE(IsEmbeddedFont("arial"));
    EXPECT_FALSE(IsEmbeddedFont("Arial,Bold"));
    EXPECT_FALSE(IsEmbeddedFont("Times"));
    EXPECT_FALSE(IsEmbeddedFont("Courier New"));
    EXPECT_FALSE(IsEmbeddedFont(nullptr));
    // A count larger than the list reaches the third name without going past the three entries.
    s.FontEmbed = 50;  // more than the list holds
    EXPECT_TRUE(IsEmbeddedFont("Courier New"));
}

// ---------------------------------------------------------------- runs

// Courier New (Liberation Mono) at 20 device units: every glyph 12 units on, 17 above the
// baseline, 6 below.
constexpr LONG EM = 20, ADVANCE = 12, ASCENT = 17, DESCENT = 6;

// The TrueType rows of the size check show that a scale of EM/2048 gives a size of EM device units
// on a 2048-unit em.
font_description courier(FLONG simulations = 0)
{
    font_description d = face(u"Courier New", FO_TYPE_TRUETYPE | simulations);
    d.xform = XFORML{float(EM) / 2048, 0, 0, float(EM) / 2048, 0, 0};
    return d;
}

// A run of `text` from (x, baseline), its positions visible or handed out `batch` at a time.
std::unique_ptr<string_object> run_of(const std::u16string& text, LONG x, LONG baseline, ULONG batch = 0)
{
    // One glyph per character, its handle being the character itself, each ADVANCE units right of
    // the last on the same baseline.
    std::vector<GLYPHPOS> glyphs;
    for (size_t i = 0; i < text.size(); ++i)
        glyphs.push_back(GLYPHPOS{text[i], nullptr, POINTL{x + LONG(i) * ADVANCE, baseline}});
    // A batch of 0 makes the positions visible directly in the string object; any other value
    // hands them out that many at a time.
    auto s = string_object::make(text, glyphs, batch == 0, batch);
    // The background box spans the run's advance and reaches ASCENT above and DESCENT below the
    // baseline, the same box the link rectangles are checked against later.
    s->rclBkGround = RECTL{x, baseline - ASCENT, x + LONG(text.size()) * ADVANCE, baseline + DESCENT};
    return s;
}

// Only the run, the font and a solid brush are given; every other DrvTextOut argument is null.
BOOL text_out(STROBJ* run, font_object& font, ULONG color = 0)
{
    // The color is packed with red in the low byte: the run drawn with 0x0000FF is checked later
    // as the fill "1 0 0 rg".
    BRUSHOBJ brush = quillon::solid_brush(color);
    return DrvTextOut(nullptr, run, &font, nullptr, nullptr, nullptr, &brush, nullptr, nullptr, MIX_COPYPEN);
}

TEST(TextCapture, RunsShowTheirCharactersAtTheirGlyphPositions)
{
    render_home home("text_capture/runs");
    std::string pdf;
    {
        // The page is 842 units high and its PDF y runs upward, so a baseline of y device units is
        // checked at 842 - y.
        test_page page(home, "runs");  // 72 device units an inch: a unit is a point
        font_object font(courier());
        // Positions visible, and handed out three at a time.
        EXPECT_TRUE(text_out(run_of(u"Hello", 100, 100).get(), font, 0x0000FF));
        EXPECT_TRUE(text_out(run_of(u"batched", 100, 200, 3).get(), font));
        // A string that says it holds fewer glyphs than its batches hand out shows only those.
        auto cut = run_of(u"shortened", 100, 300, 4);
        // Four glyphs per batch, but the string claims 5, so "short" is drawn and the rest of
        // "shortened" is not.
        cut->cGlyphs = 5;
        EXPECT_TRUE(text_out(cut.get(), font));
        // Without its characters a run shows nothing (and nothing breaks).
        auto blind = run_of(u"unseen", 100, 400);
        blind->pwszOrg = nullptr;
        EXPECT_TRUE(text_out(blind.get(), font));
        // A null run returns TRUE too.
        EXPECT_TRUE(text_out(nullptr, font));
        // A face that is not installed keeps its text and size in the standard font.
        font_description missing = courier();
        missing.family = u"No Such Face";
        font_object stand_in(missing);
        EXPECT_TRUE(text_out(run_of(u"kept", 100, 500).get(), stand_in));
        // A font without a transform has no size: its run is left out, not drawn turned over.
        font_description sizeless = courier();
        sizeless.has_xform = false;
        font_object no_size(sizeless);
        EXPECT_TRUE(text_out(run_of(u"sizeless", 100, 600).get(), no_size));
        // The file is taken inside the block, so the page object is gone before the PDF is read.
        pdf = page.finish();
    }
    quillon::expect_valid_pdf(pdf, 1);
    const std::vector<quillon::read_word> words = quillon::pdf_words(pdf);
    // Four words: the run without characters and the run without a size draw nothing.
    ASSERT_EQ(words.size(), 4u);
    const struct {
        const char* text;
        double left, baseline;
    } expected[] = {{"Hello", 100, 842 - 100}, {"batched", 100, 842 - 200}, {"short", 100, 842 - 300}, {"kept", 100, 842 - 500}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(words[i].text, expected[i].text);
        EXPECT_NEAR(words[i].left, expected[i].left, 0.5);
        // PDF y grows upward, so the word's box should lie partly below the baseline and reach
        // more than half an em above it.
        EXPECT_LT(words[i].lower, expected[i].baseline);
        EXPECT_GT(words[i].upper, expected[i].baseline + EM / 2);
        // The right edge is checked only for the Courier runs; "kept" is drawn in the standard
        // font, whose widths differ.
        if (i < 3) {
            EXPECT_NEAR(words[i].right, expected[i].left + ADVANCE * std::strlen(expected[i].text), 0.5);
        }
    }
    EXPECT_NE(quillon::read_file(pdf).find("1 0 0 rg"), std::string::npos) << "the red text";
    const std::string fonts = quillon::run_command({"pdffonts", pdf}).out;
    // pdffonts lists Courier New as a TrueType font with WinAnsi encoding and "no" in its embedded
    // column; the Helvetica entry is the font used in place of the missing face.
    EXPECT_NE(fonts.find("Courier New                          TrueType          WinAnsi          no"),
              std::string::npos)
        << fonts;
    EXPECT_NE(fonts.find("Helvetica "), std::string::npos) << fonts;
}

TEST(TextCapture, AStretchedRunLeavesTheTextAfterItUnstretched)
{
    render_home home("text_capture/stretch");
    PrinterSettings& s = ProcessSettings();
    // The watermark is drawn on each page, giving a text of known width to compare across pages.
    s.TextWaterMark = 1;
    std::snprintf(s.Text, sizeof s.Text, "WATERMARK");
    s.TextSize = 20;
    home.save_to("stretch.pdf");
    ASSERT_TRUE(BeginPdfJob("stretch"));
    font_description wide = courier();
    wide.xform.eM11 *= 2;
    font_object font(wide);
    // The first page draws a run twice as wide before its watermark; the second draws none, so
    // equal watermark widths show that the stretch was not left in place.
    for (bool stretched : {true, false}) {
        BeginPdfPage(595, 842, 72);
        if (stretched) text_out(run_of(u"wide", 100, 300).get(), font);
        EndPdfPage();
    }
    EndPdfJob();
    // The PDF is fetched with home.host after the job ends, under the name given to save_to.
    const std::string pdf = home.host("stretch.pdf");
    quillon::expect_valid_pdf(pdf, 2);
    const std::vector<quillon::read_word> words = quillon::pdf_words(pdf);
    std::vector<double> widths;
    for (const quillon::read_word& w : words)
        if (w.text == "WATERMARK") widths.push_back(w.right - w.left);
    ASSERT_EQ(widths.size(), 2u);
    EXPECT_NEAR(widths[0], widths[1], 0.01) << "the watermark after a stretched run is not stretched";
}

// ---------------------------------------------------------------- links

struct placed_run {
    std::u16string text;
    LONG x;
    LONG baseline;
};

// Prints the runs on one page (links on) and gives the file.
std::string print_runs(render_home& home, const std::string& name, const std::vector<placed_run>& runs)
{
    // Link detection is turned on before the page opens, for every page this helper prints.
    ProcessSettings().LinksAuto = 1;
    test_page page(home, name);
    font_object font(courier());
    // Each run is a temporary, destroyed once its DrvTextOut call returns.
    for (const placed_run& r : runs) text_out(run_of(r.text, r.x, r.baseline).get(), font);
    return page.finish();
}

// Prints the runs on one page (links on) into the test-output folder text_capture/<name>: the
// file, which is valid.
std::string printed_page(const std::string& name, const std::vector<placed_run>& runs)
{
    render_home home("text_capture/" + name);
    const std::string pdf = print_runs(home, name, runs);
    quillon::expect_valid_pdf(pdf, 1);
    return pdf;
}

TEST(TextCapture, LinksCoverTheirAddresses)
{
    // The two baselines are 200 units apart, far more than a line height, so runs on them never
    // join.
    const LONG A = 100, B = 300;  // baselines of two lines
    const struct {
        const char* what;
        std::vector<placed_run> runs;
        // Links are expected in the order they appear on the page, each paired with the word its
        // rectangle must cover.
        std::vector<std::pair<const char*, const char*>> links;  // target, the word it covers
    } cases[] = {
        {"one run", {{u"Visit www.example.com today", 50, A}}, {{"http://www.example.com", "www.example.com"}}},
        {"an address in three pieces",
         {{u"www.exam", 50, A}, {u"ple.com", 50 + 8 * ADVANCE, A}, {u" today", 50 + 15 * ADVANCE, A}},
         {{"http://www.example.com", "www.example.com"}}},
        {"pieces that hold blanks",
         {{u"Visit www.exa", 50, A}, {u"mple.com today", 50 + 13 * ADVANCE, A}},
         {{"http://www.example.com", "www.example.com"}}},
        {"a piece on a line 2 points lower",
         {{u"www.exam", 50, A}, {u"ple.com", 50 + 8 * ADVANCE, A + 2}},
         {{"http://www.example.com", "www.example.com"}}},
        {"one word a run, a blank's width apart",
         {{u"Visit", 50, A}, {u"www.example.com", 50 + 6 * ADVANCE, A}, {u"today", 50 + 22 * ADVANCE, A}},
         {{"http://www.example.com", "www.example.com"}}},
        {"two addresses on a line",
         {{u"see a.org or mail b@cd.ef now", 50, A}},
         {{"http://www.a.org", "a.org"}, {"mailto:b@cd.ef", "b@cd.ef"}}},
        {"an address that ends its line",
         {{u"go to http://x.example.org/p", 50, A}, {u"next line", 50, B}},
         {{"http://x.example.org/p", "http://x.example.org/p"}}},
        {"an address that ends the page", {{u"write to ann@example.org", 50, B}},
         {{"mailto:ann@example.org", "ann@example.org"}}},
        {"no address", {{u"http://example.com and www.name", 50, A}}, {}},
        {"lines apart do not join", {{u"www.exam", 50, A}, {u"ple.com", 50 + 8 * ADVANCE, B}},
         {{"http://www.ple.com", "ple.com"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = printed_page("links" + std::to_string(n++), c.runs);
        const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
        // The count is exact, so a run piece must not yield a link of its own besides the joined
        // one.
        ASSERT_EQ(links.size(), c.links.size());
        const std::vector<quillon::read_word> words = quillon::pdf_words(pdf);
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].uri, c.links[i].first);
            // The word is looked up in the text read back from the PDF, so the rectangle is
            // checked against where the glyphs were drawn.
            quillon::expect_link_over(links[i], quillon::find_word(words, c.links[i].second));
        }
    }
}

// The link goes to `uri` and covers glyphs `first` to `last` (from 1) of a run at x = 50.
void expect_link_over_glyphs(const quillon::read_link& link, const char* uri, int first, int last)
{
    // Traced: glyph k begins at 50 + (k - 1) * 12, so glyphs 6 to 20 give a rectangle from 110 to
    // 290.
    EXPECT_EQ(link.uri, uri);
    EXPECT_NEAR(link.rect[0], 50 + (first - 1) * ADVANCE, 0.01);
    EXPECT_NEAR(link.rect[2], 50 + last * ADVANCE, 0.01);
}

// A word the printer wrapped (the line reached the right edge and the next goes on at the same left
// margin, one line below) is one word: its link is an annotation over each line's part. A page of
// 595 units at 72 a inch, lines from x = 50: 41 characters fit, and a line of 41 is full.
TEST(TextCapture, AWordWrappedByThePrinterIsOneLink)
{
    // With 12 units a character from x = 50, a full 41-character line ends at 50 + 41 * 12 = 542,
    // less than the 595-unit width.
    const LONG A = 100, LINE = 25;  // the first baseline, and the distance of lines
    const std::u16string full = u"Read more at http://www.example.com/docs/";  // 41 characters
    const std::u16string short_line = u"Read more at http://www.example.com/docs";
    const char* joined = "http://www.example.com/docs/index.html";
    struct part {
        LONG left, right, baseline;
    };
    const struct {
        const char* what;
        std::vector<placed_run> runs;
        const char* target;        // of every link, "" for none
        std::vector<part> parts;   // one link over each
    } cases[] = {
        {"wrapped", {{full, 50, A}, {u"index.html today", 50, A + LINE}}, joined,
         {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}, {50, 50 + 10 * ADVANCE, A + LINE}}},
        {"the line in two runs", {{u"Read more at http://www.exa", 50, A}, {u"mple.com/docs/", 50 + 27 * ADVANCE, A},
                                  {u"index.html today", 50, A + LINE}},
         joined, {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}, {50, 50 + 10 * ADVANCE, A + LINE}}},
        {"over three lines",
         {{full, 50, A}, {u"1234567890123456789012345678901234567890a", 50, A + LINE}, {u"b.html", 50, A + 2 * LINE}},
         "http://www.example.com/docs/1234567890123456789012345678901234567890ab.html",
         {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}, {50, 50 + 41 * ADVANCE, A + LINE}, {50, 50 + 6 * ADVANCE, A + 2 * LINE}}},
        {"a line one character short", {{short_line, 50, A}, {u"/index.html today", 50, A + LINE}},
         "http://www.example.com/docs", {{50 + 13 * ADVANCE, 50 + 40 * ADVANCE, A}}},
        {"the next line indented", {{full, 50, A}, {u"index.html today", 50 + ADVANCE, A + LINE}},
         "http://www.example.com/docs/", {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}}},
        {"the next line begins with a blank", {{full, 50, A}, {u" index.html today", 50, A + LINE}},
         "http://www.example.com/docs/", {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}}},
        {"a line left out between", {{full, 50, A}, {u"index.html today", 50, A + 2 * LINE}},
         "http://www.example.com/docs/", {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A}}},
        {"the next line above", {{full, 50, A + LINE}, {u"index.html today", 50, A}},
         "http://www.example.com/docs/", {{50 + 13 * ADVANCE, 50 + 41 * ADVANCE, A + LINE}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<quillon::read_link> links = quillon::pdf_links(printed_page("wrapped" + std::to_string(n++), c.runs));
        ASSERT_EQ(links.size(), c.parts.size());
        for (size_t i = 0; i < links.size(); ++i) {
            EXPECT_EQ(links[i].uri, c.target);
            EXPECT_NEAR(links[i].rect[0], c.parts[i].left, 0.01);
            EXPECT_NEAR(links[i].rect[2], c.parts[i].right, 0.01);
            // The link's lower and upper edges are the glyph box turned into PDF coordinates:
            // DESCENT below and ASCENT above the baseline at 842 - baseline.
            EXPECT_NEAR(links[i].rect[1], 842 - c.parts[i].baseline - DESCENT, 0.01);
            EXPECT_NEAR(links[i].rect[3], 842 - c.parts[i].baseline + ASCENT, 0.01);
        }
    }
}

TEST(TextCapture, LinksAfterDoubleByteCharacters)
{
    // In a double-byte code page the run's text has more bytes than the run has glyphs.
    render_home home("text_capture/double_byte");
    // The code page is set on the environment this home keeps, rather than through a
    // scoped_environment.
    home.home().environment().set("QUILLON_CODEPAGE", "932");
    const std::string pdf =
        print_runs(home, "double_byte", {{u"\u65E5\u672C\u8A9E\u306E www.example.com \u3067\u3059", 50, 100}});
    quillon::expect_valid_pdf(pdf, 1);
    const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
    ASSERT_EQ(links.size(), 1u);
    // The address's glyphs are the 6th to the 20th: 12 units each from x = 50.
    expect_link_over_glyphs(links[0], "http://www.example.com", 6, 20);
}

TEST(TextCapture, LinksLeaveOutThePunctuationAroundThem)
{
    render_home home("text_capture/punctuation");
    // Glyphs 12 units apart from x = 50: "www.example.com" is the 6th to the 20th, the address in
    // angle brackets the 25th to the 39th.
    const std::string pdf =
        print_runs(home, "punctuation", {{u"(see www.example.com), <ann@example.org>; ok", 50, 100}});
    // Traced: "(see " is 5 glyphs, so the address is glyphs 6 to 20; ")" ", " and "<" are 21 to
    // 24, and the mail address is 25 to 39.
    quillon::expect_valid_pdf(pdf, 1);
    const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
    ASSERT_EQ(links.size(), 2u);
    expect_link_over_glyphs(links[0], "http://www.example.com", 6, 20);
    expect_link_over_glyphs(links[1], "mailto:ann@example.org", 25, 39);
}

TEST(TextCapture, DoubleByteCharactersHoldNoAtSignAndEndWords)
{
    // Each case prints one run at x = 50 under its code page and expects at most one link.
    const struct {
        const char* code_page;
        std::u16string text;
        const char* link;  // "" for none
    } cases[] = {
        // "ファイル名はreadme.txtです": ァ is 83 40.
        {"932", u"\u30D5\u30A1\u30A4\u30EB\u540D\u306Freadme.txt\u3067\u3059", ""},
        // "連絡はann@example.comまで": the address alone.
        {"932", u"\u9023\u7D61\u306Fann@example.com\u307E\u3067", "mailto:ann@example.com"},
        // The ideographic space is 81 40 under 932 and A1 40 under 950.
        {"932", u"x\u3000readme.txt", ""},
        {"950", u"\u8AAA\u660E\u3000readme.txt", ""},
        {"950", u"\u7DB2\u5740\u3000name.org", "http://www.name.org"},
    };
    // n names a separate output folder per case and is raised only after the folder and the file
    // name have been built from it.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code_page) + " case " + std::to_string(n));
        render_home home("text_capture/double_byte_at" + std::to_string(n));
        home.home().environment().set("QUILLON_CODEPAGE", c.code_page);
        const std::string pdf = print_runs(home, "double_byte_at" + std::to_string(n++), {{c.text, 50, 100}});
        quillon::expect_valid_pdf(pdf, 1);
        const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
        ASSERT_EQ(links.size(), *c.link ? 1u : 0u);
        if (*c.link) {
            EXPECT_EQ(links[0].uri, c.link);
        }
    }
    // FindWord itself never starts inside a character.
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", "932");
    // The first 0x40 is the second byte of a two-byte character, so the real '@' is found at byte
    // 3.
    EXPECT_EQ(FindWord("\x83\x40x@y", "@", 0), 3);
    EXPECT_EQ(FindWord("\x83\x77ww.a", "www.", 0), -1);
}

TEST(TextCapture, ALinkStaysOnItsPage)
{
    render_home home("text_capture/pages");
    ProcessSettings().LinksAuto = 1;
    // save_to names the file the job writes; home.host gives its path once the job has ended.
    home.save_to("pages.pdf");
    ASSERT_TRUE(BeginPdfJob("pages"));
    font_object font(courier());
    BeginPdfPage(595, 842, 72);
    text_out(run_of(u"www.example.com", 50, 100).get(), font);
    EndPdfPage();
    BeginPdfPage(595, 842, 72);
    text_out(run_of(u"www.example.net", 50, 100).get(), font);
    EndPdfPage();
    EndPdfJob();
    const std::string pdf = home.host("pages.pdf");
    quillon::expect_valid_pdf(pdf, 2);
    // Each page has its own link, and only that one.
    for (const auto& [page, uri] : {std::pair{"1", "(http://www.example.com)"}, std::pair{"2", "(http://www.example.net)"}}) {
        const std::string annots = std::string("pages/") + page + "/Annots/";
        EXPECT_EQ(quillon::run_command({"mutool", "show", pdf, annots + "1/A/URI"}).out, std::string(uri) + "\n");
        // A second annotation on either page would print something other than "null", so each page
        // carries exactly one link.
        EXPECT_EQ(quillon::run_command({"mutool", "show", pdf, annots + "2"}).out, "null\n");
    }
}

// `before`, `n` times `c`, `after`.
std::u16string repeated(const char16_t* before, size_t n, char16_t c, const char16_t* after)
{
    // Built in that order: `before`, then `n` copies of `c`, then `after`.
    std::u16string s(before);
    s.append(n, c);
    s.append(after);
    return s;
}

TEST(TextCapture, LongRunsNeverOverrun)
{
    render_home home("text_capture/long");
    // One address of more than 30,000 characters, and a URL of over 600: neither must give a link
    // or write past its buffer.
    const std::u16string huge = repeated(u"www.", 30000, u'a', u".com");
    const std::u16string too_long_target = repeated(u"http://", 600, u'b', u".c.d");
    const std::string pdf = print_runs(home, "long",
                                       {
                                           {huge, 0, 100},
                                           {too_long_target, 0, 200},
                                           // One word over many runs, longer than the text buffer.
                                           {repeated(u"x", 15000, u'y', u""), 0, 300},
                                           {repeated(u"", 15000, u'z', u".com"), 12 * 15001, 300},
                                           {u" then www.example.org", 12 * 30005, 300},
                                           {u"and www.example.com", 50, 400},
                                       });
    quillon::expect_valid_pdf(pdf, 1);
    const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
    // Only the two ordinary addresses become links, which also shows that the long word before
    // "then" did not swallow the address after it.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].uri, "http://www.example.org");
    EXPECT_EQ(links[1].uri, "http://www.example.com");
}

TEST(TextCapture, LinkBordersFollowTheSettings)
{
    const struct {
        int border, style, width;
        // Each row gives the three link settings and the exact strings expected in the
        // annotation's JSON and in the page content.
        std::vector<const char*> in_object;   // in the annotation's JSON
        std::vector<const char*> in_content;  // the underline
    } cases[] = {
        {0, 0, 0, {"\"/BS\":{\"/Type\":\"/Border\",\"/W\":0}", "\"/Border\":[0,0,0]", "\"/C\":[0,0,0]"}, {}},
        {2, 0, 1, {"\"/BS\":{\"/Type\":\"/Border\",\"/W\":2}", "\"/Border\":[0,0,2]", "\"/C\":[0,0,1]"}, {}},
        {2, 1, 2,
         {"\"/BS\":{\"/D\":[20,4],\"/S\":\"/D\",\"/Type\":\"/Border\",\"/W\":3}", "\"/Border\":[0,0,3,[20,4]]",
          "\"/C\":[0,0,1]"},
         {}},
        {1, 2, 1, {"\"/BS\":{\"/D\":[3,3],\"/S\":\"/D\",\"/Type\":\"/Border\",\"/W\":0}", "\"/C\":[0,0,1]"},
         {"[2 2] 0 d", "1.5 w"}},
        {1, 1, 0, {"\"/BS\":{\"/D\":[20,4],\"/S\":\"/D\",\"/Type\":\"/Border\",\"/W\":0}"}, {"[16 4] 0 d", "0.5 w"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("border " + std::to_string(c.border) + " style " + std::to_string(c.style));
        render_home home("text_capture/borders" + std::to_string(n));
        PrinterSettings& s = ProcessSettings();
        s.LinksBorder = c.border;
        s.LinksLineStyle = c.style;
        s.LinksLineWidth = c.width;
        // The color is packed with blue in the high byte, which the rows expect as /C [0,0,1] when
        // a border is drawn.
        s.LinksColor = 0xFF0000;  // blue
        const std::string pdf = print_runs(home, "border" + std::to_string(n++), {{u"www.example.com", 50, 100}});
        quillon::expect_valid_pdf(pdf, 1);
        const std::vector<quillon::read_link> links = quillon::pdf_links(pdf);
        ASSERT_EQ(links.size(), 1u);
        // Traced: 15 glyphs from 50 end at 230; the lower edge is 842 - 100 - 6 = 736 and the
        // upper 842 - 100 + 17 = 759.
        EXPECT_NE(links[0].object.find("\"/Rect\":[50,736,230,759]"), std::string::npos) << links[0].object;
        for (const char* part : c.in_object) EXPECT_NE(links[0].object.find(part), std::string::npos) << part;
        const std::string file = quillon::read_file(pdf);
        for (const char* part : c.in_content) EXPECT_NE(file.find(part), std::string::npos) << part;
        // Border 1 draws an underline in the page content, in the link color, along the
        // rectangle's lower edge.
        if (c.border == 1) {
            EXPECT_NE(file.find("0 0 1 RG"), std::string::npos) << "a blue underline";
            EXPECT_NE(file.find("50 736 m 230 736 l S"), std::string::npos) << "along the lower edge";
        } else {
            // Without that border, no path ending at x = 230 may appear in the content.
            EXPECT_EQ(file.find(" m 230 "), std::string::npos) << "no underline";
        }
    }
}

}  // namespace

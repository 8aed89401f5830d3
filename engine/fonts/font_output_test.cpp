/*
 * Writes fonts into PDF documents and checks the results in two ways: by searching the written
 * objects, and through outside tools (pdffonts for the font list, pdftotext and pdf_text for the
 * text read back, pdftoppm for drawing, qpdf for decrypting). The helpers in the anonymous
 * namespace do the common steps. show writes a TJ string straight into the page content and marks
 * the font used on the page. object_text cuts one object out of the written PDF, and names_after
 * collects the names after a key. find_embedded_gothic registers the URW Gothic metrics and
 * outline before finding the font for embedding. Tests that call write_all_fonts themselves set
 * fonts.count to zero before close_document, so the table is not written a second time.
 */
#include "fonts/font_table.h"

#include <cstring>
#include <regex>

#include "fonts/font_test_support.h"
#include "output_stream.h"
#include "parameters.h"
#include "security.h"
#include "text_state.h"

using namespace font_testing;

namespace {

// Shows `text` (UTF-16 units) in font `font` at (x, y) on the open page, written straight
// into the content stream the way the text operators do.
void show(pdf_document* d, int font, double y, const std::u16string& text, double size = 14)
{
    // Size and y are cut to whole numbers before formatting: a size of 14.6 would write 14 Tf, and
    // a y of 799.9 would write 799 Td.
    write_formatted(d, "BT /F%d %d Tf 50 %d Td [", font, static_cast<int>(size), static_cast<int>(y));
    for (char16_t ch : text)
        write_font_text_char(d, font, ch);
    write_string(d, "] TJ ET\n");
    // Marking the row is what makes write_page_fonts list /F<font> in the page's resources;
    // without it the Tf name would have no font behind it.
    d->fonts.rows[static_cast<size_t>(font)].used_on_page = 1;
}

std::string object_text(const std::string& pdf, int id)
{
    // Objects are found by their "<id> 0 obj " header; an id that is not there gives an empty
    // string.
    std::string start = std::to_string(id) + " 0 obj ";
    size_t at = pdf.find(start);
    if (at == std::string::npos)
        return "";
    size_t end = pdf.find("endobj", at);
    // Adding 6 keeps the closing "endobj" in the returned text, which the exact comparisons below
    // expect.
    return pdf.substr(at, end - at + 6);
}

std::string pdffonts(const std::string& path)
{
    // A non-zero exit fails the test without stopping it, and the output is returned either way.
    quillon::command_result r = quillon::run_command({"pdffonts", path});
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
}

// "/FontName /X" of the descriptor and "/BaseFont /X" of every font object.
std::vector<std::string> names_after(const std::string& pdf, const std::string& key)
{
    std::vector<std::string> names;
    // The capture stops at a space, slash, bracket, angle bracket or parenthesis. So "/BaseFont
    // /Helvetica >>" gives "Helvetica", and a #xx-escaped name comes back still escaped.
    std::regex re(key + " /([^ /\\[<>(]+)");
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), re), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

// URW Gothic from the test data with its outline from `outline`, found for embedding.
int find_embedded_gothic(pdf_document* d, const std::string& outline)
{
    std::string afm = testdata("URWGothic-Book.afm");
    add_resource(d, "FontAFM", "URWGothic-Book", afm.c_str(), nullptr);
    add_resource(d, "FontOutline", "URWGothic-Book", outline.c_str(), nullptr);
    // embed 1 makes find_font require an outline, which the FontOutline resource above supplies.
    return find_font(d, "URWGothic-Book", "winansi", 1);
}

} // namespace

TEST(FontOutput, AllFourteenStandardFontsShowTheirText)
{
    const char* names[] = {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
                           "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Times-Roman",
                           "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    // Mixes Latin-1 letters with characters that WinAnsi holds outside Latin-1 (euro, Z caron,
    // right quote, bullet), so each font's encoding is checked on both kinds.
    const std::u16string line = u"Price 10\u20AC \u00B5m \u017Dofia \u017E caf\u00E9 na\u00EFve \u00C5ngstr\u00F6m \u2019\u2022";
    std::string path = quillon::test_output_path("fonts/standard14.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 595, 842), 1);
        double y = 800;
        for (const char* name : names) {
            // The keyword "winansi" with no embedding gives each standard font in its short form.
            int f = find_font(d, name, "winansi", 0);
            ASSERT_GE(f, 0) << name;
            show(d, f, y, line);
            y -= 30;
        }
        // Symbol and ZapfDingbats are asked for with "builtin", their own encoding.
        int symbol = find_font(d, "Symbol", "builtin", 0);
        int dingbats = find_font(d, "ZapfDingbats", "builtin", 0);
        ASSERT_GE(symbol, 0);
        ASSERT_GE(dingbats, 0);
        show(d, symbol, y, u"abg");
        show(d, dingbats, y - 30, u"3456");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    for (const char* name : names) {
        // After the name, pdffonts lists the type, the encoding, then emb, sub and uni. Three
        // times no means an unembedded font with no subset and no ToUnicode map.
        std::regex row(std::string("\\n") + name + " +Type 1 +WinAnsi +no +no +no ");
        EXPECT_TRUE(std::regex_search(fonts, row)) << name << "\n" << fonts;
    }
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nSymbol +Type 1 +Symbol +no +no +no "))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nZapfDingbats +Type 1 +ZapfDingbats +no +no +no "))) << fonts;

    quillon::command_result text = quillon::run_command({"pdftotext", "-enc", "UTF-8", path, "-"});
    ASSERT_EQ(text.exit_code, 0);
    const std::string expected = "Price 10€ µm Žofia ž café naïve Ångström ’•";
    size_t count = 0;
    // Counts each place where the whole line reads back; the search restarts one byte after each
    // hit.
    for (size_t at = text.out.find(expected); at != std::string::npos; at = text.out.find(expected, at + 1))
        ++count;
    // 12 is one line per font in names, each read back in full.
    EXPECT_EQ(count, 12u) << text.out;
    // Symbol's "abg" reads back as Greek alpha, beta, gamma, showing that its built-in encoding is
    // in use.
    EXPECT_NE(text.out.find("αβγ"), std::string::npos) << text.out;
}

TEST(FontOutput, ShortFormsAndTheirEncodings)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    std::string afm = testdata("Helvetica.afm");
    add_resource(d, "FontAFM", "Helvetica", afm.c_str(), nullptr);
    int winansi = find_font(d, "Helvetica", "winansi", 0);
    int symbol = find_font(d, "Symbol", "builtin", 0);
    // Two more encodings of the same font make separate rows, each with its widths laid out by its
    // own codes.
    int ebcdic = find_font(d, "Helvetica", "ebcdic", 0);
    int macroman = find_font(d, "Helvetica", "macroman", 0);
    ASSERT_GE(ebcdic, 0);
    ASSERT_GE(macroman, 0);
    EXPECT_EQ(d->fonts.rows[static_cast<size_t>(macroman)].widths[0xDB], 556);  // currency
    EXPECT_EQ(d->fonts.rows[static_cast<size_t>(ebcdic)].widths[0xC1], 667);    // A
    // Only the output written after this point is searched, so objects written earlier cannot
    // match.
    size_t before = d->output.used;
    write_all_fonts(d);
    std::string out = written(d).substr(before);
    auto id = [&](int f) { return d->fonts.rows[static_cast<size_t>(f)].object_id; };
    // WinAnsi gives the short form: no widths, no descriptor, and the encoding given by name.
    EXPECT_EQ(object_text(out, id(winansi)),
              std::to_string(id(winansi)) +
                  " 0 obj  <</Type /Font /Subtype /Type1 /Encoding /WinAnsiEncoding /BaseFont /Helvetica >> endobj");
    // A built-in encoding writes no /Encoding entry at all.
    EXPECT_EQ(object_text(out, id(symbol)),
              std::to_string(id(symbol)) + " 0 obj  <</Type /Font /Subtype /Type1 /BaseFont /Symbol >> endobj");
    std::string e = object_text(out, id(ebcdic));
    std::smatch m;
    // The EBCDIC font points at a separate encoding object rather than a named encoding, and that
    // object's number is captured here.
    ASSERT_TRUE(std::regex_search(e, m, std::regex("/Encoding (\\d+) 0 R /BaseFont /Helvetica >>"))) << e;
    std::string differences = object_text(out, std::stoi(m[1]));
    EXPECT_NE(differences.find("/Differences[0 /.notdef "), std::string::npos);
    EXPECT_NE(differences.find("/.notdef /space /space "), std::string::npos);  // 0x3F .. 0x41
    // MacRoman is named directly, like WinAnsi.
    EXPECT_NE(object_text(out, id(macroman)).find("/Encoding /MacRomanEncoding "), std::string::npos);
    d->fonts.count = 0;  // written already
    close_document(d);
}

TEST(FontOutput, DescriptorsAndCmapFonts)
{
    doc_ptr doc = open_doc(nullptr, 14);
    pdf_document* d = doc.get();
    // Both CMaps are listed at level 13 in the font table's CMap list and are refused below that
    // level, so the document's level must reach 13.
    int heisei = find_font(d, "HeiseiMin-W3", "UniJIS-UCS2-H", 0);
    // One of the #xx-escaped names in the CJK font list, passed exactly as the list stores it.
    int chinese = find_font(d, "#B7#C2#CB#CE#5FGB2312", "GBK-EUC-H", 0);
    ASSERT_GE(heisei, 0);
    ASSERT_GE(chinese, 0);
    size_t before = d->output.used;
    write_all_fonts(d);
    std::string out = written(d).substr(before);
    // The Type0 font's /BaseFont joins the font name and the CMap with a hyphen, and its
    // descendant array holds the CID font.
    std::string type0 = object_text(out, d->fonts.rows[static_cast<size_t>(heisei)].object_id);
    EXPECT_NE(type0.find("/Subtype /Type0 /BaseFont /HeiseiMin-W3-UniJIS-UCS2-H /Encoding /UniJIS-UCS2-H "
                         "/DescendantFonts["),
              std::string::npos)
        << type0;
    // The descendant CID font carries the plain font name and points to the descriptor.
    EXPECT_NE(out.find("/Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /FontDescriptor "), std::string::npos);
    EXPECT_NE(out.find("/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 2>> "), std::string::npos);
    // Every number comes from the HeiseiMin-W3 record: ascender 723 as Ascent, descender -241 as
    // Descent, flags 6, its bbox, cap height 709, x height 450 and stem V 69. Its stem H of 0 is
    // left out.
    EXPECT_NE(out.find("/Type /FontDescriptor /Ascent 723 /CapHeight 709 /Descent -241 /Flags 6 "
                       "/FontBBox[-123 -257 1001 910] /FontName /HeiseiMin-W3 /ItalicAngle 0 /StemV 69 "
                       "/XHeight 450 >> "),
              std::string::npos)
        << out;
    // The escaped Chinese name is written once escaped, the same in /BaseFont and /FontName.
    auto bases = names_after(out, "/BaseFont");
    // Both vectors hold every name found in the output, so std::find only checks that the escaped
    // name appears at least once under each key. A name escaped a second time would turn each #
    // into #23 and miss.
    auto descriptors = names_after(out, "/FontName");
    EXPECT_NE(std::find(bases.begin(), bases.end(), "#B7#C2#CB#CE#5FGB2312"), bases.end());
    EXPECT_NE(std::find(descriptors.begin(), descriptors.end(), "#B7#C2#CB#CE#5FGB2312"), descriptors.end());
    d->fonts.count = 0;
    close_document(d);
}

TEST(FontOutput, DescriptorCutsAnglesAndLeavesOutZeroStemH)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    font_entry row;
    row.name = "My Font";
    row.italic_angle = -12.5f;
    row.stem_v = 80;
    // Zero stem H and zero x height are the values the writer leaves out of the descriptor.
    row.stem_h = 0;
    row.x_height = 0;
    row.flags = 0x60;
    // Only the first bbox value is set. The others keep font_entry's defaults, which the expected
    // text shows as -200, 1000 and 900, just as it shows Ascent 800, CapHeight 700 and Descent
    // -200.
    row.font_bbox[0] = -10.7f;
    int id = allocate_object_id(d);
    size_t before = d->output.used;
    write_font_descriptor(d, row, id, -1);
    // Traced: italic angle -12.5 is cut to -12, bbox -10.7 is cut to -10, and flags 0x60 is
    // written as 96. The space in "My Font" is written #20, and StemH and XHeight, being zero, are
    // absent.
    EXPECT_EQ(written(d).substr(before),
              std::to_string(id) + " 0 obj  <</Type /FontDescriptor /Ascent 800 /CapHeight 700 /Descent -200 "
                                   "/Flags 96 /FontBBox[-10 -200 1000 900] /FontName /My#20Font /ItalicAngle -12 "
                                   "/StemV 80 >> endobj ");
    close_document(d);
}

class EmbeddedType1 : public ::testing::TestWithParam<const char*> {};

TEST_P(EmbeddedType1, IsEmbeddedReadAndDrawn)
{
    // Runs once with the binary .pfb program and once with the text .pfa program; both must give
    // the same embedded lengths below.
    const std::string program = GetParam();
    std::string path = quillon::test_output_path("fonts/embedded-" + program + ".pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        int f = find_embedded_gothic(d, testdata("URWGothic-Book." + program));
        ASSERT_GE(f, 0);
        // 740 is URW Gothic's width for A in its AFM, so the metrics came from the registered
        // file.
        EXPECT_EQ(d->fonts.rows[static_cast<size_t>(f)].widths['A'], 740);
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        show(d, f, 100, u"Embedded Gothic \u20AC\u00E9", 24);
        end_page(d);
        close_document(d);
        // Any report, even a warning, fails the test.
        EXPECT_TRUE(d->reports.empty()) << d->reports.front().text;
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nURWGothic-Book +Type 1 +WinAnsi +yes +no +no "))) << fonts;
    EXPECT_NE(quillon::pdf_text(path).find("Embedded Gothic €é"), std::string::npos);
    std::string png = quillon::test_output_path("fonts/embedded-" + program);
    // Drawing to PNG at 36 dpi checks that a renderer can read the embedded program; any message
    // on stderr fails the test.
    quillon::command_result draw = quillon::run_command({"pdftoppm", "-r", "36", "-png", path, png});
    EXPECT_EQ(draw.exit_code, 0);
    EXPECT_EQ(draw.err, "");

    std::string pdf = read_all(path);
    std::smatch m;
    // The four lengths of the font file stream are indirect objects. Length1, Length2 and Length3
    // are the clear-text, encrypted and trailer parts of the Type 1 program, as the PDF standard
    // defines them.
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/Length (\\d+) 0 R /Length1 (\\d+) 0 R /Length2 (\\d+) 0 R "
                                                     "/Length3 (\\d+) 0 R >>  stream\r\n")));
    // Skips the "<n> 0 obj " header, whose length is the number of digits in n plus 7; for object
    // 12 that is 9 characters. stol then reads the number after it.
    auto value = [&](int i) { return std::stol(object_text(pdf, std::stoi(m[i])).substr(m[i].length() + 7)); };
    EXPECT_EQ(value(2), 888);
    EXPECT_EQ(value(3), 99217);
    EXPECT_EQ(value(4), 532);
    // 888 + 99217 + 532 = 100637. Length is the sum of the parts, so the program is stored
    // unfiltered.
    EXPECT_EQ(value(1), 888 + 99217 + 532);
}

INSTANTIATE_TEST_SUITE_P(Programs, EmbeddedType1, ::testing::Values("pfb", "pfa"));

TEST(FontOutput, UnreadableFontProgramLeavesAValidUnembeddedFont)
{
    std::string path = quillon::test_output_path("fonts/bad-program.pdf");
    // Content that cannot be read as a font program, registered in place of the outline.
    std::string bad = make_file("bad.pfb", std::string("\x80\x01\xff\xff\xff\x0f", 6) + "%!short");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        int f = find_embedded_gothic(d, bad);
        ASSERT_GE(f, 0);
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        show(d, f, 100, u"Not embedded");
        end_page(d);
        close_document(d);
        bool told = false;
        // The loss of embedding must be reported in a message containing "not embedded".
        for (const auto& r : d->reports)
            told = told || r.text.find("not embedded") != std::string::npos;
        EXPECT_TRUE(told);
    }
    quillon::expect_valid_pdf(path, 1);
    // The font still appears, as Type 1 WinAnsi with emb no, so the document stays usable without
    // the program.
    EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("\\nURWGothic-Book +Type 1 +WinAnsi +no ")));
}

TEST(FontOutput, CjkTextInAPredefinedCmapFont)
{
    std::string path = quillon::test_output_path("fonts/cjk-cmap.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        int f = find_font(d, "STSong-Light", "UniGB-UCS2-H", 0);
        ASSERT_GE(f, 0);
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        // The hex string is two 2-byte codes, which UniGB-UCS2-H reads as two characters.
        write_formatted(d, "BT /F%d 24 Tf 40 100 Td <4E2D6587> Tj ET\n", f);
        d->fonts.rows[static_cast<size_t>(f)].used_on_page = 1;
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    // pdffonts lists the Type0 font by its font-CMap name, as a CID Type 0 font over that CMap,
    // not embedded.
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nSTSong-Light-UniGB-UCS2-H +CID Type 0 +UniGB-UCS2-H +no "))) << fonts;
}

TEST(FontOutput, EmbeddedStandardFontTakesTheFullForm)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    std::string outline = testdata("URWGothic-Book.pfb");
    // An outline registered under a standard font's name, with embed 1, forces the full form
    // instead of the short one: widths, and a descriptor with a font file.
    add_resource(d, "FontOutline", "Helvetica", outline.c_str(), nullptr);
    int f = find_font(d, "Helvetica", "winansi", 1);
    ASSERT_GE(f, 0);
    size_t before = d->output.used;
    write_all_fonts(d);
    std::string out = written(d).substr(before);
    std::string font = object_text(out, d->fonts.rows[static_cast<size_t>(f)].object_id);
    // The widths run over all 256 codes and come from the core Helvetica metrics, even though the
    // outline belongs to another font.
    EXPECT_NE(font.find("/Subtype /Type1 /FirstChar 0 /LastChar 255 /Widths[  278 278"), std::string::npos) << font;
    EXPECT_NE(font.find(" 667 667 722"), std::string::npos);  // A B C
    EXPECT_NE(font.find("]  /Encoding /WinAnsiEncoding /BaseFont /Helvetica /FontDescriptor "), std::string::npos);
    // The descriptor's values are Helvetica's as well; /FontFile follows because the program is
    // embedded.
    EXPECT_NE(out.find("/Flags 32 /FontBBox[-166 -225 1000 931] /FontName /Helvetica /ItalicAngle 0 /StemV 88 "
                       "/StemH 76 /XHeight 523 /FontFile "),
              std::string::npos);
    d->fonts.count = 0;
    close_document(d);
}

TEST(FontOutput, HexDebugFlagWritesTheProgramAsAsciiHex)
{
    std::string path = quillon::test_output_path("fonts/embedded-hex.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        // The 'a' switch makes the program be written ASCII-hex encoded.
        d->switches[static_cast<unsigned char>('a')] = 1;
        int f = find_embedded_gothic(d, testdata("URWGothic-Book.pfb"));
        ASSERT_GE(f, 0);
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        show(d, f, 100, u"Hex program", 24);
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string pdf = read_all(path);
    EXPECT_NE(pdf.find("/Filter /ASCIIHexDecode /Length "), std::string::npos);
    EXPECT_NE(pdf.find(" stream\r\n2521"), std::string::npos);  // "%!" in hex
    EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("\\nURWGothic-Book +Type 1 +WinAnsi +yes ")));
    EXPECT_NE(quillon::pdf_text(path).find("Hex program"), std::string::npos);
}

TEST(FontOutput, EncodingFilesInBothFormsGiveDifferencesViewersRead)
{
    // Both files map the same codes: 65 to Euro, 0x42 (66) to Zcaron, 67 to A and 32 to space. One
    // file uses glyph names and the other Unicode values, and both accept decimal and hex codes.
    std::string names = make_file("shuffle-names.enc", "% glyph-name form\nEuro 65\nZcaron 0x42\nA 67\nspace 32\n");
    std::string unicode = make_file("shuffle-unicode.enc", "0x20AC 65\n0x017D 0x42\n0x0041 67\n0x0020 32\n");
    std::string path = quillon::test_output_path("fonts/encoding-files.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        std::string afm = testdata("Helvetica.afm");
        add_resource(d, "FontAFM", "Helvetica", afm.c_str(), nullptr);
        add_resource(d, "Encoding", "shuffle-names", names.c_str(), nullptr);
        add_resource(d, "Encoding", "shuffle-unicode", unicode.c_str(), nullptr);
        int by_name = find_font(d, "Helvetica", "shuffle-names", 0);
        int by_unicode = find_font(d, "Helvetica", "shuffle-unicode", 0);
        ASSERT_GE(by_name, 0);
        ASSERT_GE(by_unicode, 0);
        // Code 'B' is 66, which the file maps to Zcaron, so it takes Zcaron's width of 611.
        EXPECT_EQ(d->fonts.rows[static_cast<size_t>(by_name)].widths['B'], 611);  // Zcaron
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        for (int f : {by_name, by_unicode}) {
            // Under either encoding, "ABC C" reads back as "€ŽA A": A and B become Euro and
            // Zcaron, C becomes A, and the space stays a space.
            write_formatted(d, "BT /F%d 20 Tf 40 %d Td (ABC C) Tj ET\n", f, f == by_name ? 120 : 60);
            d->fonts.rows[static_cast<size_t>(f)].used_on_page = 1;
        }
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string text = quillon::pdf_text(path);
    size_t first = text.find("€ŽA A");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_NE(text.find("€ŽA A", first + 1), std::string::npos) << text;
    std::string pdf = read_all(path);
    // An unmapped code must not fall back to a standard encoding's name, so no run such as "/space
    // /exclam" may appear.
    EXPECT_EQ(pdf.find("/space /exclam"), std::string::npos);  // only the names the files give
    // Codes 31 and 33 are unmapped and written as /.notdef around code 32's /space. Likewise 64
    // and 68 bracket the run Euro, Zcaron, A.
    EXPECT_NE(pdf.find("/.notdef /space /.notdef "), std::string::npos);
    EXPECT_NE(pdf.find("/.notdef /Euro /Zcaron /A /.notdef "), std::string::npos);
}

TEST(FontOutput, FullFormOfAnUnembeddedMetricsFont)
{
    // A minimal AFM: a name with parentheses, italic angle -12.5, a fractional bbox value, x
    // height 0, and metrics only for space (300) and A (700).
    std::string afm = make_file("full-form.afm",
                                "StartFontMetrics 2.0\nFontName Full(Form)\nFamilyName Full\nWeight Medium\n"
                                "ItalicAngle -12.5\nFontBBox -10.5 -20 1000 900\nCapHeight 650\nXHeight 0\n"
                                "Ascender 700\nDescender -200\nEncodingScheme AdobeStandardEncoding\n"
                                "StartCharMetrics 2\nC 32 ; WX 300 ; N space ;\nC 65 ; WX 700 ; N A ;\n"
                                "EndCharMetrics\nEndFontMetrics\n");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontAFM", "Full(Form)", afm.c_str(), nullptr);
    // It is the first font of the document, so its row is 0.
    int f = find_font(d, "Full(Form)", "winansi", 0);
    ASSERT_EQ(f, 0);
    const int id = d->fonts.rows[0].object_id;
    size_t before = d->output.used;
    write_all_fonts(d);
    std::string widths;
    // Every code but 'A' (65) gets 300, which is the AFM's space width; 'A' gets 700. The writer
    // puts 16 widths on each line, and each line ends in a space.
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col)
            widths += row * 16 + col == 'A' ? " 700" : " 300";
        widths += ' ';
    }
    // The font and its descriptor are written back to back, the descriptor taking the next object
    // id. Parentheses in the name become #28 and #29, -12.5 is cut to -12 and -10.5 to -10, and
    // the zero x height is left out.
    const std::string expected =
        std::to_string(id) + " 0 obj  <</Type /Font /Subtype /Type1 /FirstChar 0 /LastChar 255 /Widths[ " + widths +
        "]  /Encoding /WinAnsiEncoding /BaseFont /Full#28Form#29 /FontDescriptor " + std::to_string(id + 1) +
        " 0 R >> endobj " + std::to_string(id + 1) +
        " 0 obj  <</Type /FontDescriptor /Ascent 700 /CapHeight 650 /Descent -200 /Flags 96 "
        "/FontBBox[-10 -20 1000 900] /FontName /Full#28Form#29 /ItalicAngle -12 /StemV 109 >> endobj ";
    EXPECT_EQ(written(d).substr(before), expected);
    d->fonts.count = 0;
    close_document(d);
}

class EncryptedType1 : public ::testing::TestWithParam<bool> {};

TEST_P(EncryptedType1, ProgramIsEncryptedWithTheDocument)
{
    // The true case runs with the 'a' switch, so both the hex and the binary program go through
    // encryption.
    const bool hex = GetParam();
    std::string path = quillon::test_output_path(std::string("fonts/embedded-encrypted") + (hex ? "-hex" : "") + ".pdf");
    {
        doc_ptr doc(new_document());
        pdf_document* d = doc.get();
        // With compression off, encryption is the only thing between the program and the file
        // bytes, and the search for the program header below relies on that.
        d->compression_level = 0;
        d->switches[static_cast<unsigned char>('a')] = hex ? 1 : 0;
        ASSERT_EQ(open_output_file(d, path.c_str()), 1);
        ASSERT_EQ(set_security(d, 1, 4, 16, "owner", "user"), 1);
        int f = find_embedded_gothic(d, testdata("URWGothic-Book.pfb"));
        ASSERT_GE(f, 0);
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        show(d, f, 100, u"Secret Gothic", 24);
        end_page(d);
        close_document(d);
    }
    // The file must open with the user password.
    quillon::expect_valid_pdf(path, 1, "user");
    EXPECT_EQ(read_all(path).find("%!PS-AdobeFont"), std::string::npos);  // not in the clear
    quillon::command_result r = quillon::run_command({"pdffonts", "-upw", "user", path});
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\\nURWGothic-Book +Type 1 +WinAnsi +yes "))) << r.out;
    EXPECT_NE(quillon::pdf_text(path, "user").find("Secret Gothic"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(HexOrBinary, EncryptedType1, ::testing::Bool());

TEST(FontOutput, CmapFontOfAnEncryptedDocumentKeepsItsOrdering)
{
    std::string path = quillon::test_output_path("fonts/cjk-encrypted.pdf");
    {
        doc_ptr doc(new_document());
        pdf_document* d = doc.get();
        d->compression_level = 0;
        ASSERT_EQ(open_output_file(d, path.c_str()), 1);
        ASSERT_EQ(set_security(d, 1, 4, 16, "owner", "user"), 1);
        int f = find_font(d, "STSong-Light", "UniGB-UCS2-H", 0);
        ASSERT_GE(f, 0);
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        write_formatted(d, "BT /F%d 24 Tf 40 100 Td <4E2D6587> Tj ET\n", f);
        d->fonts.rows[static_cast<size_t>(f)].used_on_page = 1;
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1, "user");
    std::string plain = quillon::test_output_path("fonts/cjk-encrypted-decrypted.pdf");
    // After decryption, the CIDSystemInfo strings must read back as Adobe and GB1, so these
    // strings were encrypted along with the rest of the document.
    quillon::command_result r = quillon::run_command({"qpdf", "--password=user", "--decrypt", path, plain});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string pdf = read_all(plain);
    EXPECT_NE(pdf.find("/Registry (Adobe)"), std::string::npos);
    EXPECT_NE(pdf.find("/Ordering (GB1)"), std::string::npos);
}

TEST(FontOutput, TextOperatorsShowEmbeddedAndStandardFonts)
{
    std::string path = quillon::test_output_path("fonts/text-operators.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        // Resources given as parameters, in the form name==path.
        std::string value = "URWGothic-Book==" + testdata("URWGothic-Book.afm");
        set_parameter(d, "FontAFM", value.c_str());
        value = "URWGothic-Book==" + testdata("URWGothic-Book.pfb");
        set_parameter(d, "FontOutline", value.c_str());
        int gothic = find_font(d, "URWGothic-Book", "winansi", 1);
        int helvetica = find_font(d, "Helvetica", "winansi", 0);
        ASSERT_GE(gothic, 0);
        ASSERT_GE(helvetica, 0);
        ASSERT_EQ(begin_page(d, 400, 300), 1);
        set_font(d, helvetica, 20);
        set_text_position(d, 40, 200);
        show_text(d, "Hello Helvetica");
        // 667 is Helvetica's width for A in thousandths of the size: 667 * 10 / 1000 = 6.67.
        EXPECT_DOUBLE_EQ(string_width(d, "A", helvetica, 10), 6.67);
        set_font(d, gothic, 20);
        set_text_position(d, 40, 150);
        show_text(d, "Gothic embedded");
        // Single characters given by Unicode code point; euro, micro and Z caron all have WinAnsi
        // codes.
        show_char_at(d, 0x20AC, 40, 100);
        show_char_at(d, 0x00B5, 60, 100);
        show_char_at(d, 0x017D, 80, 100);
        end_page(d);
        close_document(d);
        // Every report becomes a failure, each with its own message.
        for (const auto& r : d->reports)
            ADD_FAILURE() << r.text;
    }
    quillon::expect_valid_pdf(path, 1);
    std::string text = quillon::pdf_text(path);
    EXPECT_NE(text.find("Hello Helvetica"), std::string::npos) << text;
    EXPECT_NE(text.find("Gothic embedded"), std::string::npos) << text;
    EXPECT_NE(text.find("€"), std::string::npos) << text;
    EXPECT_NE(text.find("µ"), std::string::npos) << text;
    EXPECT_NE(text.find("Ž"), std::string::npos) << text;
    EXPECT_TRUE(std::regex_search(pdffonts(path), std::regex("\\nURWGothic-Book +Type 1 +WinAnsi +yes ")));
}

// Symbol and ZapfDingbats asked for with a text encoding keep their built-in encoding (an
// installed font of that name would be written as the standard font with a text encoding
// over it: nothing drawn, Latin letters read back).
TEST(FontOutput, SymbolicStandardFontsKeepTheirBuiltInEncoding)
{
    std::string path = quillon::test_output_path("fonts/symbolic-standard-winansi.pdf");
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        // A text encoding, and "host" (which find_font reads as winansi), both fall back to the
        // built-in encoding for these two fonts.
        int symbol = find_font(d, "Symbol", "winansi", 0);
        int dingbats = find_font(d, "ZapfDingbats", "host", 0);
        ASSERT_GE(symbol, 0);
        ASSERT_GE(dingbats, 0);
        // Asking again with "builtin" returns the same row, so only one row exists for each font.
        EXPECT_EQ(find_font(d, "Symbol", "builtin", 0), symbol);
        EXPECT_EQ(find_font(d, "ZapfDingbats", "builtin", 0), dingbats);
        EXPECT_EQ(d->fonts.rows[static_cast<size_t>(symbol)].encoding, FONT_ENCODING_BUILTIN);
        show(d, symbol, 150, u"abgd");
        show(d, dingbats, 100, u"3456");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string pdf = quillon::read_file(path);
    // No font in this file uses WinAnsi, so the name must not appear anywhere.
    EXPECT_EQ(pdf.find("WinAnsiEncoding"), std::string::npos);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nSymbol +Type 1 +Symbol +no +no +no "))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nZapfDingbats +Type 1 +ZapfDingbats +no +no +no "))) << fonts;
    quillon::command_result text = quillon::run_command({"pdftotext", "-enc", "UTF-8", path, "-"});
    EXPECT_NE(text.out.find("αβγδ"), std::string::npos) << text.out;
    // ZapfDingbats codes "3456" must read back as the four marks expected here.
    EXPECT_NE(text.out.find("✓✔✕✖"), std::string::npos) << text.out;
}

// Characters shown one at a time (as the print path shows them) in fonts over predefined CMaps
// read back as themselves.
TEST(FontOutput, CharactersShownInCmapFontsReadBack)
{
    // pdftotext needs the GBK-EUC-H CMap file from poppler-data to map the codes back to text.
    if (!std::ifstream("/usr/share/poppler/cMap/Adobe-GB1/GBK-EUC-H"))
        GTEST_SKIP() << "needs poppler-data";
    std::string path = quillon::test_output_path("fonts/cjk-cmap-characters.pdf");
    const std::u16string line = u"\u4E2D\u6587\u5B57";
    {
        doc_ptr doc = open_doc(path.c_str());
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        double y = 150;
        // The same three characters go through GBK-EUC-H and then through UniGB-UCS2-H, and both
        // lines must read back alike.
        for (const char* cmap : {"GBK-EUC-H", "UniGB-UCS2-H"}) {
            int f = find_font(d, "STSong-Light", cmap, 0);
            ASSERT_GE(f, 0) << cmap;
            set_font(d, f, 24);
            for (size_t i = 0; i < line.size(); ++i)
                show_char_at(d, line[i], 40 + 24.0 * double(i), y);
            y -= 50;
        }
        end_page(d);
        close_document(d);
        // No reports are allowed for either CMap.
        EXPECT_TRUE(d->reports.empty());
    }
    quillon::expect_valid_pdf(path, 1);
    quillon::command_result text = quillon::run_command({"pdftotext", "-enc", "UTF-8", path, "-"});
    // pdftotext writes one line for each row of characters, then an empty line, then a form feed
    // at the end of the page.
    EXPECT_EQ(text.out, "中文字\n中文字\n\n\f");
}

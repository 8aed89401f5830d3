#include "fonts/truetype_font.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "fonts/sfnt_test_font.h"
#include "fonts/truetype_test_support.h"
#include "parameters.h"

using namespace truetype_testing;


TEST_F(TrueTypeFonts, WindowsFacesWholeAndNotEmbedded) {
    const std::u16string line = u"Quillon caf\u00E9 na\u00EFve";
    struct row {
        const char* face;
        int embed;
        const char* base_font;
    };
    const row rows[] = {
        {"Arial", 0, "Arial"},
        {"Times New Roman", 1, "Times New Roman"},
        {"Courier New,Bold", 1, "Courier New,Bold"},
    };
    std::string path = quillon::test_output_path("fonts/truetype-faces.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 400, 300), 1);
        int y = 250;
        for (const auto& r : rows) {
            int f = find_host_font(d, r.face, r.embed);
            ASSERT_GE(f, 0) << r.face;
            const font_entry& e = d->fonts.rows[size_t(f)];
            EXPECT_EQ(e.kind, FONT_KIND_TRUETYPE);
            EXPECT_EQ(e.is_cjk, 0);
            EXPECT_EQ(e.encoding, ENCODING_WINANSI);
            EXPECT_TRUE(e.host_font);
            show(d, f, y, line);
            y -= 40;
        }
        // The same faces through find_font: the installed font by name.
        int f = find_font(d, "Arial", "winansi", 1);
        ASSERT_GE(f, 0);
        EXPECT_EQ(d->fonts.rows[size_t(f)].base_font_name, "LiberationSans");
        EXPECT_EQ(d->fonts.rows[size_t(f)].widths['A'], 666);
        show(d, f, y, line);
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nArial +TrueType +WinAnsi +no +no "))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nTimes New Roman +TrueType +WinAnsi +yes +no "))) << fonts;
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nCourier New,Bold +TrueType +WinAnsi +yes +no "))) << fonts;
    std::string text = text_of(path);
    size_t count = 0;
    for (size_t at = text.find(utf8(line)); at != std::string::npos; at = text.find(utf8(line), at + 1))
        ++count;
    EXPECT_EQ(count, 4u) << text;
    EXPECT_GT(dark_pixels(path), 200);
}

TEST_F(TrueTypeFonts, ChineseSubsetWithToUnicode) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    // ☰ and ≈ are composite glyphs; ⺅ refers to the glyph of another character.
    const std::u16string line = u"\u4E2D\u6587\u5B57\u4F53\u2630\u2248\u2E85\u4E2D\u6587";
    std::string path = quillon::test_output_path("fonts/truetype-cjk-subset.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        int f = find_host_font(d, "SimSun", 1);
        ASSERT_GE(f, 0);
        EXPECT_EQ(d->fonts.rows[size_t(f)].charset, GB2312_CHARSET);
        EXPECT_EQ(d->fonts.rows[size_t(f)].is_cjk, 1);
        show(d, f, 120, line);
        EXPECT_EQ(d->fonts.rows[size_t(f)].used_chars.size(), 7u);  // repeated characters count once
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("ABCDEF\\+SimSun +CID TrueType +Identity-H +yes +yes +yes")))
        << fonts;
    std::string text = text_of(path);
    EXPECT_NE(text.find(utf8(line)), std::string::npos) << text;
    EXPECT_GT(dark_pixels(path), 100);

    // The embedded subset, as a viewer would extract it.
    std::string dir = quillon::test_output_path("fonts/cjk-extract/x");
    dir = dir.substr(0, dir.size() - 2);
    for (auto& e : std::filesystem::directory_iterator(dir))
        std::filesystem::remove(e.path());
    quillon::command_result r = quillon::run_command({"sh", "-c", "cd \"$0\" && mutool extract \"$1\"", dir, path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string subset;
    for (auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".ttf")
            subset = e.path();
    ASSERT_FALSE(subset.empty());
    EXPECT_LT(std::filesystem::file_size(subset) * 50, std::filesystem::file_size("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"));
    if (have_fonttools()) {
        quillon::command_result t = quillon::run_command({"ttx", "-q", "-o", "-", subset});
        EXPECT_EQ(t.exit_code, 0) << t.err;
        EXPECT_EQ(t.err, "");
        // Glyph 0 is the font's own glyph 0; every used glyph after it,
        // components resolved, has the outline of the font's own glyph for
        // its character.
        quillon::command_result py = quillon::run_command(
            {"/usr/bin/python3", "-c",
             "import sys\nfrom fontTools.ttLib import TTFont\n"
             "s=TTFont(sys.argv[1]); o=TTFont(sys.argv[2], fontNumber=0)\n"
             "sg=s['glyf']; og=o['glyf']; order=s.getGlyphOrder(); cmap=o.getBestCmap()\n"
             "coords=lambda g,t: list(g.getCoordinates(t)[0]) if g.numberOfContours else []\n"
             "bad=[c for i,c in enumerate(sys.argv[3]) if coords(sg[order[i+1]],sg) != coords(og[cmap[ord(c)]],og)]\n"
             "bad+=['notdef'] if coords(sg[order[0]],sg) != coords(og[o.getGlyphOrder()[0]],og) else []\n"
             "print(s['maxp'].numGlyphs, len(bad))",
             subset, "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", utf8(u"\u4E2D\u6587\u5B57\u4F53\u2630\u2248\u2E85")});
        ASSERT_EQ(py.exit_code, 0) << py.err;
        std::istringstream in(py.out);
        int glyphs = 0, bad = -1;
        in >> glyphs >> bad;
        EXPECT_GT(glyphs, 8) << py.out;  // the components follow glyph 0 and the used glyphs
        EXPECT_EQ(bad, 0) << py.out;
    }
}

TEST_F(TrueTypeFonts, ChineseInTheGbkCodePage) {
    if (!std::filesystem::exists("/usr/share/poppler/cMap/Adobe-GB1"))
        GTEST_SKIP() << "needs poppler-data to read GBK text back";
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::u16string line = u"\u4E2D\u6587\u5B57\u4F53\u6D4B\u8BD5";
    std::string path = quillon::test_output_path("fonts/truetype-cjk-gbk.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        int f = find_host_font(d, "SimSun", 0);
        ASSERT_GE(f, 0);
        show(d, f, 120, line);
        end_page(d);
        close_document(d);
        std::string pdf = quillon::read_file(path);
        EXPECT_NE(pdf.find("/Encoding /GBK2K-H "), std::string::npos);
        EXPECT_NE(pdf.find("/Registry(Adobe) /Ordering(GB1) /Supplement 4 "), std::string::npos);
    }
    quillon::expect_valid_pdf(path, 1);
    EXPECT_NE(text_of(path).find(utf8(line)), std::string::npos);
}

TEST_F(TrueTypeFonts, ToUnicodeBlocksHoldAtMostHundredRows) {
    std::string path = quillon::test_output_path("fonts/truetype-tounicode-blocks.pdf");
    std::u16string line;
    for (char16_t c = 0x4E00; c < 0x4E00 + 250; ++c)
        line.push_back(c);
    setenv("QUILLON_CODEPAGE", "936", 1);
    {
        doc_ptr doc = open_doc(path, 0);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 600, 200), 1);
        int f = find_host_font(d, "SimSun", 1);
        ASSERT_GE(f, 0);
        show(d, f, 120, line);
        end_page(d);
        close_document(d);
    }
    std::string pdf = quillon::read_file(path);
    std::regex block("(\\d+) beginbfrange\n");
    std::vector<std::string> counts;
    for (std::sregex_iterator it(pdf.begin(), pdf.end(), block), end; it != end; ++it)
        counts.push_back((*it)[1]);
    EXPECT_EQ(counts, (std::vector<std::string>{"100", "100", "50"}));
    EXPECT_NE(pdf.find("<00FA> <00FA> <4EF9>\nendbfrange\n"), std::string::npos);
    quillon::expect_valid_pdf(path, 1);
    EXPECT_NE(text_of(path).find(utf8(line.substr(0, 20))), std::string::npos);
}

TEST_F(TrueTypeFonts, FontFilesByResource) {
    std::string path = quillon::test_output_path("fonts/truetype-files.pdf");
    const char* cff = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    bool have_cff = bool(std::ifstream(cff));
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        add_resource(d, "FontOutline", "Serif", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
                     nullptr);
        add_resource(d, "FontOutline", "Nimbus", cff, nullptr);
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        int f = find_font(d, "Serif", "winansi", 1);
        ASSERT_GE(f, 0);
        const font_entry& e = d->fonts.rows[size_t(f)];
        EXPECT_EQ(e.name, "Liberation Serif Italic");
        EXPECT_EQ(e.base_font_name, "LiberationSerif-Italic");
        EXPECT_LT(e.italic_angle, 0);
        EXPECT_TRUE(e.flags & 0x40);
        show(d, f, 150, u"Serif italic caf\u00E9");
        if (have_cff) {
            int g = find_font(d, "Nimbus", "winansi", 1);
            ASSERT_GE(g, 0);
            EXPECT_EQ(d->fonts.rows[size_t(g)].kind, FONT_KIND_OPENTYPE_CFF);
            show(d, g, 100, u"Nimbus caf\u00E9");
        }
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nLiberation Serif Italic +TrueType +WinAnsi +yes +no "))) << fonts;
    if (have_cff) {
        EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nNimbus Sans +Type 1C +WinAnsi +yes +no "))) << fonts;
    }
    std::string text = text_of(path);
    EXPECT_NE(text.find("Serif italic caf\xC3\xA9"), std::string::npos) << text;
    EXPECT_GT(dark_pixels(path), 100);
}

TEST_F(TrueTypeFonts, DamagedFontFilesAreRefusedAndReported) {
    using namespace sfnt_test;
    struct row {
        const char* what;
        bytes font;
        int embed;
    };
    font_spec restricted = default_spec();
    restricted.fs_type = 2;
    table_set no_hmtx = build_tables(default_spec());
    no_hmtx.erase("hmtx");
    table_set zero_em = build_tables(default_spec());
    set16(zero_em["head"], 18, 0);
    bytes sound = default_font();
    const row rows[] = {
        {"restricted", assemble(build_tables(restricted)), 1},
        {"no-hmtx", assemble(no_hmtx), 0},
        {"zero-em", assemble(zero_em), 0},
        {"truncated", bytes(sound.begin(), sound.begin() + 300), 0},
    };
    doc_ptr doc = open_doc("");
    pdf_document* d = doc.get();
    d->switches[size_t('h')] = 1;  // no installed fonts for these names
    for (const auto& r : rows) {
        std::string file = quillon::test_output_path(std::string("fonts/damaged-") + r.what + ".ttf");
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r.font.data()), long(r.font.size()));
        add_resource(d, "FontOutline", r.what, file.c_str(), nullptr);
        size_t reports = d->reports.size();
        EXPECT_EQ(find_font(d, r.what, "winansi", r.embed), -1) << r.what;
        EXPECT_GT(d->reports.size(), reports) << r.what;
    }
    EXPECT_EQ(d->fonts.count, 0);
    // The sound font loads, and the same restricted font without embedding too.
    std::string file = quillon::test_output_path("fonts/damaged-none.ttf");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(sound.data()), long(sound.size()));
    add_resource(d, "FontOutline", "sound", file.c_str(), nullptr);
    EXPECT_GE(find_font(d, "sound", "winansi", 1), 0);
    EXPECT_GE(find_font(d, "restricted", "winansi", 0), 0);
}

TEST_F(TrueTypeFonts, UnknownAndOverlongFacesAreNotFound) {
    const std::string face31 = "Quillon Face Name Of 31 Letters";
    const std::string face32 = "Quillon Face Name Of 32 Letters!";
    ASSERT_EQ(face31.size(), 31u);
    ASSERT_EQ(face32.size(), 32u);
    std::string file;
    int index = 0;
    ASSERT_TRUE(quillon::resolve_font_face(face32, 0, false, file, index));  // installed, but too long a name
    doc_ptr doc = open_doc("");
    pdf_document* d = doc.get();
    EXPECT_EQ(find_host_font(d, "No Such Font", 0), -1);
    EXPECT_EQ(find_host_font(d, face32.c_str(), 0), -1);
    EXPECT_GE(find_host_font(d, face31.c_str(), 0), 0);
    int bold_italic = find_host_font(d, "Arial,BoldItalic", 0);
    ASSERT_GE(bold_italic, 0);
    EXPECT_TRUE(d->fonts.rows[size_t(bold_italic)].flags & 0x40);  // italic
    EXPECT_EQ(d->fonts.rows[size_t(bold_italic)].base_font_name, "LiberationSans-BoldItalic");
}

TEST_F(TrueTypeFonts, FontObjectsByteForByte) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    std::string path = quillon::test_output_path("fonts/truetype-objects.pdf");
    std::string widths;
    int arial = -1, simsun = -1, embedded = -1;
    {
        doc_ptr doc = open_doc(path, 0);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        arial = find_host_font(d, "Arial", 0);
        simsun = find_host_font(d, "SimSun", 0);
        embedded = find_host_font(d, "WenQuanYi Zen Hei", 1);
        ASSERT_GE(arial, 0);
        ASSERT_GE(simsun, 0);
        ASSERT_GE(embedded, 0);
        const font_entry& a = d->fonts.rows[size_t(arial)];
        for (int line = 0; line < 16; ++line) {
            for (int i = 0; i < 16; ++i) {
                widths.push_back(' ');
                widths.append(std::to_string(a.widths[line * 16 + i]));
            }
            widths.push_back(' ');
        }
        show(d, arial, 150, u"Arial");
        show(d, simsun, 100, u"\u4E2D");
        show(d, embedded, 50, u"\u4E2D\u6587\u4E2D");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string pdf = quillon::read_file(path);
    std::smatch m;
    // The simple font: names the installed font, 256 widths in 16 lines.
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("(\\d+) 0 obj  <</Type /Font /Subtype /TrueType /Name /F" +
                                                         std::to_string(arial) + " ")));
    std::string simple = "/BaseFont /Arial  /FirstChar 0 /LastChar 255 /Widths [ " + widths +
                         "] /Encoding /WinAnsiEncoding /FontDescriptor ";
    EXPECT_EQ(pdf.compare(size_t(m.position(0) + m.length(0)), simple.size(), simple), 0)
        << pdf.substr(size_t(m.position(0)), 400);
    // The CJK font over the code page's CMap, with the widths of its Latin letters (the space, the
    // exclamation mark, ... the tilde).
    EXPECT_TRUE(std::regex_search(pdf, std::regex("0 obj  <</Type /Font /Subtype /Type0 /BaseFont /SimSun "
                                                  "/DescendantFonts \\[\\d+ 0 R\\] /Encoding /GBK2K-H >> endobj ")));
    EXPECT_TRUE(std::regex_search(pdf, std::regex("0 obj  <</Type /Font /Subtype /CIDFontType2 /BaseFont /SimSun "
                                                  "/WinCharSet 134/FontDescriptor \\d+ 0 R /CIDSystemInfo << "
                                                  "/Registry\\(Adobe\\) /Ordering\\(GB1\\) /Supplement 4 >> "
                                                  "/W \\[1 \\[299 299 (\\d+ ){92}599\\] \\] >> endobj ")));
    // The embedded CJK font: Identity-H, a subset and its ToUnicode map.
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/Subtype /Type0 /Name /F" + std::to_string(embedded) +
                                                  " /BaseFont /ABCDEF\\+WenQuanYi#20Zen#20Hei /DescendantFonts "
                                                  "\\[\\d+ 0 R\\] /Encoding /Identity-H /ToUnicode \\d+ 0 R >> endobj ")));
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/Registry \\(Adobe\\) /Ordering \\(Identity\\) /Supplement 0 >> "
                                                  "/DW 1000 >> endobj ")));
    EXPECT_NE(pdf.find(" def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfrange\n"
                       "<0001> <0001> <4E2D>\n<0002> <0002> <6587>\nendbfrange\nendcmap "),
              std::string::npos);
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/Length \\d+ 0 R /Length1 \\d+ 0 R >>  stream\r\n")));
}

TEST_F(TrueTypeFonts, ThroughTheTextOperators) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::u16string cjk = u"\u4E2D\u6587\u2630";
    std::string path = quillon::test_output_path("fonts/truetype-text-operators.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        int arial = find_host_font(d, "Arial", 1);
        int simsun = find_host_font(d, "SimSun", 1);
        ASSERT_GE(arial, 0);
        ASSERT_GE(simsun, 0);
        set_font(d, arial, 18);
        set_text_position(d, 30, 150);
        show_text(d, "Quillon text");
        set_font(d, simsun, 18);
        double x = 30;
        for (char16_t c : cjk) {
            show_char_at(d, c, x, 100);
            x += 20;
        }
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string text = text_of(path);
    EXPECT_NE(text.find("Quillon text"), std::string::npos) << text;
    EXPECT_NE(text.find(utf8(cjk)), std::string::npos) << text;
    EXPECT_GT(dark_pixels(path), 100);
}

// An installed OpenType font with CFF outlines through the print path is embedded with its
// CFF table, as find_font embeds the same file.
TEST_F(TrueTypeFonts, InstalledCffFontIsEmbeddedWithItsProgram) {
    if (!std::ifstream("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"))
        GTEST_SKIP() << "needs fonts-urw-base35";
    const std::u16string line = u"Nimbus caf\u00E9 na\u00EFve";
    std::string path = quillon::test_output_path("fonts/truetype-installed-cff.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        int host = find_host_font(d, "Nimbus Sans", 1);
        ASSERT_GE(host, 0);
        const font_entry& e = d->fonts.rows[size_t(host)];
        EXPECT_EQ(e.kind, FONT_KIND_OPENTYPE_CFF);
        EXPECT_GT(e.cff_length, 1000u);
        show(d, host, 150, line);
        int named = find_font(d, "Nimbus Sans", "winansi", 1);
        ASSERT_GE(named, 0);
        EXPECT_EQ(d->fonts.rows[size_t(named)].cff_offset, e.cff_offset);
        EXPECT_EQ(d->fonts.rows[size_t(named)].cff_length, e.cff_length);
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("\\nNimbus Sans +Type 1C +WinAnsi +yes +no "))) << fonts;
    EXPECT_NE(text_of(path).find(utf8(line)), std::string::npos);
    EXPECT_GT(dark_pixels(path), 50);
}

// Embedding is asked for with 0 or 1; any other value is refused, as find_font refuses it.
TEST_F(TrueTypeFonts, EmbedFlagOtherThanZeroOrOneIsRefused) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    doc_ptr doc = open_doc("");
    pdf_document* d = doc.get();
    for (int embed : {2, -1, 7}) {
        EXPECT_EQ(find_host_font(d, "SimSun", embed), -1) << embed;
        EXPECT_EQ(find_host_font(d, "Arial", embed), -1) << embed;
    }
    EXPECT_EQ(d->fonts.count, 0);
    EXPECT_GE(find_host_font(d, "SimSun", 1), 0);
}

// A ToUnicode map with many ranges reads back whole in a reader that takes one range a line.
TEST_F(TrueTypeFonts, ToUnicodeRangesStandOneALine) {
    if (quillon::run_command({"/usr/bin/python3", "-c", "import pypdf"}).exit_code != 0)
        GTEST_SKIP() << "needs python3-pypdf";
    setenv("QUILLON_CODEPAGE", "936", 1);
    std::u16string line;
    for (char16_t c = 0x4E00; c < 0x4E00 + 40; ++c)
        line.push_back(c);
    std::string path = quillon::test_output_path("fonts/truetype-tounicode-lines.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 800, 200), 1);
        int f = find_host_font(d, "SimSun", 1);
        ASSERT_GE(f, 0);
        show(d, f, 120, line);
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    quillon::command_result r = quillon::run_command(
        {"/usr/bin/python3", "-c",
         "import sys, pypdf\nsys.stdout.buffer.write(pypdf.PdfReader(sys.argv[1]).pages[0].extract_text().encode())",
         path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(utf8(line)), std::string::npos) << r.out;
}

// Text shown with show_text in a font embedded as an Identity-H subset: its characters are
// mapped through the subset as show_char_at maps them (8-bit text in the ANSI code page, or
// UTF-16BE text).
TEST_F(TrueTypeFonts, ShowTextInAnIdentitySubset) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    std::string path = quillon::test_output_path("fonts/truetype-show-text-identity.pdf");
    {
        doc_ptr doc = open_doc(path, 0);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        int simsun = find_host_font(d, "SimSun", 1);
        ASSERT_GE(simsun, 0);
        set_font(d, simsun, 18);
        set_text_position(d, 30, 150);
        show_text(d, "by \xD6\xD0");  // GBK bytes of U+4E2D
        set_text_position(d, 30, 100);
        show_text_len(d, "\xFE\xFF\x4E\x00\x00y", 6);  // UTF-16BE: U+4E00 y
        show_char_at(d, 0x4E2D, 30, 50);
        EXPECT_EQ(d->fonts.rows[size_t(simsun)].used_chars.size(), 5u);  // b y space U+4E2D U+4E00
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string pdf = quillon::read_file(path);
    EXPECT_NE(pdf.find("<0001000200030004>Tj "), std::string::npos);
    EXPECT_NE(pdf.find("<00050002>Tj "), std::string::npos);
    // The Latin letters keep their own widths (/W), so the line reads as it was shown.
    EXPECT_EQ(text_of(path), utf8(u"by \u4E2D\n\u4E00y\n\u4E2D\n\n\f"));
}

// Text shown with show_text in an Identity-H subset advances the text position, and is
// underlined, by the widths a reader takes from the written font for its characters, not by
// the bytes given: a line shown in two pieces (the second placed where the engine says the first
// ended) ends where the same line shown whole ends, and so does its underline. The character
// spacing counts once a character; the word spacing never applies (no code is a one-byte space).
TEST_F(TrueTypeFonts, ShowTextInAnIdentitySubsetAdvancesByTheFontsWidths) {
    struct row {
        const char* face;
        const char* code_page;
        std::string first, second;  // the line "中 AB文" in two pieces
    };
    const row rows[] = {
        {"SimSun", "936", std::string("\xFE\xFF\x4E\x2D\x00\x20\x00\x41", 8), std::string("\xFE\xFF\x00\x42\x65\x87", 6)},
        {"SimSun", "936", "\xD6\xD0 A", "B\xCE\xC4"},
        {"Noto Sans CJK SC", "936", std::string("\xFE\xFF\x4E\x2D\x00\x20\x00\x41", 8),
         std::string("\xFE\xFF\x00\x42\x65\x87", 6)},
    };
    const bool have_noto = std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
    for (const row& r : rows) {
        if (std::string(r.face) == "Noto Sans CJK SC" && !have_noto)
            continue;
        setenv("QUILLON_CODEPAGE", r.code_page, 1);
        const std::string name = std::string(r.face) + "-" + r.code_page + (r.first[0] == '\xFE' ? "-utf16" : "");
        const std::string path = quillon::test_output_path("fonts/identity-advance-" + name + ".pdf");
        const bool utf16 = r.first[0] == '\xFE';
        const std::string whole = r.first + (utf16 ? r.second.substr(2) : r.second);
        double end = 0;
        {
            doc_ptr doc = open_doc(path, 0);
            pdf_document* d = doc.get();
            ASSERT_EQ(begin_page(d, 300, 200), 1);
            const int f = find_host_font(d, r.face, 1);
            ASSERT_GE(f, 0) << name;
            set_char_spacing(d, 1);
            set_word_spacing(d, 3);
            set_parameter(d, "underline", "true");  // each show also ends the text object
            set_font(d, f, 20);
            set_text_position(d, 20, 150);
            show_text_len(d, r.first.data(), r.first.size());
            show_text_len(d, r.second.data(), r.second.size());
            set_text_position(d, 20, 100);
            show_text_len(d, whole.data(), whole.size());
            end = current_text(d).matrix[4];
            end_page(d);
            close_document(d);
            EXPECT_TRUE(d->reports.empty()) << name << ": " << d->reports[0].text;
        }
        quillon::expect_valid_pdf(path, 1);
        EXPECT_EQ(text_of(path), utf8(u"\u4E2D AB\u6587\n\u4E2D AB\u6587\n\n\f")) << name;
        // Where a reader ends each line: the right edge of its last word.
        const quillon::command_result words = quillon::run_command({"pdftotext", "-bbox", path, "-"});
        ASSERT_EQ(words.exit_code, 0) << words.err;
        double right[2] = {0, 0};  // the line at 150, the line at 100
        const std::regex word("yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\"");
        for (std::sregex_iterator it(words.out.begin(), words.out.end(), word), none; it != none; ++it) {
            double& line = right[std::stod((*it)[1]) < 75 ? 0 : 1];
            line = std::max(line, std::stod((*it)[2]));
        }
        EXPECT_GT(right[1], 20 + 3 * 20) << name << words.out;
        EXPECT_NEAR(right[0], right[1], 0.01) << name << words.out;
        // The engine's position is past the last character's spacing too (1 unit), as the PDF's is.
        EXPECT_NEAR(end, right[1] + 1, 0.01) << name;
        // The underline of the whole line, the last one drawn, is as long as the line.
        const std::string pdf = quillon::read_file(path);
        std::smatch last;
        const std::regex line_end("([\\d.]+) [\\d.]+ l S");
        for (std::sregex_iterator it(pdf.begin(), pdf.end(), line_end), none; it != none; ++it)
            last = *it;
        ASSERT_FALSE(last.empty()) << name;
        EXPECT_NEAR(std::stod(last[1]), right[1] + 1, 0.01) << name;
    }
}

// Glyph 0 of a subset is the font's own glyph 0 (.notdef), which a renderer may draw as missing:
// the characters shown are numbered from 1, in the content, the subset and the ToUnicode map.
TEST_F(TrueTypeFonts, SubsetKeepsGlyphZeroForNotdef) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    std::string path = quillon::test_output_path("fonts/truetype-subset-notdef.pdf");
    {
        doc_ptr doc = open_doc(path, 0);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        int f = find_host_font(d, "SimSun", 1);
        ASSERT_GE(f, 0);
        show(d, f, 120, u"\u4E2D\u6587\u4E2D");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string pdf = quillon::read_file(path);
    EXPECT_NE(pdf.find("[<0001><0002><0001>] TJ"), std::string::npos);
    EXPECT_EQ(pdf.find("<0000> <0000>"), std::string::npos);
    EXPECT_NE(pdf.find("<0001> <0001> <4E2D>\n<0002> <0002> <6587>\n"), std::string::npos);
    EXPECT_EQ(text_of(path).find(utf8(u"\u4E2D\u6587\u4E2D")), 0u);
}

// A CJK font with CFF outlines (a CID-keyed CFF) is embedded as a CIDFontType0 with a
// CIDFontType0C program: the codes are the font's own character identifiers, and the program
// keeps only the outlines and subroutines of the characters shown.
TEST_F(TrueTypeFonts, CffCjkFontIsEmbeddedAsCidFont) {
    const char* noto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    if (!std::ifstream(noto))
        GTEST_SKIP() << "needs fonts-noto-cjk";
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::u16string line = u"\u4E2D\u6587\u5B57\u4F53 Quillon \u6D4B\u8BD5\u4E2D";
    std::string path = quillon::test_output_path("fonts/cff-cjk-embedded.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 400, 200), 1);
        int f = find_host_font(d, "Noto Sans CJK SC", 1);
        ASSERT_GE(f, 0);
        const font_entry& e = d->fonts.rows[size_t(f)];
        EXPECT_EQ(e.kind, FONT_KIND_OPENTYPE_CFF);
        EXPECT_EQ(e.is_cjk, 1);
        EXPECT_GT(e.cff_length, 1000000u);
        show(d, f, 120, line);
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("ABCDEF\\+Noto Sans CJK SC +CID Type 0C +Identity-H +yes +yes +yes")))
        << fonts;
    EXPECT_NE(text_of(path).find(utf8(line)), std::string::npos) << text_of(path);
    EXPECT_GT(dark_pixels(path), 100);
    EXPECT_LT(std::filesystem::file_size(path), 500000u);  // the outlines shown, not the 15 MB of the font

    // The program, as a viewer would extract it, holds the outlines of the characters shown.
    if (have_fonttools()) {
        std::string dir = quillon::test_output_path("fonts/cff-cjk-extract/x");
        dir = dir.substr(0, dir.size() - 2);
        for (auto& entry : std::filesystem::directory_iterator(dir))
            std::filesystem::remove(entry.path());
        quillon::command_result r =
            quillon::run_command({"sh", "-c", "cd \"$0\" && mutool extract \"$1\"", dir, path});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string program;
        for (auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".cid" || entry.path().extension() == ".cff")
                program = entry.path();
        ASSERT_FALSE(program.empty());
        quillon::command_result py = quillon::run_command(
            {"/usr/bin/python3", "-c",
             "import sys\nfrom fontTools.cffLib import CFFFontSet\nfrom fontTools.ttLib import TTFont\n"
             "from fontTools.pens.recordingPen import RecordingPen\n"
             "s=CFFFontSet(); s.decompile(open(sys.argv[1],'rb'), None)\n"
             "o=TTFont(sys.argv[2], fontNumber=2)\n"
             "cs=s[s.fontNames[0]].CharStrings; ocs=o['CFF '].cff[0].CharStrings; cmap=o.getBestCmap()\n"
             "def rec(c, n):\n p=RecordingPen(); c[n].draw(p); return p.value\n"
             "kept=sum(1 for n in s[s.fontNames[0]].charset if len(cs[n].bytecode or b'') > 1)\n"
             "bad=[ch for ch in sys.argv[3] if rec(cs, cmap[ord(ch)]) != rec(ocs, cmap[ord(ch)])]\n"
             "print(len(bad), kept)",
             program, noto, utf8(u"\u4E2D\u6587\u5B57\u4F53Quilon\u6D4B\u8BD5")});
        ASSERT_EQ(py.exit_code, 0) << py.err;
        std::istringstream in(py.out);
        int bad = -1, kept = -1;
        in >> bad >> kept;
        EXPECT_EQ(bad, 0) << py.out;
        EXPECT_GE(kept, 12) << py.out;  // the twelve letters shown, the space and .notdef
        EXPECT_LE(kept, 14) << py.out;
    }
}

// The same CID-keyed CFF font in a Western code page (not a CJK character set): an installed
// font embedded is still written as an Identity-H subset (a simple font's Type1C stream cannot
// carry CID-keyed outlines, and readers reject one that does); asked for as a simple font with
// an encoding, embedding is refused with a report, and the font unembedded stays usable.
TEST_F(TrueTypeFonts, CidKeyedCffFontInAWesternCodePage) {
    if (!std::ifstream("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
        GTEST_SKIP() << "needs fonts-noto-cjk";
    setenv("QUILLON_CODEPAGE", "1252", 1);
    const std::string path = quillon::test_output_path("fonts/cff-cid-keyed-western.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        EXPECT_EQ(find_font(d, "Noto Sans CJK SC", "winansi", 1), -1);
        ASSERT_EQ(d->reports.size(), 1u);
        EXPECT_NE(d->reports[0].text.find("CID-keyed"), std::string::npos) << d->reports[0].text;
        const int simple = find_font(d, "Noto Sans CJK SC", "winansi", 0);
        ASSERT_GE(simple, 0);
        set_font(d, simple, 16);
        set_text_position(d, 20, 150);
        show_text(d, "Plain \xE9t\xE9");
        const int f = find_host_font(d, "Noto Sans CJK JP", 1);
        ASSERT_GE(f, 0);
        EXPECT_EQ(d->fonts.rows[size_t(f)].is_cjk, 1);
        set_font(d, f, 16);
        set_text_position(d, 20, 100);
        show_text(d, "Embedded \xE9t\xE9");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    const std::string fonts = pdffonts(path);
    EXPECT_TRUE(std::regex_search(fonts, std::regex("ABCDEF\\+Noto Sans CJK JP +CID Type 0C +Identity-H +yes +yes +yes")))
        << fonts;
    EXPECT_EQ(text_of(path), utf8(u"Plain \u00E9t\u00E9\nEmbedded \u00E9t\u00E9\n\n\f"));
    EXPECT_LT(std::filesystem::file_size(path), 500000u);  // the letters shown, not the font
}

// A line in the ANSI code page through an installed font, embedded and not, reads back
// exactly and draws the glyphs of its letters: the same as a reference drawn through glyph
// numbers (the same font written as an Identity-H subset), which no encoding stands between.
// (The faces are named as poppler's own font lookup names them, so that the unembedded font is
// drawn from the same file; mupdf draws unembedded fonts from fonts of its own, so it is
// compared on the embedded font only.)
TEST_F(TrueTypeFonts, CodePageLinesReadBackAndDrawTheirLetters) {
    struct row {
        const char* code_page;
        const char* face;
        std::u16string line;
    };
    const row rows[] = {
        {"1250", "Liberation Sans", u"\u0141\u00F3d\u017A za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144"},
        {"1251", "Liberation Sans", u"\u0416\u0438\u0437\u043D\u044C \u043F\u0440\u0435\u043A\u0440\u0430\u0441\u043D\u0430"},
        {"1253", "Liberation Serif", u"\u03B1\u03B2\u03B3 \u03A9\u03BC\u03AD\u03B3\u03B1 \u0386\u03B8\u03B7\u03BD\u03B1"},
    };
    for (const auto& r : rows) {
        setenv("QUILLON_CODEPAGE", r.code_page, 1);
        image reference, mupdf_reference;
        for (int road : {2, 0, 1}) {  // 2: the reference through glyph numbers
            std::string path = quillon::test_output_path(std::string("fonts/code-page-") + r.code_page + "-" +
                                                         std::to_string(road) + ".pdf");
            {
                doc_ptr doc = open_doc(path);
                pdf_document* d = doc.get();
                ASSERT_EQ(begin_page(d, 400, 100), 1);
                int f = find_host_font(d, r.face, road == 0 ? 0 : 1);
                ASSERT_GE(f, 0) << r.code_page;
                if (road == 2)
                    d->fonts.rows[size_t(f)].is_cjk = 1;  // written as an Identity-H subset
                else
                    EXPECT_NE(d->fonts.rows[size_t(f)].encoding, ENCODING_WINANSI) << r.code_page;
                show(d, f, 40, r.line);
                end_page(d);
                close_document(d);
                EXPECT_TRUE(d->reports.empty()) << r.code_page << " " << road << ": " << d->reports[0].text;
            }
            quillon::expect_valid_pdf(path, 1);
            EXPECT_EQ(text_of(path), utf8(r.line) + "\n\n\f") << r.code_page << " road " << road;
            image page = render(path, 72);
            if (road == 2) {
                reference = page;
                mupdf_reference = render_mupdf(path, 72);
                EXPECT_GT(dark(reference), 300) << r.code_page;
                EXPECT_GT(dark(mupdf_reference), 300) << r.code_page;
            } else {
                if (road == 1) {
                    long differ = differing_pixels(render_mupdf(path, 72), mupdf_reference);
                    EXPECT_GE(differ, 0) << r.code_page;
                    EXPECT_LT(differ * 50, dark(mupdf_reference)) << r.code_page << " mupdf: " << differ;
                }
                long differ = differing_pixels(page, reference);
                EXPECT_GE(differ, 0) << r.code_page;
                EXPECT_LT(differ * 50, dark(reference)) << r.code_page << " road " << road << ": " << differ
                                                         << " of " << dark(reference) << " pixels differ";
            }
        }
    }
}

// Chinese and Latin letters in the GBK code page through an installed CJK font: unembedded over
// its code page's CMap, and embedded as a subset. Each letter reads back and draws. (ASCII is
// left out: the GBK CMap gives its bytes the full-width glyphs of the character collection.)
TEST_F(TrueTypeFonts, GbkLinesReadBackAndDrawEveryLetter) {
    if (!std::filesystem::exists("/usr/share/poppler/cMap/Adobe-GB1"))
        GTEST_SKIP() << "needs poppler-data to read GBK text back";
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::u16string line = u"\u4E2D\u6587 \u00E9\u00D7\u00B0\u00FC \u5B57\u4F53";
    for (int embed : {0, 1}) {
        std::string path = quillon::test_output_path("fonts/code-page-936-" + std::to_string(embed) + ".pdf");
        {
            doc_ptr doc = open_doc(path, 0);
            pdf_document* d = doc.get();
            ASSERT_EQ(begin_page(d, 400, 100), 1);
            int f = find_host_font(d, "SimSun", embed);
            ASSERT_GE(f, 0);
            // One string per letter, each at its own place, so that each can be found drawn.
            for (size_t i = 0; i < line.size(); ++i) {
                write_formatted(d, "BT /F%d 16 Tf %d 40 Td [", f, 20 + int(i) * 20);
                write_font_text_char(d, f, line[i]);
                write_string(d, "] TJ ET\n");
            }
            d->fonts.rows[size_t(f)].used_on_page = 1;
            end_page(d);
            close_document(d);
            EXPECT_TRUE(d->reports.empty()) << embed;
        }
        quillon::expect_valid_pdf(path, 1);
        // The letters stand apart, so the reader puts breaks between them; the letters are the line's.
        std::string text = text_of(path), letters;
        for (char c : text)
            if (c != ' ' && c != '\n' && c != '\f')
                letters.push_back(c);
        std::u16string shown;
        for (char16_t ch : line)
            if (ch != u' ')
                shown.push_back(ch);
        EXPECT_EQ(letters, utf8(shown)) << embed << "\n" << text;
        image page = render(path, 72);
        for (size_t i = 0; i < line.size(); ++i) {
            long ink = 0;
            for (int y = 0; y < page.height; ++y)
                for (int x = 20 + int(i) * 20; x < 38 + int(i) * 20 && x < page.width; ++x)
                    ink += page.at(x, y).r < 128;
            if (line[i] == u' ')
                EXPECT_EQ(ink, 0) << embed;
            else
                EXPECT_GT(ink, 3) << embed << " letter " << i << " U+" << std::hex << int(line[i]);
        }
    }
}

// A face name of a print job comes in the ANSI code page: under 936 the GBK bytes of a
// family's Chinese name find the font, which keeps the name as given.
TEST_F(TrueTypeFonts, LocalizedFaceNameInTheAnsiCodePage) {
    setenv("QUILLON_CODEPAGE", "936", 1);
    const char* gbk = "\xCE\xC4\xC8\xAA\xE6\xE4\xD5\xFD\xBA\xDA";
    std::string path = quillon::test_output_path("fonts/truetype-localized-face.pdf");
    {
        doc_ptr doc = open_doc(path);
        pdf_document* d = doc.get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        int f = find_host_font(d, gbk, 1);
        ASSERT_GE(f, 0);
        EXPECT_EQ(d->fonts.rows[size_t(f)].name, gbk);
        EXPECT_EQ(d->fonts.rows[size_t(f)].base_font_name, "WenQuanYiZenHei");
        show(d, f, 120, u"\u4E2D\u6587");
        end_page(d);
        close_document(d);
    }
    quillon::expect_valid_pdf(path, 1);
    EXPECT_NE(quillon::read_file(path).find("/BaseFont /ABCDEF+#CE#C4#C8#AA#E6#E4#D5#FD#BA#DA "), std::string::npos);
    EXPECT_NE(text_of(path).find(utf8(u"\u4E2D\u6587")), std::string::npos);
}

TEST_F(TrueTypeFonts, InstalledFontProgramsAreHeldOnceAndShared) {
    // Two documents loading the same installed fonts hold the same bytes: the program is never
    // copied to be held, and each document writes whole whatever the other one does.
    setenv("QUILLON_CODEPAGE", "936", 1);
    const std::string paths[2] = {quillon::test_output_path("fonts/shared-program-1.pdf"),
                                  quillon::test_output_path("fonts/shared-program-2.pdf")};
    doc_ptr docs[2] = {open_doc(paths[0]), open_doc(paths[1])};
    const uint8_t* arial[2] = {};
    const uint8_t* simsun[2] = {};
    for (int i = 0; i < 2; ++i) {
        pdf_document* d = docs[i].get();
        ASSERT_EQ(begin_page(d, 300, 200), 1);
        const int a = find_host_font(d, "Arial", 1), s = find_host_font(d, "SimSun", 1);
        ASSERT_GE(a, 0);
        ASSERT_GE(s, 0);
        arial[i] = d->fonts.rows[size_t(a)].font_file_data.data();
        simsun[i] = d->fonts.rows[size_t(s)].font_file_data.data();
        show(d, a, 150, u"Shared");
        show(d, s, 100, u"\u4E2D\u6587");
    }
    EXPECT_NE(arial[0], nullptr);
    EXPECT_EQ(arial[0], arial[1]);
    EXPECT_NE(simsun[0], nullptr);
    EXPECT_EQ(simsun[0], simsun[1]);
    quillon::reset_gdi_fonts();  // the cache lets go; the documents still hold the bytes
    for (int i : {1, 0}) {
        end_page(docs[i].get());
        close_document(docs[i].get());
        docs[i].reset();
        quillon::expect_valid_pdf(paths[i], 1);
        const std::string text = text_of(paths[i]);
        EXPECT_NE(text.find("Shared"), std::string::npos) << text;
        EXPECT_NE(text.find(utf8(u"\u4E2D\u6587")), std::string::npos) << text;
    }
}

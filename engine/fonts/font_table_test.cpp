/*
 * Tests of find_font and the font table behind it: standard fonts, CMap fonts, and fonts whose AFM
 * or PFM metrics are registered with add_resource, along with compute_font_flags and
 * write_page_fonts. Each test opens a document with open_doc, looks fonts up, and checks three
 * things: the returned row index, the table's count, and the fields of the rows. It also checks
 * the reports the document collected, and ends with close_document. An index doubles as a handle:
 * a lookup matching an existing row returns that row, and a new row takes the next index.
 */
#include "fonts/font_table.h"

#include <cstring>

#include "fonts/font_test_support.h"

using namespace font_testing;

namespace {

// A minimal AFM file naming the font `font_name`.
std::string afm_text(const std::string& font_name, const std::string& family = "Test")
{
    // Two metric lines, space 300 and A 700, with italic angle -10 and weight Bold; the flag tests
    // below expect those two to add 0x40 and 0x40000.
    return "StartFontMetrics 2.0\nFontName " + font_name + "\nFamilyName " + family +
           "\nWeight Bold\nItalicAngle -10\nEncodingScheme AdobeStandardEncoding\n"
           "StartCharMetrics 2\nC 32 ; WX 300 ; N space ;\nC 65 ; WX 700 ; N A ;\nEndCharMetrics\n"
           "EndFontMetrics\n";
}

bool reported(pdf_document* doc, const std::string& part)
{
    // A substring match against every report's text, so a test can check one part of a message
    // without its wording around it.
    for (const auto& r : doc->reports)
        if (r.text.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(FindFont, StandardFontsByNameAndEncoding)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    d->switches[static_cast<unsigned char>('h')] = 1;  // installed fonts are no source here
    int helvetica = find_font(d, "Helvetica", "winansi", 0);
    ASSERT_EQ(helvetica, 0);
    // The second lookup returns the existing row rather than making a new one.
    EXPECT_EQ(find_font(d, "Helvetica", "host", 0), helvetica);
    EXPECT_EQ(find_font(d, "Helvetica", "winansi", 1), helvetica);  // embed not compared
    EXPECT_EQ(find_font(d, "Helvetica", "macroman", 0), -1);       // needs metrics of its own
    int symbol = find_font(d, "Symbol", "builtin", 0);
    EXPECT_EQ(symbol, 1);
    EXPECT_EQ(find_font(d, "Symbol", "winansi", 0), symbol);  // keeps its built-in encoding
    EXPECT_EQ(d->fonts.count, 2);
    const font_entry& h = d->fonts.rows[0];
    EXPECT_EQ(h.encoding, ENCODING_WINANSI);
    EXPECT_EQ(h.widths['A'], 667);
    EXPECT_EQ(h.flags, 0x20);
    EXPECT_GT(h.object_id, 0);
    EXPECT_EQ(d->fonts.rows[1].encoding, FONT_ENCODING_BUILTIN);
    close_document(d);
}

TEST(FindFont, BadArgumentsAndOverlongNamesAreRefused)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    EXPECT_EQ(find_font(nullptr, "Helvetica", "winansi", 0), -1);
    EXPECT_EQ(find_font(d, "", "winansi", 0), -1);
    EXPECT_EQ(find_font(d, "Helvetica", "", 0), -1);
    EXPECT_EQ(find_font(d, nullptr, "winansi", 0), -1);
    // Only 0 and 1 are accepted for embed.
    EXPECT_EQ(find_font(d, "Helvetica", "winansi", 2), -1);
    // 64 bytes is one more than FONT_NAME_MAX.
    EXPECT_EQ(find_font(d, std::string(64, 'F').c_str(), "winansi", 0), -1);
    EXPECT_TRUE(reported(d, "font name longer than 63 bytes"));
    EXPECT_EQ(find_font(d, "Helvetica", std::string(64, 'e').c_str(), 0), -1);
    // 9 + 54 = 63 bytes passes the length limit, but no source knows the name, so this is -1 as
    // well.
    EXPECT_EQ(find_font(d, (std::string("Helvetica") + std::string(54, 'x')).c_str(), "winansi", 0), -1);
    // None of the refused calls leaves a row behind.
    EXPECT_EQ(d->fonts.count, 0);
    close_document(d);
}

TEST(FindFont, TableDoublesWhenFullAndHandlesStay)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    const char* cmaps[] = {"GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V",
                           "GBKp-EUC-H", "GBKp-EUC-V", "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V",
                           "Identity-H", "Identity-V", "B5pc-H", "B5pc-V", "ETen-B5-H"};
    // Each CMap gives a new row, so the indexes run 0 to 16.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(find_font(d, "STSong-Light", cmaps[i], 0), i) << cmaps[i];
    // After 17 rows the capacity is 32, and row 0 still answers its first lookup, so the growth
    // keeps earlier indexes valid.
    EXPECT_EQ(d->fonts.capacity, 32);
    EXPECT_EQ(find_font(d, "STSong-Light", "GB-EUC-H", 0), 0);
    EXPECT_EQ(d->fonts.rows[16].encoding_scheme, "ETen-B5-H");
    close_document(d);
}

TEST(FindFont, CmapFontsByLevelOrderingAndCase)
{
    {
        // The second argument of open_doc sets the level that CMap fonts are checked against: 13
        // admits the Japanese CMap and 12 refuses it.
        doc_ptr doc = open_doc(nullptr, 13);
        pdf_document* d = doc.get();
        int f = find_font(d, "HeiseiMin-W3", "UniJIS-UCS2-H", 0);
        ASSERT_EQ(f, 0);
        const font_entry& row = d->fonts.rows[0];
        EXPECT_EQ(row.kind, FONT_KIND_CMAP);
        EXPECT_EQ(row.encoding, FONT_ENCODING_CMAP);
        EXPECT_EQ(row.cid_ordering, CID_JAPAN1);
        // 6 is 2 | 4.
        EXPECT_EQ(row.flags, 6);
        EXPECT_EQ(row.encoding_scheme, "UniJIS-UCS2-H");
        EXPECT_EQ(find_font(d, "HeiseiMin-W3", "GBK-EUC-H", 0), 1);  // wrong ordering: reported, made
        EXPECT_TRUE(reported(d, "GBK-EUC-H HeiseiMin-W3"));
        EXPECT_EQ(find_font(d, "heiseimin-w3", "UniJIS-UCS2-H", 0), 2);  // caller's case kept
        EXPECT_EQ(d->fonts.rows[2].name, "heiseimin-w3");
        EXPECT_EQ(d->fonts.rows[2].cid_ordering, CID_JAPAN1);
        // A font the engine does not know, over Identity-H, gets the GB1 ordering and its metrics,
        // such as cap height 857.
        EXPECT_EQ(find_font(d, "Unknown-Font", "Identity-H", 0), 3);
        EXPECT_EQ(d->fonts.rows[3].cid_ordering, CID_GB1);
        EXPECT_EQ(d->fonts.rows[3].cap_height, 857);
        EXPECT_EQ(find_font(d, "STSong-Light", "GBKp-EUC-H", 0), -1);  // needs level 14
        close_document(d);
    }
    {
        doc_ptr doc = open_doc(nullptr, 12);
        EXPECT_EQ(find_font(doc.get(), "HeiseiMin-W3", "UniJIS-UCS2-H", 0), -1);
        close_document(doc.get());
    }
}

TEST(FindFont, AfmFontRenamedByItsFileIsFoundAgainByTheRequestedName)
{
    std::string afm = make_file("renamed.afm", afm_text("Other-Name"));
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    // The resource maps Asked-Name to a file whose FontName is Other-Name. The row takes the
    // file's name and the change is reported, while the later lookup by the asked name finds the
    // same row.
    add_resource(d, "FontAFM", "Asked-Name", afm.c_str(), nullptr);
    int f = find_font(d, "Asked-Name", "winansi", 0);
    ASSERT_EQ(f, 0);
    EXPECT_EQ(d->fonts.rows[0].name, "Other-Name");
    EXPECT_TRUE(reported(d, "Other-Name"));
    EXPECT_EQ(find_font(d, "Asked-Name", "winansi", 0), 0);
    EXPECT_EQ(d->fonts.count, 1);
    const font_entry& row = d->fonts.rows[0];
    EXPECT_EQ(row.widths['A'], 700);
    EXPECT_EQ(row.widths['B'], 300);
    // 0x20 Nonsymbolic, 0x40 from the italic angle -10, 0x40000 from weight Bold; B has no metric
    // line and is expected to get 300, the space's width.
    EXPECT_EQ(row.flags, 0x20 | 0x40 | 0x40000);
    close_document(d);
}

TEST(FindFont, MultipleMasterInstancesAreLookedUpByTheirBaseName)
{
    std::string afm = make_file("mm.afm", afm_text("FooMM", "Foo MM"));
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontAFM", "FooMM", afm.c_str(), nullptr);
    // The instance name FooMM_400_600 finds the metrics registered for FooMM, and the row keeps
    // the full instance name.
    int f = find_font(d, "FooMM_400_600", "winansi", 0);
    ASSERT_EQ(f, 0);
    EXPECT_EQ(d->fonts.rows[0].name, "FooMM_400_600");
    EXPECT_EQ(d->fonts.rows[0].kind, FONT_KIND_MULTIPLE_MASTER);
    EXPECT_EQ(find_font(d, "FooMM_300_600", "winansi", 1), -1);
    close_document(d);
}

TEST(FindFont, EmbeddingNeedsAFontFile)
{
    std::string afm = make_file("embed.afm", afm_text("Embed-Me"));
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontAFM", "Embed-Me", afm.c_str(), nullptr);
    // Without an outline the call fails before any row is made, so count stays 0.
    EXPECT_EQ(find_font(d, "Embed-Me", "winansi", 1), -1);  // no FontOutline
    EXPECT_EQ(d->fonts.count, 0);
    add_resource(d, "FontOutline", "Embed-Me", "somewhere.pfb", nullptr);
    EXPECT_EQ(find_font(d, "Embed-Me", "winansi", 1), 0);
    EXPECT_EQ(d->fonts.rows[0].outline_path, "somewhere.pfb");
    EXPECT_EQ(d->fonts.rows[0].embed, 1);
    d->fonts.rows[0].embed = 0;  // the file does not exist; keep the close quiet
    close_document(d);
}

TEST(FindFont, PfmMetricsAndUnparsableFilesFallThrough)
{
    // The char metrics section is left open, with no metric lines and no EndFontMetrics, so the
    // AFM reader fails and says so.
    std::string bad_afm = make_file("bad.afm", "StartFontMetrics 2.0\nFontName Bad\nStartCharMetrics 5\n");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontAFM", "Bad", bad_afm.c_str(), nullptr);
    EXPECT_EQ(find_font(d, "Bad", "winansi", 0), -1);
    EXPECT_TRUE(reported(d, "cannot read AFM file"));
    // A registered PFM path that does not exist also gives -1 and no row.
    add_resource(d, "FontPFM", "Missing", "no/such/file.pfm", nullptr);
    EXPECT_EQ(find_font(d, "Missing", "winansi", 0), -1);
    EXPECT_EQ(d->fonts.count, 0);
    close_document(d);
}

TEST(FontFlags, ComputedFromTheMetrics)
{
    // Expected flags: FontSpecific gives 4 in place of 0x20, fixed pitch adds 1, and a nonzero
    // angle adds 0x40. A name with SmallCaps or ending SC adds 0x20000; a name with Bold, or
    // stem_v 136 where 80 does not, adds 0x40000.
    struct { const char* name; const char* scheme; int fixed; float angle; int stem_v; int flags; } cases[] = {
        {"Plain", "AdobeStandardEncoding", 0, 0, 80, 0x20},
        {"Plain", "FontSpecific", 0, 0, 80, 4},
        {"Mono", "AdobeStandardEncoding", 1, 0, 80, 0x21},
        {"Slanted", "AdobeStandardEncoding", 0, -5, 80, 0x60},
        {"SmallCapsFont", "AdobeStandardEncoding", 0, 0, 80, 0x20020},
        {"FontSC", "AdobeStandardEncoding", 0, 0, 80, 0x20020},
        {"FontBold", "AdobeStandardEncoding", 0, 0, 80, 0x40020},
        {"Heavy", "AdobeStandardEncoding", 0, 0, 136, 0x40020},
    };
    for (const auto& c : cases) {
        font_entry row;
        row.name = c.name;
        row.encoding_scheme = c.scheme;
        row.fixed_pitch = c.fixed;
        row.italic_angle = c.angle;
        row.stem_v = c.stem_v;
        // compute_font_flags takes a null document here, working from the row alone.
        compute_font_flags(nullptr, row);
        EXPECT_EQ(row.flags, c.flags) << c.name << " " << c.scheme;
    }
    font_entry cmap;
    cmap.kind = FONT_KIND_CMAP;
    // A CMap font gets no flags from compute_font_flags.
    compute_font_flags(nullptr, cmap);
    EXPECT_EQ(cmap.flags, 0);
}

TEST(PageFonts, WrittenOnlyWhenAPageUsesAFont)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    int a = find_font(d, "Helvetica", "winansi", 0);
    int b = find_font(d, "Courier", "winansi", 0);
    size_t before = d->output.used;
    write_page_fonts(d);
    // With no row marked used, write_page_fonts writes nothing at all.
    EXPECT_EQ(d->output.used, before);
    d->fonts.rows[static_cast<size_t>(b)].used_on_page = 1;
    write_page_fonts(d);
    // Courier is row 1 and is written as /F1, a reference to its object.
    EXPECT_EQ(written(d).substr(before),
              "/Font <</F1 " + std::to_string(d->fonts.rows[static_cast<size_t>(b)].object_id) + " 0 R >> ");
    // Writing clears the mark, so the next page lists only the fonts it uses again.
    EXPECT_EQ(d->fonts.rows[static_cast<size_t>(b)].used_on_page, 0);
    (void)a;
    close_document(d);
}

TEST(FindFont, PfmMetricsKeepTheFilesNameAndEncoding)
{
    std::string pfm = testdata("../fuzz/pfm_corpus/roman.pfm");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontPFM", "Pfm-Font", pfm.c_str(), nullptr);
    int f = find_font(d, "Pfm-Font", "winansi", 0);
    ASSERT_EQ(f, 0);
    const font_entry& row = d->fonts.rows[0];
    EXPECT_EQ(row.name, "Pfm-Font");
    EXPECT_EQ(row.encoding, ENCODING_WINANSI);
    // Code 33 takes its width, 400, from the PFM file.
    EXPECT_EQ(row.widths[33], 400);
    // Serif from the family and Nonsymbolic give 2 | 0x20.
    EXPECT_EQ(row.flags, 2 | 0x20);  // Serif from the family, Nonsymbolic
    // Name and encoding match what the file holds, so nothing is reported.
    EXPECT_TRUE(d->reports.empty());
    close_document(d);
}

TEST(FindFont, FontWarningAlsoReportsWhatNoSourceSupplies)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    d->fonts.resource_file = "/no/such/resource/file";
    // With the switch off, a missing font gives -1 without a report, even though the resource file
    // cannot be read.
    d->switches[static_cast<unsigned char>('F')] = 0;  // on by default
    EXPECT_EQ(find_font(d, "No-Such-Font", "winansi", 0), -1);
    EXPECT_FALSE(reported(d, "No-Such-Font"));
    d->switches[static_cast<unsigned char>('F')] = 1;
    EXPECT_EQ(find_font(d, "No-Such-Font", "winansi", 0), -1);
    EXPECT_TRUE(reported(d, "font No-Such-Font not found"));
    EXPECT_EQ(find_font(d, "Helvetica", "no-such-encoding", 0), -1);
    EXPECT_TRUE(reported(d, "unknown encoding no-such-encoding"));
    close_document(d);
}

TEST(FindFont, PfmFontWithItsOwnEncodingIsFoundAgain)
{
    std::string pfm = testdata("../fuzz/pfm_corpus/roman.pfm");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    add_resource(d, "FontPFM", "Pfm-Font", pfm.c_str(), nullptr);
    // The request says builtin, but the PFM file's WinAnsi encoding is kept and the mismatch is
    // reported.
    int f = find_font(d, "Pfm-Font", "builtin", 0);
    ASSERT_EQ(f, 0);
    EXPECT_EQ(d->fonts.rows[0].encoding, ENCODING_WINANSI);  // the file's; the mismatch is reported
    EXPECT_TRUE(reported(d, "is a winansi font"));
    // Later lookups with either the requested encoding or the file's own find row 0, and neither
    // adds a row.
    EXPECT_EQ(find_font(d, "Pfm-Font", "builtin", 0), 0);
    EXPECT_EQ(find_font(d, "Pfm-Font", "winansi", 0), 0);
    EXPECT_EQ(d->fonts.count, 1);
    close_document(d);
}

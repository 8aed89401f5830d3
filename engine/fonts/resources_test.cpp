/*
 * Exercises the font resource table and encoding-file loading through a document's calls.
 * Resources come from add_resource or from a PS-Resources-1.0 file named in fonts.resource_file,
 * read on a later lookup; find_resource returns the joined path or null. Encoding files fill
 * numbered slots of fonts.encodings, and write_encoding_differences turns a slot into an Encoding
 * object read back from the output. Each test opens a document with open_doc and ends with
 * close_document.
 */
#include "fonts/font_table.h"

#include "fonts/font_test_support.h"

using namespace font_testing;

TEST(Resources, PrefixAndFilePaths)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    // As the expectations below show, joining drops a leading "/" or "./": "/opt" with
    // "fonts/foo.afm" gives "opt/fonts/foo.afm", and "/./here" with "baz.afm" gives
    // "here/baz.afm".
    add_resource(d, "FontAFM", "Foo", "fonts/foo.afm", "/opt");
    add_resource(d, "FontAFM", "Bar", "./bar.afm", nullptr);
    add_resource(d, "FontAFM", "Baz", "baz.afm", "/./here");
    add_resource(d, "FontAFM", "Foo", "second.afm", nullptr);  // the first entry wins
    add_resource(d, "Unknown", "Foo", "x", nullptr);           // ignored
    EXPECT_STREQ(find_resource(d, "FontAFM", "Foo", 0), "opt/fonts/foo.afm");
    EXPECT_STREQ(find_resource(d, "FontAFM", "Bar", 0), "bar.afm");
    EXPECT_STREQ(find_resource(d, "FontAFM", "Baz", 0), "here/baz.afm");
    EXPECT_EQ(find_resource(d, "FontPFM", "Foo", 0), nullptr);
    EXPECT_EQ(find_resource(d, "Unknown", "Foo", 0), nullptr);
    // Three FontAFM names leave a size of one, so the table holds one entry per category, and the
    // unknown category added none.
    EXPECT_EQ(d->fonts.resources.size(), 1u);
    close_document(d);
}

TEST(Resources, ResourceFileSectionsPrefixesAndEscapes)
{
    // The header lists the sections to read, up to "."; a line starting with "//" sets the
    // directory prefix, losing one slash; each section holds name=file lines up to ".".
    std::string path = make_file("fonts.upr",
                                 "PS-Resources-1.0\n"
                                 "FontAFM\nEncoding\n"
                                 ".\n"
                                 "//usr/fonts\n"
                                 "FontAFM\n"
                                 "Alpha=alpha.afm % a comment\n"
                                 "Be\\=ta=beta.afm\n"
                                 "Gamma==/abs/gamma.afm\n"
                                 "Percent\\%=pct.afm\n"
                                 "Long=lo\\\n"
                                 "ng.afm\n"
                                 "no equals sign here\n"
                                 ".\n"
                                 "Encoding\n"
                                 "latin2=enc/latin2.enc\n"
                                 ".\n"
                                 "Bogus\n"
                                 "X=x\n");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    // Setting the path reads nothing; the lookup below reads the file and sets resource_file_read.
    d->fonts.resource_file = path;
    EXPECT_STREQ(find_resource(d, "FontAFM", "Alpha", 1), "/usr/fonts/alpha.afm");
    EXPECT_TRUE(d->fonts.resource_file_read);
    // The backslash before "=" stays part of the name, so the key is spelt with it.
    EXPECT_STREQ(find_resource(d, "FontAFM", "Be\\=ta", 0), "/usr/fonts/beta.afm");
    // A doubled "=" keeps the path as written, without the prefix.
    EXPECT_STREQ(find_resource(d, "FontAFM", "Gamma", 0), "/abs/gamma.afm");
    EXPECT_STREQ(find_resource(d, "FontAFM", "Percent\\%", 0), "/usr/fonts/pct.afm");
    // A backslash at a line's end joins the next line, so "lo" and "ng.afm" give "long.afm".
    EXPECT_STREQ(find_resource(d, "FontAFM", "Long", 0), "/usr/fonts/long.afm");
    EXPECT_STREQ(find_resource(d, "Encoding", "latin2", 0), "/usr/fonts/enc/latin2.enc");
    EXPECT_EQ(find_resource(d, "FontAFM", "Missing", 1), nullptr);
    close_document(d);
}

TEST(Resources, MissingResourceFileIsReadOnce)
{
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    d->fonts.resource_file = "/no/such/resource/file";
    d->switches[static_cast<unsigned char>('F')] = 1;
    EXPECT_EQ(find_resource(d, "FontAFM", "A", 1), nullptr);
    // The flag is set although the file does not exist, so the path is not tried again and the
    // entry added next is found.
    EXPECT_TRUE(d->fonts.resource_file_read);
    add_resource(d, "FontAFM", "A", "a.afm", nullptr);
    EXPECT_STREQ(find_resource(d, "FontAFM", "A", 1), "a.afm");
    close_document(d);
}

TEST(EncodingFiles, LoadedIntoTheLowestFreeSlotUpTo125)
{
    std::string path = make_file("small.enc", "space 32\nA 65\n");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    // Slots below 3 are taken, so the loads fill slots 3 to 127 in order, each returning its slot
    // number.
    for (int i = 0; i < 125; ++i)
        ASSERT_EQ(load_encoding_file(d, path.c_str(), ("enc" + std::to_string(i)).c_str()), 3 + i);
    // -3 comes back both when every slot is taken and when the file cannot be read.
    EXPECT_EQ(load_encoding_file(d, path.c_str(), "one-too-many"), -3);
    EXPECT_EQ(load_encoding_file(d, "/no/such/file.enc", "x"), -3);
    close_document(d);
    // close_document empties the loaded slots.
    EXPECT_EQ(d->fonts.encodings.slots[3], nullptr);
}

TEST(EncodingFiles, BothFormsGiveTheirDifferences)
{
    std::string names = make_file("names.enc", "% glyph names\nspace 0x20\nA 65\nEuro 0x80\n");
    std::string unicode = make_file("unicode.enc", "0x0020 32\n0x20ac 0x80\n0x017d 142\n");
    std::string bad = make_file("bad.enc", "0x20ac 128\nEuro 129\n");
    doc_ptr doc = open_doc();
    pdf_document* d = doc.get();
    d->switches[static_cast<unsigned char>('h')] = 1;  // installed fonts are no source here
    add_resource(d, "Encoding", "mynames", names.c_str(), nullptr);
    add_resource(d, "Encoding", "myunicode", unicode.c_str(), nullptr);
    add_resource(d, "Encoding", "mybad", bad.c_str(), nullptr);
    // Looking up a font with an encoding keyword loads that encoding's file into the lowest free
    // slot even when no font is found.
    int a = find_font(d, "Helvetica", "mynames", 0);
    EXPECT_EQ(a, -1);  // not a standard font with this encoding, no other source
    ASSERT_EQ(d->fonts.encodings.slots[3]->keyword, "mynames");
    ASSERT_EQ(find_font(d, "Helvetica", "myunicode", 0), -1);
    ASSERT_NE(d->fonts.encodings.slots[4], nullptr);
    EXPECT_EQ(find_font(d, "Helvetica", "mybad", 0), -1);
    // bad.enc mixes the Unicode form with the glyph-name form, and no slot is filled for it.
    EXPECT_EQ(d->fonts.encodings.slots[5], nullptr);

    size_t before = d->output.used;
    int id = allocate_object_id(d);
    write_encoding_differences(d, d->fonts.encodings.slots[3], id);
    std::string names_object = written(d).substr(before);
    // The array starts at code 0 and codes without a glyph are written as /.notdef, so space at
    // code 32 sits between two of them.
    EXPECT_NE(names_object.find(" <</Type /Encoding /Differences[0 /.notdef "), std::string::npos);
    EXPECT_NE(names_object.find("/.notdef /space /.notdef "), std::string::npos);
    EXPECT_NE(names_object.find("/A "), std::string::npos);
    EXPECT_NE(names_object.find("/Euro "), std::string::npos);
    EXPECT_EQ(names_object.substr(names_object.size() - 12), "] >> endobj ");

    before = d->output.used;
    write_encoding_differences(d, d->fonts.encodings.slots[4], allocate_object_id(d));
    std::string unicode_object = written(d).substr(before);
    // Unicode values become glyph names: 0x0020 gives /space, 0x20ac /Euro and 0x017d /Zcaron.
    EXPECT_NE(unicode_object.find("/space "), std::string::npos);
    EXPECT_NE(unicode_object.find("/Euro "), std::string::npos);
    EXPECT_NE(unicode_object.find("/Zcaron "), std::string::npos);
    close_document(d);
}

/*
 * Tests the built-in encodings, the slot table, logical line reading and both forms of encoding
 * file. memory_file opens a read-only fmemopen stream over its own copy of the text and closes it
 * on destruction. logical_lines collects every logical line of a text, and parse runs
 * parse_encoding_file over it. Expected values come from the generated tables and the glyph list,
 * so a change to either shows up here.
 */
#include "fonts/encodings.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// The stream reads the buffer of text in place, so text is declared before file and lives until
// the destructor closes the stream.
struct memory_file {
    std::string text;
    FILE* file;
    explicit memory_file(std::string t) : text(std::move(t))
    {
        file = fmemopen(text.data(), text.size(), "r");
    }
    ~memory_file() { std::fclose(file); }
};

std::vector<std::string> logical_lines(const std::string& text)
{
    memory_file f(text);
    std::vector<std::string> lines;
    std::string line;
    while (read_resource_line(f.file, line))
        lines.push_back(line);
    return lines;
}

int parse(const std::string& text, encoding_vector& v, std::vector<uint32_t>* unknown = nullptr)
{
    memory_file f(text);
    return parse_encoding_file(f.file, v, unknown);
}

} // namespace

TEST(Encodings, BuiltInWinAnsiHasItsNotesAndTheEuroRow)
{
    const encoding_vector* w = builtin_encoding(ENCODING_WINANSI);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->keyword, "winansi");
    EXPECT_EQ(w->pdf_name, "WinAnsiEncoding");
    // The expected values include bullet at six codes, the Euro at 128, and U+00B5 rather than
    // Greek mu at 181. The Unicode-form test below shows that the glyph list still names U+00B5
    // "mu".
    for (int code : {127, 129, 141, 143, 144, 157})
        EXPECT_STREQ(w->glyph_name(code), "bullet") << code;
    EXPECT_STREQ(w->glyph_name(160), "space");
    EXPECT_STREQ(w->glyph_name(173), "hyphen");
    EXPECT_STREQ(w->glyph_name(128), "Euro");
    EXPECT_STREQ(w->glyph_name(142), "Zcaron");
    EXPECT_STREQ(w->glyph_name(158), "zcaron");
    EXPECT_EQ(w->glyph_name(31), nullptr);
    EXPECT_EQ(w->unicode[31], 0);
    EXPECT_EQ(w->unicode[128], 0x20AC);
    EXPECT_EQ(w->unicode[146], 0x2019);
    EXPECT_EQ(w->unicode[160], 0x0020);
    EXPECT_EQ(w->unicode[173], 0x002D);
    EXPECT_EQ(w->unicode[181], 0x00B5); // the micro sign, not Greek mu
    EXPECT_EQ(w->unicode[255], 0x00FF);
}

TEST(Encodings, BuiltInMacRomanAndEbcdic)
{
    const encoding_vector* m = builtin_encoding(ENCODING_MACROMAN);
    EXPECT_EQ(m->pdf_name, "MacRomanEncoding");
    EXPECT_STREQ(m->glyph_name(0x80), "Adieresis");
    EXPECT_STREQ(m->glyph_name(0xCA), "space");
    EXPECT_STREQ(m->glyph_name(0xDB), "currency");
    EXPECT_STREQ(m->glyph_name(0xDE), "fi");
    EXPECT_STREQ(m->glyph_name(0xF5), "dotlessi");
    EXPECT_STREQ(m->glyph_name(0xA5), "bullet");
    // These MacRoman codes have no name in the generated table, so glyph_name returns nullptr.
    for (int code : {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0, 127})
        EXPECT_EQ(m->glyph_name(code), nullptr) << code;

    const encoding_vector* e = builtin_encoding(ENCODING_EBCDIC);
    EXPECT_EQ(e->keyword, "ebcdic");
    EXPECT_TRUE(e->pdf_name.empty());
    // EBCDIC codes below 0x40, and 0xFF, have no names, while 0x40 and 0x41 both map to space.
    for (int code = 0; code < 64; ++code)
        EXPECT_EQ(e->glyph_name(code), nullptr) << code;
    EXPECT_EQ(e->glyph_name(255), nullptr);
    EXPECT_STREQ(e->glyph_name(0x40), "space");
    EXPECT_STREQ(e->glyph_name(0x41), "space");
    EXPECT_STREQ(e->glyph_name(0x60), "minus");
    EXPECT_STREQ(e->glyph_name(0xB3), "dotaccent");
    EXPECT_STREQ(e->glyph_name(0xCA), "hyphen");
    EXPECT_STREQ(e->glyph_name(0xC1), "A");
    EXPECT_STREQ(e->glyph_name(0x81), "a");
    EXPECT_STREQ(e->glyph_name(0xF0), "zero");
    EXPECT_STREQ(e->glyph_name(0xAD), "bracketleft");
    EXPECT_STREQ(e->glyph_name(0x5F), "asciicircum");
    EXPECT_EQ(builtin_encoding(3), nullptr);
}

TEST(Encodings, TableSetsUpBuiltInSlotsOnly)
{
    encoding_table t;
    init_encoding_table(t);
    EXPECT_EQ(t.slots[0], builtin_encoding(0));
    EXPECT_EQ(t.slots[2], builtin_encoding(2));
    EXPECT_EQ(t.slots[3], nullptr);
    // Slot 3 is filled the way a loaded encoding is held: the unique_ptr owns it and the slot
    // points at it.
    t.loaded[3] = std::make_unique<encoding_vector>();
    t.slots[3] = t.loaded[3].get();
    free_encoding_table(t);
    // free_encoding_table nulls slot 0 too, so a table must be initialised again before it is
    // used.
    EXPECT_EQ(t.slots[0], nullptr);
    EXPECT_EQ(t.slots[3], nullptr);
}

TEST(Encodings, LogicalLinesStripCommentsAndJoinContinuations)
{
    EXPECT_EQ(logical_lines("a=b % comment\n"), (std::vector<std::string>{"a=b"}));
    EXPECT_EQ(logical_lines("%whole line\n\n   \t\r\nx\n"), (std::vector<std::string>{"x"}));
    // The escaped percent stays with its backslash; the next unescaped one ends the line.
    EXPECT_EQ(logical_lines("a\\%b % c\n"), (std::vector<std::string>{"a\\%b"}));
    // Two continuations join three physical lines, and the last line is returned even without a
    // newline.
    EXPECT_EQ(logical_lines("one\\\ntwo\\\nthree\nfour"),
              (std::vector<std::string>{"onetwothree", "four"}));
    // The blank line after a continuation ends the join and is consumed, so "two" comes next.
    EXPECT_EQ(logical_lines("one\\\n\ntwo\n"), (std::vector<std::string>{"one", "two"}));
    // At end of file the backslash is dropped and the line returned as it stands.
    EXPECT_EQ(logical_lines("end\\"), (std::vector<std::string>{"end"}));
    std::string longline(3000, 'x');
    // 3000 bytes and a newline come back as three logical lines of 1023, 1023 and 954 bytes.
    auto pieces = logical_lines(longline + "\n");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].size(), 1023u);
}

TEST(Encodings, GlyphNameFormInHexAndDecimal)
{
    encoding_vector v;
    // The comment-only first line is skipped, so "space 0x20" selects glyph-name form; "A 0x41"
    // sets code 65 again, and its trailing comment is stripped before parsing.
    EXPECT_EQ(parse("% my encoding\nspace 0x20\nA 65\nB 0x42\nA 0x41 % later wins\nEuro 128\n", v), 0);
    EXPECT_FALSE(v.has_unicode);
    EXPECT_STREQ(v.glyph_name(0x20), "space");
    EXPECT_STREQ(v.glyph_name(65), "A");
    EXPECT_STREQ(v.glyph_name(66), "B");
    EXPECT_STREQ(v.glyph_name(128), "Euro");
    EXPECT_EQ(v.glyph_name(67), nullptr);
}

TEST(Encodings, UnicodeFormTakesNamesFromTheGlyphList)
{
    encoding_vector v;
    std::vector<uint32_t> unknown;
    // 0x0378 has no glyph-list name, so code 200 stays nameless and the value is reported in
    // unknown.
    EXPECT_EQ(parse("0x20ac 128\n0x0041 0x41\n0x00b5 181\n0x0378 200\n", v, &unknown), 0);
    EXPECT_TRUE(v.has_unicode);
    EXPECT_STREQ(v.glyph_name(128), "Euro");
    EXPECT_EQ(v.unicode[128], 0x20AC);
    EXPECT_STREQ(v.glyph_name(0x41), "A");
    EXPECT_STREQ(v.glyph_name(181), "mu");
    EXPECT_EQ(v.glyph_name(200), nullptr);
    EXPECT_EQ(unknown, (std::vector<uint32_t>{0x0378}));
}

TEST(Encodings, MalformedLinesAndCodesOutsideTheRangeFail)
{
    // Each row expects the logical line number of the first bad line; "justaname" has a single
    // field and matches neither pattern.
    struct { const char* text; int line; } cases[] = {
        {"0x20ac 128\nEuro 129\n", 2},        // the first line chose the Unicode form
        {"A 256\n", 1},
        {"A -1\n", 1},
        {"A 0x100\n", 1},
        {"0x41 256\n", 1},
        {"space 32\njustaname\n", 2},
    };
    for (const auto& c : cases) {
        encoding_vector v;
        EXPECT_EQ(parse(c.text, v), c.line) << c.text;
    }
    encoding_vector v;
    // 128 bytes exceed the limit; 127 pass, and the same vector then holds the full 127-byte name
    // at 65.
    EXPECT_EQ(parse(std::string(128, 'n') + " 65\n", v), 1);
    EXPECT_EQ(parse(std::string(127, 'n') + " 65\n", v), 0);
    EXPECT_EQ(v.names[65].size(), 127u);
}

// The value parser: strings as they mean, numbers of any sign, references, bounds.
#include "pdf_syntax.h"

#include <gtest/gtest.h>

// Each row pairs a source text with the bytes it yields. The rows cover escaped delimiters, octal
// escapes of one to three digits ("\0401" reads as "\040" then "1"), and balanced parentheses left
// unescaped. They also cover a backslash before a newline, which joins the lines, a CR LF inside
// the string read as one LF, and hex strings whose blanks are skipped and whose odd last digit
// counts as followed by 0.
TEST(PdfSyntax, StringsReadAsTheBytesTheyMean) {
    struct row {
        const char* text;
        std::string bytes;
    } rows[] = {
        {"(plain)", "plain"},
        {"(a\\(b\\) \\\\ c/d)", "a(b) \\ c/d"},
        {"(\\101\\102\\0401\\7)", std::string("AB 1\x07")},
        {"(nested (parens) stay)", "nested (parens) stay"},
        {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
        {"(split \\\nline)", "split line"},
        {"(line\r\nend)", "line\nend"},
        {"<48656C6C6F>", "Hello"},
        {"<48 65 6c\n6>", "Hel`"},
        {"<FEFF00480069>", std::string("\xFE\xFF\x00H\x00i", 6)},
    };
    for (const row& r : rows) {
        pdf_value v;
        size_t pos = 0;
        ASSERT_TRUE(parse_pdf_value(r.text, pos, v)) << r.text;
        EXPECT_TRUE(v.is(pdf_kind::string)) << r.text;
        EXPECT_EQ(v.text, r.bytes) << r.text;
        // The parser stops just past the closing delimiter, so for every row pos equals the text's
        // length.
        EXPECT_EQ(pos, std::string_view(r.text).size()) << r.text;
    }
}

TEST(PdfSyntax, NumbersReferencesAndDictionaries) {
    pdf_value v;
    size_t pos = 0;
    // The numbers take every form: a leading minus, a leading dot, and a leading plus with a
    // trailing dot. "12 0 R" is one reference, and "#" with two hex digits in a name stands for
    // that byte, in keys as in values.
    ASSERT_TRUE(parse_pdf_value("<</MediaBox [-10.5 -20 .25 +3.] /P 12 0 R /N#20ame /x#41 /Z null /B true>>", pos, v));
    const pdf_value* box = v.get("MediaBox");
    ASSERT_TRUE(box && box->items.size() == 4);
    EXPECT_DOUBLE_EQ(box->items[0].real, -10.5);
    EXPECT_TRUE(box->items[1].is(pdf_kind::integer));
    // "-20" has no dot, so it stays an integer rather than a real.
    EXPECT_EQ(box->items[1].integer, -20);
    EXPECT_DOUBLE_EQ(box->items[2].real, 0.25);
    EXPECT_DOUBLE_EQ(box->items[3].real, 3.0);
    const pdf_value* p = v.get("P");
    ASSERT_TRUE(p && p->is(pdf_kind::reference));
    EXPECT_EQ(p->number, 12);
    const pdf_value* name = v.get("N ame");
    ASSERT_TRUE(name && name->is(pdf_kind::name));
    EXPECT_EQ(name->text, "xA");
    EXPECT_TRUE(v.get("Z")->is(pdf_kind::null));
    EXPECT_TRUE(v.get("B")->boolean);
    // "1 0" without R is two numbers.
    pos = 0;
    // The parser looks past "1 0" for an R; with none, both stay items of their own.
    ASSERT_TRUE(parse_pdf_value("[1 0 2]", pos, v));
    EXPECT_EQ(v.items.size(), 3u);
}

// Each text here lacks a closing delimiter, has a stray one, or nests two levels past
// PDF_MAX_NESTING; each is refused with pos left at 0.
TEST(PdfSyntax, RefusesWhatDoesNotEndOrNestsTooDeeply) {
    for (std::string text : {std::string("<</A (open"), std::string("[1 2"), std::string("<</A 1"),
                             std::string("<4142"), std::string("<</A 1 >"), std::string(")"),
                             std::string(PDF_MAX_NESTING + 2, '[') + std::string(PDF_MAX_NESTING + 2, ']')}) {
        pdf_value v;
        size_t pos = 0;
        EXPECT_FALSE(parse_pdf_value(text, pos, v)) << text;
        EXPECT_EQ(pos, 0u);
    }
    pdf_value v;
    size_t pos = 0;
    // PDF_MAX_NESTING levels of nesting are still accepted.
    std::string deep_enough = std::string(PDF_MAX_NESTING, '[') + std::string(PDF_MAX_NESTING, ']');
    EXPECT_TRUE(parse_pdf_value(deep_enough, pos, v));
}

// A key given twice holds its last value, where readers take it, however large the dictionary.
TEST(PdfSyntax, ARepeatedKeyHoldsItsLastValue) {
    std::string many;
    for (int i = 0; i < 40; ++i) many += "/K" + std::to_string(i) + " " + std::to_string(i) + " ";
    struct row {
        std::string text;
        const char* key;
        long long value;
        size_t entries;
    } rows[] = {
        {"<</Title 1 /Title 2>>", "Title", 2, 1},
        {"<</A 1 /Title 2 /B 3 /Title 4 /Title 5>>", "Title", 5, 3},
        {"<<" + many + "/K3 99 /K39 100>>", "K3", 99, 40},
        {"<<" + many + "/K3 99 /K39 100>>", "K39", 100, 40},
    };
    for (const row& r : rows) {
        pdf_value v;
        size_t pos = 0;
        ASSERT_TRUE(parse_pdf_value(r.text, pos, v)) << r.text;
        const pdf_value* value = v.get(r.key);
        ASSERT_NE(value, nullptr) << r.text;
        EXPECT_EQ(value->integer, r.value) << r.text;
        // entries counts distinct keys: in the second row, A, Title and B make 3 although five
        // pairs are given.
        EXPECT_EQ(v.entries.size(), r.entries) << r.text;
        // The value's place is the last one's: its text is what stands there.
        EXPECT_EQ(r.text.substr(value->begin, value->end - value->begin), std::to_string(r.value)) << r.text;
    }
}

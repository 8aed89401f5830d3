#include "text_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "document_testing.h"
#include "output_stream.h"
#include "parameters.h"
#include "pdf_document.h"

namespace {

using TextStringTest = quillon::memory_document_test;

const std::string UTF16_AB("\xFE\xFF\x00\x41\x00\x42\x00\x00", 8);

TEST(TextStringLength, EightBitAndUtf16) {
    struct length_case {
        std::string bytes;  // with the terminator and some bytes after it
        size_t given;       // the caller's length, or TEXT_UNTIL_NUL
        size_t length;      // bytes before the terminator
    } cases[] = {
        {std::string("abc\0zz", 6), TEXT_UNTIL_NUL, 3},
        {std::string("\0", 1), TEXT_UNTIL_NUL, 0},
        {std::string("abc\0zz", 6), 6, 3},
        {std::string("abcdef", 6), 4, 4},
        {UTF16_AB + "zz", 10, 6},
        {std::string("\xFE\xFF\x00\x00", 4), 4, 2},
        // U+0100 then U+0041: the scan goes by 16-bit units, so "00 00" across two units is no end.
        {std::string("\xFE\xFF\x01\x00\x00\x41\x00\x00", 8), 8, 6},
        // U+4E00 U+0041 U+0100 U+0000
        {std::string("\xFE\xFF\x4E\x00\x00\x41\x01\x00\x00\x00xx", 12), 12, 8},
        // No terminator within the length: the length ends the text, an odd byte included.
        {UTF16_AB, 5, 5},
        {UTF16_AB, 1, 1},
        // Without a length nothing past the first NUL is read, FE FF or not.
        {UTF16_AB, TEXT_UNTIL_NUL, 2},
        {std::string("\xFE\xFF" "abc\0", 6), TEXT_UNTIL_NUL, 5},
    };
    for (const length_case& c : cases) {
        EXPECT_EQ(text_string_length(c.bytes.data(), c.given), c.length) << c.bytes << " given " << c.given;
        if (c.given == TEXT_UNTIL_NUL) {
            EXPECT_EQ(text_string_size(c.bytes.data()), c.length + 1);
        }
    }
    EXPECT_EQ(text_string_length(nullptr, 5), 0u);
    EXPECT_EQ(text_string_size(nullptr), 0u);
}

TEST_F(TextStringTest, DuplicateCopiesTheWholeStringWithAnExtraNul) {
    EXPECT_EQ(duplicate_text_string(doc, nullptr), nullptr);
    std::string u16("\xFE\xFF\x01\x00\x00\x41\x00\x00", 8);
    char* copy = duplicate_text_string_len(doc, u16.data(), u16.size());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 9), u16 + '\0');
    doc->free_block(doc, copy);
    char* plain = duplicate_text_string(doc, "Title");
    EXPECT_STREQ(plain, "Title");
    doc->free_block(doc, plain);
}

TEST_F(TextStringTest, LiteralStringEscapes) {
    write_literal_string(doc, "a(b)c\\", 6);
    write_literal_string(doc, "x\r\ny", 4);
    write_literal_string(doc, "n\0\t\xE9", 4);
    EXPECT_EQ(output(), std::string("(a\\(b\\)c\\\\)(x\\r\\ny)(n\0\t\xE9)", 25));
}

TEST_F(TextStringTest, LongLiteralStringIsWrittenWhole) {
    std::string text(5000, 'a');
    text[4000] = '(';
    write_literal_string(doc, text.data(), text.size());
    std::string expected(1, '(');
    expected.append(text, 0, 4000);
    expected.append("\\(");
    expected.append(text, 4001);
    expected.push_back(')');
    EXPECT_EQ(output(), expected);
}

TEST_F(TextStringTest, LiteralStringsOfAnyBytesAndLengthEscapeTheSameFiveBytes) {
    // Runs of plain bytes are copied whole: escapes must land right wherever the runs meet the
    // writer's own buffer.
    std::mt19937 gen(11);
    std::string expected;
    for (size_t length : {0, 1, 2, 100, 510, 511, 512, 513, 1023, 1024, 1500, 4096}) {
        for (int density : {0, 2, 50}) {  // escaped bytes per 100
            std::string text(length, '\0');
            for (char& c : text) {
                c = static_cast<char>(gen() % 100 < static_cast<unsigned>(density) ? "()\\\r\n"[gen() % 5] : gen() % 256);
            }
            write_literal_string(doc, text.data(), text.size());
            expected.push_back('(');
            for (char c : text) {
                switch (c) {
                case '\r': expected += "\\r"; break;
                case '\n': expected += "\\n"; break;
                case '(': case ')': case '\\': expected.push_back('\\'); expected.push_back(c); break;
                default: expected.push_back(c); break;
                }
            }
            expected.push_back(')');
        }
    }
    EXPECT_TRUE(output() == expected);
}

TEST_F(TextStringTest, TextStringWritesMarkButNoTerminator) {
    write_text_string(doc, "Title");
    write_text_string_len(doc, UTF16_AB.data(), UTF16_AB.size());
    std::string u16("\xFE\xFF\x01\x00\x00\x29\x00\x00", 8);  // U+0100 U+0029 ")"
    write_text_string_len(doc, u16.data(), u16.size());
    EXPECT_EQ(output(), "(Title)(" + UTF16_AB.substr(0, 6) + ")(" + std::string("\xFE\xFF\x01\x00\x00\\\x29", 7) + ")");
}

TEST_F(TextStringTest, TextStringLenUnencryptedEndsAtTheTerminatorOrTheLength) {
    write_text_string_len(doc, "abc", 99);
    write_text_string_len(doc, UTF16_AB.data(), 99);
    write_text_string_len(doc, UTF16_AB.data(), 4);
    EXPECT_EQ(output(), "(abc)(" + UTF16_AB.substr(0, 6) + ")(" + UTF16_AB.substr(0, 4) + ")");
}

TEST_F(TextStringTest, NameEscapes) {
    write_name_escaped(doc, "A B/C", 5);
    write_char(doc, ' ');
    write_name_escaped(doc, "caf\xE9#1", 6);
    write_char(doc, ' ');
    write_name_escaped(doc, "()<>[]{}/%#", 11);
    write_char(doc, ' ');
    write_name_escaped(doc, "\x00\x7F!~", 4);
    EXPECT_EQ(output(), "A#20B#2FC caf#E9#231 #28#29#3C#3E#5B#5D#7B#7D#2F#25#23 #00#7F!~");
}

// A copy of `text` in an allocation of exactly its bytes and one NUL, so that AddressSanitizer
// sees any read past the terminator.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

// An 8-bit text may begin with the bytes FE FF (the title "\xFE\xFF" "abc" is Windows-1252 text).
// Given without a length it ends at its one NUL: no entry point reads past it.
TEST(OutsideText, IsNeverReadPastItsTerminator) {
    const std::string text("\xFE\xFF" "abc");
    const auto owned = exact_copy(text);
    const char* t = owned.get();
    quillon::doc_ptr doc = quillon::open_doc();
    ASSERT_EQ(begin_page(doc.get(), 100, 100), 1);
    EXPECT_EQ(text_string_size(t), text.size() + 1);
    EXPECT_EQ(set_info_entry(doc.get(), "Title", t), 1);
    EXPECT_EQ(set_info_entry(doc.get(), "Department", t), 1);
    set_info_producer(doc.get(), t);
    set_info_creation_date(doc.get(), t);
    EXPECT_EQ(add_bookmark(doc.get(), t, 0, 1), 1);
    add_web_link(doc.get(), 0, 0, 10, 10, t);
    set_parameter(doc.get(), "base", t);
    EXPECT_EQ(add_colorspace(doc.get(), CS_SEPARATION, t), 0);
    char* copy = duplicate_text_string(doc.get(), t);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy), text);
    doc->free_block(doc.get(), copy);

    EXPECT_EQ(doc->info.slots[INFO_TITLE], text);
    ASSERT_EQ(doc->info.custom.size(), 1u);
    EXPECT_EQ(doc->info.custom[0].value, text);
    EXPECT_EQ(doc->info.producer, text);
    EXPECT_EQ(doc->info.creation_date, text);
    EXPECT_EQ(doc->outlines.entries.at(1).title, text);
    ASSERT_EQ(doc->annotations.list.size(), 1u);
    EXPECT_EQ(doc->annotations.list[0].file, text);
    EXPECT_EQ(doc->base_uri, text);
    EXPECT_EQ(doc->colors.colorspaces.at(0).name, text);
    // Text that may have been meant as UTF-16 is pointed out.
    EXPECT_TRUE(quillon::has_report(doc.get(), ERROR_WARNING, "FE FF"));
    set_scope(doc.get(), SCOPE_ERROR);
    close_document(doc.get());
}

TEST(EnvironmentVariable, ReadsValueOrNone) {
    setenv("QUILLON_TEST_VARIABLE", "value", 1);
    EXPECT_STREQ(read_environment_variable("QUILLON_TEST_VARIABLE"), "value");
    unsetenv("QUILLON_TEST_VARIABLE");
    EXPECT_EQ(read_environment_variable("QUILLON_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(read_environment_variable(nullptr), nullptr);
}

}  // namespace

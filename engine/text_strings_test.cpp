#include "text_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "document_testing.h"
#include "output_stream.h"
#include "pdf_document.h"

namespace {

using TextStringTest = quillon::memory_document_test;

const std::string UTF16_AB("\xFE\xFF\x00\x41\x00\x42\x00\x00", 8);

TEST(TextStringSize, EightBitAndUtf16) {
    struct size_case {
        std::string bytes;  // with the terminator and some bytes after it
        size_t size;
    } cases[] = {
        {std::string("abc\0zz", 6), 4},
        {std::string("\0", 1), 1},
        {UTF16_AB + "zz", 8},
        {std::string("\xFE\xFF\x00\x00", 4), 4},
        // U+0100 then U+0041: the scan goes by 16-bit units, so "00 00" across two units is no end.
        {std::string("\xFE\xFF\x01\x00\x00\x41\x00\x00", 8), 8},
        // U+4E00 U+0041 U+0100 U+0000
        {std::string("\xFE\xFF\x4E\x00\x00\x41\x01\x00\x00\x00xx", 12), 10},
    };
    for (const size_case& c : cases) EXPECT_EQ(text_string_size(c.bytes.data()), c.size) << c.bytes;
    EXPECT_EQ(text_string_size(nullptr), 0u);
}

TEST_F(TextStringTest, DuplicateCopiesTheWholeStringWithAnExtraNul) {
    EXPECT_EQ(duplicate_text_string(doc, nullptr), nullptr);
    std::string u16("\xFE\xFF\x01\x00\x00\x41\x00\x00", 8);
    char* copy = duplicate_text_string(doc, u16.data());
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
    write_text_string(doc, UTF16_AB.data());
    std::string u16("\xFE\xFF\x01\x00\x00\x29\x00\x00", 8);  // U+0100 U+0029 ")"
    write_text_string(doc, u16.data());
    EXPECT_EQ(output(), "(Title)(" + UTF16_AB.substr(0, 6) + ")(" + std::string("\xFE\xFF\x01\x00\x00\\\x29", 7) + ")");
}

TEST_F(TextStringTest, TextStringLenUnencryptedTakesTheLengthFromTheText) {
    write_text_string_len(doc, "abc", 99);
    write_text_string_len(doc, UTF16_AB.data(), 1);
    EXPECT_EQ(output(), "(abc)(" + UTF16_AB.substr(0, 6) + ")");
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

TEST(EnvironmentVariable, ReadsValueOrNone) {
    setenv("QUILLON_TEST_VARIABLE", "value", 1);
    EXPECT_STREQ(read_environment_variable("QUILLON_TEST_VARIABLE"), "value");
    unsetenv("QUILLON_TEST_VARIABLE");
    EXPECT_EQ(read_environment_variable("QUILLON_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(read_environment_variable(nullptr), nullptr);
}

}  // namespace

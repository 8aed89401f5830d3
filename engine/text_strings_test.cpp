#include "text_strings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "document_testing.h"
#include "output_stream.h"
#include "outlines.h"
#include "parameters.h"
#include "pdf_document.h"
#include "pdf_readback.h"
#include "platform/codepage.h"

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
        // Without a length a text that begins with FE FF is UTF-16, ended by its first unit 00 00.
        {UTF16_AB, TEXT_UNTIL_NUL, 6},
        {std::string("\xFE\xFF\x01\x00\x00\x41\x00\x00", 8), TEXT_UNTIL_NUL, 6},
        // U+4E00 U+0020: 4E 00 00 20 holds a NUL pair at an odd offset, which is no end.
        {std::string("\xFE\xFF\x4E\x00\x00\x20\x00\x41\x00\x00", 10), TEXT_UNTIL_NUL, 8},
        {std::string("\xFE\xFF" "abc\0\0\0", 8), TEXT_UNTIL_NUL, 6},
        {std::string("\xFE" "abc\0", 5), TEXT_UNTIL_NUL, 4},
    };
    for (const length_case& c : cases) {
        EXPECT_EQ(text_string_length(c.bytes.data(), c.given), c.length) << c.bytes << " given " << c.given;
        if (c.given == TEXT_UNTIL_NUL) {
            const bool utf16 = c.bytes.compare(0, 2, "\xFE\xFF") == 0;
            EXPECT_EQ(text_string_size(c.bytes.data()), c.length + (utf16 ? 2 : 1));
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
// Handed over with its length, it is taken whole and nothing past it is read.
TEST(OutsideText, IsNeverReadPastItsLength) {
    const std::string text("\xFE\xFF" "abc");
    const auto owned = exact_copy(text);
    const char* t = owned.get();
    const size_t n = text.size();
    quillon::doc_ptr doc = quillon::open_doc();
    ASSERT_EQ(begin_page(doc.get(), 100, 100), 1);
    EXPECT_EQ(text_string_length(t, n), n);
    EXPECT_EQ(set_info_entry_len(doc.get(), "Title", t, n), 1);
    EXPECT_EQ(set_info_entry_len(doc.get(), "Department", t, n), 1);
    set_info_producer_len(doc.get(), t, n);
    set_info_creation_date_len(doc.get(), t, n);
    EXPECT_EQ(add_bookmark_len(doc.get(), t, n, 0, 1), 1);
    add_web_link_len(doc.get(), 0, 0, 10, 10, t, n);
    set_parameter_len(doc.get(), "base", t, n);
    EXPECT_EQ(add_colorspace_len(doc.get(), CS_SEPARATION, t, n), 0);
    char* copy = duplicate_text_string_len(doc.get(), t, n);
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
    set_scope(doc.get(), SCOPE_ERROR);
    close_document(doc.get());
}

// A UTF-16BE text string as callers hand it over without a length: FE FF, the units, 00 00.
std::string utf16_text(const std::string& utf8) {
    std::string out("\xFE\xFF");
    for (char16_t u : quillon::utf16_from_utf8(utf8)) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    }
    return out + std::string(2, '\0');
}

std::string utf8_lines(const std::vector<std::string>& argv) {
    const quillon::command_result r = quillon::run_command(argv);
    EXPECT_EQ(r.exit_code, 0) << argv[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << argv[0];
    return r.out;
}

// What pypdf reads back: the Info entries, the bookmark titles, the link URIs, the spot-colour
// names and the base URI, one "what: text" a line.
const char* const kPypdfTexts = R"(
import sys
from pypdf import PdfReader
r = PdfReader(sys.argv[1])
if r.is_encrypted:
    r.decrypt(sys.argv[2])
out = []
for k, v in r.metadata.items():
    out.append("info %s: %s" % (k, v))
def walk(items):
    for i in items:
        if isinstance(i, list):
            walk(i)
        else:
            out.append("bookmark: " + i.title)
walk(r.outline)
page = r.pages[0]
for a in page.get("/Annots", []):
    out.append("uri: " + a.get_object()["/A"]["/URI"])
for v in page["/Resources"]["/ColorSpace"].values():
    out.append("spot: " + v.get_object()[1])
out.append("base: " + r.trailer["/Root"]["/URI"]["/Base"])
sys.stdout.buffer.write("".join(line + "\n" for line in out).encode("utf-8"))
)";

// Texts whose UTF-16 holds NUL bytes (the blank 00 20, "A" 00 41, U+4E00 4E 00, U+0100 01 00),
// handed to every entry point without a length, come back whole from every reader, in plain and
// in encrypted files.
TEST(OutsideText, Utf16WithoutALengthReadsBackWhole) {
    const std::string tail = " 一 ĀA 第一章";
    for (int key_length : {0, 5, 16}) {
        const std::string path =
            quillon::test_output_path("texts/utf16_entry_points_" + std::to_string(key_length * 8) + ".pdf");
        quillon::doc_ptr doc(new_document());
        ASSERT_EQ(open_output_file(doc.get(), path.c_str()), 1);
        const std::string password = key_length ? "user" : "";
        if (key_length) {
            ASSERT_EQ(set_security(doc.get(), 1, 4, key_length, "owner", "user"), 1);
        }
        for (const char* key : {"Title", "Subject", "Author", "Keywords", "Creator", "Department"})
            EXPECT_EQ(set_info_entry(doc.get(), key, utf16_text(key + tail).c_str()), 1) << key;
        set_info_producer(doc.get(), utf16_text("Producer" + tail).c_str());
        set_info_creation_date(doc.get(), utf16_text("D:20260102030405Z").c_str());
        set_parameter(doc.get(), "base", utf16_text("http://example.org/base" + tail).c_str());
        ASSERT_EQ(begin_page(doc.get(), 612, 792), 1);
        EXPECT_EQ(add_bookmark(doc.get(), utf16_text("Chapter" + tail).c_str(), 0, 1), 1);
        add_web_link(doc.get(), 72, 72, 200, 100, utf16_text("http://example.org/link" + tail).c_str());
        set_fill_rgb(doc.get(), 1, 0, 0);
        ASSERT_EQ(add_colorspace(doc.get(), CS_SEPARATION, utf16_text("Spot" + tail).c_str()), 0);
        set_color(doc.get(), "fill", "spot", 0, 1, 0, 0);
        add_rectangle(doc.get(), 72, 72, 100, 100);
        fill_path(doc.get());
        end_page(doc.get());
        close_document(doc.get());
        EXPECT_TRUE(doc->reports.empty()) << doc->reports.front().text;
        quillon::expect_valid_pdf(path, 1, password);

        const std::string pct = "%20%E4%B8%80%20%C4%80A%20%E7%AC%AC%E4%B8%80%E7%AB%A0";
        const std::string py = utf8_lines({"/usr/bin/python3", "-c", kPypdfTexts, path, password});
        for (const std::string& line :
             {"info /Title: Title" + tail, "info /Subject: Subject" + tail, "info /Author: Author" + tail,
              "info /Keywords: Keywords" + tail, "info /Creator: Creator" + tail,
              "info /Department: Department" + tail, "info /Producer: Producer" + tail,
              std::string("info /CreationDate: D:20260102030405Z"), "bookmark: Chapter" + tail,
              "uri: http://example.org/link" + pct, "spot: /Spot" + tail, "base: http://example.org/base" + pct})
            EXPECT_NE(py.find(line + "\n"), std::string::npos) << line << "\n" << py;

        std::vector<std::string> info = {"pdfinfo", "-enc", "UTF-8", "-custom"};
        std::vector<std::string> urls = {"pdfinfo", "-url"};
        std::vector<std::string> outline = {"mutool", "show"};
        if (key_length) {
            info.insert(info.end(), {"-upw", password});
            urls.insert(urls.end(), {"-upw", password});
            outline.insert(outline.end(), {"-p", password});
        }
        info.push_back(path);
        urls.push_back(path);
        outline.insert(outline.end(), {path, "outline"});
        const std::string poppler = utf8_lines(info);
        for (const char* key : {"Title", "Subject", "Author", "Keywords", "Creator", "Department", "Producer"}) {
            EXPECT_NE(poppler.find(std::string(key) + ":" + std::string(16 - std::strlen(key), ' ') + key + tail + "\n"),
                      std::string::npos)
                << key << "\n" << poppler;
        }
        EXPECT_NE(utf8_lines(urls).find("http://example.org/link" + pct + "\n"), std::string::npos);
        EXPECT_NE(utf8_lines(outline).find("\"Chapter" + tail + "\""), std::string::npos);
    }
}

// A text is written in PDFDocEncoding only where that holds each of its characters and its first
// bytes cannot pass for a byte-order mark; else in UTF-16BE after FE FF.
TEST(TextStringFromUtf16, PdfDocEncodingOrUtf16) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"Quarterly", "Quarterly"},
        {u"", ""},
        // The en dash, euro, bullet, fi ligature, breve and e acute have bytes of their own.
        {u"Report \u2013 2024 \u20AC \u2022\uFB01\u02D8\u00E9", "Report \x85 2024 \xA0 \x80\x93\x18\xE9"},
        {u"tab\tline\r\n", "tab\tline\r\n"},
        {u"\u041E\u0442", std::string("\xFE\xFF\x04\x1E\x04\x42", 6)},
        // Characters PDFDocEncoding leaves undefined: the soft hyphen, DEL, a control character.
        {u"a\u00ADb", std::string("\xFE\xFF\x00" "a\x00\xAD\x00" "b", 8)},
        {u"a\u007F", std::string("\xFE\xFF\x00" "a\x00\x7F", 6)},
        {u"\u0001", std::string("\xFE\xFF\x00\x01", 4)},
        // Bytes a reader would take for a byte-order mark.
        {u"\u00FE\u00FFabc", std::string("\xFE\xFF\x00\xFE\x00\xFF\x00" "a\x00" "b\x00" "c", 12)},
        {u"\u00FF\u00FEx", std::string("\xFE\xFF\x00\xFF\x00\xFE\x00" "x", 8)},
        {u"\u00EF\u00BB\u00BFx", std::string("\xFE\xFF\x00\xEF\x00\xBB\x00\xBF\x00" "x", 10)},
        {u"x\u00FE\u00FF", "x\xFE\xFF"},
        // A character beyond the first plane keeps its surrogate pair.
        {u"\U0001F600", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quillon::hex(reinterpret_cast<const uint8_t*>(text_string_from_utf16(c.text).data()),
                               text_string_from_utf16(c.text).size()),
                  quillon::hex(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()))
            << quillon::utf8_from_utf16(c.text);
    }
}

// Every character from U+0001 to U+22FF and the ligatures, each the title of a bookmark of its
// own, reads back as itself: the PDFDocEncoding bytes the engine picks mean to a reader what they
// mean to the engine.
TEST(TextStringFromUtf16, EveryCharacterReadsBackAsItself) {
    std::vector<char16_t> characters;
    for (char16_t c = 1; c < 0x2300; ++c) characters.push_back(c);
    for (char16_t c = 0xFB00; c < 0xFB07; ++c) characters.push_back(c);
    const std::string path = quillon::test_output_path("texts/every_character.pdf");
    quillon::doc_ptr doc(new_document());
    ASSERT_EQ(open_output_file(doc.get(), path.c_str()), 1);
    ASSERT_EQ(begin_page(doc.get(), 612, 792), 1);
    for (char16_t c : characters) {
        const std::string title = text_string_from_utf16(std::u16string(1, c));
        ASSERT_GT(add_bookmark_len(doc.get(), title.data(), title.size(), 0, 1), 0) << int(c);
    }
    end_page(doc.get());
    close_document(doc.get());
    quillon::expect_valid_pdf(path, 1);
    const std::vector<std::string> titles = quillon::read_back(path).outline;
    ASSERT_EQ(titles.size(), characters.size());
    for (size_t i = 0; i < characters.size(); ++i)
        EXPECT_EQ(titles[i], quillon::utf8_from_utf16(std::u16string(1, characters[i]))) << std::hex << int(characters[i]);
}

TEST(EnvironmentVariable, ReadsValueOrNone) {
    setenv("QUILLON_TEST_VARIABLE", "value", 1);
    EXPECT_STREQ(read_environment_variable("QUILLON_TEST_VARIABLE"), "value");
    unsetenv("QUILLON_TEST_VARIABLE");
    EXPECT_EQ(read_environment_variable("QUILLON_TEST_VARIABLE"), nullptr);
    EXPECT_EQ(read_environment_variable(nullptr), nullptr);
}

}  // namespace

/*
 * Checks the Type 1 readers on bytes built in memory and on one font kept in both forms. read()
 * opens a copy of the given bytes with fmemopen, and read_file() opens a file under
 * FONTS_TESTDATA; both go through read_font_program. segment() assembles PFB files, good and
 * broken. The tests compare part lengths and decoded bytes, and check that refused PFB files give
 * a reason.
 */
#include "fonts/type1_program.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

struct result {
    bool ok;
    font_file_reader reader;
    std::vector<uint8_t> program;
    std::string why;
};

result read(const std::string& bytes)
{
    std::string copy = bytes;
    FILE* f = fmemopen(copy.data(), copy.size(), "rb");
    result r;
    const char* why = nullptr;
    r.ok = read_font_program(f, r.program, r.reader, &why);
    r.why = why ? why : "";
    std::fclose(f);
    return r;
}

result read_file(const std::string& relative)
{
    std::string path = std::string(FONTS_TESTDATA) + "/" + relative;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A file that does not open gives ok false, with no reason and an empty program.
    result r{};
    if (!f)
        return r;
    const char* why = nullptr;
    r.ok = read_font_program(f, r.program, r.reader, &why);
    std::fclose(f);
    return r;
}

// The segment is marker 0x80, the type, then the body length in four little-endian bytes; an
// 8-byte clear-text body gets 80 01 08 00 00 00.
std::string segment(int type, const std::string& body)
{
    std::string s = "\x80";
    s += static_cast<char>(type);
    uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((n >> (8 * i)) & 0xFF);
    return s + body;
}

const std::string pfb_end = "\x80\x03";

} // namespace

TEST(Pfa, CountsClearTextWithLfLineEndsAndDecodesTheHexPart)
{
    result r = read("%!FontType1\r\n/x 1 def\r\ncurrentfile eexec\r\n"
                    "0a1B ff\r\nAB\r\n"
                    "0000000000\r\n0000\r\ncleartomark\r\n");
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.reader.length1, std::strlen("%!FontType1\n/x 1 def\ncurrentfile eexec\n"));
    // Digits 0a1B ff AB, a blank counting as 0, the odd last digit ending the part.
    EXPECT_EQ(r.reader.length2, 5u);
    // The digits 0 a 1 B blank f f A B pair as 0A 1B 0F FA, and the leftover B becomes B0 when the
    // zero line arrives.
    const uint8_t expected[] = {0x0A, 0x1B, 0x0F, 0xFA, 0xB0};
    EXPECT_EQ(std::memcmp(r.program.data() + r.reader.length1, expected, 5), 0);
    // That is 11 + 5 + 12 = 28 bytes, since the zero lines belong to the trailer.
    EXPECT_EQ(r.reader.length3, std::strlen("0000000000\n0000\ncleartomark\n"));
    std::string clear(r.program.begin(), r.program.begin() + r.reader.length1);
    EXPECT_EQ(clear.find('\r'), std::string::npos);
}

TEST(Pfa, BadHexDigitAndMissingEncryptedPartFail)
{
    EXPECT_FALSE(read("%!\ncurrentfile eexec\n12zz\n0000\n").ok);
    EXPECT_FALSE(read("just some text\nwithout a program\n").ok);
    EXPECT_FALSE(read("").ok);
}

TEST(Pfa, OddDigitCountsCarryOverAndLongLinesAreRead)
{
    std::string hex(601, 'A');  // longer than one 255-byte piece, odd
    result r = read("%!\ncurrentfile eexec\n" + hex + "\nB\n0000\n");
    ASSERT_TRUE(r.ok) << r.why;
    // fgets hands the long line over in pieces of 255, 255 and 91 digits. The 601 A's make 300
    // bytes of 0xAA plus a leftover A, which the B on the next line completes.
    EXPECT_EQ(r.reader.length2, 301u);
    EXPECT_EQ(r.program[r.reader.length1 + 300], 0xAB);
}

TEST(Pfb, ReadsThreeSegmentsAndTheEnd)
{
    result r = read(segment(1, "%!clear\n") + segment(2, std::string("\x01\x02\x03", 3)) +
                    segment(1, "0000\ncleartomark\n") + pfb_end);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.reader.length1, 8u);
    EXPECT_EQ(r.reader.length2, 3u);
    EXPECT_EQ(r.reader.length3, 17u);
    // The total is 8 + 3 + 17; the six-byte segment headers and the end marker are not part of the
    // program.
    EXPECT_EQ(r.program.size(), 28u);
}

TEST(Pfb, RefusesBadSequencesAndLyingLengths)
{
    std::string lying = segment(1, "%!clear\n");
    lying += "\x80\x02\xff\xff\xff\x7f";  // a 2 GB segment in a tiny file
    // Each case stops at a different check: a type out of the 1, 2, 1, 3 order; a length past the
    // end of the file; a body cut after 4 of its 8 bytes; end of file where a marker belongs; and
    // a marker other than 0x80.
    struct { const char* what; std::string bytes; } cases[] = {
        {"two binary segments", segment(1, "%!a\n") + segment(2, "x") + segment(2, "y") + pfb_end},
        {"binary first", segment(2, "x") + segment(1, "%!a\n") + segment(1, "0\n") + pfb_end},
        {"lying length", lying},
        {"short segment", segment(1, "%!clear\n").substr(0, 10)},
        {"no end marker", segment(1, "%!a\n") + segment(2, "x") + segment(1, "0\n")},
        {"bad marker", segment(1, "%!a\n") + "\x81\x02"},
    };
    for (const auto& c : cases) {
        result r = read(c.bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.why.empty()) << c.what;
    }
}

TEST(Type1Program, PublishedFontInBothFormsGivesTheSameProgram)
{
    result pfb = read_file("URWGothic-Book.pfb");
    result pfa = read_file("URWGothic-Book.pfa");
    ASSERT_TRUE(pfb.ok);
    ASSERT_TRUE(pfa.ok);
    EXPECT_EQ(pfb.reader.length1, 888u);
    EXPECT_EQ(pfb.reader.length2, 99217u);
    EXPECT_EQ(pfb.reader.length3, 532u);
    EXPECT_EQ(pfa.reader.length2, pfb.reader.length2);
    EXPECT_EQ(pfa.reader.length3, pfb.reader.length3);
    // The clear-text lengths of the two files are not compared. From length1 on, the encrypted
    // part and the trailer must match byte for byte.
    EXPECT_TRUE(std::equal(pfa.program.begin() + pfa.reader.length1, pfa.program.end(),
                           pfb.program.begin() + pfb.reader.length1));
}

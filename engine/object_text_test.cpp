// Value extents, top-level dictionary edits and object headers over texts from other files.
#include "object_text.h"

#include <gtest/gtest.h>

#include <string>

// Each case gives the end of the value starting at offset 0. In the first case, the ">>" inside
// "(x>>)" closes nothing, so the outer dictionary ends at 29, just before " tail". In the last
// case, the first ">>" lies inside the comment.
TEST(ObjectText, ValueExtents) {
    constexpr size_t none = std::string_view::npos;
    struct {
        const char* text;
        size_t end;
    } cases[] = {
        {"<</A [1 2] /B <</C (x>>)>> >> tail", 29},
        {"[1 [2] <</D 3>> (])] x", 20},
        {"(a(b)c\\)) x", 9},
        {"<414243> x", 8},
        {"/Name/Next", 5},
        {"12 0 R /X", 6},
        {"12 0 Rx", 2},
        {"12 0", 2},
        {"-3.5 ", 4},
        {"true>>", 4},
        {"<</A 1", none},
        {"[1 2", none},
        {"(open", none},
        {"<4142", none},
        {"<</A ]>>", none},
        {"[1 >>", none},
        {">>", none},
        {"", none},
        {"<</A 1 % comment >>\r>>", 22},
    };
    for (const auto& c : cases) EXPECT_EQ(pdf_value_end(c.text, 0), c.end) << c.text;
}

// The cases show that a key nested in /Names is not replaced and the entry is appended at the top
// level instead. Text after "endobj" is ignored, and a dictionary that starts only after "endobj"
// is refused.
TEST(ObjectText, SetsTopLevelEntriesOnly) {
    struct {
        const char* text;
        const char* key;
        const char* entry;
        const char* result;  // nullptr = refused, text unchanged
    } cases[] = {
        {"1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj", "/PageMode", "/PageMode /UseNone ",
         "1 0 obj <</Type /Catalog /Pages 2 0 R/PageMode /UseNone >> endobj"},
        {"1 0 obj <</PageMode /UseThumbs /Pages 2 0 R>> endobj", "/PageMode", "/PageMode /UseNone ",
         "1 0 obj <</PageMode /UseNone  /Pages 2 0 R>> endobj"},
        {"1 0 obj <</OpenAction <</S /GoTo /D [3 0 R /Fit]>> /Pages 2 0 R>> endobj", "/OpenAction", "/OpenAction[3 0 R /FitB] ",
         "1 0 obj <</OpenAction[3 0 R /FitB]  /Pages 2 0 R>> endobj"},
        {"1 0 obj <</Names <</PageMode 1>> /Pages 2 0 R>> endobj", "/PageMode", "/PageMode /UseNone ",
         "1 0 obj <</Names <</PageMode 1>> /Pages 2 0 R/PageMode /UseNone >> endobj"},
        {"1 0 obj <</Pages 2 0 R", "/PageMode", "/PageMode /UseNone ", nullptr},
        {"1 0 obj [1 2] endobj", "/PageMode", "/PageMode /UseNone ", nullptr},
        {"1 0 obj <</Pages 2 0 R>> endobj <</X 1>>", "/PageMode", "/PageMode /UseNone ",
         "1 0 obj <</Pages 2 0 R/PageMode /UseNone >> endobj <</X 1>>"},
        {"1 0 obj endobj <</Pages 2 0 R>>", "/PageMode", "/PageMode /UseNone ", nullptr},
        // A key given twice: readers take the last, so the last is the one replaced.
        {"1 0 obj <</PageMode /UseThumbs /PageMode /UseOutlines>> endobj", "/PageMode", "/PageMode /UseNone ",
         "1 0 obj <</PageMode /UseThumbs /PageMode /UseNone >> endobj"},
    };
    for (const auto& c : cases) {
        // The case text is copied, so a refused case can be compared against its untouched
        // original.
        std::string text = c.text;
        EXPECT_EQ(set_dictionary_entry(text, c.key, c.entry), c.result != nullptr) << c.text;
        EXPECT_EQ(text, c.result ? c.result : c.text);
    }
}

// Leading CR LF and blanks are skipped. A missing generation, "objx", number 0 and an over-long
// number all fail.
TEST(ObjectText, ObjectHeaders) {
    struct {
        const char* text;
        bool ok;
        int number, generation;
    } cases[] = {
        {"12 0 obj <<>>", true, 12, 0},
        {"\r\n 7 3 obj<<>>", true, 7, 3},
        {"7 0 objx", false, 0, 0},
        {"7 obj", false, 0, 0},
        {"0 0 obj", false, 0, 0},
        {"99999999999 0 obj", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        int number = 0, generation = 0;
        EXPECT_EQ(parse_object_header(c.text, number, generation), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(generation, c.generation);
        }
    }
}

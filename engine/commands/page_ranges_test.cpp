// Page range texts.
#include "page_ranges.h"

#include <gtest/gtest.h>

namespace {

// The groups of `text` in a file of `pages` pages, as "1 2 3;5".
std::string pages_of(const std::string& text, int pages) {
    std::vector<page_group> groups;
    if (!parse_page_ranges(text, groups)) return "refused";
    std::string out;
    for (const page_group& g : groups) {
        if (!out.empty()) out += ";";
        std::string group;
        for (int p : pages_of_group(g, pages)) {
            if (!group.empty()) group += ' ';
            group += std::to_string(p);
        }
        out += group;
    }
    return out;
}

}  // namespace

TEST(PageRanges, GroupsPagesAndRuns) {
    struct row {
        const char* text;
        int pages;
        const char* expected;
    } rows[] = {
        {"1,3-5;8", 10, "1 3 4 5;8"},
        {"1-3;5", 4, "1 2 3;"},        // page 5 is past the end: its group is empty
        {"5-3", 10, ""},               // a backward run selects nothing
        {"2, 4 - 5 ; 1", 10, "2 4 5;1"},
        {"1;;2;", 10, "1;2"},
        {"0-2", 10, "1 2"},
        {"1-2147483647", 3, "1 2 3"},  // huge runs do not expand past the file
        {"", 3, ""},
        {"1,x", 3, "refused"},
        {"2-", 3, "refused"},
        {"-2", 3, "refused"},
        {"1-2-3", 3, "refused"},
        {"99999999999", 3, "refused"},
    };
    for (const row& r : rows) EXPECT_EQ(pages_of(r.text, r.pages), r.expected) << r.text;
}

// What a message says of the pages a range text names past the end of a file.
TEST(PageRanges, PagesPastTheEndForAMessage) {
    struct row {
        const char* text;
        int pages;
        const char* past;  // "" when every page named exists
    } rows[] = {
        {"1-2;7", 3, "page 7"},
        {"2-9", 3, "pages 4-9"},
        {"4,1;9-12", 3, "pages 4, 9-12"},
        {"3-1;5-4", 3, ""},  // backward runs name no page
        {"1-2147483647", 2, "pages 3-2147483647"},
        {"1-3", 3, ""},
    };
    for (const row& r : rows) {
        std::vector<page_group> groups;
        ASSERT_TRUE(parse_page_ranges(r.text, groups)) << r.text;
        std::vector<page_run> past = runs_past_end(groups, r.pages);
        EXPECT_EQ(past.empty() ? "" : pages_text(past), r.past) << r.text;
    }
}

/*
 * Checks the keyword table against find_parameter: every keyword is unique and found at its own
 * row, each row's get and set masks agree, the row count is fixed, and lookups are case-sensitive
 * and refuse empty or null keywords; a second test pins the scope masks and modifier flags of
 * sample rows as literal numbers.
 */
#include "parameter_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ParameterTable, FindsEveryKeywordExactly) {
    std::set<std::string> seen;
    for (size_t i = 0; i < parameter_count; ++i) {
        const parameter_entry& e = parameter_table[i];
        EXPECT_TRUE(seen.insert(e.keyword).second) << e.keyword;
        EXPECT_EQ(find_parameter(e.keyword), static_cast<int>(i));
        EXPECT_EQ(e.get_scopes, e.set_scopes) << e.keyword;
    }
    // Catches a row added or dropped without this test being updated.
    EXPECT_EQ(parameter_count, 73u);
    EXPECT_EQ(find_parameter("Compress"), -1);
    EXPECT_EQ(find_parameter("cropbox.llx"), -1);
    EXPECT_EQ(find_parameter(""), -1);
    EXPECT_EQ(find_parameter(nullptr), -1);
}

TEST(ParameterTable, ScopesAndModifiers) {
    struct row {
        const char* keyword;
        int scopes;
        int no_modifier;
    };
    const row rows[] = {
        {"compress", 0x3F, 1},   {"compatibility", 0x01, 1}, {"pagewidth", 0x04, 1}, {"ArtBox.ury", 0x04, 1},
        {"textx", 0x1C, 1},      {"horizscaling", 0x1E, 1},  {"ascender", 0x3F, 0},  {"imagewidth", 0x3E, 0},
        {"resy", 0x3E, 0},       {"base", 0x1E, 1},          {"fillrule", 0x1C, 1},
    };
    for (const row& r : rows) {
        const int i = find_parameter(r.keyword);
        ASSERT_GE(i, 0) << r.keyword;
        EXPECT_EQ(parameter_table[i].set_scopes, r.scopes) << r.keyword;
        EXPECT_EQ(parameter_table[i].no_modifier, r.no_modifier) << r.keyword;
    }
}

}  // namespace

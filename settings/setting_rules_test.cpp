#include "setting_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rules follow the settings table value by value, and every default is a value its rule
// takes: a rule that lost step with the table, or a range that leaves out a default, shows here.
TEST(SettingRules, EveryNumberAndTextOfTheTableHasARuleThatTakesItsDefault)
{
    PrinterSettings defaults;
    std::vector<std::string> table;
    for (const SettingsValue& v : SettingsValueTable()) {
        if (v.kind != SETTING_DWORD && v.kind != SETTING_TEXT) continue;
        table.push_back(v.name);
        const SettingRule* rule = FindSettingRule(v.name);
        ASSERT_NE(rule, nullptr) << v.name;
        EXPECT_NE(std::string(rule->meaning), "") << v.name;
        if (v.kind != SETTING_DWORD) continue;
        EXPECT_TRUE(!rule->choices.empty() || rule->range.low <= rule->range.high) << v.name;
        EXPECT_TRUE(SettingTakes(*rule, defaults.*v.number)) << v.name << " refuses its default";
    }
    std::vector<std::string> rules;
    for (const SettingRule& rule : SettingRules()) rules.push_back(rule.name);
    EXPECT_EQ(rules, table);
    EXPECT_EQ(FindSettingRule("outputautosave"), FindSettingRule("OutputAutoSave"));
    EXPECT_EQ(FindSettingRule("FontEmbed"), nullptr);

    // The resolutions Page Setup lists are the ones the setting takes.
    std::vector<int> resolutions;
    for (const SettingChoice& c : FindSettingRule("PageResolution")->choices) resolutions.push_back(c.value);
    EXPECT_EQ(resolutions, std::vector<int>(std::begin(PAGE_RESOLUTIONS), std::end(PAGE_RESOLUTIONS)));
}

TEST(SettingRules, WhatANumberTakesIsSaidAsAPersonReadsIt)
{
    const struct {
        const char* name;
        const char* text;
        std::vector<int> taken, refused;
    } cases[] = {
        {"OutputAutoSave", "1 (ask with a save dialog) or 2 (save without asking into OutputSavePath)", {1, 2}, {-1, 0, 3}},
        {"OutPutSaveExist", "1 (overwrite it), 2 (number the name) or 3 (append to it)", {1, 3}, {0, 9}},
        {"PageScale", "50 to 200", {50, 200}, {49, 201, 1000}},
        {"PageResolution", "72, 100, 150, 200, 300, 600, 1200 or 2400", {72, 2400}, {13, 96, 0}},
        {"SecurityKeyLength", "1 (40 bits) or 2 (128 bits)", {1, 2}, {0, 5}},
        {"TextRotation", "0 to 360", {0, 360}, {-45, 361, 720}},
        {"TextColor", "0x000000 to 0xFFFFFF", {0, 0xFFFFFF}, {-1, 0x1000000}},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const SettingRule* rule = FindSettingRule(t.name);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(SettingValuesText(*rule), t.text);
        for (int v : t.taken) EXPECT_TRUE(SettingTakes(*rule, v)) << v;
        for (int v : t.refused) EXPECT_FALSE(SettingTakes(*rule, v)) << v;
    }
}

// A4 is 595 × 842 points as a print job measures it: margins that take all of a side leave no
// page to print on, one point less leaves one; landscape turns the sides.
TEST(SettingRules, MarginsMustLeaveSomethingOfThePaper)
{
    const struct {
        int orientation;
        int left, right, top, bottom;
        bool room;
    } cases[] = {
        {1, 0, 0, 0, 0, true},      {1, 297, 297, 0, 0, true},  {1, 298, 297, 0, 0, false},
        {1, 0, 0, 421, 420, true},  {1, 0, 0, 421, 421, false}, {1, 1000, 0, 0, 0, false},
        {2, 420, 421, 0, 0, true},  {2, 421, 421, 0, 0, false}, {2, 0, 0, 297, 297, true},
        {2, 0, 0, 298, 297, false},
    };
    for (const auto& t : cases) {
        PrinterSettings s;
        s.PageOrientation = t.orientation;
        s.PageMarginL = t.left;
        s.PageMarginR = t.right;
        s.PageMarginT = t.top;
        s.PageMarginB = t.bottom;
        EXPECT_EQ(MarginsLeaveRoom(s, 210000, 297000), t.room)
            << t.orientation << ": " << t.left << " " << t.right << " " << t.top << " " << t.bottom;
    }
}

}  // namespace

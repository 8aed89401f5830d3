// What each setting may hold and what it means: the ranges and lists of the settings pages'
// controls, kept here once, so that the pages take their limits from the same place that
// quillon-config judges a value by, and no program stores a value no page would.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "settings_store.h"

// Whole numbers from `low` to `high`, both included.
struct NumberRange {
    int low;
    int high;
    bool hex = false;  // said in hexadecimal (a colour, 0x00BBGGRR)
    constexpr bool holds(int value) const { return value >= low && value <= high; }
};

// Largest side of a page, in points (200 inches, the largest form the pages take).
constexpr int LARGEST_PAGE_SIDE = 14400;

// The ranges of the pages' number controls.
constexpr NumberRange PAGE_SCALE_RANGE{50, 200};     // percent: Page Setup's Scale ("%(50-200)")
constexpr NumberRange TEXT_SIZE_RANGE{1, 200};       // points: the text watermark's Size spin button
constexpr NumberRange TEXT_ROTATION_RANGE{0, 360};   // degrees: its Rotation spin button
constexpr NumberRange OFFSET_RANGE{-32767, 32767};   // points: the watermarks' Offset spin buttons
constexpr NumberRange IMAGE_SIZE_RANGE{10, 200};     // percent: the image watermark's size track bar
constexpr NumberRange COLOR_RANGE{0, 0xFFFFFF, true};  // 0x00BBGGRR: the colour choosers
constexpr NumberRange MARGIN_RANGE{0, LARGEST_PAGE_SIDE};  // points: Page Setup's Margin (digits only)

// The resolutions Page Setup lists, in dots per inch.
constexpr int PAGE_RESOLUTIONS[] = {72, 100, 150, 200, 300, 600, 1200, 2400};

// One value of a list and what it stands for.
struct SettingChoice {
    int value;
    const char* meaning;
};

// A registry value of the settings: what it sets and, for a number, what it takes (a list of
// choices, or else a range). A text takes what its field holds.
struct SettingRule {
    const char* name;                        // the registry value's name
    const char* meaning;                     // what it sets, for a person
    std::span<const SettingChoice> choices;  // a number: when not empty, the only values taken
    NumberRange range;                       // a number without choices: the values taken
};

// The rule of every number and text value of the settings table (SettingsValueTable), in its
// order.
std::span<const SettingRule> SettingRules();

// The rule of a registry value by its name, any letter case; null for none.
const SettingRule* FindSettingRule(std::string_view name);

// Whether a number setting takes `value` by its rule.
bool SettingTakes(const SettingRule& rule, int value);

// What a number setting takes, for a person: "0 (no) or 1 (yes)", "50 to 200".
std::string SettingValuesText(const SettingRule& rule);

// A value of a number setting as SettingValuesText says its values: "255", "0x0000FF".
std::string SettingNumberText(const SettingRule& rule, int value);

// Whether the margins of `settings` leave something of a page of the paper `width` × `height`
// (thousandths of a millimetre, portrait) to print on, in the settings' orientation, as a print
// job measures the page in points.
bool MarginsLeaveRoom(const PrinterSettings& settings, long width, long height);

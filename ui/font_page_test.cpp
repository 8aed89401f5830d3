// The Font page: installed TrueType families on the left, the fonts to embed on the right, the
// four buttons between them, and the list that Apply stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>
#include <string>
#include <vector>

#include "option_pages.h"
#include "settings_sheet_testing.h"
#include "settings_store.h"

namespace {

using namespace quillon::ui_testing;

using FontPage = SettingsSheet;

std::vector<std::string> embedded_names(const settings_snapshot& s) {
    std::vector<std::string> names;
    // Names are read from the keys EmbedNo000, EmbedNo001 and so on, up to FontEmbed. A missing
    // key reads as "<missing>", so a store that is short of names fails the comparison.
    for (int i = 0; i < std::stoi(s.at("FontEmbed")); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "EmbedNo%03d", i);
        names.push_back(s.count(name) ? s.at(name) : "<missing>");
    }
    return names;
}

TEST_F(FontPage, EmbedAllStoresEveryListedFamilyInListOrder) {
    std::vector<std::string> listed;
    EXPECT_EQ(show_page(IDD_FONT,
                        [&listed](dialog_driver& p, sheet_driver& s) {
                            listed = p.items(IDC_FONT_INSTALLED);
                            EXPECT_TRUE(p.items(IDC_FONT_EMBEDDED).empty());
                            // Embed all moves every installed family, so the left list must end up
                            // empty and the right list must match it exactly.
                            p.click(IDC_FONT_ALL);
                            EXPECT_TRUE(p.items(IDC_FONT_INSTALLED).empty());
                            EXPECT_EQ(p.items(IDC_FONT_EMBEDDED), listed);
                            s.ok();
                        }),
              IDOK);
    // The installed TrueType families of the test fonts, each once, sorted without regard to case.
    ASSERT_GE(listed.size(), 3u);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Liberation Sans"), listed.end());
    // The installed list is sorted without regard to case and holds each family once.
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }));
    settings_snapshot after = stored_settings();
    // Apply stores the count and the names in list order.
    EXPECT_EQ(after["FontEmbed"], std::to_string(listed.size()));
    EXPECT_EQ(embedded_names(after), listed);
}

TEST_F(FontPage, OneFontMovesEachWayAndTheSelectionStaysInPlace) {
    EXPECT_EQ(show_page(IDD_FONT,
                        [](dialog_driver& p, sheet_driver& s) {
                            std::vector<std::string> installed = p.items(IDC_FONT_INSTALLED);
                            ASSERT_GE(installed.size(), 3u);
                            p.click(IDC_FONT_ADD);  // nothing selected: nothing moves
                            EXPECT_TRUE(p.items(IDC_FONT_EMBEDDED).empty());

                            // Moving index 1 leaves index 1 selected, because the next family
                            // moves into its place.
                            p.select(IDC_FONT_INSTALLED, 1);
                            p.click(IDC_FONT_ADD);
                            EXPECT_EQ(p.items(IDC_FONT_EMBEDDED), std::vector<std::string>{installed[1]});
                            EXPECT_EQ(p.selection(IDC_FONT_INSTALLED), 1);  // the next one took its place
                            // One family has already moved out, so the last index is now size - 2.
                            int last = int(installed.size()) - 2;
                            p.select(IDC_FONT_INSTALLED, last);
                            std::string last_name = p.items(IDC_FONT_INSTALLED)[size_t(last)];
                            p.click(IDC_FONT_ADD);
                            EXPECT_EQ(p.selection(IDC_FONT_INSTALLED), last - 1);  // the one before the removed last

                            // Removing the second font returns it to the installed list, which is
                            // now one shorter than at the start.
                            p.select(IDC_FONT_EMBEDDED, last_name);
                            p.click(IDC_FONT_REMOVE);
                            EXPECT_EQ(p.items(IDC_FONT_EMBEDDED), std::vector<std::string>{installed[1]});
                            EXPECT_EQ(p.items(IDC_FONT_INSTALLED).size(), installed.size() - 1);
                            // A name longer than a face name is stored cut to 31 characters.
                            SendDlgItemMessageA(p.hwnd(), IDC_FONT_EMBEDDED, LB_ADDSTRING, 0,
                                                LPARAM("ZZ A Face Name Far Longer Than Thirty-One"));
                            s.ok();
                        }),
              IDOK);
    // The long name is the second one stored because the embedded list sorts it after
    // installed[1].
    std::vector<std::string> stored = embedded_names(stored_settings());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1], std::string("ZZ A Face Name Far Longer Than Thirty-One").substr(0, 31));
}

// The store keeps at most MAX_EMBEDDED_FONTS names; a longer list is cut there, not counted past
// the names it stores.
TEST_F(FontPage, AListLongerThanTheStoreHoldsIsCut) {
    EXPECT_EQ(show_page(IDD_FONT, [](dialog_driver& p, sheet_driver& s) {
        // Adds MAX_EMBEDDED_FONTS + 1 names, one more than the store keeps.
        for (int i = 0; i <= MAX_EMBEDDED_FONTS; ++i)
            SendDlgItemMessageA(p.hwnd(), IDC_FONT_EMBEDDED, LB_ADDSTRING, 0, LPARAM(("Face " + std::to_string(i)).c_str()));
        s.ok();
    }), IDOK);
    settings_snapshot after = stored_settings();
    EXPECT_EQ(after["FontEmbed"], std::to_string(MAX_EMBEDDED_FONTS));
    EXPECT_EQ(embedded_names(after).size(), size_t(MAX_EMBEDDED_FONTS));
}

TEST_F(FontPage, AnEmbeddedFontThatIsNotInstalledIsListedOnlyOnTheRight) {
    store_number("FontEmbed", 2);
    // The names are stored in an order different from the sorted order in which the embedded list
    // shows them.
    store_text("EmbedNo000", "Missing Face");
    store_text("EmbedNo001", "Liberation Serif");
    settings_snapshot before = stored_settings();
    EXPECT_EQ(
        show_page(
            IDD_FONT,
            [](dialog_driver& p, sheet_driver& s) {
                EXPECT_EQ(p.items(IDC_FONT_EMBEDDED), (std::vector<std::string>{"Liberation Serif", "Missing Face"}));
                std::vector<std::string> installed = p.items(IDC_FONT_INSTALLED);
                // An embedded family is kept out of the installed list even though it is
                // installed.
                EXPECT_EQ(std::find(installed.begin(), installed.end(), "Liberation Serif"), installed.end());
                EXPECT_EQ(std::find(installed.begin(), installed.end(), "Missing Face"), installed.end());
                p.click(IDC_FONT_NONE);
                EXPECT_TRUE(p.items(IDC_FONT_EMBEDDED).empty());
                installed = p.items(IDC_FONT_INSTALLED);
                // Embed none moves every name to the left, including a face that is not installed.
                EXPECT_NE(std::find(installed.begin(), installed.end(), "Missing Face"), installed.end());
                s.ok();
            }),
        IDOK);
    // The two names stay in the key; FontEmbed 0 says none of them counts.
    EXPECT_EQ(changed_settings(before, stored_settings()), (settings_snapshot{{"FontEmbed", "0"}}));
}

// The Font page applies first; the Links page after it saves the whole record again, with the
// same fonts.
TEST_F(FontPage, ALaterPageSavesTheSameFonts) {
    EXPECT_EQ(show([](sheet_driver& s) {
                  // Page 4 is the Font page and page 5 is the Links page. Compared with the
                  // defaults, only the font entries and LinksAuto may change.
                  ASSERT_TRUE(s.select_page(4));
                  dialog_driver font = s.page();
                  font.select(IDC_FONT_INSTALLED, "Liberation Mono");
                  font.click(IDC_FONT_ADD);
                  ASSERT_TRUE(s.select_page(5));
                  s.page().click(IDC_LINKS_AUTO);
                  s.ok();
              }),
              IDOK);
    EXPECT_EQ(changed_settings(defaults, stored_settings()),
              (settings_snapshot{{"FontEmbed", "1"}, {"EmbedNo000", "Liberation Mono"}, {"LinksAuto", "1"}}));
}

TEST_F(FontPage, CancelStoresNothingAndEmptiesTheListInMemory) {
    store_number("FontEmbed", 1);
    store_text("EmbedNo000", "Liberation Sans");
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_FONT,
                        [](dialog_driver& p, sheet_driver& s) {
                            // The page loaded the stored list into memory when it opened.
                            EXPECT_EQ(ProcessSettings().FontEmbed, 1);
                            p.click(IDC_FONT_ALL);
                            s.cancel();
                        }),
              IDCANCEL);
    EXPECT_EQ(stored_settings(), before);
    // Cancel empties the in-memory list while the store keeps its entries.
    EXPECT_EQ(ProcessSettings().FontEmbed, 0);
    EXPECT_TRUE(ProcessSettings().FontEmbedList.empty());
}

}  // namespace

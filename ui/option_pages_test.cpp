// The Bookmark, Info, Security and Viewer pages in the printer's property sheet: every control
// changed and applied reaches exactly its registry value; Cancel stores nothing.
#include "option_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "settings_sheet_testing.h"

namespace {

using namespace quillon::ui_testing;

using OptionPages = SettingsSheet;

// With default settings the box is off and the radios are disabled, and the first click enables
// them. Apply stores the choice, so the Cancel after it removes nothing, and the show still ends
// as IDOK.
TEST_F(OptionPages, BookmarkPageStoresItsBoxAndChoice) {
    EXPECT_EQ(show_page(IDD_BOOKMARK,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_FALSE(p.checked(IDC_BOOKMARK));
                            EXPECT_TRUE(p.checked(IDC_BOOKMARK_PAGE));
                            EXPECT_FALSE(p.enabled(IDC_BOOKMARK_SHORT));
                            p.click(IDC_BOOKMARK);
                            EXPECT_TRUE(p.enabled(IDC_BOOKMARK_FULL));
                            p.click(IDC_BOOKMARK_FULL);
                            EXPECT_TRUE(s.apply());
                            s.cancel();
                        }),
              IDOK);
    // Only two keys differ from the defaults: BookMark 1 for the checked box, and BookMarkSel 3,
    // the value of the third radio.
    EXPECT_EQ(changed_settings(defaults, stored_settings()),
              (settings_snapshot{{"BookMark", "1"}, {"BookMarkSel", "3"}}));
}

TEST_F(OptionPages, BookmarkChoiceOutsideTheRadiosIsKept) {
    // 9 matches none of the three radios, so none shows checked. With none checked at Apply,
    // RadioChoice::read leaves 9 in place.
    store_number("BookMarkSel", 9);
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_BOOKMARK,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_FALSE(p.checked(IDC_BOOKMARK_PAGE) || p.checked(IDC_BOOKMARK_SHORT) ||
                                         p.checked(IDC_BOOKMARK_FULL));
                            p.click(IDC_BOOKMARK);
                            s.ok();
                        }),
              IDOK);
    // Only the box changed; BookMarkSel stays 9.
    EXPECT_EQ(changed_settings(before, stored_settings()), (settings_snapshot{{"BookMark", "1"}}));
}

TEST_F(OptionPages, InfoPageStoresItsTextsAndVersion) {
    // The stored title appears in its edit, and the default InfoCompatible of 1 selects the second
    // item.
    store_text("InfoTitle", "Old title");
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_INFO,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_EQ(p.text(IDC_INFO_TITLE), "Old title");
                            EXPECT_EQ(p.items(IDC_INFO_COMPATIBLE),
                                      (std::vector<std::string>{"PDF 1.3", "PDF 1.4 (Acrobat 5.x)",
                                                                "PDF 1.5 (Acrobat 6.x)"}));
                            EXPECT_EQ(p.selection(IDC_INFO_COMPATIBLE), 1);
                            // Typing an empty title stores an empty text, not the old title.
                            p.type(IDC_INFO_TITLE, "");
                            p.type(IDC_INFO_SUBJECT, "Quarterly report");
                            p.type(IDC_INFO_AUTHOR, "A. Writer");
                            p.type(IDC_INFO_KEYWORDS, "pdf, report");
                            p.type(IDC_INFO_CREATOR, "Quillon tests");
                            // Selecting index 2 stores the number 2.
                            p.select(IDC_INFO_COMPATIBLE, 2);
                            s.ok();
                        }),
              IDOK);
    EXPECT_EQ(changed_settings(before, stored_settings()), (settings_snapshot{{"InfoTitle", ""},
                                                                              {"InfoSubject", "Quarterly report"},
                                                                              {"InfoAuthor", "A. Writer"},
                                                                              {"InfoKeywords", "pdf, report"},
                                                                              {"InfoCreator", "Quillon tests"},
                                                                              {"InfoCompatible", "2"}}));
}

// Texts longer than their fields (set by the program, past the typing limit) are cut to the field.
TEST_F(OptionPages, TextsLongerThanTheirFieldsAreCutNotOverrun) {
    // 300 characters exceed the 255 that the info fields keep, and 40 exceed the 31 that the
    // passwords keep.
    std::string long_text(300, 'T'), long_password(40, 'p');
    EXPECT_EQ(show_page(IDD_INFO,
                        [&](dialog_driver& p, sheet_driver& s) {
                            std::string typed(300, 'x');
                            p.type(IDC_INFO_AUTHOR, typed);
                            EXPECT_EQ(p.text(IDC_INFO_AUTHOR).size(), 255u);  // typing stops at the field
                            // SetDlgItemTextA bypasses the typing limit, so the edit holds all 300
                            // characters and the cut must happen when the page is applied.
                            SetDlgItemTextA(p.hwnd(), IDC_INFO_TITLE, long_text.c_str());
                            ASSERT_TRUE(s.select_page(6));  // Security
                            dialog_driver security = s.page();
                            // Turns security on, since with default settings the password edits
                            // start disabled.
                            security.click(IDC_SECURITY_USE);
                            SetDlgItemTextA(security.hwnd(), IDC_SECURITY_OWNER, long_password.c_str());
                            security.type(IDC_SECURITY_USER, long_password);
                            // The user password edit stops typing at 31 characters.
                            EXPECT_EQ(security.text(IDC_SECURITY_USER).size(), 31u);
                            s.ok();
                        }),
              IDOK);
    settings_snapshot after = stored_settings();
    // Every text is stored at its field's length, 255 or 31, whether it was typed or set past the
    // limit.
    EXPECT_EQ(after["InfoTitle"], std::string(255, 'T'));
    EXPECT_EQ(after["InfoAuthor"], std::string(255, 'x'));
    EXPECT_EQ(after["SecurityOwnerPassword"], std::string(31, 'p'));
    EXPECT_EQ(after["SecurityUserPassword"], std::string(31, 'p'));
}

TEST_F(OptionPages, InfoVersionWithoutASelectionIsKept) {
    // 5 has no item among the three versions, so nothing is selected and only the keywords change.
    store_number("InfoCompatible", 5);
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_INFO,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_EQ(p.selection(IDC_INFO_COMPATIBLE), -1);
                            p.type(IDC_INFO_KEYWORDS, "k");
                            s.ok();
                        }),
              IDOK);
    EXPECT_EQ(changed_settings(before, stored_settings()), (settings_snapshot{{"InfoKeywords", "k"}}));
}

TEST_F(OptionPages, SecurityPageStoresPasswordsKeyAndPermissions) {
    EXPECT_EQ(show_page(IDD_SECURITY,
                        [](dialog_driver& p, sheet_driver& s) {
                            // With security off by default, every control except the Use box
                            // starts disabled, including both group boxes and the labels.
                            for (int id : {IDC_SECURITY_OWNER, IDC_SECURITY_USER, IDC_SECURITY_KEY40,
                                           IDC_SECURITY_KEY128, IDC_SECURITY_PRINTING, IDC_SECURITY_CONTENT,
                                           IDC_SECURITY_CHANGING, IDC_SECURITY_KEY_GROUP, IDC_SECURITY_PERMISSIONS,
                                           IDC_SECURITY_OWNER_LABEL, IDC_SECURITY_USER_LABEL})
                                EXPECT_FALSE(p.enabled(id)) << id;
                            // The default key length is the second radio, 128 Bits, so clicking 40
                            // Bits stores 1.
                            EXPECT_TRUE(p.checked(IDC_SECURITY_KEY128));
                            p.click(IDC_SECURITY_USE);
                            EXPECT_TRUE(p.enabled(IDC_SECURITY_OWNER));
                            EXPECT_TRUE(p.enabled(IDC_SECURITY_CHANGING));
                            p.type(IDC_SECURITY_OWNER, "owner secret");
                            p.type(IDC_SECURITY_USER, "reader");
                            p.click(IDC_SECURITY_KEY40);
                            // The permission boxes do not default to 0, so each click clears one
                            // and 0 is stored.
                            p.click(IDC_SECURITY_PRINTING);
                            p.click(IDC_SECURITY_CONTENT);
                            p.click(IDC_SECURITY_CHANGING);
                            s.ok();
                        }),
              IDOK);
    EXPECT_EQ(changed_settings(defaults, stored_settings()),
              (settings_snapshot{{"SecurityUsePDF", "1"},
                                 {"SecurityOwnerPassword", "owner secret"},
                                 {"SecurityUserPassword", "reader"},
                                 {"SecurityKeyLength", "1"},
                                 {"SecurityPerPrinting", "0"},
                                 {"SecurityPerContent", "0"},
                                 {"SecurityPerChanging", "0"}}));
}

TEST_F(OptionPages, PasswordsAreStoredWhileSecurityIsOff) {
    // Security starts on with an owner password. The user password is typed and then security is
    // turned off, which disables the edit but still stores what it holds.
    store_number("SecurityUsePDF", 1);
    store_text("SecurityOwnerPassword", "o");
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_SECURITY,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_EQ(p.text(IDC_SECURITY_OWNER), "o");
                            p.type(IDC_SECURITY_USER, "u");
                            p.click(IDC_SECURITY_USE);
                            EXPECT_FALSE(p.enabled(IDC_SECURITY_USER));
                            s.ok();
                        }),
              IDOK);
    // The owner password stays "o", so only the switch and the new user password differ.
    EXPECT_EQ(changed_settings(before, stored_settings()),
              (settings_snapshot{{"SecurityUsePDF", "0"}, {"SecurityUserPassword", "u"}}));
}

TEST_F(OptionPages, ViewerPageStoresViewZoomAndWhatToHide) {
    EXPECT_EQ(show_page(IDD_VIEWER,
                        [](dialog_driver& p, sheet_driver& s) {
                            // The defaults check the first radio of each group.
                            EXPECT_TRUE(p.checked(IDC_VIEWER_NONE));
                            EXPECT_TRUE(p.checked(IDC_VIEWER_FIT_WIDTH));
                            p.click(IDC_VIEWER_FULL_SCREEN);
                            p.click(IDC_VIEWER_FIT_PAGE);
                            // The two radio groups are apart.
                            EXPECT_TRUE(p.checked(IDC_VIEWER_FULL_SCREEN));
                            EXPECT_FALSE(p.checked(IDC_VIEWER_NONE));
                            // Each Hide box starts clear and is checked by one click, which stores
                            // 1.
                            p.click(IDC_VIEWER_TOOL_BAR);
                            p.click(IDC_VIEWER_WINDOW_UI);
                            p.click(IDC_VIEWER_MENU_BAR);
                            s.ok();
                        }),
              IDOK);
    // Full-screen mode is the fourth view radio, stored as 4, and Fit page is the second zoom
    // radio, stored as 2.
    EXPECT_EQ(changed_settings(defaults, stored_settings()), (settings_snapshot{{"ViewerView", "4"},
                                                                                {"ViewerZoomTo", "2"},
                                                                                {"ViewerHToolBar", "1"},
                                                                                {"ViewerHWindowUI", "1"},
                                                                                {"ViewerHMenuBar", "1"}}));
}

TEST_F(OptionPages, ViewerValuesShowOnTheirRadios) {
    // The stored numbers choose the radios: view 3 is Thumbnails and zoom 2 is Fit page.
    // ViewerHMenuBar 1 checks only its own box.
    store_number("ViewerView", 3);
    store_number("ViewerZoomTo", 2);
    store_number("ViewerHMenuBar", 1);
    EXPECT_EQ(show_page(IDD_VIEWER,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_TRUE(p.checked(IDC_VIEWER_THUMBNAILS));
                            EXPECT_TRUE(p.checked(IDC_VIEWER_FIT_PAGE));
                            EXPECT_FALSE(p.checked(IDC_VIEWER_FIT_WIDTH));
                            EXPECT_TRUE(p.checked(IDC_VIEWER_MENU_BAR));
                            EXPECT_FALSE(p.checked(IDC_VIEWER_TOOL_BAR));
                            // Cancel without any change ends the show as IDCANCEL.
                            s.cancel();
                        }),
              IDCANCEL);
}

// Every page changed, then Cancel: nothing is stored.
TEST_F(OptionPages, CancelStoresNothing) {
    EXPECT_EQ(show([](sheet_driver& s) {
                  // All of indices 2 to 7 must be selectable; the pages at 2, 3, 6 and 7 are then
                  // changed below.
                  for (int index = 2; index < 8; ++index)
                      ASSERT_TRUE(s.select_page(index));
                  s.select_page(2);
                  s.page().click(IDC_BOOKMARK);
                  s.select_page(3);
                  s.page().type(IDC_INFO_TITLE, "never");
                  s.select_page(6);
                  s.page().click(IDC_SECURITY_USE);
                  s.select_page(7);
                  s.page().click(IDC_VIEWER_MENU_BAR);
                  // Cancel comes after changes on four pages, so the stored settings must still
                  // equal the defaults.
                  s.cancel();
              }),
              IDCANCEL);
    EXPECT_EQ(stored_settings(), defaults);
}

// Apply becomes available only once the user changes something.
TEST_F(OptionPages, ApplyWaitsForAChange) {
    EXPECT_EQ(show_page(IDD_INFO,
                        [](dialog_driver& p, sheet_driver& s) {
                            // Apply is disabled when the page opens, even though WM_INITDIALOG has
                            // just filled in the texts.
                            EXPECT_FALSE(s.apply_enabled());
                            // Typing makes the edit send a change command, which common_message
                            // passes to MarkPageChanged, and that enables Apply.
                            p.type(IDC_INFO_TITLE, "t");
                            EXPECT_TRUE(s.apply_enabled());
                            s.cancel();
                        }),
              IDCANCEL);
}

}  // namespace

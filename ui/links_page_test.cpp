// The Links page: its controls reach their registry values, the swatch and the example links show
// the marking the print job will draw, and the examples open through the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "option_pages.h"
#include "platform/dialogs/win_gdi.h"
#include "platform/process_launch.h"
#include "settings_sheet_testing.h"
#include "ui_module.h"

namespace {

using namespace quillon::ui_testing;

using LinksPage = SettingsSheet;

// This differs from the stored colour 0xFF0000, so green pixels can only come from the picked
// colour.
constexpr COLORREF kGreen = RGB(0, 170, 0);

// The page's pixels once it is painted, as a display paints a page it shows: colour at (x, y).
class page_pixels {
public:
    // Invalidates and paints first, so the pixels read reflect the page's current state; a DC is
    // then held until destruction.
    explicit page_pixels(dialog_driver& page) : page_(page.hwnd()) {
        InvalidateRect(page_, nullptr, TRUE);
        page.paint();
        dc_ = GetDC(page_);
    }
    ~page_pixels() { ReleaseDC(page_, dc_); }
    // Colours compare as COLORREF values, so a match must be exact.
    COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
    // How many pixels of row `y` from x0 to x1 (exclusive) have `color`.
    int count_in_row(int y, int x0, int x1, COLORREF color) const {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += at(x, y) == color;
        return n;
    }
    // Counts the same way down column x, over rows y0 up to but not including y1.
    int count_in_column(int x, int y0, int y1, COLORREF color) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += at(x, y) == color;
        return n;
    }

private:
    HWND page_;
    HDC dc_;
};

// Uses integer halves: (10,20)-(21,31) gives (15,25).
POINT middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Starts from defaults, with automatic links off; the first colour dialog opened is scripted to
// answer green.
TEST_F(LinksPage, EveryControlReachesItsValueAndTheExampleShowsTheMarking) {
    dialogs.face.on_choose_color(kGreen);
    EXPECT_EQ(
        show_page(
            IDD_LINKS,
            [this](dialog_driver& p, sheet_driver& s) {
                EXPECT_FALSE(p.checked(IDC_LINKS_AUTO));
                EXPECT_EQ(p.items(IDC_LINKS_BORDER), (std::vector<std::string>{"None", "Underline", "Rectangle"}));
                EXPECT_EQ(p.items(IDC_LINKS_LINE_STYLE), (std::vector<std::string>{"Solid", "Dashed", "Dot"}));
                EXPECT_EQ(p.items(IDC_LINKS_LINE_WIDTH), (std::vector<std::string>{"Thin", "Medium", "Thick"}));
                // Checking the box enables the lists and the swatch that follow it.
                p.click(IDC_LINKS_AUTO);
                p.select(IDC_LINKS_BORDER, "Rectangle");
                p.select(IDC_LINKS_LINE_STYLE, "Dashed");
                p.select(IDC_LINKS_LINE_WIDTH, "Thick");
                RECT swatch = p.rect(IDC_LINKS_COLOR);
                POINT c = middle(swatch);
                // Clicks the middle of the swatch, strictly inside it, which opens the one colour
                // dialog checked below.
                p.mouse_click(c.x, c.y);
                ASSERT_EQ(dialogs.face.color_dialogs().size(), 1u);
                const quillon::ui::color_request& asked = dialogs.face.color_dialogs()[0];
                EXPECT_EQ(asked.owner, p.hwnd());
                EXPECT_EQ(asked.initial, 0xFF0000u);  // the stored colour
                EXPECT_EQ(asked.flags, DWORD(0x103));
                // The request carries a 16-entry array of custom colours.
                EXPECT_EQ(asked.custom.size(), 16u);

                // Painted after the dialog has answered, so the swatch and the borders show green.
                page_pixels pixels(p);
                EXPECT_EQ(pixels.at(c.x, c.y), kGreen);
                EXPECT_EQ(pixels.at(swatch.left + 2, swatch.top + 2), kGreen);
                EXPECT_NE(pixels.at(swatch.right - 2, swatch.bottom - 2), kGreen);  // 3 pixels in at the right
                // Three dashed frames, 1 to 3 pixels outside each example text, and nothing beyond.
                for (int id : {IDC_LINKS_HOMEPAGE, IDC_LINKS_MAIL}) {
                    RECT r = p.rect(id);
                    int width = r.right - r.left;
                    // "Thick" gives i = 0, 1, 2: rows top-1 to top-3 and bottom+1 to bottom+3, and
                    // columns left-1 to left-3 and right+1 to right+3.
                    for (int i = 0; i < 3; ++i) {
                        int above = pixels.count_in_row(r.top - 1 - i, r.left, r.right, kGreen);
                        // More than half of each row's pixels are green, since the dashes cover
                        // most of it.
                        EXPECT_GT(above, width / 2) << "frame " << i + 1 << " of " << id;
                        EXPECT_LT(above, width) << "a dashed line has gaps";
                        EXPECT_GT(pixels.count_in_row(r.bottom + 1 + i, r.left, r.right, kGreen), width / 2);
                        EXPECT_GT(pixels.count_in_column(r.left - 1 - i, r.top, r.bottom, kGreen), 0);
                        EXPECT_GT(pixels.count_in_column(r.right + 1 + i, r.top, r.bottom, kGreen), 0);
                    }
                    // top-4 is the first row beyond the three frames, and top+1 lies inside the
                    // text.
                    EXPECT_EQ(pixels.count_in_row(r.top - 4, r.left, r.right, kGreen), 0);
                    EXPECT_EQ(pixels.count_in_row(r.top + 1, r.left, r.right, kGreen), 0);
                }
                s.ok();
            }),
        IDOK);
    // Rectangle, Dashed and Thick are indexes 2, 1 and 2; the colour is stored as its number,
    // RGB(0,170,0) = 170 × 256 = 43520.
    EXPECT_EQ(changed_settings(defaults, stored_settings()),
              (settings_snapshot{{"LinksAuto", "1"},
                                 {"LinksBorder", "2"},
                                 {"LinksLineStyle", "1"},
                                 {"LinksLineWidth", "2"},
                                 {"LinksColor", std::to_string(kGreen)}}));
}

// With the colour left at 0xFF0000, a solid underline fills every pixel of row bottom+1 between
// left and right, and no other row.
TEST_F(LinksPage, AnUnderlineIsOneSolidLineBelowTheText) {
    store_number("LinksAuto", 1);
    store_number("LinksBorder", 1);
    EXPECT_EQ(show_page(IDD_LINKS,
                        [](dialog_driver& p, sheet_driver& s) {
                            page_pixels pixels(p);
                            RECT r = p.rect(IDC_LINKS_HOMEPAGE);
                            COLORREF blue = 0xFF0000;
                            // LineTo stops short of its end point, so the line covers left to
                            // right-1, which is the full width.
                            EXPECT_EQ(pixels.count_in_row(r.bottom + 1, r.left, r.right, blue), r.right - r.left);
                            EXPECT_EQ(pixels.count_in_row(r.bottom + 2, r.left, r.right, blue), 0);
                            EXPECT_EQ(pixels.count_in_row(r.top - 1, r.left, r.right, blue), 0);
                            s.cancel();
                        }),
              IDCANCEL);
}

// LinksBorder 2 is stored but LinksAuto is not, so the page must draw nothing.
TEST_F(LinksPage, WithoutAutomaticLinksNothingIsMarkedAndTheSwatchDoesNothing) {
    store_number("LinksBorder", 2);
    EXPECT_EQ(show_page(IDD_LINKS,
                        [](dialog_driver& p, sheet_driver& s) {
                            for (int id : {IDC_LINKS_BORDER_LABEL, IDC_LINKS_BORDER, IDC_LINKS_COLOR_LABEL,
                                           IDC_LINKS_COLOR, IDC_LINKS_STYLE_LABEL, IDC_LINKS_LINE_STYLE,
                                           IDC_LINKS_WIDTH_LABEL, IDC_LINKS_LINE_WIDTH})
                                EXPECT_FALSE(p.enabled(id)) << id;
                            RECT swatch = p.rect(IDC_LINKS_COLOR);
                            POINT c = middle(swatch);
                            p.mouse_click(c.x, c.y);  // no colour dialog opens (an unscripted one fails the test)
                            page_pixels pixels(p);
                            // Without automatic links the swatch stays unpainted.
                            EXPECT_NE(pixels.at(c.x, c.y), 0xFF0000u);
                            RECT r = p.rect(IDC_LINKS_HOMEPAGE);
                            EXPECT_EQ(pixels.count_in_row(r.top - 1, r.left, r.right, 0xFF0000), 0);
                            s.cancel();
                        }),
              IDCANCEL);
    // Checked after the sheet has closed: no colour dialog was requested at all.
    EXPECT_TRUE(dialogs.face.color_dialogs().empty());
}

// The snapshot is taken after LinksAuto is stored, so any write by the page would show up as a
// difference.
TEST_F(LinksPage, ACancelledColourDialogAndACancelledSheetChangeNothing) {
    store_number("LinksAuto", 1);
    settings_snapshot before = stored_settings();
    // The colour dialog is scripted to cancel.
    dialogs.face.on_choose_color_cancel();
    EXPECT_EQ(show_page(IDD_LINKS,
                        [](dialog_driver& p, sheet_driver& s) {
                            POINT c = middle(p.rect(IDC_LINKS_COLOR));
                            p.mouse_click(c.x, c.y);
                            // Still the stored colour after the cancel.
                            EXPECT_EQ(page_pixels(p).at(c.x, c.y), 0xFF0000u);
                            // The list and the check box are changed before the cancel, so there
                            // is something that could have been written.
                            p.select(IDC_LINKS_LINE_WIDTH, 1);
                            p.click(IDC_LINKS_AUTO);
                            s.cancel();
                        }),
              IDCANCEL);
    EXPECT_EQ(stored_settings(), before);
}

// The out-of-range stored values, 7 for a three-item list and -1, leave both lists with no
// selection.
TEST_F(LinksPage, AListWithoutASelectionKeepsItsValue) {
    store_number("LinksBorder", 7);
    store_number("LinksLineWidth", -1);
    // Taken after storing, so the writes made on OK are compared against these odd values.
    settings_snapshot before = stored_settings();
    EXPECT_EQ(show_page(IDD_LINKS,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_EQ(p.selection(IDC_LINKS_BORDER), -1);
                            p.click(IDC_LINKS_AUTO);
                            s.ok();
                        }),
              IDOK);
    // Only the check box changed; the lists with no selection kept 7 and -1 through OK.
    EXPECT_EQ(changed_settings(before, stored_settings()), (settings_snapshot{{"LinksAuto", "1"}}));
}

TEST_F(LinksPage, TheExampleLinksShowTheLinkCursorAndOpenThroughTheShell) {
    // Launches are recorded instead of being run.
    quillon::record_launches();
    EXPECT_EQ(show_page(IDD_LINKS,
                        [](dialog_driver& p, sheet_driver& s) {
                            HCURSOR link = LoadCursorA(ModuleInstance, MAKEINTRESOURCEA(IDC_LINK_CURSOR));
                            ASSERT_NE(link, nullptr);
                            // The link cursor must load and have an image for the comparisons
                            // below to mean anything.
                            ASSERT_NE(quillon::ui::cursor_image(link), nullptr);
                            RECT web = p.rect(IDC_LINKS_HOMEPAGE), mail = p.rect(IDC_LINKS_MAIL);
                            // Two pixels in from a corner is strictly inside.
                            p.mouse_move(web.left + 2, web.top + 2);
                            EXPECT_EQ(quillon::ui::current_cursor(), link);
                            p.mouse_move(web.left, web.top);  // on the edge: not inside
                            EXPECT_NE(quillon::ui::current_cursor(), link);
                            // The mail example is tested near its opposite corner.
                            p.mouse_move(mail.right - 2, mail.bottom - 2);
                            EXPECT_EQ(quillon::ui::current_cursor(), link);
                            p.mouse_click(web.left + 2, web.top + 2);
                            p.mouse_click(mail.left + 2, mail.top + 2);
                            s.cancel();
                        }),
              IDCANCEL);
    // The homepage opens first, then a mailto address with a subject and a body, both through
    // xdg-open.
    std::vector<quillon::launch_record> launched = quillon::recorded_launches();
    ASSERT_EQ(launched.size(), 2u);
    EXPECT_EQ(launched[0].argv, (std::vector<std::string>{"xdg-open", EXAMPLE_HOMEPAGE}));
    EXPECT_EQ(launched[1].argv, (std::vector<std::string>{"xdg-open", std::string("mailto:") + EXAMPLE_MAIL +
                                                                          "?Subject=" + EXAMPLE_MAIL_SUBJECT +
                                                                          "&Body=" + EXAMPLE_MAIL_BODY}));
}

}  // namespace

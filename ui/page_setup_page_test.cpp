/*
 * Tests of the Page Setup page and its Custom form dialog. They drive a property sheet through
 * sheet_driver and a scripted face (dialogs.face) that answers message boxes and modal dialogs
 * registered ahead of time. Each test arranges the stored settings or the spooler's forms, runs
 * the sheet with a callback that types, selects and clicks, and then checks the stored settings,
 * the printer's forms and the number of message boxes shown. A Custom dialog handler must be
 * registered with on_dialog before run_sheet, because the dialog opens modally inside the page's
 * click.
 */
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "page_setup_testing.h"
#include "paper_forms.h"

namespace {

using namespace page_setup;
using namespace page_setup_testing;
using quillon::ui::dialog_driver;
using quillon::ui::sheet_driver;

using PageSetup = page_test;

// The 1-based position of form `name` in the spooler's list; 0 when it has none.
int paper_index_of(const std::string& name) {
    // The position counts from 1, as FillPaperList numbers paper indexes with i + 1, so the result
    // can be compared with PagePaperIndex.
    std::vector<PrinterForm> forms;
    // EXPECT rather than ASSERT, because the helper returns a value: a failed read is recorded and
    // the result is 0.
    EXPECT_TRUE(ReadPrinterForms(forms));
    for (size_t i = 0; i < forms.size(); ++i)
        if (forms[i].name == name)
            return int(i + 1);
    return 0;
}

// The printer's form `name` (a zero size when there is none).
PrinterForm printer_form(const std::string& name) {
    std::vector<PrinterForm> forms;
    EXPECT_TRUE(ReadPrinterForms(forms));
    for (const PrinterForm& f : forms)
        if (f.name == name)
            return f;
    // A value-initialized form, so callers that read its size see zeros.
    return {};
}

int shown_icon(const dialog_driver& page) {
    // Returns 0 when the control, its image or a known icon is missing. ShowOrientation loads
    // icons by resource id, so the id compares directly with ICON_PORTRAIT or ICON_LANDSCAPE.
    const auto* w = quillon::ui::window_of(page.item(IDC_ORIENTATION_ICON));
    const auto* image = w ? quillon::ui::icon_image(static_cast<HICON>(w->image)) : nullptr;
    return image ? image->id : 0;
}

TEST_F(PageSetup, OpensOnTheStoredValues) {
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_EQ(page.text(IDC_PAPER_SIZE), "A4");  // paper index 9
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "210.000");
        EXPECT_EQ(page.text(IDC_FORM_HEIGHT), "297.000");
        // The label comes from the millimetre range, which also bounds the width and height
        // fields.
        EXPECT_EQ(page.text(IDC_WIDTH_UNIT), "millimeters (1.0 - 5080)");
        EXPECT_EQ(page.text(IDC_MARGIN_UNIT), "millimeters");
        EXPECT_FALSE(page.enabled(IDC_FORM_WIDTH));  // a standard form
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_UNIT), "millimeters");
        // The stored resolution is found with CB_FINDSTRING, a prefix match, and selected.
        EXPECT_EQ(page.text(IDC_RESOLUTION), "300");
        EXPECT_EQ(page.text(IDC_SCALE), "100");
        EXPECT_EQ(page.text(IDC_MARGIN), "0");
        EXPECT_TRUE(page.checked(IDC_PORTRAIT));
        EXPECT_EQ(shown_icon(page), ICON_PORTRAIT);
        // The standard forms the spooler names differently are not listed.
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        // "Letter Small" is one of the forms IsShownForm leaves out.
        EXPECT_EQ(std::count(items.begin(), items.end(), "Letter Small"), 0);
        EXPECT_EQ(std::count(items.begin(), items.end(), "Letter"), 1);
        // The order is checked case-insensitively with strcasecmp, so upper-case and lower-case
        // names interleave.
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }));
        // Cancel sends PSN_RESET, which frees the page's form table.
        EXPECT_TRUE(sheet.cancel());
    });
}

TEST_F(PageSetup, ApplyStoresEveryControlAndNothingElse) {
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "Letter"));
        // Changing the unit rewrites the shown size at once: Letter is 8.5 x 11 inches.
        EXPECT_TRUE(page.select(IDC_UNIT, "inches"));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "8.500");
        EXPECT_EQ(page.text(IDC_FORM_HEIGHT), "11.000");
        EXPECT_EQ(page.text(IDC_HEIGHT_UNIT), "inches (0.04 - 200.0)");
        EXPECT_EQ(page.text(IDC_MARGIN_UNIT), "inches");
        EXPECT_TRUE(page.select(IDC_RESOLUTION, "600"));
        EXPECT_TRUE(page.type(IDC_SCALE, "150"));
        // One margin field is copied into all four margins on Apply.
        EXPECT_TRUE(page.type(IDC_MARGIN, "36"));
        // The radio's WM_COMMAND writes ProcessSettings directly and swaps the icon.
        EXPECT_TRUE(page.click(IDC_LANDSCAPE));
        EXPECT_EQ(shown_icon(page), ICON_LANDSCAPE);
        EXPECT_EQ(ProcessSettings().PageOrientation, 2);  // taken at once
        EXPECT_TRUE(sheet.ok());
    });
    PrinterSettings after = stored_settings();
    // Letter sits first in the spooler's list, so its paper index is 1.
    EXPECT_EQ(after.PagePaperIndex, 1);
    // PageUnit is the item's position in "millimeters", "inches", "pixel", so inches is 1.
    EXPECT_EQ(after.PageUnit, 1);
    EXPECT_EQ(after.PageResolution, 600);
    EXPECT_EQ(after.PageScale, 150);
    EXPECT_EQ(after.PageOrientation, 2);
    for (int margin : {after.PageMarginL, after.PageMarginT, after.PageMarginB, after.PageMarginR})
        EXPECT_EQ(margin, 36);
    // PageOrientation is listed even though the click already wrote it in memory: only
    // SaveSettings on Apply writes it to the store.
    EXPECT_EQ(changed_values(before, after),
              (std::vector<std::string>{"PageUnit", "PageResolution", "PageScale", "PageOrientation", "PageMarginL",
                                        "PageMarginT", "PageMarginB", "PageMarginR", "PagePaperIndex"}));
}

TEST_F(PageSetup, CancelLeavesTheRegistryAsItWas) {
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        page.select(IDC_PAPER_SIZE, "A3");
        // These changes alter ProcessSettings in memory (unit, and orientation below), but only
        // Apply saves, so the store stays as it was.
        page.select(IDC_UNIT, "pixel");
        page.select(IDC_RESOLUTION, "72");
        page.type(IDC_SCALE, "60");
        page.type(IDC_MARGIN, "10");
        page.click(IDC_LANDSCAPE);
        EXPECT_TRUE(sheet.cancel());
    });
    // The store is compared, not ProcessSettings, which the unit and orientation clicks did
    // change.
    EXPECT_TRUE(changed_values(before, stored_settings()).empty());
    EXPECT_TRUE(PaperFormTable().empty());  // released on Reset
}

TEST_F(PageSetup, ApplyKeepsStoredValuesTheListsCannotShow) {
    struct apply_case {
        const char* name;
        int stored_resolution, stored_paper, stored_unit;
        int resolution, paper_index, unit;
    };
    // When no entry carries the stored paper index, FindPaperComboIndex falls back to item 0, and
    // Apply stores that item's index.
    const int first_listed = paper_index_of("10x11");  // first of the sorted list
    const apply_case cases[] = {
        // 96 is no item: nothing is selected and the stored resolution stays.
        {"unlisted resolution", 96, 9, 0, 96, 9, 0},
        // Paper 2 is a form the list leaves out: the first item is selected and stored.
        {"unlisted paper", 300, 2, 0, 300, first_listed, 0},
        // An unknown unit selects nothing and stays.
        {"unknown unit", 300, 9, 5, 300, 9, 5},
    };
    // Each case saves its own stored values before opening a fresh sheet, so no case inherits
    // another's.
    for (const apply_case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSettings& s = ProcessSettings();
        s.PageResolution = c.stored_resolution;
        s.PagePaperIndex = c.stored_paper;
        s.PageUnit = c.stored_unit;
        ASSERT_TRUE(SaveSettings());
        run_sheet({PAGE_SETUP}, [&](sheet_driver& sheet) {
            dialog_driver page = sheet.page();
            // Typing a new scale shows that Apply ran even where the other values come back
            // unchanged.
            page.type(IDC_SCALE, "120");
            EXPECT_TRUE(sheet.ok());
        });
        PrinterSettings after = stored_settings();
        // An unmatched resolution leaves the list without a selection, and ComboSelectedText then
        // returns nothing, so the stored value is kept.
        EXPECT_EQ(after.PageResolution, c.resolution);
        EXPECT_EQ(after.PagePaperIndex, c.paper_index);
        // CB_SETCURSEL with 5 selects nothing in a three-item list, and ReadPageSelection keeps 5.
        EXPECT_EQ(after.PageUnit, c.unit);
        EXPECT_EQ(after.PageScale, 120);
    }
}

// A number typed outside its field's range, none at all, or a margin that leaves nothing of the
// paper to print on is refused when the page is left and when the sheet is applied: a message
// names the field and what it takes, the focus is back on the field, and nothing is stored. The
// ends of the ranges are taken.
TEST_F(PageSetup, NumbersOutsideTheirRangesAreRefusedWhenThePageIsLeftOrApplied) {
    ASSERT_TRUE(AddPaperForm("Mine", 100000, 150000));  // 283 x 425 points
    struct number_case {
        const char* paper;
        int edit;
        const char* typed;
        const char* message;  // "" when it is taken
    };
    // Scale takes 50 to 200 and Margin 0 to 14400. Width and Height are checked only on a user
    // form such as Mine, in millimetres here. Mine is 283 points wide, so two margins of 142 (284)
    // leave nothing across it, while a margin of 141 would leave room.
    const number_case cases[] = {
        {"A4", IDC_SCALE, "20", "Scale takes a whole number from 50 to 200, not \"20\"."},
        {"A4", IDC_SCALE, "500", "Scale takes a whole number from 50 to 200, not \"500\"."},
        {"A4", IDC_SCALE, "99999999999", "Scale takes a whole number from 50 to 200, not \"99999999999\"."},
        {"A4", IDC_SCALE, "", "Scale takes a whole number from 50 to 200; it is empty."},
        {"A4", IDC_SCALE, "50", ""},
        {"A4", IDC_SCALE, "200", ""},
        {"A4", IDC_MARGIN, "99999999999", "Margin takes a whole number from 0 to 14400, not \"99999999999\"."},
        {"A4", IDC_MARGIN, "", "Margin takes a whole number from 0 to 14400; it is empty."},
        // A4 is 595 points wide: two margins of 298 leave nothing across it.
        {"A4", IDC_MARGIN, "298", "A margin of 298 leaves nothing of the paper A4 (portrait) to print on."},
        {"A4", IDC_MARGIN, "297", ""},
        {"Mine", IDC_MARGIN, "142", "A margin of 142 leaves nothing of the paper Mine (portrait) to print on."},
        {"Mine", IDC_FORM_WIDTH, "6000", "Width takes a size from 1.0 to 5080 millimeters, not \"6000\"."},
        {"Mine", IDC_FORM_HEIGHT, "0.5", "Height takes a size from 1.0 to 5080 millimeters, not \"0.5\"."},
        {"Mine", IDC_FORM_WIDTH, "", "Width takes a size from 1.0 to 5080 millimeters; it is empty."},
        {"Mine", IDC_FORM_WIDTH, "5080", ""},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.edit) + " on " + c.paper);
        // An empty message marks a case that must be taken.
        const bool refused = *c.message != '\0';
        PrinterSettings& s = ProcessSettings();
        // Every case starts from stored margins of 0, so a width or height case is not refused by
        // an earlier case's margin.
        s.PageMarginL = s.PageMarginT = s.PageMarginB = s.PageMarginR = 0;
        ASSERT_TRUE(SaveSettings());
        PrinterSettings before = stored_settings();
        // Mine's size is kept to prove that a refused case writes no form size.
        PrinterForm mine = printer_form("Mine");
        size_t boxes = dialogs.face.message_boxes().size();
        // The same message is expected twice, because TakePageNumbers runs both on PSN_KILLACTIVE,
        // when the page is left, and on PSN_APPLY, when OK is pressed.
        if (refused) {
            dialogs.face.on_message_box(c.message, IDOK);  // leaving the page
            dialogs.face.on_message_box(c.message, IDOK);  // OK
        }
        // A second page gives select_page(1) somewhere to go, so leaving the page raises
        // PSN_KILLACTIVE.
        run_sheet({PAGE_SETUP, WATERMARK}, [&](sheet_driver& sheet) {
            dialog_driver page = sheet.page();
            EXPECT_TRUE(page.select(IDC_PAPER_SIZE, c.paper));
            EXPECT_TRUE(page.type(c.edit, c.typed));
            // The move fails when PSN_KILLACTIVE answers TRUE.
            EXPECT_EQ(sheet.select_page(1), !refused);
            if (!refused) {
                EXPECT_TRUE(sheet.ok());
                return;
            }
            EXPECT_EQ(sheet.current(), 0);
            // RefuseField puts the focus back on the refused edit.
            EXPECT_EQ(GetFocus(), page.item(c.edit));
            // OK fails because PSN_APPLY answered PSNRET_INVALID.
            EXPECT_FALSE(sheet.ok());
            EXPECT_EQ(GetFocus(), page.item(c.edit));
            EXPECT_TRUE(sheet.cancel());
        });
        // Exactly two boxes when refused, and none when taken.
        ASSERT_EQ(dialogs.face.message_boxes().size(), boxes + (refused ? 2 : 0));
        if (refused) {
            EXPECT_EQ(dialogs.face.message_boxes().back().caption, "Warning");
            EXPECT_TRUE(changed_values(before, stored_settings()).empty());
            // ApplyPageSetupPage returns before SetPaperForm, so Mine keeps its size.
            EXPECT_EQ(printer_form("Mine").size.cx, mine.size.cx);
            EXPECT_EQ(printer_form("Mine").size.cy, mine.size.cy);
        } else if (c.edit == IDC_SCALE) {
            EXPECT_EQ(stored_settings().PageScale, std::atoi(c.typed));
        } else if (c.edit == IDC_MARGIN) {
            EXPECT_EQ(stored_settings().PageMarginL, std::atoi(c.typed));
            EXPECT_EQ(stored_settings().PageMarginB, std::atoi(c.typed));
        } else {
            // 5080 mm, the top of the range, is stored as 5080000 thousandths. The height keeps
            // the 150.000 shown.
            EXPECT_EQ(printer_form("Mine").size.cx, 5080000);
        }
    }
}

TEST_F(PageSetup, CustomCopiesAStandardFormAndTheNewFormIsSelected) {
    // The handler runs when the page's Custom button opens IDD_CUSTOM_FORM.
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        // A standard form's name gets " copy", and its sizes start in millimetres, since
        // InitCustomForm always resets the unit to millimetres.
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "A4 copy");
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "210.000");
        EXPECT_EQ(custom.text(IDC_CUSTOM_HEIGHT), "297.000");
        EXPECT_TRUE(custom.checked(IDC_CUSTOM_MILLIMETERS));
        // Each unit radio converts both sizes from the previous unit: 210 mm is 8.268 in.
        custom.click(IDC_CUSTOM_INCHES);
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "8.268");
        EXPECT_EQ(custom.text(IDC_CUSTOM_HEIGHT), "11.693");
        custom.click(IDC_CUSTOM_PIXELS);
        // 8.268 x 72 gives 595.296. Converting 210 mm directly gives 595.276, as in
        // TheUnitTakesEffectAtOnce, so switching units compounds the rounding of the shown text.
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "595.296");  // converted from the inches shown
        custom.type(IDC_CUSTOM_NAME, "Poster");
        custom.type(IDC_CUSTOM_WIDTH, "1000");
        // The sizes are typed while the unit is pixels, so they are read as pixels.
        custom.type(IDC_CUSTOM_HEIGHT, "1500");
        EXPECT_TRUE(custom.ok());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.click(IDC_CUSTOM));
        // After IDOK, RefillPaperList selects the stored CustomFormName.
        EXPECT_EQ(page.text(IDC_PAPER_SIZE), "Poster");
        // The new form is a user form, so its size controls and Del are enabled.
        EXPECT_TRUE(page.enabled(IDC_FORM_WIDTH));
        EXPECT_TRUE(page.enabled(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "352.777");  // 1000 pixels in millimeters
        EXPECT_TRUE(sheet.ok());
    });
    PrinterForm poster = printer_form("Poster");
    EXPECT_EQ(poster.flags, FORM_USER);
    // 1000 / 72 x 25.4 = 352.777… mm, stored as 352777. 1500 pixels gives 529.166… mm, stored as
    // 529166. Both are truncated, not rounded.
    EXPECT_EQ(poster.size.cx, 352777);
    EXPECT_EQ(poster.size.cy, 529166);
    // OK then stores the new form's spooler position as the paper index.
    EXPECT_EQ(stored_settings().PagePaperIndex, paper_index_of("Poster"));
}

// The Custom dialog adds no form whose size lies outside its unit's stated range, nor one without a
// name or with a standard form's: a message names the field and what it takes, the focus is back on
// it, and the dialog stays open with the printer's forms as they were. The ends are taken.
TEST_F(PageSetup, CustomRefusesSizesOutsideTheStatedRangesAndNamesItCannotUse) {
    struct custom_case {
        int unit;  // radio
        const char* name;
        const char* width;
        const char* height;
        int refused_field;    // 0 when the form is added
        const char* message;
    };
    // The ranges are 1.0 to 5080 mm, 0.04 to 200.0 in and 3 to 14400 px. A text that is not a
    // number, such as "ten", is refused like one out of range. The name is checked before the
    // sizes, and the height only after the width is taken.
    const custom_case cases[] = {
        {IDC_CUSTOM_MILLIMETERS, "Wide", "6000", "100", IDC_CUSTOM_WIDTH,
         "Width takes a size from 1.0 to 5080 millimeters, not \"6000\"."},
        {IDC_CUSTOM_MILLIMETERS, "Thin", "0.5", "100", IDC_CUSTOM_WIDTH,
         "Width takes a size from 1.0 to 5080 millimeters, not \"0.5\"."},
        {IDC_CUSTOM_MILLIMETERS, "Huge", "100", "99999999999", IDC_CUSTOM_HEIGHT,
         "Height takes a size from 1.0 to 5080 millimeters, not \"99999999999\"."},
        {IDC_CUSTOM_MILLIMETERS, "Blank", "", "100", IDC_CUSTOM_WIDTH,
         "Width takes a size from 1.0 to 5080 millimeters; it is empty."},
        {IDC_CUSTOM_MILLIMETERS, "Word", "ten", "100", IDC_CUSTOM_WIDTH,
         "Width takes a size from 1.0 to 5080 millimeters, not \"ten\"."},
        {IDC_CUSTOM_INCHES, "Tall", "10", "200.5", IDC_CUSTOM_HEIGHT,
         "Height takes a size from 0.04 to 200.0 inches, not \"200.5\"."},
        {IDC_CUSTOM_PIXELS, "Dot", "2", "100", IDC_CUSTOM_WIDTH, "Width takes a size from 3 to 14400 pixel, not \"2\"."},
        {IDC_CUSTOM_MILLIMETERS, "", "100", "100", IDC_CUSTOM_NAME, "Name takes the name of the form; it is empty."},
        {IDC_CUSTOM_MILLIMETERS, "A4", "100", "100", IDC_CUSTOM_NAME,
         "\"A4\" is a standard form, which cannot be changed: give the form a name of its own."},
        {IDC_CUSTOM_MILLIMETERS, "Largest", "5080", "1.0", 0, ""},
        {IDC_CUSTOM_INCHES, "Inch ends", "0.04", "200.0", 0, ""},
        {IDC_CUSTOM_PIXELS, "Pixel ends", "3", "14400", 0, ""},
    };
    // Forms added by earlier cases stay with the printer, so the forms before are read anew for
    // each case.
    for (const custom_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.width + " x " + c.height);
        std::vector<PrinterForm> before;
        ASSERT_TRUE(ReadPrinterForms(before));
        size_t boxes = dialogs.face.message_boxes().size();
        // A refusal shows one box, because the dialog's IDOK runs AcceptCustomForm once.
        if (c.refused_field)
            dialogs.face.on_message_box(c.message, IDOK);
        dialogs.face.on_dialog(IDD_CUSTOM_FORM, [&](dialog_driver& custom) {
            // The unit is clicked before typing, so the starting sizes are converted and then
            // overwritten.
            EXPECT_TRUE(custom.click(c.unit));
            custom.type(IDC_CUSTOM_NAME, c.name);
            custom.type(IDC_CUSTOM_WIDTH, c.width);
            custom.type(IDC_CUSTOM_HEIGHT, c.height);
            EXPECT_TRUE(custom.ok());
            // The dialog ends only when AcceptCustomForm returned true.
            EXPECT_EQ(custom.ended(), c.refused_field == 0);
            if (!c.refused_field)
                return;
            EXPECT_EQ(GetFocus(), custom.item(c.refused_field));
            // Cancel ends with IDCANCEL, so OpenCustomForm does not refill the list.
            EXPECT_TRUE(custom.cancel());
        });
        run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
            EXPECT_TRUE(sheet.page().click(IDC_CUSTOM));
            EXPECT_TRUE(sheet.cancel());
        });
        std::vector<PrinterForm> after;
        ASSERT_TRUE(ReadPrinterForms(after));
        ASSERT_EQ(dialogs.face.message_boxes().size(), boxes + (c.refused_field ? 1 : 0));
        if (c.refused_field) {
            EXPECT_EQ(after.size(), before.size());
            // The case named "A4" is refused before SetPaperForm could change the standard form.
            EXPECT_EQ(printer_form("A4").size.cx, 210000);
        } else {
            // Each taken case adds exactly one form.
            EXPECT_EQ(after.size(), before.size() + 1);
            EXPECT_EQ(printer_form(c.name).flags, FORM_USER);
        }
    }
    // 5080 mm becomes 5080000 thousandths, and 1.0 mm becomes 1000.
    EXPECT_EQ(printer_form("Largest").size.cx, 5080000);
    EXPECT_EQ(printer_form("Largest").size.cy, 1000);
    // The exact value of 0.04 x 25.4 mm would be 1016.
    EXPECT_EQ(printer_form("Inch ends").size.cx, 1015);  // truncated after the single-precision product
    // 14400 px / 72 = 200 in = 5080 mm.
    EXPECT_EQ(printer_form("Pixel ends").size.cy, 5080000);
}

TEST_F(PageSetup, CustomWithTheNameOfAUserFormChangesIt) {
    ASSERT_TRUE(AddPaperForm("Label", 100000, 50000));
    // The page opens on Label, so clicking Custom passes its entry as PaperListPosition.
    ProcessSettings().PagePaperIndex = paper_index_of("Label");
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "Label");  // a user form is not copied
        custom.type(IDC_CUSTOM_WIDTH, "80");
        // PrinterFormFlags finds a user form of that name, so SetPaperForm changes it instead of
        // adding one.
        EXPECT_TRUE(custom.ok());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_CUSTOM));
        // RefillPaperList shows the changed width in the page's unit.
        EXPECT_EQ(sheet.page().text(IDC_FORM_WIDTH), "80.000");
        EXPECT_TRUE(sheet.cancel());  // the printer's forms change at once all the same
    });
    EXPECT_EQ(printer_form("Label").size.cx, 80000);
    // No copy is made, because " copy" is added only to standard forms.
    EXPECT_EQ(paper_index_of("Label copy"), 0);
}

TEST_F(PageSetup, CustomCancelledChangesNoForm) {
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        custom.type(IDC_CUSTOM_NAME, "Never");
        EXPECT_TRUE(custom.cancel());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_CUSTOM));
        // A cancelled dialog leaves the list and its selection untouched.
        EXPECT_EQ(sheet.page().text(IDC_PAPER_SIZE), "A4");
        EXPECT_TRUE(sheet.cancel());
    });
    EXPECT_FALSE(PaperFormExists("Never"));
}

TEST_F(PageSetup, ApplyWritesTheSelectedUserFormsSizeInTheUnit) {
    ASSERT_TRUE(AddPaperForm("Label", 100000, 50000));
    ProcessSettings().PagePaperIndex = paper_index_of("Label");
    // In inches, Label's 100 mm width shows as 3.937.
    ProcessSettings().PageUnit = UNIT_INCHES;
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "3.937");
        EXPECT_TRUE(page.type(IDC_FORM_WIDTH, "4"));
        EXPECT_TRUE(page.type(IDC_FORM_HEIGHT, "2.5"));
        // Apply writes the user form through SetPaperForm, and the cancel after it does not undo
        // that.
        EXPECT_TRUE(sheet.apply());
        EXPECT_TRUE(sheet.cancel());
    });
    // 4 in = 101.6 mm and 2.5 in = 63.5 mm.
    EXPECT_EQ(printer_form("Label").size.cx, 101600);
    EXPECT_EQ(printer_form("Label").size.cy, 63500);
}

TEST_F(PageSetup, DeletingAFormReadsThePaperIndexesAgain) {
    ASSERT_TRUE(AddPaperForm("First", 100000, 100000));
    ASSERT_TRUE(AddPaperForm("Second", 200000, 150000));
    // First was added before Second, so deleting it moves Second up one place in the spooler's
    // list.
    const int second_before = paper_index_of("Second");
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "A4"));
        // A4 is a standard form, so Del is disabled.
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "First"));
        int first_item = page.selection(IDC_PAPER_SIZE);
        EXPECT_TRUE(page.click(IDC_DELETE_FORM));
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        EXPECT_EQ(std::count(items.begin(), items.end(), "First"), 0);
        // DeleteSelectedForm refills the list and selects the item before the deleted one.
        EXPECT_EQ(page.selection(IDC_PAPER_SIZE), first_item - 1);
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "Second"));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "200.000");
        EXPECT_EQ(page.text(IDC_FORM_HEIGHT), "150.000");
        EXPECT_TRUE(sheet.ok());
    });
    EXPECT_FALSE(PaperFormExists("First"));
    const int second_after = paper_index_of("Second");
    EXPECT_EQ(second_after, second_before - 1);
    // OK stores Second's re-read index, not its index from before the delete.
    EXPECT_EQ(stored_settings().PagePaperIndex, second_after);
}

TEST_F(PageSetup, DeletingTheLastItemSelectsTheOneBefore) {
    ASSERT_TRUE(AddPaperForm("zz last", 100000, 100000));
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        // A name sorting last puts the form at the end of the list.
        ASSERT_EQ(items.back(), "zz last");
        // This assumes the list has at least two items.
        std::string before_last = items[items.size() - 2];
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "zz last"));
        EXPECT_TRUE(page.click(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_PAPER_SIZE), before_last);
        EXPECT_TRUE(sheet.cancel());
    });
}

// The form the Custom dialog could not store is said so, and the dialog stays open.
TEST_F(PageSetup, APrinterThatCannotBeOpenedLeavesAnEmptyListAndKeepsThePaper) {
    // With the printer unavailable, ReadPrinterForms fails, so FillPaperList leaves the list and
    // the table empty.
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, false));
    dialogs.face.on_message_box(
        "The form \"Nowhere\" could not be stored: the printer \"Quillon Printer\" cannot be opened.", IDOK);
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        // No entry is selected, so InitCustomForm finds no form to start on and leaves the fields
        // blank.
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "");
        custom.click(IDC_CUSTOM_INCHES);
        custom.type(IDC_CUSTOM_NAME, "Nowhere");
        custom.type(IDC_CUSTOM_WIDTH, "5");
        custom.type(IDC_CUSTOM_HEIGHT, "7");
        EXPECT_TRUE(custom.ok());
        // A failed store keeps the dialog open.
        EXPECT_FALSE(custom.ended());
        EXPECT_TRUE(custom.cancel());
    });
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.items(IDC_PAPER_SIZE).empty());
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_FALSE(page.enabled(IDC_FORM_WIDTH));
        EXPECT_TRUE(page.click(IDC_CUSTOM));
        // The dialog was cancelled, so the list is not refilled.
        EXPECT_TRUE(page.items(IDC_PAPER_SIZE).empty());
        EXPECT_TRUE(page.type(IDC_SCALE, "120"));
        // With no form selected, the margin check falls back to the A4 size, so Apply still
        // succeeds.
        EXPECT_TRUE(sheet.ok());
    });
    // PagePaperIndex is kept, because no form is selected to take it from.
    EXPECT_EQ(changed_values(before, stored_settings()), std::vector<std::string>{"PageScale"});
    // The printer is made available again before the last check.
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, true));
    EXPECT_FALSE(PaperFormExists("Nowhere"));
}

TEST_F(PageSetup, TheUnitTakesEffectAtOnceAndLeavesTheMarginAsTyped) {
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        page.type(IDC_MARGIN, "20");
        EXPECT_TRUE(page.select(IDC_UNIT, "pixel"));
        // The unit's WM_COMMAND writes PageUnit to ProcessSettings at once.
        EXPECT_EQ(ProcessSettings().PageUnit, UNIT_PIXELS);
        // 210 mm / 25.4 x 72 = 595.276 px, computed from the stored thousandths.
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "595.276");
        EXPECT_EQ(page.text(IDC_WIDTH_UNIT), "pixel (3 - 14400)");
        // The margin text is not converted when the unit changes.
        EXPECT_EQ(page.text(IDC_MARGIN), "20");
        EXPECT_TRUE(page.click(IDC_LANDSCAPE));
        EXPECT_TRUE(page.click(IDC_PORTRAIT));
        EXPECT_EQ(shown_icon(page), ICON_PORTRAIT);
        // The orientation in memory follows the last radio clicked.
        EXPECT_EQ(ProcessSettings().PageOrientation, 1);
        EXPECT_TRUE(sheet.cancel());
    });
}

}  // namespace

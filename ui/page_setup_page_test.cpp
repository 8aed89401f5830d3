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
    std::vector<PrinterForm> forms;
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
    return {};
}

int shown_icon(const dialog_driver& page) {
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
        EXPECT_EQ(page.text(IDC_WIDTH_UNIT), "millimeters (1.0 - 5080)");
        EXPECT_EQ(page.text(IDC_MARGIN_UNIT), "millimeters");
        EXPECT_FALSE(page.enabled(IDC_FORM_WIDTH));  // a standard form
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_UNIT), "millimeters");
        EXPECT_EQ(page.text(IDC_RESOLUTION), "300");
        EXPECT_EQ(page.text(IDC_SCALE), "100");
        EXPECT_EQ(page.text(IDC_MARGIN), "0");
        EXPECT_TRUE(page.checked(IDC_PORTRAIT));
        EXPECT_EQ(shown_icon(page), ICON_PORTRAIT);
        // The standard forms the spooler names differently are not listed.
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        EXPECT_EQ(std::count(items.begin(), items.end(), "Letter Small"), 0);
        EXPECT_EQ(std::count(items.begin(), items.end(), "Letter"), 1);
        EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }));
        EXPECT_TRUE(sheet.cancel());
    });
}

TEST_F(PageSetup, ApplyStoresEveryControlAndNothingElse) {
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "Letter"));
        EXPECT_TRUE(page.select(IDC_UNIT, "inches"));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "8.500");
        EXPECT_EQ(page.text(IDC_FORM_HEIGHT), "11.000");
        EXPECT_EQ(page.text(IDC_HEIGHT_UNIT), "inches (0.04 - 200.0)");
        EXPECT_EQ(page.text(IDC_MARGIN_UNIT), "inches");
        EXPECT_TRUE(page.select(IDC_RESOLUTION, "600"));
        EXPECT_TRUE(page.type(IDC_SCALE, "150"));
        EXPECT_TRUE(page.type(IDC_MARGIN, "36"));
        EXPECT_TRUE(page.click(IDC_LANDSCAPE));
        EXPECT_EQ(shown_icon(page), ICON_LANDSCAPE);
        EXPECT_EQ(ProcessSettings().PageOrientation, 2);  // taken at once
        EXPECT_TRUE(sheet.ok());
    });
    PrinterSettings after = stored_settings();
    EXPECT_EQ(after.PagePaperIndex, 1);
    EXPECT_EQ(after.PageUnit, 1);
    EXPECT_EQ(after.PageResolution, 600);
    EXPECT_EQ(after.PageScale, 150);
    EXPECT_EQ(after.PageOrientation, 2);
    for (int margin : {after.PageMarginL, after.PageMarginT, after.PageMarginB, after.PageMarginR})
        EXPECT_EQ(margin, 36);
    EXPECT_EQ(changed_values(before, after),
              (std::vector<std::string>{"PageUnit", "PageResolution", "PageScale", "PageOrientation", "PageMarginL",
                                        "PageMarginT", "PageMarginB", "PageMarginR", "PagePaperIndex"}));
}

TEST_F(PageSetup, CancelLeavesTheRegistryAsItWas) {
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        page.select(IDC_PAPER_SIZE, "A3");
        page.select(IDC_UNIT, "pixel");
        page.select(IDC_RESOLUTION, "72");
        page.type(IDC_SCALE, "60");
        page.type(IDC_MARGIN, "10");
        page.click(IDC_LANDSCAPE);
        EXPECT_TRUE(sheet.cancel());
    });
    EXPECT_TRUE(changed_values(before, stored_settings()).empty());
    EXPECT_TRUE(PaperFormTable().empty());  // released on Reset
}

TEST_F(PageSetup, ApplyKeepsScaleInRangeAndStoredValuesTheListsCannotShow) {
    struct apply_case {
        const char* name;
        int stored_resolution, stored_paper, stored_unit;
        const char* scale;
        int resolution, paper_index, unit, page_scale;
    };
    const int first_listed = paper_index_of("10x11");  // first of the sorted list
    const apply_case cases[] = {
        {"scale raised to 50", 300, 9, 0, "20", 300, 9, 0, 50},
        {"scale lowered to 200", 300, 9, 0, "500", 300, 9, 0, 200},
        {"empty scale", 300, 9, 0, "", 300, 9, 0, 50},
        // Numbers past what 32 bits hold are held at the limits, not wrapped or dropped.
        {"scale beyond any number", 300, 9, 0, "99999999999", 300, 9, 0, 200},
        // 96 is no item: nothing is selected and the stored resolution stays.
        {"unlisted resolution", 96, 9, 0, "100", 96, 9, 0, 100},
        // Paper 2 is a form the list leaves out: the first item is selected and stored.
        {"unlisted paper", 300, 2, 0, "100", 300, first_listed, 0, 100},
        // An unknown unit selects nothing and stays.
        {"unknown unit", 300, 9, 5, "100", 300, 9, 5, 100},
    };
    for (const apply_case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterSettings& s = ProcessSettings();
        s.PageResolution = c.stored_resolution;
        s.PagePaperIndex = c.stored_paper;
        s.PageUnit = c.stored_unit;
        ASSERT_TRUE(SaveSettings());
        run_sheet({PAGE_SETUP}, [&](sheet_driver& sheet) {
            dialog_driver page = sheet.page();
            page.type(IDC_SCALE, c.scale);
            EXPECT_TRUE(sheet.ok());
        });
        PrinterSettings after = stored_settings();
        EXPECT_EQ(after.PageResolution, c.resolution);
        EXPECT_EQ(after.PagePaperIndex, c.paper_index);
        EXPECT_EQ(after.PageUnit, c.unit);
        EXPECT_EQ(after.PageScale, c.page_scale);
    }
}

TEST_F(PageSetup, AMarginPastWhat32BitsHoldIsHeldAtTheLimit) {
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        sheet.page().type(IDC_MARGIN, "99999999999");
        EXPECT_TRUE(sheet.ok());
    });
    EXPECT_EQ(stored_settings().PageMarginT, INT_MAX);
    EXPECT_EQ(stored_settings().PageMarginR, INT_MAX);
}

TEST_F(PageSetup, CustomCopiesAStandardFormAndTheNewFormIsSelected) {
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "A4 copy");
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "210.000");
        EXPECT_EQ(custom.text(IDC_CUSTOM_HEIGHT), "297.000");
        EXPECT_TRUE(custom.checked(IDC_CUSTOM_MILLIMETERS));
        custom.click(IDC_CUSTOM_INCHES);
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "8.268");
        EXPECT_EQ(custom.text(IDC_CUSTOM_HEIGHT), "11.693");
        custom.click(IDC_CUSTOM_PIXELS);
        EXPECT_EQ(custom.text(IDC_CUSTOM_WIDTH), "595.296");  // converted from the inches shown
        custom.type(IDC_CUSTOM_NAME, "Poster");
        custom.type(IDC_CUSTOM_WIDTH, "1000");
        custom.type(IDC_CUSTOM_HEIGHT, "1500");
        EXPECT_TRUE(custom.ok());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.click(IDC_CUSTOM));
        EXPECT_EQ(page.text(IDC_PAPER_SIZE), "Poster");
        EXPECT_TRUE(page.enabled(IDC_FORM_WIDTH));
        EXPECT_TRUE(page.enabled(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "352.777");  // 1000 pixels in millimeters
        EXPECT_TRUE(sheet.ok());
    });
    PrinterForm poster = printer_form("Poster");
    EXPECT_EQ(poster.flags, FORM_USER);
    EXPECT_EQ(poster.size.cx, 352777);
    EXPECT_EQ(poster.size.cy, 529166);
    EXPECT_EQ(stored_settings().PagePaperIndex, paper_index_of("Poster"));
}

TEST_F(PageSetup, CustomWithTheNameOfAUserFormChangesIt) {
    ASSERT_TRUE(AddPaperForm("Label", 100000, 50000));
    ProcessSettings().PagePaperIndex = paper_index_of("Label");
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "Label");  // a user form is not copied
        custom.type(IDC_CUSTOM_WIDTH, "80");
        EXPECT_TRUE(custom.ok());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_CUSTOM));
        EXPECT_EQ(sheet.page().text(IDC_FORM_WIDTH), "80.000");
        EXPECT_TRUE(sheet.cancel());  // the printer's forms change at once all the same
    });
    EXPECT_EQ(printer_form("Label").size.cx, 80000);
    EXPECT_EQ(paper_index_of("Label copy"), 0);
}

TEST_F(PageSetup, CustomCancelledChangesNoForm) {
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        custom.type(IDC_CUSTOM_NAME, "Never");
        EXPECT_TRUE(custom.cancel());
    });
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        EXPECT_TRUE(sheet.page().click(IDC_CUSTOM));
        EXPECT_EQ(sheet.page().text(IDC_PAPER_SIZE), "A4");
        EXPECT_TRUE(sheet.cancel());
    });
    EXPECT_FALSE(PaperFormExists("Never"));
}

TEST_F(PageSetup, ApplyWritesTheSelectedUserFormsSizeInTheUnit) {
    ASSERT_TRUE(AddPaperForm("Label", 100000, 50000));
    ProcessSettings().PagePaperIndex = paper_index_of("Label");
    ProcessSettings().PageUnit = UNIT_INCHES;
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "3.937");
        EXPECT_TRUE(page.type(IDC_FORM_WIDTH, "4"));
        EXPECT_TRUE(page.type(IDC_FORM_HEIGHT, "2.5"));
        EXPECT_TRUE(sheet.apply());
        EXPECT_TRUE(sheet.cancel());
    });
    EXPECT_EQ(printer_form("Label").size.cx, 101600);
    EXPECT_EQ(printer_form("Label").size.cy, 63500);
}

TEST_F(PageSetup, DeletingAFormReadsThePaperIndexesAgain) {
    ASSERT_TRUE(AddPaperForm("First", 100000, 100000));
    ASSERT_TRUE(AddPaperForm("Second", 200000, 150000));
    const int second_before = paper_index_of("Second");
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "A4"));
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "First"));
        int first_item = page.selection(IDC_PAPER_SIZE);
        EXPECT_TRUE(page.click(IDC_DELETE_FORM));
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        EXPECT_EQ(std::count(items.begin(), items.end(), "First"), 0);
        EXPECT_EQ(page.selection(IDC_PAPER_SIZE), first_item - 1);
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "Second"));
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "200.000");
        EXPECT_EQ(page.text(IDC_FORM_HEIGHT), "150.000");
        EXPECT_TRUE(sheet.ok());
    });
    EXPECT_FALSE(PaperFormExists("First"));
    const int second_after = paper_index_of("Second");
    EXPECT_EQ(second_after, second_before - 1);
    EXPECT_EQ(stored_settings().PagePaperIndex, second_after);
}

TEST_F(PageSetup, DeletingTheLastItemSelectsTheOneBefore) {
    ASSERT_TRUE(AddPaperForm("zz last", 100000, 100000));
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        std::vector<std::string> items = page.items(IDC_PAPER_SIZE);
        ASSERT_EQ(items.back(), "zz last");
        std::string before_last = items[items.size() - 2];
        EXPECT_TRUE(page.select(IDC_PAPER_SIZE, "zz last"));
        EXPECT_TRUE(page.click(IDC_DELETE_FORM));
        EXPECT_EQ(page.text(IDC_PAPER_SIZE), before_last);
        EXPECT_TRUE(sheet.cancel());
    });
}

TEST_F(PageSetup, APrinterThatCannotBeOpenedLeavesAnEmptyListAndKeepsThePaper) {
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, false));
    dialogs.face.on_dialog(IDD_CUSTOM_FORM, [](dialog_driver& custom) {
        EXPECT_EQ(custom.text(IDC_CUSTOM_NAME), "");
        custom.click(IDC_CUSTOM_INCHES);
        custom.type(IDC_CUSTOM_NAME, "Nowhere");
        custom.type(IDC_CUSTOM_WIDTH, "5");
        custom.type(IDC_CUSTOM_HEIGHT, "7");
        EXPECT_TRUE(custom.ok());
    });
    PrinterSettings before = stored_settings();
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        EXPECT_TRUE(page.items(IDC_PAPER_SIZE).empty());
        EXPECT_FALSE(page.enabled(IDC_DELETE_FORM));
        EXPECT_FALSE(page.enabled(IDC_FORM_WIDTH));
        EXPECT_TRUE(page.click(IDC_CUSTOM));
        EXPECT_TRUE(page.items(IDC_PAPER_SIZE).empty());
        EXPECT_TRUE(page.type(IDC_SCALE, "120"));
        EXPECT_TRUE(sheet.ok());
    });
    EXPECT_EQ(changed_values(before, stored_settings()), std::vector<std::string>{"PageScale"});
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, true));
    EXPECT_FALSE(PaperFormExists("Nowhere"));
}

TEST_F(PageSetup, TheUnitTakesEffectAtOnceAndLeavesTheMarginAsTyped) {
    run_sheet({PAGE_SETUP}, [](sheet_driver& sheet) {
        dialog_driver page = sheet.page();
        page.type(IDC_MARGIN, "20");
        EXPECT_TRUE(page.select(IDC_UNIT, "pixel"));
        EXPECT_EQ(ProcessSettings().PageUnit, UNIT_PIXELS);
        EXPECT_EQ(page.text(IDC_FORM_WIDTH), "595.276");
        EXPECT_EQ(page.text(IDC_WIDTH_UNIT), "pixel (3 - 14400)");
        EXPECT_EQ(page.text(IDC_MARGIN), "20");
        EXPECT_TRUE(page.click(IDC_LANDSCAPE));
        EXPECT_TRUE(page.click(IDC_PORTRAIT));
        EXPECT_EQ(shown_icon(page), ICON_PORTRAIT);
        EXPECT_EQ(ProcessSettings().PageOrientation, 1);
        EXPECT_TRUE(sheet.cancel());
    });
}

}  // namespace

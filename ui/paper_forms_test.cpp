/*
 * Tests paper_forms against the virtual printer's spooler and tests its unit conversions. The
 * PaperUnits tests trace sizes through FormatSizeInUnit, ThousandthsFromText and FormatMeasure
 * with table-driven cases, and each failure names its unit and input. The PaperForms tests each
 * set up a scoped_test_home and read the printer's list back after changes with printer_forms.
 * They check which forms IsShownForm keeps, what each add, set and delete reports, and that
 * nothing changes while the printer cannot be opened.
 */
#include "paper_forms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "platform/test_home.h"

namespace {

using quillon::scoped_test_home;

// Returns the first form with exactly this name, or null; the pointer points into `forms` and
// lasts only as long as that vector.
const PrinterForm* find_form(const std::vector<PrinterForm>& forms, const std::string& name) {
    for (const PrinterForm& f : forms)
        if (f.name == name)
            return &f;
    return nullptr;
}

std::vector<PrinterForm> printer_forms() {
    std::vector<PrinterForm> forms;
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; after a
    // failed read the returned list is empty.
    EXPECT_TRUE(ReadPrinterForms(forms));
    return forms;
}

TEST(PaperUnits, SizesShownInEachUnitRoundHalfUpToThreeDecimals) {
    struct shown {
        int unit;
        LONG thousandths;
        const char* text;
    };
    // Worked: 210000 thousandths in inches is 210 × 0.03937008 = 8.26772, shown as "8.268"; in
    // pixels it is 210 × 2.8346457 = 595.2756, shown as "595.276". Units 3 and -1 are outside the
    // three, so ConvertUnits gives 0 and the text is "0.000".
    const shown cases[] = {
        {UNIT_MILLIMETERS, 210000, "210.000"}, {UNIT_MILLIMETERS, 215900, "215.900"},
        {UNIT_MILLIMETERS, 1, "0.001"},        {UNIT_INCHES, 210000, "8.268"},
        {UNIT_INCHES, 297000, "11.693"},       {UNIT_INCHES, 215900, "8.500"},
        {UNIT_INCHES, 5080000, "200.000"},     {UNIT_INCHES, 1000, "0.039"},
        {UNIT_PIXELS, 210000, "595.276"},      {UNIT_PIXELS, 297000, "841.890"},
        {UNIT_PIXELS, 215900, "612.000"},      {UNIT_PIXELS, 5080000, "14400.000"},
        {3, 210000, "0.000"},                  {-1, 210000, "0.000"},
    };
    for (const shown& c : cases)
        EXPECT_EQ(FormatSizeInUnit(c.unit, c.thousandths), c.text) << c.unit << " " << c.thousandths;
}

TEST(PaperUnits, TypedSizesBecomeWholeThousandthsInSinglePrecision) {
    struct typed {
        int unit;
        const char* text;
        LONG thousandths;
    };
    // Float arithmetic decides the last digit: "0.04" inches is 0.04f × 25.4f × 1000, just under
    // 1016, which truncates to 1015; "3" pixels is 3 × 0.35277778 × 1000 = 1058.33, which becomes
    // 1058.
    const typed cases[] = {
        {UNIT_MILLIMETERS, "210.000", 210000},
        {UNIT_MILLIMETERS, "1.0005", 1000},      // truncated, not rounded
        {UNIT_INCHES, "8.268", 210007},          // a shown size does not come back exactly
        {UNIT_INCHES, "11.693", 297002},
        {UNIT_INCHES, "8.5", 215900},
        {UNIT_INCHES, "0.04", 1015},
        {UNIT_PIXELS, "595.276", 210000},
        {UNIT_PIXELS, "841.890", 297000},
        {UNIT_PIXELS, "3", 1058},
        {UNIT_MILLIMETERS, " +12.5mm", 12500},   // the leading number counts
        {UNIT_MILLIMETERS, "-3", -3000},
        {UNIT_MILLIMETERS, "", 0},
        {UNIT_MILLIMETERS, "abc", 0},
        {UNIT_MILLIMETERS, "nan", 0},
        {UNIT_MILLIMETERS, "1e300", INT32_MAX},  // saturates instead of overflowing
        {UNIT_INCHES, "-1e300", INT32_MIN},
        {UNIT_MILLIMETERS, "99999999999", INT32_MAX},
        {7, "210", 0},
    };
    for (const typed& c : cases)
        EXPECT_EQ(ThousandthsFromText(c.unit, c.text), c.thousandths) << c.unit << " '" << c.text << "'";
}

TEST(PaperUnits, FormatMeasureKeepsExactlyThreeDecimals) {
    struct measure {
        double value;
        const char* text;
    };
    // Worked: 0.0996 gives 99.6 + 0.5 = 100.1, floored to 100, so "0.100"; 0.0004 gives 0.9,
    // floored to 0. 1e300 and -INFINITY clamp to ±1e12, and NaN becomes 0.
    const measure cases[] = {
        {210, "210.000"},       {8.2677168, "8.268"},     {595.2755970, "595.276"}, {0.0996, "0.100"},
        {0.0004, "0.000"},      {0.0005, "0.001"},        {-2.5, "-2.500"},         {-0.0004, "0.000"},
        {1e300, "1000000000000.000"}, {-INFINITY, "-1000000000000.000"}, {NAN, "0.000"},
    };
    for (const measure& c : cases)
        EXPECT_EQ(FormatMeasure(c.value), c.text) << c.value;
}

TEST(PaperForms, TheListedFormsAreTheUsersAndTheStandardNamesExactly) {
    scoped_test_home home;
    ASSERT_TRUE(AddPaperForm("Letter Small", 1000, 1000) == false);  // taken by the standard form
    ASSERT_TRUE(AddPaperForm("my odd form", 50000, 60000));
    std::vector<PrinterForm> forms = printer_forms();
    // The spooler lists this exact spelling, so the check below depends on IsShownForm alone.
    ASSERT_NE(find_form(forms, "Letter Small"), nullptr);
    EXPECT_FALSE(IsShownForm(*find_form(forms, "Letter Small")));  // the list holds "Letter small"
    // StandardFormNames spells it "6 3x4 Envelope", so the spooler's name never matches it.
    EXPECT_FALSE(IsShownForm(*find_form(forms, "6 3/4 Envelope")));
    EXPECT_TRUE(IsShownForm(*find_form(forms, "A4")));
    EXPECT_TRUE(IsShownForm(*find_form(forms, "my odd form")));
    EXPECT_EQ(find_form(forms, "my odd form")->size.cx, 50000);
    EXPECT_EQ(&forms[8], find_form(forms, "A4"));  // position 9: the paper index of A4
}

TEST(PaperForms, EachOperationReportsWhatTheSpoolerDid) {
    scoped_test_home home;
    EXPECT_TRUE(AddPaperForm("Label", 100000, 50000));
    EXPECT_FALSE(AddPaperForm("Label", 100000, 50000));  // exists
    // Sizes are passed to the spooler unchecked, so the spooler alone refuses the zero width here
    // and the -5 below.
    EXPECT_FALSE(AddPaperForm("Zero", 0, 50000));        // no size
    EXPECT_TRUE(PaperFormExists("Label"));
    EXPECT_FALSE(PaperFormExists("label"));  // exactly, case included

    EXPECT_TRUE(SetPaperForm("Label", 120000, 60000));
    EXPECT_EQ(find_form(printer_forms(), "Label")->size.cx, 120000);
    // A4 is not a user form; the spooler refuses to change it here and to delete it below.
    EXPECT_FALSE(SetPaperForm("A4", 1000, 1000));       // a standard form is fixed
    EXPECT_FALSE(SetPaperForm("Missing", 1000, 1000));
    EXPECT_FALSE(SetPaperForm("Label", -5, 1000));
    // The three refused calls left the earlier size in place.
    EXPECT_EQ(find_form(printer_forms(), "Label")->size.cx, 120000);

    EXPECT_FALSE(DeletePaperForm("A4"));
    EXPECT_FALSE(DeletePaperForm("Missing"));
    EXPECT_TRUE(DeletePaperForm("Label"));
    EXPECT_FALSE(PaperFormExists("Label"));
    EXPECT_FALSE(DeletePaperForm("Label"));
}

TEST(PaperForms, APrinterThatCannotBeOpenedChangesNothingAndSaysSo) {
    scoped_test_home home;
    ASSERT_TRUE(AddPaperForm("Label", 100000, 50000));
    // From here OpenPrinterA fails, so with_printer never runs its call.
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, false));
    // A stale entry proves that ReadPrinterForms empties its output even when the printer cannot
    // be opened.
    std::vector<PrinterForm> forms{{"stale", 0, {1, 1}}};
    EXPECT_FALSE(ReadPrinterForms(forms));
    EXPECT_TRUE(forms.empty());
    EXPECT_FALSE(AddPaperForm("Other", 1000, 1000));
    EXPECT_FALSE(SetPaperForm("Label", 1000, 1000));
    EXPECT_FALSE(DeletePaperForm("Label"));
    EXPECT_FALSE(PaperFormExists("Label"));
    ASSERT_TRUE(quillon::spooler_set_printer_available(quillon::QUILLON_PRINTER_NAME, true));
    // Once the printer is available again, Label still has its first size and Other is absent, so
    // the refused calls changed nothing.
    std::vector<PrinterForm> after = printer_forms();
    const PrinterForm* label = find_form(after, "Label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->size.cx, 100000);
    EXPECT_EQ(find_form(after, "Other"), nullptr);
}

}  // namespace

/*
 * Tests the spooler through the same calls a settings page makes. Each test builds a fresh test
 * home, so the registry database and spooler state start empty, and the first use installs
 * "Quillon Printer" with its standard forms. The helpers open that printer, list its forms with a
 * size query followed by a fill, and add or change a user form whose imageable area is the whole
 * paper. The tests cover opening by name, the default printer, the order and sizes of the standard
 * forms, user form edits, the error each refused change gives, and a printer made to refuse
 * opening.
 */
#include "spooler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_home.h"
#include "win_error.h"

namespace {

using quillon::scoped_test_home;

// One FORM_INFO_1A record copied out of the enumeration buffer, with the name held as an owned
// string so it outlives the buffer.
struct form {
    std::string name;
    DWORD flags;
    LONG width;
    LONG height;
    RECTL area;
};

// EnumFormsA as the settings page calls it: a size query, then the list.
std::vector<form> list_forms(HANDLE printer)
{
    // returned starts at 99 so the check below proves the size query writes 0 rather than leaving
    // the value untouched.
    DWORD needed = 0, returned = 99;
    EXPECT_FALSE(EnumFormsA(printer, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    // An odd offset: the list must not rely on the caller's buffer being aligned.
    std::vector<BYTE> buffer(needed + 1);
    BYTE* start = buffer.data() + 1;
    // The fill passes exactly the size the query reported, so it also checks that this size is
    // enough.
    EXPECT_TRUE(EnumFormsA(printer, 1, start, needed, &needed, &returned));
    std::vector<form> forms;
    for (DWORD i = 0; i < returned; ++i) {
        FORM_INFO_1A info;
        // Records are copied out with memcpy because at an odd offset they may be misaligned, and
        // reading a FORM_INFO_1A in place there would be undefined behaviour.
        std::memcpy(&info, start + i * sizeof info, sizeof info);
        // The names are stored in the same buffer after the records, so each name pointer must
        // fall within the bytes the call said it needs.
        EXPECT_GE(reinterpret_cast<BYTE*>(info.pName), start);
        EXPECT_LT(reinterpret_cast<BYTE*>(info.pName), start + needed);
        forms.push_back({info.pName, info.Flags, info.Size.cx, info.Size.cy, info.ImageableArea});
    }
    return forms;
}

HANDLE open_quillon()
{
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterA("Quillon Printer", &printer, nullptr));
    return printer;
}

const form* find(const std::vector<form>& forms, const std::string& name)
{
    for (const form& f : forms)
        if (f.name == name) return &f;
    return nullptr;
}

BOOL add_form(HANDLE printer, const char* name, LONG width, LONG height)
{
    // The imageable area is the whole paper: left and top 0, right and bottom the width and
    // height. AddFormA ignores FORM_USER here.
    FORM_INFO_1A info{FORM_USER, const_cast<LPSTR>(name), {width, height}, {0, 0, width, height}};
    return AddFormA(printer, 1, reinterpret_cast<BYTE*>(&info));
}

BOOL set_form(HANDLE printer, const char* name, LONG width, LONG height)
{
    FORM_INFO_1A info{FORM_USER, const_cast<LPSTR>(name), {width, height}, {0, 0, width, height}};
    // The name is both the lookup argument and the record's name; SetFormA finds the form by the
    // argument only.
    return SetFormA(printer, name, 1, reinterpret_cast<BYTE*>(&info));
}

TEST(Spooler, QuillonPrinterIsInstalledAsTheDefault)
{
    scoped_test_home home;
    EXPECT_EQ(quillon::default_printer(), "Quillon Printer");
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"Quillon Printer", true},
        {"quillon printer", true},
        {"Quillon", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& t : cases) {
        // The handle starts as a non-null dummy so a refused open is seen to reset it to nullptr
        // rather than leave it alone.
        HANDLE printer = reinterpret_cast<HANDLE>(1);
        EXPECT_EQ(OpenPrinterA(t.name, &printer, nullptr), t.opens ? TRUE : FALSE) << (t.name ? t.name : "(null)");
        if (t.opens) {
            EXPECT_TRUE(ClosePrinter(printer));
            // A second close of the same handle must fail, which proves the first close removed
            // it.
            EXPECT_FALSE(ClosePrinter(printer)) << "a printer handle closes once";
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        } else {
            EXPECT_EQ(printer, nullptr);
        }
    }
    // The name matches without regard to case, and the check after shows the stored default keeps
    // the installed spelling, not the one passed.
    EXPECT_TRUE(SetDefaultPrinterA("QUILLON PRINTER"));
    EXPECT_EQ(quillon::default_printer(), "Quillon Printer") << "the installed name is kept";
    EXPECT_FALSE(SetDefaultPrinterA("Other Printer"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(quillon::default_printer(), "Quillon Printer");
}

TEST(Spooler, StandardFormsComeInPaperNumberOrderWithTheirSizes)
{
    scoped_test_home home;
    HANDLE printer = open_quillon();
    std::vector<form> forms = list_forms(printer);
    // 47 is the largest paper index in the table below (Envelope Invite), so the indexing cannot
    // run past the list.
    ASSERT_GE(forms.size(), 47u);
    const struct {
        size_t paper_index;  // 1-based position
        const char* name;
        LONG width;          // thousandths of a millimetre
        LONG height;
    } cases[] = {
        {1, "Letter", 215900, 279400},
        {5, "Legal", 215900, 355600},
        {8, "A3", 297000, 420000},
        {9, "A4", 210000, 297000},  // the default PagePaperIndex
        {11, "A5", 148000, 210000},
        {20, "Envelope #10", 104775, 241300},
        {27, "Envelope DL", 110000, 220000},
        {47, "Envelope Invite", 220000, 220000},
    };
    for (const auto& t : cases) {
        // Paper indexes are 1-based, so index 9 (A4) is forms[8].
        const form& f = forms[t.paper_index - 1];
        EXPECT_EQ(f.name, t.name) << t.paper_index;
        EXPECT_EQ(f.width, t.width) << t.name;
        EXPECT_EQ(f.height, t.height) << t.name;
        EXPECT_EQ(f.flags, FORM_BUILTIN) << t.name;
        EXPECT_EQ(f.area.left, 0);
        EXPECT_EQ(f.area.right, t.width);
        EXPECT_EQ(f.area.bottom, t.height);
    }
    // A2 is looked up by name because its paper index is not fixed by this test.
    const form* a2 = find(forms, "A2");
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->width, 420000);
    for (const form& f : forms) EXPECT_TRUE(f.width > 0 && f.height > 0) << f.name;
    ClosePrinter(printer);
}

TEST(Spooler, UserFormsAreAddedChangedAndDeleted)
{
    scoped_test_home home;
    HANDLE printer = open_quillon();
    // Counting the standard forms first keeps the test independent of how many there are.
    const size_t standard = list_forms(printer).size();

    EXPECT_TRUE(add_form(printer, "My Card", 85000, 54000));
    EXPECT_TRUE(add_form(printer, "Wide", 500000, 100000));
    std::vector<form> forms = list_forms(printer);
    ASSERT_EQ(forms.size(), standard + 2);
    EXPECT_EQ(forms[standard].name, "My Card") << "user forms follow the standard ones, in order";
    EXPECT_EQ(forms[standard].flags, FORM_USER);
    EXPECT_EQ(forms[standard].width, 85000);
    EXPECT_EQ(forms[standard + 1].name, "Wide");

    // "my card" finds "My Card" because form names match without regard to case; find below shows
    // the stored name keeps its first spelling.
    EXPECT_TRUE(set_form(printer, "my card", 90000, 55000));
    forms = list_forms(printer);
    const form* card = find(forms, "My Card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width, 90000);
    EXPECT_EQ(card->height, 55000);
    // SetFormA replaces the imageable area as well, so its right edge follows the new width of
    // 90000.
    EXPECT_EQ(card->area.right, 90000);

    EXPECT_TRUE(DeleteFormA(printer, "My Card"));
    forms = list_forms(printer);
    // Deleting the first user form moves "Wide" down into its place, at index standard.
    EXPECT_EQ(forms.size(), standard + 1);
    EXPECT_EQ(forms[standard].name, "Wide");

    // Another process sees the same forms: the list lives in the shared database.
    quillon::registry_reset();
    // Both resets drop this process's state, including open handles, so the next open has to read
    // the forms back from the test home's database, as a new process would.
    quillon::spooler_reset();
    HANDLE again = open_quillon();
    forms = list_forms(again);
    EXPECT_NE(find(forms, "Wide"), nullptr);
    ClosePrinter(again);
}

TEST(Spooler, RefusedFormChanges)
{
    scoped_test_home home;
    HANDLE printer = open_quillon();
    // "Mine" exists before the cases run, so the duplicate, change and delete cases have a user
    // form to act on.
    ASSERT_TRUE(add_form(printer, "Mine", 100000, 100000));
    const struct {
        const char* what;
        BOOL (*call)(HANDLE);
        DWORD error;
    } cases[] = {
        {"add a duplicate", [](HANDLE p) { return add_form(p, "MINE", 1000, 1000); }, ERROR_FILE_EXISTS},
        {"add over a standard form", [](HANDLE p) { return add_form(p, "A4", 1000, 1000); }, ERROR_FILE_EXISTS},
        {"add with no name", [](HANDLE p) { return add_form(p, "", 1000, 1000); }, ERROR_INVALID_PARAMETER},
        {"add a zero size", [](HANDLE p) { return add_form(p, "Zero", 0, 1000); }, ERROR_INVALID_PARAMETER},
        {"add a negative size", [](HANDLE p) { return add_form(p, "Neg", 1000, -5); }, ERROR_INVALID_PARAMETER},
        {"add a 64-character name",
         [](HANDLE p) { return add_form(p, std::string(64, 'n').c_str(), 1000, 1000); }, ERROR_INVALID_PARAMETER},
        {"change a standard form", [](HANDLE p) { return set_form(p, "A4", 1000, 1000); }, ERROR_ACCESS_DENIED},
        {"change a missing form", [](HANDLE p) { return set_form(p, "Nope", 1000, 1000); }, ERROR_INVALID_FORM_NAME},
        {"change to a zero size", [](HANDLE p) { return set_form(p, "Mine", 0, 0); }, ERROR_INVALID_PARAMETER},
        {"delete a standard form", [](HANDLE p) { return DeleteFormA(p, "Letter"); }, ERROR_ACCESS_DENIED},
        {"delete a missing form", [](HANDLE p) { return DeleteFormA(p, "Nope"); }, ERROR_INVALID_FORM_NAME},
        {"enumerate at level 2",
         [](HANDLE p) {
             // EnumFormsA supports level 1 only, so level 2 fails with ERROR_INVALID_LEVEL.
             DWORD n = 0, r = 0;
             return EnumFormsA(p, 2, nullptr, 0, &n, &r);
         },
         ERROR_INVALID_LEVEL},
    };
    const size_t before = list_forms(printer).size();
    for (const auto& t : cases) {
        // Clearing the last error first proves each case's code was set by its own failed call and
        // not left over from an earlier one.
        SetLastError(0);
        EXPECT_FALSE(t.call(printer)) << t.what;
        EXPECT_EQ(GetLastError(), t.error) << t.what;
    }
    std::vector<form> after = list_forms(printer);
    EXPECT_EQ(after.size(), before) << "nothing was added or removed";
    EXPECT_EQ(find(after, "Mine")->width, 100000) << "nothing was changed";
    EXPECT_EQ(find(after, "A4")->width, 210000);
    // The 64-character name above is refused and this 63-character one is accepted, which pins the
    // limit exactly.
    EXPECT_TRUE(add_form(printer, std::string(63, 'n').c_str(), 1000, 1000)) << "63 characters are allowed";
    ClosePrinter(printer);

    // Every form call refuses a closed handle.
    EXPECT_FALSE(add_form(printer, "Late", 1000, 1000));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteFormA(printer, "Mine"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD needed = 0, returned = 0;
    EXPECT_FALSE(EnumFormsA(printer, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Spooler, APrinterCanBeMadeToRefuseOpening)
{
    scoped_test_home home;
    // The printer stays installed but refuses to open. It fails with ERROR_INVALID_PRINTER_NAME,
    // like an unknown name, and leaves the handle null until it is made available again.
    ASSERT_TRUE(quillon::spooler_set_printer_available("Quillon Printer", false));
    HANDLE printer = nullptr;
    EXPECT_FALSE(OpenPrinterA("Quillon Printer", &printer, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    EXPECT_EQ(printer, nullptr);
    ASSERT_TRUE(quillon::spooler_set_printer_available("Quillon Printer", true));
    EXPECT_TRUE(OpenPrinterA("Quillon Printer", &printer, nullptr));
    ClosePrinter(printer);
    // The seam reports false for a printer that is not installed.
    EXPECT_FALSE(quillon::spooler_set_printer_available("No Such Printer", false));
}

}  // namespace

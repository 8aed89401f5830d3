// From the pages to the printed file: what the Info and Security pages apply is what the rendering
// plug-in writes into a PDF printed through quillon-print.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "option_pages.h"
#include "pdf_check.h"
#include "settings_sheet_testing.h"

namespace {

using namespace quillon::ui_testing;

using PagesToPdf = SettingsSheet;

// Fills in the Info and Security pages and applies them with OK. It then prints a text file
// through the print program and reads the PDF back with pdfinfo, opened with the user password,
// and with qpdf, opened with the owner password.
TEST_F(PagesToPdf, InfoAndSecurityAppliedOnThePagesShowInThePrintedFile) {
    // The file goes to drive T:, a folder of the test output, without a dialog or a viewer.
    namespace fs = std::filesystem;
    // The ui/print folder of the test output, which T: is mapped to below.
    std::string drive = fs::path(quillon::test_output_path("ui/print/.")).parent_path().string();
    std::error_code ignored;
    // Removing a report left by an earlier run lets the exists check below prove that this print
    // wrote it; the error_code keeps a missing file from throwing.
    fs::remove(drive + "/report.pdf", ignored);
    home.environment().set("QUILLON_DRIVE_T", drive.c_str());
    store_number("OutputAutoSave", 2);
    store_text("OutputSavePath", "T:\\report.pdf");
    store_number("OutPutView", 0);

    EXPECT_EQ(show([](sheet_driver& s) {
        ASSERT_TRUE(s.select_page(3));
        dialog_driver info = s.page();
        info.type(IDC_INFO_TITLE, "Quarterly Report");
        info.type(IDC_INFO_SUBJECT, "Sales");
        info.type(IDC_INFO_AUTHOR, "Ana Lund");
        info.type(IDC_INFO_KEYWORDS, "north, south");
        info.type(IDC_INFO_CREATOR, "Ledger 7");
        // Item 2 of the compatibility list is expected to come out as "PDF version: 1.5".
        info.select(IDC_INFO_COMPATIBLE, 2);
        ASSERT_TRUE(s.select_page(6));
        dialog_driver security = s.page();
        security.click(IDC_SECURITY_USE);
        security.type(IDC_SECURITY_OWNER, "boss");
        security.type(IDC_SECURITY_USER, "reader");
        // The 40-bit key is checked below as algorithm RC4 and as "R = 2" of the standard security
        // handler.
        security.click(IDC_SECURITY_KEY40);
        // Expected to show as copy:no and "extract for any purpose: not allowed", while printing
        // stays allowed.
        security.click(IDC_SECURITY_CONTENT);
        s.ok();
    }), IDOK);

    std::string text = quillon::test_output_path("ui/print/report.txt");
    std::ofstream(text) << "A short report.\n";
    quillon::command_result printed = quillon::run_command({QUILLON_PRINT_PROGRAM, text});
    ASSERT_EQ(printed.exit_code, 0) << printed.out << printed.err;
    std::string pdf = drive + "/report.pdf";
    ASSERT_TRUE(fs::exists(pdf)) << printed.out << printed.err;
    // Expects one page, readable with the user password.
    quillon::expect_valid_pdf(pdf, 1, "reader");

    std::string info = quillon::run_command({"pdfinfo", "-upw", "reader", pdf}).out;
    for (const char* line : {"Title:           Quarterly Report", "Subject:         Sales", "Keywords:        north, south",
                             "Author:          Ana Lund", "Creator:         Ledger 7", "PDF version:     1.5",
                             "Encrypted:       yes (print:yes copy:no change:yes addNotes:yes algorithm:RC4)"})
        EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
    std::string shown = quillon::run_command({"qpdf", "--show-encryption", "--password=boss", pdf}).out;
    for (const char* line : {"R = 2", "User password = reader", "extract for any purpose: not allowed",
                             "print high resolution: allowed"})
        EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
}

}  // namespace

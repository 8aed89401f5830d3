// The output pages and the rendering plug-in together: what the user applies on a page decides
// where a job printed through quillon-print writes its PDF.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "output_pages.h"
#include "pdf_check.h"
#include "platform/dialogs/dialog_testing.h"
#include "platform/test_home.h"
#include "render/settings_store.h"
#include "ui_module.h"

using namespace quillon::ui;

namespace {

class OutputPrint : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // Drive T: is a folder of the test output, so that every PDF written lands there.
        drive_ = fs::path(quillon::test_output_path("output_print/" + std::string(test_name()) + "/.")).parent_path();
        fs::remove_all(drive_);
        fs::create_directories(drive_);
        home_.environment().set("QUILLON_DRIVE_T", drive_.c_str());
        ModuleInstance = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x5200));
        RegisterModuleResources();
    }
    void TearDown() override { ModuleInstance = nullptr; }

    static const char* test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

    // The document sheet with the page chosen by Batch_flag, as the plug-in opens it; the user's
    // work in it is `act`.
    INT_PTR show_sheet(std::function<void(sheet_driver&)> act) {
        dialogs_.face.on_sheet(std::move(act));
        LoadSettings();
        bool batch = ProcessSettings().Batch_flag == 1;
        PROPSHEETPAGEA page{};
        page.dwSize = PROPSHEETPAGEA_V1_SIZE;
        page.hInstance = ModuleInstance;
        page.pszTemplate = MAKEINTRESOURCEA(WORD(batch ? IDD_BATCH_OUTPUT : IDD_OUTPUT));
        page.pfnDlgProc = batch ? BatchOutputPageProc : OutputPageProc;
        PROPSHEETHEADERA header{};
        header.dwSize = sizeof header;
        header.dwFlags = PSH_PROPSHEETPAGE;
        header.pszCaption = "Quillon Printer Document Properties";
        header.nPages = 1;
        header.ppsp = &page;
        return PropertySheetA(&header);
    }

    // Prints a one-line text file named `job` through quillon-print and the plug-in.
    void print(const std::string& job) {
        std::string file = (drive_ / "input.txt").string();
        std::ofstream(file) << "The quarterly figures.\n";
        auto r = quillon::run_command({QUILLON_PRINT_PROGRAM, "--plugin", QUILLON_PLUGIN, "--job-name", job, file});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
    }

    // The host path of "T:\<name>" ('\' as '/').
    std::string on_t(std::string name) const {
        for (char& c : name)
            if (c == '\\')
                c = '/';
        return (drive_ / name).string();
    }

    std::filesystem::path drive_;
    quillon::scoped_test_home home_;
    headless_dialogs dialogs_;
};

TEST_F(OutputPrint, TheAppliedFolderAndNumberingDecideWhereTheJobGoes) {
    using namespace output_controls;
    EXPECT_EQ(show_sheet([](sheet_driver& s) {
                  dialog_driver p = s.page();
                  EXPECT_TRUE(p.click(auto_save));
                  EXPECT_TRUE(p.type(path, "T:\\reports\\june"));
                  EXPECT_TRUE(p.click(exists_rename));
                  EXPECT_TRUE(p.click(view));  // no viewer after the job
                  EXPECT_TRUE(s.ok());
              }),
              1);
    ASSERT_TRUE(std::filesystem::is_directory(on_t("reports\\june")));  // made on Apply
    print("Report.doc");
    print("Report.doc");
    for (const char* name : {"reports\\june\\Report000.pdf", "reports\\june\\Report001.pdf"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(std::filesystem::exists(on_t(name)));
        quillon::expect_valid_pdf(on_t(name), 1);
        EXPECT_NE(quillon::pdf_text(on_t(name)).find("The quarterly figures."), std::string::npos);
    }

    // Overwrite: one file under the job's name, written again by each job.
    EXPECT_EQ(show_sheet([](sheet_driver& s) {
                  EXPECT_TRUE(s.page().click(exists_overwrite));
                  EXPECT_TRUE(s.ok());
              }),
              1);
    print("Report.doc");
    print("Report.doc");
    quillon::expect_valid_pdf(on_t("reports\\june\\Report.pdf"), 1);
    EXPECT_FALSE(std::filesystem::exists(on_t("reports\\june\\Report002.pdf")));
}

TEST_F(OutputPrint, TheBatchPageNumbersTheControlPanelsOutput) {
    using namespace batch_output_controls;
    LoadSettings();
    ProcessSettings().Batch_flag = 1;  // the control panel opened the sheet
    SaveSettings();
    EXPECT_EQ(show_sheet([](sheet_driver& s) {
                  dialog_driver p = s.page();
                  EXPECT_TRUE(p.click(to_folder));
                  EXPECT_TRUE(p.type(path, "T:\\batch"));
                  EXPECT_TRUE(p.click(exists_rename));
                  EXPECT_TRUE(s.ok());
              }),
              1);
    ASSERT_TRUE(std::filesystem::is_directory(on_t("batch")));
    // The control panel names each document's output in its folder and prints it.
    LoadSettings();
    std::snprintf(ProcessSettings().Batch_SaveFile, sizeof ProcessSettings().Batch_SaveFile, "T:\\batch\\notes.pdf");
    SaveSettings();
    print("notes.txt");
    print("notes.txt");
    for (const char* name : {"batch\\notes000.pdf", "batch\\notes001.pdf"}) {
        SCOPED_TRACE(name);
        quillon::expect_valid_pdf(on_t(name), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(on_t("batch\\notes.pdf")));
}

}  // namespace

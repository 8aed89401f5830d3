// The output pages and the rendering plug-in together: what the user applies on a page decides
// where a job printed through quillon-print writes its PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "batch_handshake.h"
#include "batch_handshake_testing.h"
#include "output_pages.h"
#include "pdf_check.h"
#include "settings_sheet_testing.h"

using namespace quillon::ui;
using quillon::ui_testing::store_number;
using quillon::ui_testing::store_text;

namespace {

// The printer's document sheet through DocumentPropertiesA, with drive T: a folder of the test
// output so that every PDF written lands there.
class OutputPrint : public quillon::ui_testing::SettingsSheet {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        SettingsSheet::SetUp();
        drive_ = fs::path(quillon::test_output_path("output_print/" + std::string(test_name()) + "/.")).parent_path();
        fs::remove_all(drive_);
        fs::create_directories(drive_);
        home.environment().set("QUILLON_DRIVE_T", drive_.c_str());
    }

    static const char* test_name() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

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
};

TEST_F(OutputPrint, TheAppliedFolderAndNumberingDecideWhereTheJobGoes) {
    using namespace output_controls;
    EXPECT_EQ(show_page(IDD_OUTPUT,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_TRUE(p.click(auto_save));
                            EXPECT_TRUE(p.type(path, "T:\\reports\\june"));
                            EXPECT_TRUE(p.click(exists_rename));
                            EXPECT_TRUE(p.click(view));  // no viewer after the job
                            EXPECT_TRUE(s.ok());
                        }),
              IDOK);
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
    EXPECT_EQ(show_page(IDD_OUTPUT,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_TRUE(p.click(exists_overwrite));
                            EXPECT_TRUE(s.ok());
                        }),
              IDOK);
    print("Report.doc");
    print("Report.doc");
    quillon::expect_valid_pdf(on_t("reports\\june\\Report.pdf"), 1);
    EXPECT_FALSE(std::filesystem::exists(on_t("reports\\june\\Report002.pdf")));
}

TEST_F(OutputPrint, TheBatchPageNumbersTheControlPanelsOutput) {
    using namespace batch_output_controls;
    home.environment().set(quillon::BATCH_SHEET_VARIABLE, "1");  // the control panel's sheet
    EXPECT_EQ(show_page(IDD_BATCH_OUTPUT,
                        [](dialog_driver& p, sheet_driver& s) {
                            EXPECT_TRUE(p.click(to_folder));
                            EXPECT_TRUE(p.type(path, "T:\\batch"));
                            EXPECT_TRUE(p.click(exists_rename));
                            EXPECT_TRUE(s.ok());
                        }),
              IDOK);
    ASSERT_TRUE(std::filesystem::is_directory(on_t("batch")));
    // The control panel's batch names each document's output in its folder and prints it with
    // its token.
    quillon::batch_in_this_process batch;
    store_text("Batch_SaveFile", "T:\\batch\\notes.pdf");
    print("notes.txt");
    print("notes.txt");
    for (const char* name : {"batch\\notes000.pdf", "batch\\notes001.pdf"}) {
        SCOPED_TRACE(name);
        quillon::expect_valid_pdf(on_t(name), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(on_t("batch\\notes.pdf")));
}

}  // namespace

// The control panel's batch across processes with the real printer: each document is printed by
// the shell's "print" verb through quillon-print (beside this program) and the rendering plug-in
// Quillonuni, which takes its output path from the registry and releases the worker at the end of
// each job.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_worker.h"
#include "main_window.h"
#include "panel_testing.h"
#include "platform/dialogs/dialog_testing.h"
#include "platform/drive_map.h"
#include "platform/test_home.h"

namespace quillon::panel {
namespace {

using namespace std::chrono_literals;
using namespace test_support;

// The plug-in releases the worker before it closes the file: the PDF is whole once it ends with
// its end-of-file marker.
bool whole_pdf(const std::string& path)
{
    for (int i = 0; i < 300; ++i) {
        std::ifstream in(path, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), {});
        if (all.size() > 16 && all.find("%%EOF", all.size() - 16) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST(PanelEndToEnd, ABatchOfTextAndImageDocumentsBecomesOnePdfEach)
{
    scoped_test_home home;
    std::string base = output_folder("end_to_end");
    std::filesystem::create_directories(base + "/docs");
    std::filesystem::create_directories(base + "/out");
    home.environment().set("QUILLON_DRIVE_D", base.c_str());
    home.environment().set("QUILLON_PRINT_PROGRAM", nullptr);  // quillon-print beside this program
    std::ofstream(base + "/docs/letter.txt") << "Dear reader,\n\nthis letter went through the batch.\n";
    std::ofstream(base + "/docs/notes.txt") << "Notes\n- one\n- two\n";
    for (const char* image : {"photo.jpg", "badge.png", "scans.tif"})
        std::filesystem::copy_file(std::string(QUILLON_DEMO_IMAGES) + "/" + image, base + "/docs/" + image);

    store("Batch_SaveMode", SAVE_MODE_FOLDER);
    store_text("Batch_path", "D:\\out");
    std::vector<batch_job> jobs;
    for (const char* name : {"letter.txt", "photo.jpg", "notes.txt", "badge.png", "scans.tif"}) {
        std::string document = std::string("D:\\docs\\") + name;
        jobs.push_back({output_for(SAVE_MODE_FOLDER, "D:\\out", document), document});
    }
    keep_outputs_apart(jobs, printer_naming::overwrites);
    batch_worker worker;
    worker.set_wait({50ms, 60s});
    ASSERT_TRUE(worker.start(jobs));
    worker.wait();

    std::vector<batch_result> results = worker.results();
    ASSERT_EQ(results.size(), jobs.size());
    for (const batch_result& r : results) EXPECT_EQ(r.outcome, batch_outcome::printed) << r.document;
    for (const char* pdf : {"letter.pdf", "photo.pdf", "notes.pdf", "badge.pdf", "scans.pdf"}) {
        std::string path = base + "/out/" + pdf;
        ASSERT_TRUE(whole_pdf(path)) << pdf;
        expect_valid_pdf(path);
        EXPECT_GE(pdf_page_count(path), 1) << pdf;
    }
    // The texts arrive as text, the pictures as pictures.
    EXPECT_NE(pdf_text(base + "/out/letter.pdf").find("this letter went through the batch."), std::string::npos);
    EXPECT_NE(pdf_text(base + "/out/notes.pdf").find("- two"), std::string::npos);
    for (const char* pdf : {"photo.pdf", "badge.pdf"}) {
        command_result images = run_command({"pdfimages", "-list", base + "/out/" + pdf});
        EXPECT_GT(std::count(images.out.begin(), images.out.end(), '\n'), 2) << pdf << images.out;
    }
    EXPECT_EQ(stored("Batch_flag"), 0);
    EXPECT_EQ(stored("Batch_PrintStart"), 0);
    EXPECT_EQ(stored_text("Batch_SaveFile"), "D:\\out\\scans.pdf");
}

// The printer numbers the name ("Rename"): the batch reports the file the printer wrote.
TEST(PanelEndToEnd, TheBatchReportsTheNameThePrinterChose)
{
    scoped_test_home home;
    std::string base = output_folder("chosen_name");
    std::filesystem::create_directories(base + "/out");
    home.environment().set("QUILLON_DRIVE_D", base.c_str());
    home.environment().set("QUILLON_PRINT_PROGRAM", nullptr);
    std::ofstream(base + "/letter.txt") << "Numbered letter\n";
    store("Batch_SaveMode", SAVE_MODE_FOLDER);
    store("Batch_SaveExist", SAVE_EXIST_NUMBER);
    batch_worker worker;
    worker.set_wait({50ms, 60s});
    for (const char* expected : {"D:\\out\\letter000.pdf", "D:\\out\\letter001.pdf"}) {
        ASSERT_TRUE(worker.start({{"D:\\out\\letter.pdf", "D:\\letter.txt"}}));
        worker.wait();
        std::vector<batch_result> results = worker.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, batch_outcome::printed);
        EXPECT_EQ(results[0].output, expected);
        std::string pdf = *host_path(expected);
        expect_valid_pdf(pdf, 1);
        EXPECT_NE(pdf_text(pdf).find("Numbered letter"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(base + "/out/letter.pdf"));
}

// A panel killed (SIGKILL) while its Setting sheet is open leaves nothing behind that takes a
// print: the sheet raised no Batch_flag, and the next ordinary print goes where the ordinary
// settings say.
TEST(PanelEndToEnd, APanelKilledWithItsSettingSheetOpenTakesNoOrdinaryPrint)
{
    scoped_test_home home;
    std::string base = output_folder("setting_killed");
    store("OutputAutoSave", 2);
    store_text("OutputSavePath", "C:\\ordinary");
    store("OutPutView", 0);
    store_text("Batch_SaveFile", "C:\\batch\\last.pdf");
    std::filesystem::create_directories(home.path() + "/C/ordinary");
    std::filesystem::create_directories(home.path() + "/C/batch");

    pid_t panel = fork();
    ASSERT_GE(panel, 0);
    if (panel == 0) {
        // The panel: Setting opens the sheet, and the process dies with it open.
        ui::headless_dialogs dialogs;
        dialogs.face.on_sheet([](ui::sheet_driver&) { raise(SIGKILL); });
        TmainDlg form;
        if (form.create()) {
            form.FormShow();
            ui::dialog_driver(form.hwnd()).click(ID_SETTING_BT);
        }
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(panel, &status, 0), panel);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_NE(stored("Batch_flag"), 1) << "the sheet raised no flag";

    std::ofstream(base + "/letter.txt") << "An ordinary letter\n";
    std::string print = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillon-print";
    command_result r = run_command({print, base + "/letter.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string ordinary = home.path() + "/C/ordinary/letter.pdf";
    EXPECT_EQ(r.out, "quillon-print: PDF written to " + ordinary + "\n");
    expect_valid_pdf(ordinary, 1);
    EXPECT_FALSE(std::filesystem::exists(home.path() + "/C/batch/last.pdf"));
    EXPECT_NE(stored("Batch_flag"), 1);
}

// From a plain environment: a host folder set as the batch folder by quillon-config, another
// program, and a host document dropped on the window give the document's PDF in that folder.
TEST(PanelEndToEnd, AHostFolderSetAsTheBatchFolderGetsTheBatchsPdf)
{
    scoped_test_home home;
    home.environment().set("QUILLON_PRINT_PROGRAM", nullptr);
    std::string base = output_folder("host_batch_folder");  // in no drive but the root's
    std::ofstream(base + "/letter.txt") << "Dear reader,\nthis letter went into a host folder.\n";
    command_result set = run_command({QUILLON_CONFIG_PROGRAM, "Batch_SaveMode=3", "Batch_path=" + base + "/pdf out"});
    ASSERT_EQ(set.exit_code, 0) << set.err;

    ui::headless_dialogs dialogs;
    TmainDlg form;
    form.worker().set_wait({50ms, 60s});
    ASSERT_NE(form.create(), nullptr);
    form.FormShow();
    ASSERT_TRUE(ui::dialog_driver(form.hwnd()).drop({base + "/letter.txt"}));
    form.worker().wait();
    std::vector<batch_result> results = form.worker().results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, batch_outcome::printed) << results[0].reason;
    const std::string pdf = base + "/pdf out/letter.pdf";
    ASSERT_TRUE(whole_pdf(pdf));
    expect_valid_pdf(pdf, 1);
    EXPECT_NE(pdf_text(pdf).find("this letter went into a host folder."), std::string::npos);
}

}  // namespace
}  // namespace quillon::panel

// The control panel's batch across processes with the real printer: each document is printed by
// the shell's "print" verb through quillon-print (beside this program) and the rendering plug-in
// Quillonuni, which takes its output path from the registry and releases the worker at the end of
// each job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch_worker.h"
#include "panel_testing.h"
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
    keep_outputs_apart(jobs, true);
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

}  // namespace
}  // namespace quillon::panel

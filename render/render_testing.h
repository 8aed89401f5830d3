// Test support for the rendering plug-in's tests: a fresh home (registry and drives) whose drive
// T: is a folder of the test output, the plug-in's process-wide state reset around each test, and
// a print job on a page of the job's document as the hooks see it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "drawing_bridge.h"
#include "pdf_check.h"
#include "pdf_document.h"
#include "platform/test_home.h"
#include "print_job.h"
#include "settings_store.h"

namespace quillon {

class render_home {
public:
    // Drive T: becomes the (emptied) test-output folder `folder`.
    explicit render_home(const std::string& folder)
    {
        drive_ = std::filesystem::path(test_output_path(folder + "/.")).parent_path().string();
        std::error_code ignored;
        std::filesystem::remove_all(drive_, ignored);
        std::filesystem::create_directories(drive_);
        home_.environment().set("QUILLON_DRIVE_T", drive_.c_str());
        reset();
        PrinterSettings& s = ProcessSettings();
        s.OutPutView = 0;  // no viewer started by a test
    }
    ~render_home() { reset(); }
    render_home(const render_home&) = delete;
    render_home& operator=(const render_home&) = delete;

    // The host path of "T:\<name>".
    std::string host(const std::string& name) const { return drive_ + "/" + name; }
    const std::string& drive() const { return drive_; }
    scoped_test_home& home() { return home_; }

    // Automatic saving to the file "T:\<name>" (overwritten when it exists).
    static void save_to(const std::string& name)
    {
        PrinterSettings& s = ProcessSettings();
        s.OutputAutoSave = 2;
        s.OutPutSaveExist = 1;
        std::snprintf(s.OutputSavePath, sizeof s.OutputSavePath, "T:\\%s", name.c_str());
    }

private:
    static void reset()
    {
        reset_print_job();
        ProcessSettings() = PrinterSettings{};
        StickyBrushColor = 0;
    }

    scoped_test_home home_;
    std::string drive_;
};

// A job on an A4 page (595 x 842 points) at `dpi` device units an inch (at 72 one device unit is
// one point) written to "T:\<name>.pdf", its content uncompressed unless asked.
class test_page {
public:
    test_page(render_home& home, const std::string& name, int dpi = 72, bool compressed = false)
        : path_(home.host(name + ".pdf"))
    {
        render_home::save_to(name + ".pdf");
        EXPECT_TRUE(BeginPdfJob(name.c_str()));
        EXPECT_NE(JobState().Document, nullptr);
        if (JobState().Document && !compressed) JobState().Document->compression_level = 0;
        BeginPdfPage(595, 842, dpi);
    }
    // Ends the page and the job; the file's host path.
    const std::string& finish()
    {
        if (open_) {
            EndPdfPage();
            EndPdfJob();
            open_ = false;
        }
        return path_;
    }
    ~test_page() { finish(); }
    test_page(const test_page&) = delete;
    test_page& operator=(const test_page&) = delete;

private:
    std::string path_;
    bool open_ = true;
};

}  // namespace quillon

// Test support for tests of Quillonuni as the print host loads it: a fresh home whose drive T: is
// a test-output folder, the settings written for the plug-in to load, a file or recorded job
// printed through the plug-in's library, and checks of the PDF it wrote. Tests that include it are
// declared with quillonuni_test() (render/CMakeLists.txt), which names the plug-in's library
// (QUILLON_PLUGIN), the folder of recorded jobs (QUILLON_RENDER_TESTDATA) and the demo's images
// (QUILLON_DEMO_IMAGES).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "content_testing.h"
#include "pdf_check.h"
#include "platform/test_home.h"
#include "print_host.h"
#include "settings_store.h"

namespace quillon {

class plugin_home {
public:
    // Drive T: becomes the (emptied) folder quillonuni/<folder> of the test output. The settings
    // start at their defaults with automatic saving on and no viewer started.
    explicit plugin_home(const std::string& folder)
    {
        namespace fs = std::filesystem;
        drive_ = fs::path(test_output_path("quillonuni/" + folder + "/.")).parent_path().string();
        std::error_code ignored;
        fs::remove_all(drive_, ignored);
        fs::create_directories(drive_);
        home_.environment().set("QUILLON_DRIVE_T", drive_.c_str());
        settings.OutPutView = 0;
        settings.OutputAutoSave = 2;
    }
    // The host path of "T:\<name>".
    std::string host(const std::string& name) const { return drive_ + "/" + name; }
    const std::string& drive() const { return drive_; }
    scoped_test_home& home() { return home_; }

    // Saves `settings` with OutputSavePath "T:\<file>", for the next job.
    void save_settings(const std::string& file)
    {
        std::snprintf(settings.OutputSavePath, sizeof settings.OutputSavePath, "T:\\%s", file.c_str());
        EXPECT_TRUE(SaveSettings(settings));
    }

    // Saves `settings` (OutputSavePath "T:\<file>") and prints through the plug-in: a file (text,
    // picture or .qjob) when `is_job` is false, else the text of a recorded job.
    print_host::host_result print(const std::string& file, const std::string& path_or_job, bool is_job)
    {
        save_settings(file);
        print_host::host_options options;
        options.plugin_path = QUILLON_PLUGIN;
        options.record_calls = true;
        if (!is_job) return print_host::print_file(path_or_job, options);
        print_host::job j;
        std::string error;
        EXPECT_TRUE(print_host::parse_job(path_or_job, j, error)) << error;
        return print_host::print_job(j, options);
    }

    PrinterSettings settings;  // what the next print() saves

private:
    scoped_test_home home_;
    std::string drive_;
};

// The text of a file of render/testdata.
inline std::string testdata(const std::string& name)
{
    return read_file(std::string(QUILLON_RENDER_TESTDATA) + "/" + name);
}

// The job went through without warnings, the plug-in said it wrote `path`, and the file is a
// valid PDF of `pages` pages.
inline void expect_printed(const print_host::host_result& r, const std::string& path, int pages)
{
    EXPECT_TRUE(r.ok) << r.error;
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
    EXPECT_EQ(r.output_path, path);
    expect_valid_pdf(path, pages);
}

// True when some pixel of the box (x0, y0)-(x1, y1) is near the colour.
inline bool any_near(const content_testing::image& image, int x0, int y0, int x1, int y1, content_testing::rgb c,
                     int tolerance = 40)
{
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (content_testing::near(image.at(x, y), c.r, c.g, c.b, tolerance)) return true;
    return false;
}

// Renders page `page` of the file at 75 dots per inch: a pixel is 4 device units at 300.
inline content_testing::image render_page(const std::string& pdf, int page)
{
    std::string single = pdf.substr(0, pdf.size() - 4) + "-page" + std::to_string(page) + ".pdf";
    auto r = run_command({"qpdf", pdf, "--pages", pdf, std::to_string(page), "--", single});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return content_testing::render(single, 75);
}

}  // namespace quillon

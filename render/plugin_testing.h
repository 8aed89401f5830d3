// Test support for tests of the plug-in's library as the printing system loads it: a fresh home
// whose settings the plug-in reads from the registry, jobs printed through the print host, and
// the check of what a printed job left behind. QUILLON_PLUGIN names the plug-in's library.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "pdf_check.h"
#include "platform/test_home.h"
#include "print_host.h"
#include "settings_store.h"

namespace quillon {

// A fresh home whose drive T: is a test-output folder; the settings are written to the registry
// (with automatic saving to "T:\<file>") for the plug-in to load at its DEVMODE conversion.
class plugin_home {
public:
    explicit plugin_home(const std::string& folder)
    {
        drive_ = std::filesystem::path(test_output_path("quillonuni/" + folder + "/.")).parent_path().string();
        std::error_code ignored;
        std::filesystem::remove_all(drive_, ignored);
        std::filesystem::create_directories(drive_);
        home_.environment().set("QUILLON_DRIVE_T", drive_.c_str());
        settings.OutPutView = 0;
        settings.OutputAutoSave = 2;
    }
    std::string host(const std::string& name) const { return drive_ + "/" + name; }
    const std::string& drive() const { return drive_; }
    scoped_test_home& home() { return home_; }

    // Writes the settings, saving to "T:\<file>", for the next job.
    void save_settings(const std::string& file)
    {
        std::snprintf(settings.OutputSavePath, sizeof settings.OutputSavePath, "T:\\%s", file.c_str());
        EXPECT_TRUE(SaveSettings(settings));
    }

    // Prints a file or a recorded job text through the plug-in into "T:\<file>".
    print_host::host_result print(const std::string& file, const std::string& path_or_job, bool is_job)
    {
        save_settings(file);
        print_host::host_options options;
        options.plugin_path = QUILLON_PLUGIN;
        if (!is_job) return print_host::print_file(path_or_job, options);
        print_host::job j;
        std::string error;
        EXPECT_TRUE(print_host::parse_job(path_or_job, j, error)) << error;
        return print_host::print_job(j, options);
    }

    PrinterSettings settings;

private:
    scoped_test_home home_;
    std::string drive_;
};

// The job went through without warnings and left a valid PDF of `pages` pages at `path`.
inline void expect_printed(const print_host::host_result& r, const std::string& path, int pages)
{
    EXPECT_TRUE(r.ok) << r.error;
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
    EXPECT_EQ(r.output_path, path);
    expect_valid_pdf(path, pages);
}

}  // namespace quillon

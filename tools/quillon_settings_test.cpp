// quillon-settings: the printer's property sheet in a real window on a display of the test's own,
// worked from outside as a person works it (keys through the X server), with a picture of each
// page kept under the test output folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pdf_check.h"
#include "platform/registry.h"
#include "platform/registry_testing.h"
#include "platform/test_home.h"
#include "settings/batch_handshake.h"
#include "window_program_testing.h"

namespace {

using namespace std::chrono_literals;
using namespace quillon::window_testing;

// A number stored in the settings key; nothing while it is missing.
std::string stored(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Vellacor\\Quillon", &key) != 0)
        return "";
    int value = 0;
    DWORD size = sizeof value;
    LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return rc == 0 ? std::to_string(value) : "";
}

void store(const char* name, int value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"Software\\Vellacor\\Quillon", &key), 0L);
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0L);
    RegCloseKey(key);
}

// The sheet's window once it shows ("" when it does not within the wait).
std::string sheet_window() {
    std::string window;
    eventually([&window] {
        window = first_line("xdotool search --onlyvisible --name 'Quillon Printer Document Properties'");
        return !window.empty();
    });
    return window;
}

// A scratch file for the window's pictures.
std::string scratch() { return quillon::test_output_path("ui/pages/settling.rgb"); }

TEST(QuillonSettings, HelpAndAMissingDisplay) {
    quillon::scoped_test_home home;
    EXPECT_EQ(first_line(std::string(QUILLON_SETTINGS_PROGRAM) + " --help"), "usage: quillon-settings [--help]");
    quillon::scoped_environment env;
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    std::string said = first_line(std::string(QUILLON_SETTINGS_PROGRAM) + " 2>&1");
    EXPECT_NE(said.find("cannot show the printer's settings: no display"), std::string::npos) << said;
    EXPECT_NE(quillon::launch_program({QUILLON_SETTINGS_PROGRAM}, "", true), 0);
    EXPECT_EQ(quillon::launch_program({QUILLON_SETTINGS_PROGRAM, "--bogus"}, "", true), 2);
}

TEST(QuillonSettings, TheSheetInARealWindowStoresWhatIsApplied) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    quillon::scoped_test_home home;
    // Links marked with dashed frames, so that the Links page's picture shows its example.
    store("LinksAuto", 1);
    store("LinksBorder", 2);
    store("LinksLineStyle", 1);

    quillon::watched_program settings;
    ASSERT_TRUE(settings.start({QUILLON_SETTINGS_PROGRAM}, ""));
    std::string window = sheet_window();
    ASSERT_NE(window, "") << "no window; the program said: " << settings.output();

    const char* const pages[] = {"page_setup", "output", "bookmark", "info", "font",
                                 "links", "security", "viewer", "watermark"};
    std::set<std::string> pictures;
    std::string shown;  // the pixels of the page shown last
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        shown = changed_picture(window, shown, scratch());  // the page drawn
        ASSERT_NE(shown, "") << "the page did not change";
        std::string path = quillon::test_output_path(std::string("ui/pages/") + page + ".png");
        ASSERT_TRUE(run({"import", "-window", window, path}));
        std::string picture = read_bytes(path);
        EXPECT_GT(picture.size(), 1000u);
        EXPECT_TRUE(pictures.insert(picture).second) << "the same picture as another page: the page did not change";
        if (std::string(page) == "bookmark") {
            EXPECT_NE(stored("BookMark"), "1");
            ASSERT_TRUE(keys(window, "alt+b"));  // "Use &Bookmark"
            ASSERT_TRUE(keys(window, "alt+a"));  // "&Apply"
            EXPECT_TRUE(eventually([] { return stored("BookMark") == "1"; })) << "Apply stored nothing";
            shown = settled_picture(window, scratch());
        }
        ASSERT_TRUE(keys(window, "ctrl+Page_Down"));
    }
    ASSERT_TRUE(keys(window, "Escape"));  // Cancel: what was applied stays
    EXPECT_EQ(wait_for(settings, 10s), 0);
    EXPECT_EQ(stored("BookMark"), "1");
}

// The user's own sheet has the user's own Output page: while a batch runs (it holds the batch lock
// and its flag is up), and when it was started from the control panel's environment. "&View file"
// is on that page alone: pressed there and applied, it is stored.
TEST(QuillonSettings, TheUsersSheetShowsTheUsersOwnOutputPage) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool", "import"}); !why.empty())
        GTEST_SKIP() << why;
    for (bool from_panel : {false, true}) {
        SCOPED_TRACE(from_panel ? "started from the panel's environment" : "while a batch runs");
        quillon::scoped_test_home home;
        store("OutPutView", 1);
        store("Batch_flag", 1);
        quillon::batch_lock batch;
        ASSERT_EQ(batch.try_take(), quillon::batch_lock::result::taken);
        if (from_panel)
            home.environment().set(quillon::BATCH_SHEET_VARIABLE, "1");

        // A page is made once it is chosen: each key waits until the page it is meant for shows.
        // A sheet that still lost one is opened again (three times at most).
        bool stored_from_output_page = false;
        for (int attempt = 0; attempt < 3 && !stored_from_output_page; ++attempt) {
            quillon::watched_program settings;
            ASSERT_TRUE(settings.start({QUILLON_SETTINGS_PROGRAM}, ""));
            std::string window = sheet_window();
            ASSERT_NE(window, "") << "no window; the program said: " << settings.output();
            std::string page_setup = settled_picture(window, scratch());
            ASSERT_TRUE(keys(window, "ctrl+Page_Down"));  // Output
            changed_picture(window, page_setup, scratch());
            ASSERT_TRUE(keys(window, "alt+v"));  // "&View file"
            std::string output = settled_picture(window, scratch());
            ASSERT_TRUE(keys(window, "ctrl+Page_Down"));  // Bookmark, where alt+a is "&Apply" alone
            changed_picture(window, output, scratch());
            ASSERT_TRUE(keys(window, "alt+a"));
            stored_from_output_page = eventually([] { return stored("OutPutView") == "0"; }, 5s);
            ASSERT_TRUE(keys(window, "Escape"));
            EXPECT_EQ(wait_for(settings, 10s), 0);
            store("OutPutView", 1);
        }
        EXPECT_TRUE(stored_from_output_page) << "the user's Output page was not shown";
        EXPECT_EQ(stored("Batch_flag"), "1") << "the batch's flag is the batch's";
    }
}

// Settings that cannot be read: the plug-in's warning box names the reason instead of a sheet of
// defaults; once it is closed the program says the same and fails.
TEST(QuillonSettings, SettingsThatCannotBeReadAreToldAndTheProgramFails) {
    quillon::ui::xvfb_display display;
    if (std::string why = start_display(display, {"Xvfb", "xdotool"}); !why.empty())
        GTEST_SKIP() << why;
    quillon::scoped_test_home home;
    store("PageScale", 150);
    ASSERT_TRUE(quillon::damage_registry(quillon::registry_damage::junk_page));

    quillon::watched_program settings;
    ASSERT_TRUE(settings.start({QUILLON_SETTINGS_PROGRAM}, ""));
    std::string box;
    ASSERT_TRUE(eventually([&box] {
        box = first_line("xdotool search --onlyvisible --name '^Warning$'");
        return !box.empty();
    })) << "no warning; the program said: " << settings.output();
    EXPECT_EQ(first_line("xdotool search --onlyvisible --name 'Document Properties'"), "") << "a sheet of defaults";
    EXPECT_FALSE(settings.ended()) << "it ended before the user read why";
    ASSERT_TRUE(keys(box, "Return"));
    EXPECT_EQ(wait_for(settings, 10s), 1);
    const std::string said = settings.output();
    EXPECT_NE(said.find("quillon-settings: the settings could not be read from " + quillon::registry_database_path() + ": "),
              std::string::npos)
        << said;
}

}  // namespace
